// The kit's skin as the UI draws it: every tiled window at the sizes the game's dialogs ask for
// (and at each title bar) is one panel of one fill, ringed by one closed line near its edges, with
// nothing outside it; every list box the dialogs ask for is one closed line on that fill.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/screen_image.h"
#include "platform/log.h"
#include "platform/tests/child_process.h"
#include "render/grfont.h"
#include "render/renderer.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/render_probe.h"
#include "tests/support/tempdir.h"
#include "tools/kit_skin.h"
#include "ui/newui.h"
#include "ui/newui_gadgets.h"
#include "ui/newui_sheet.h"
#include "ui/ui_skin.h"
#include "ui/ui_system.h"

namespace {

namespace fs = std::filesystem;

// The window sizes the game's dialogs ask for (before the UI rounds them to whole tiles), and the
// title bars the tiled window knows, each at a few widths.
struct dialog_size {
  const char* name;
  int w, h, flags;
};
constexpr dialog_size kDialogs[] = {
    {"keyboard", 384, 256, 0},
    {"controller", 480, 384, 0},
    {"network-settings", 384, 256, 0},
    {"ship-configuration", 512, 384, 0},
    {"macros", 320, 256, 0},
    {"file-dialog", 380, 280, 0},
    {"pilots", 384, 288, 0},
    {"choose-a-pilot", 320, 192, 0},
    {"brightness", 416, 320, 0},
    {"connections", 384, 256, 0},
    {"describe", 512, 192, 0},
    {"demos", 320, 192, 0x300041},
    {"new-game", 448, 384, 0},
    {"mission-details", 384, 192, 0},
    {"help", 448, 384, 0},
    {"save-game", 448, 384, 0},
    {"download", 512, 256, 0},
    {"status", 256, 128, 0},
    {"smallest", 10, 10, 0},
    {"small-bar-narrow", 192, 128, NEWUI_WIN_TITLE_SMALL},
    {"small-bar", 416, 160, NEWUI_WIN_TITLE_SMALL},
    {"medium-bar", 370, 100, NEWUI_WIN_TITLE_MEDIUM},
    {"medium-bar-odd", 416, 224, NEWUI_WIN_TITLE_MEDIUM},
    {"large-bar", 608, 448, NEWUI_WIN_TITLE_LARGE},
    {"large-bar-narrow", 256, 160, NEWUI_WIN_TITLE_LARGE},
};

uint32_t Rgb(uint16_t pixel) {
  const auto widen = [](int c5) { return c5 << 3 | c5 >> 2; };
  return static_cast<uint32_t>(widen(pixel >> 10 & 31) << 16 | widen(pixel >> 5 & 31) << 8 | widen(pixel & 31));
}

bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255)) > 8) return false;
  return true;
}

bool AnyNear(uint32_t c, const std::vector<uint32_t>& colours) {
  return std::any_of(colours.begin(), colours.end(), [c](uint32_t k) { return Near(c, k); });
}

// How a frame should look: its line's colour, the band along its edges the line keeps to, the
// colours anywhere in it, and those deeper than the band (the fill, and what a frame holds there).
struct frame_look {
  uint32_t line;
  int band;
  std::vector<uint32_t> colours, inner;
};

// What is wrong with the frame at (x, y), w x h, on the picture (0xRRGGBB, rows top first);
// empty when it is whole.
std::string CheckFrame(const std::vector<uint32_t>& screen, int width, int x, int y, int w, int h,
                       const frame_look& look) {
  std::string faults;
  const auto at = [&](int px, int py) { return screen[size_t(py) * size_t(width) + size_t(px)]; };
  // One colour family.
  int strays = 0;
  std::vector<uint8_t> is_line(size_t(w) * size_t(h));
  for (int py = 0; py < h; py++)
    for (int px = 0; px < w; px++) {
      const uint32_t c = at(x + px, y + py);
      is_line[size_t(py) * size_t(w) + size_t(px)] = Near(c, look.line);
      if (!AnyNear(c, look.colours)) strays++;
    }
  if (strays) faults += std::to_string(strays) + " pixels of another colour than the frame's; ";
  // Deeper than the band nothing but the inner colours: no piece shows inside the panel.
  const int band = look.band;
  int blocks = 0;
  for (int py = band; py < h - band; py++)
    for (int px = band; px < w - band; px++) blocks += !AnyNear(at(x + px, y + py), look.inner);
  if (blocks) faults += std::to_string(blocks) + " pixels inside the panel are not its fill; ";
  // The line lies in the band and is one piece (8-connected).
  int lines = 0, far_lines = 0;
  int first = -1;
  for (int i = 0; i < w * h; i++)
    if (is_line[size_t(i)]) {
      lines++;
      const int px = i % w, py = i / w;
      if (std::min({px, py, w - 1 - px, h - 1 - py}) >= band) far_lines++;
      if (first < 0) first = i;
    }
  if (far_lines) faults += std::to_string(far_lines) + " pixels of line away from the edges; ";
  if (first < 0) return faults + "no line; ";
  std::vector<uint8_t> seen(is_line.size());
  std::vector<int> stack{first};
  seen[size_t(first)] = 1;
  int reached = 0;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    reached++;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        const int nx = i % w + dx, ny = i / w + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const size_t n = size_t(ny) * size_t(w) + size_t(nx);
        if (is_line[n] && !seen[n]) {
          seen[n] = 1;
          stack.push_back(static_cast<int>(n));
        }
      }
  }
  if (reached != lines) faults += "the line is in pieces (" + std::to_string(lines - reached) + " pixels apart); ";
  // The line closes round the panel: from its middle, the pixels that are not line (4-connected)
  // never reach the window's edge.
  std::vector<uint8_t> inner(is_line.size());
  stack = {(h / 2) * w + w / 2};
  inner[size_t(stack[0])] = 1;
  bool leaks = false;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int px = i % w, py = i / w;
    if (px == 0 || py == 0 || px == w - 1 || py == h - 1) leaks = true;
    const int next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const size_t n = size_t(ny) * size_t(w) + size_t(nx);
      if (!is_line[n] && !inner[n]) {
        inner[n] = 1;
        stack.push_back(static_cast<int>(n));
      }
    }
  }
  if (leaks) faults += "the line does not close round the panel; ";
  return faults;
}

// The pixels outside the window at (x, y), w x h, that are not the black of the screen.
std::string Outside(const std::vector<uint32_t>& screen, int x, int y, int w, int h) {
  int outside = 0;
  for (int py = 0; py < 480; py++)
    for (int px = 0; px < 640; px++)
      if ((px < x || px >= x + w || py < y || py >= y + h) && screen[size_t(py) * 640 + size_t(px)] != 0) outside++;
  return outside ? std::to_string(outside) + " pixels outside the window; " : "";
}

// A window: the fill, its line and the title plate; only the fill deeper than 20 pixels.
frame_look WindowLook() {
  const uint32_t fill = Rgb(ks_kit::KIT_FRAME_FILL);
  return {Rgb(ks_kit::KIT_FRAME_LINE), 20, {fill, Rgb(ks_kit::KIT_FRAME_LINE), Rgb(ks_kit::KIT_FRAME_PLATE)}, {fill}};
}

// In a child: the renderer at 640 x 480 and the UI on it with the kit's faces (written into dir)
// as its skin and a block font; exits 3 to 5 when a step fails.
void StartSkinnedUi(ks_test::TempDir& dir) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Log_threshold = KS_LOG_ERROR;
  if (!ks_test::StartRenderer(640, 480)) _exit(3);
  for (const ks_test::SkinFace& face : ks_kit::KitSkinFaces()) {
    const std::vector<uint8_t> bytes = ks_kit::KitSkinImage(face);
    std::ofstream(dir.file(face.file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  if (!cf_AddSearchPath(dir.path())) _exit(4);
  grfont_Init();
  ks_test::FontDesc desc;
  if (!ks_test::WriteFontFile(dir.file("ui.fnt"), desc)) _exit(5);
  const int font = grfont_Load(dir.file("ui.fnt").c_str());
  if (font < 0) _exit(5);
  ui_Init(font, 640, 480);
  newui_LoadDialogBitmaps();
}

// The windows on the cleared screen drawn and captured as 0xRRGGBB, rows top first (the picture
// also written to path); exits 6 when the screen cannot be captured.
std::vector<uint32_t> DrawWindows(const fs::path& path) {
  rend_SetClipWindow(0, 0, 640, 480, 0);
  ks_test::Use2DMode();
  rend_ClearScreen(0);
  ui_RenderWindows();
  screen_image* image = rend_CaptureScreen();
  if (!image || image->width != 640 || image->height != 480) _exit(6);
  std::vector<uint32_t> screen(size_t(640) * 480);
  for (int py = 0; py < 480; py++)
    for (int px = 0; px < 640; px++) {
      // Rows are held bottom row first.
      const uint8_t* p = image->pixels + (size_t(479 - py) * 640 + size_t(px)) * 4;
      screen[size_t(py) * 640 + size_t(px)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  for (int i = 0; i < 640 * 480; i++) image->pixels[i * 4 + 3] = 255;
  screen_image_SavePNG(image, path.c_str());
  delete image;
  return screen;
}

// Every dialog size drawn by the real tiled window from the kit's faces on the offscreen renderer,
// one at a time on black; the child prints "fault <dialog>: <what>" for each broken frame and
// "drawn <dialog> <w> <h>" for each, and writes each picture for a person to look at.
TEST(KitSkinFrames, EveryDialogsFrameIsOnePanelRingedByOneLine) {
  const fs::path pictures = fs::path(KS_BINARY_DIR) / "tools" / "kit_frames";
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    ks_test::TempDir dir("ks-kit-skin");
    StartSkinnedUi(dir);
    fs::create_directories(pictures);
    for (const dialog_size& d : kDialogs) {
      newuiTiledWindow window;
      window.Create("", 0, 0, d.w, d.h, d.flags);
      ui_AddWindow(&window);
      const std::vector<uint32_t> screen = DrawWindows(pictures / (std::string(d.name) + ".png"));
      std::string faults = Outside(screen, window.X(), window.Y(), window.W(), window.H());
      faults += CheckFrame(screen, 640, window.X(), window.Y(), window.W(), window.H(), WindowLook());
      std::printf("drawn %s %d %d\n", d.name, window.W(), window.H());
      if (!faults.empty()) std::printf("fault %s: %s\n", d.name, faults.c_str());
      ui_RemoveWindow(&window);
      window.Destroy();
    }
    ui_Close();
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ks_test::count_of(r.out, "drawn "), static_cast<int>(std::size(kDialogs))) << r.out << r.err;
  EXPECT_EQ(ks_test::count_of(r.out, "fault "), 0) << r.out;
  std::printf("The kit's dialog frames: %s\n", pictures.c_str());
}

// The list boxes the dialogs ask for (before the UI rounds them to whole tiles), each in a large
// window: its frame is one closed line near its edges on the window's fill, with nothing inside
// but the fill and its scroll arrows.
TEST(KitSkinFrames, EveryListBoxsFrameIsOneLineOnTheWindowsFill) {
  struct list_size {
    const char* name;
    int w, h;
  };
  constexpr list_size lists[] = {
      {"logos", 200, 96},   {"pictures", 150, 150},    {"missions", 352, 256}, {"pilot-chooser", 284, 100},
      {"pilots", 232, 168}, {"connections", 256, 128}, {"drives", 60, 124},    {"files", 224, 124},
  };
  // The legacy list boxes of the game options and the ban lists, framed by the same pieces round
  // a centre tile of their own.
  constexpr list_size legacy_lists[] = {{"difficulty", 160, 96}, {"bans", 160, 160}};
  const fs::path pictures = fs::path(KS_BINARY_DIR) / "tools" / "kit_frames";
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    ks_test::TempDir dir("ks-kit-skin");
    StartSkinnedUi(dir);
    fs::create_directories(pictures);
    const uint32_t fill = Rgb(ks_kit::KIT_FRAME_FILL), line = Rgb(ks_kit::KIT_LIST_LINE);
    frame_look look{line, 8, {fill, line}, {fill}};
    for (const ks_test::SkinFace& face : ks_kit::KitSkinFaces())
      if (std::string(face.file).find("Arrow") != std::string::npos) {
        look.colours.push_back(ks_test::SkinRgb(face));
        look.inner.push_back(ks_test::SkinRgb(face));
      }
    const auto check = [&](newuiTiledWindow& window, UIGadget& list, const std::string& name) {
      ui_AddWindow(&window);
      const std::vector<uint32_t> screen = DrawWindows(pictures / ("list-" + name + ".png"));
      const std::string faults =
          CheckFrame(screen, 640, window.X() + list.X(), window.Y() + list.Y(), list.W(), list.H(), look);
      std::printf("drawn %s %d %d\n", name.c_str(), list.W(), list.H());
      if (!faults.empty()) std::printf("fault %s: %s\n", name.c_str(), faults.c_str());
      ui_RemoveWindow(&window);
      window.Destroy();
    };
    for (const list_size& l : lists) {
      newuiTiledWindow window;
      window.Create(nullptr, 0, 0, 608, 448);
      newuiListBox list;
      list.Create(&window, 1, 0, 0, l.w, l.h, 0);
      // Placed inside the window's frame as a sheet places it (a list box is made at the origin).
      window.RemoveGadget(&list);
      list.Move(48, 48, list.W(), list.H());
      window.AddGadget(&list);
      check(window, list, l.name);
    }
    for (const list_size& l : legacy_lists) {
      newuiTiledWindow window;
      window.Create(nullptr, 0, 0, 608, 448);
      NewUIListBox list;
      list.Create(&window, 1, 48, 48, l.w, l.h, 0);
      check(window, list, l.name);
    }
    ui_Close();
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ks_test::count_of(r.out, "drawn "), static_cast<int>(std::size(lists) + std::size(legacy_lists)))
      << r.out << r.err;
  EXPECT_EQ(ks_test::count_of(r.out, "fault "), 0) << r.out;
}

}  // namespace

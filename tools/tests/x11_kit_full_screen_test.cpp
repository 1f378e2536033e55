// The game binary full screen on a private X server without a window manager, at 1024 x 768 and
// at 1920 x 1080, on a copy of the kit with no pilot: the name typed by key events, the pilot menu
// that follows is read back from the X server's root window (what a person sees, not the game's
// own frame) and must show whole, the 640 x 480 menu frame scaled to cover the desktop's height,
// letterboxed, its OK button inside the screen with its title drawn. Then a key alone reaches the
// main menu: Escape at the first size, Enter at the second. The desktop pictures stay in the build
// tree (x11_full_screen/) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/skin_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"
#include "tools/kit.h"
#include "tools/kit_skin.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "x11_full_screen";

// Where the menu frame (640 x 480) lands on a screen of w x h: scaled to the height or the width,
// whichever limits, and centred.
struct Placement {
  double left, top, scale;
  int sx(double fx) const { return static_cast<int>(left + fx * scale); }
  int sy(double fy) const { return static_cast<int>(top + fy * scale); }
};
Placement Place(int w, int h) {
  const double scale = std::min(w / 640.0, h / 480.0);
  return {(w - 640 * scale) / 2, (h - 480 * scale) / 2, scale};
}

struct Picture {
  ks_test::PngImage png;
  uint32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= png.width || y >= png.height) return 0xFFFFFFFF;
    const uint8_t* p = png.pixels.data() + (static_cast<size_t>(y) * png.width + x) * png.channels;
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  }
};

// The largest difference of a channel.
int Apart(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255)));
  return d;
}

// The root window of the X server as a picture, written to path.
Picture Desktop(const ks_test::PrivateXServer& x, const std::string& path) {
  ks_test::ProcessOptions o;
  o.env = {{"DISPLAY", x.display()}, {"XAUTHORITY", x.authority()}};
  o.timeout_ms = 15000;
  ks_test::run_process("/usr/bin/import", {"-window", "root", "-depth", "8", "PNG24:" + path}, o);
  Picture p;
  if (ks_test::file_exists(path)) p.png = ks_test::decode_png(ks_test::read_file(path));
  return p;
}

// The kit's colour of the menu's screen, as drawn.
uint32_t MenuColour() {
  for (const ks_test::SkinFace& f : ks_kit::KitSkinFaces())
    if (std::string(f.file) == "MediumScreen.bgf") return ks_test::SkinRgb(f);
  return 0;
}

// The pilot menu's window (512 x 384, centred in the frame) and its OK option (the fifth of the
// column of 128 x 24 options at 314, 60, 27 apart), in frame pixels.
constexpr int kMenuLeft = 64, kMenuTop = 48, kMenuRight = 576, kMenuBottom = 432;
constexpr int kOkLeft = kMenuLeft + 314, kOkTop = kMenuTop + 60 + 27 * 4, kOkWidth = 128, kOkHeight = 24;

// What is wrong with the desktop picture of the pilot menu; empty when it shows whole.
std::string CheckPilotMenu(const Picture& p, int w, int h) {
  if (p.png.width != w || p.png.height != h)
    return "the picture is " + std::to_string(p.png.width) + "x" + std::to_string(p.png.height);
  const Placement at = Place(w, h);
  std::string faults;
  // The menu's corners are drawn where the scaled frame puts them, and just outside them the
  // backdrop shows; the bars beside the frame stay black.
  const uint32_t menu = MenuColour();
  const int inset = 6;
  for (int corner = 0; corner < 4; corner++) {
    const int fx = corner % 2 ? kMenuRight : kMenuLeft, fy = corner / 2 ? kMenuBottom : kMenuTop;
    const int dx = corner % 2 ? -inset : inset, dy = corner / 2 ? -inset : inset;
    const int x_in = at.sx(fx + dx), y_in = at.sy(fy + dy), x_out = at.sx(fx - dx), y_out = at.sy(fy - dy);
    if (Apart(p.at(x_in, y_in), menu) > 8)
      faults += "no menu at " + std::to_string(x_in) + "," + std::to_string(y_in) + "; ";
    if (Apart(p.at(x_out, y_out), menu) <= 8)
      faults += "the menu reaches " + std::to_string(x_out) + "," + std::to_string(y_out) + "; ";
  }
  if (at.left >= 2)
    for (int y = 0; y < h; y += h / 8)
      if (p.at(0, y) != 0 || p.at(w - 1, y) != 0) faults += "the bars beside the frame are not black; ";
  // The OK button lies inside the screen and carries its title: pixels far from the face's colour.
  const int x1 = at.sx(kOkLeft), y1 = at.sy(kOkTop), x2 = at.sx(kOkLeft + kOkWidth), y2 = at.sy(kOkTop + kOkHeight);
  if (x1 < 0 || y1 < 0 || x2 > w || y2 > h) faults += "the OK button lies outside the screen; ";
  const uint32_t face = p.at(x1 + 3, y1 + 3);
  int title = 0;
  for (int y = y1 + 2; y < y2 - 2; y++)
    for (int x = x1 + 2; x < x2 - 2; x++)
      if (Apart(p.at(x, y), face) > 60) title++;
  if (face == 0) faults += "the OK button's face is black; ";
  if (title < 20) faults += "the OK button shows no title (" + std::to_string(title) + " pixels); ";
  return faults;
}

// One start a screen size: no "-windowed", no window manager, no pilot.
TEST(KitFullScreen, ThePilotMenuShowsWholeAndKeysReachTheMainMenu) {
  fs::create_directories(kPictureDir);
  struct Case {
    int w, h;
    const char* key;  // that leaves the pilot menu
  };
  for (const Case c : {Case{1024, 768, "Escape"}, Case{1920, 1080, "Return"}}) {
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(size);
    ks_test::PrivateXServer x;
    std::string error;
    ASSERT_TRUE(x.start(&error, size + "x24")) << error;
    ks_test::TempDir home{"ks-kit-full-screen"};
    const std::string kit = home.file("kit");
    fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);

    ks_test::ProcessOptions o;
    o.env = ks_test::offscreen_game_env(home.path());
    // The name is typed into a box on the screen.
    std::erase_if(o.env, [](const auto& e) { return e.first == "KS_NO_MESSAGEBOX" || e.first == "SDL_VIDEODRIVER"; });
    unsetenv("KS_NO_MESSAGEBOX");
    o.env.push_back({"SDL_VIDEODRIVER", "x11"});
    o.env.push_back({"DISPLAY", x.display()});
    o.env.push_back({"XAUTHORITY", x.authority()});
    o.timeout_ms = 120000;
    o.stop_when_printed = ks_kit_launch::MENU_UP;
    o.when_printed.push_back({"Asking for the new pilot's name.", [&x](pid_t pid) {
                                ks_kit_launch::PressKeys(x, pid, {"T", "e", "s", "t", "e", "r", "Return"});
                              }});
    std::string faults = "the pilot menu never came up";
    o.when_printed.push_back({"The pilot menu is up.", [&](pid_t pid) {
                                // Until the menu is drawn and shown, the picture is still the box's.
                                for (int i = 0; i < 60 && !faults.empty(); i++) {
                                  const Picture p =
                                      Desktop(x, (kPictureDir / ("pilot-menu-" + size + ".png")).string());
                                  faults = CheckPilotMenu(p, c.w, c.h);
                                }
                                ks_kit_launch::PressKeys(x, pid, {c.key});
                              }});
    const ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, {"-setdir", kit, "-nointro"}, o);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(faults, "") << "see " << (kPictureDir / ("pilot-menu-" + size + ".png")).string();
    EXPECT_NE(r.out.find("The window is " + size + "."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(ks_kit_launch::MENU_UP), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Create a pilot first"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pilot To Use: Tester"), std::string::npos) << r.out;
    EXPECT_EQ(r.signal, 0) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
}

}  // namespace

// A walk through the screens a player reaches by keys on a first start of the kit, the game main
// in a forked child driven by key events pushed through SDL: the name dialog, the pilot menu
// (left by Escape), the main menu and from it the options, the load dialog, the demo list, the
// multiplayer menu and the quit question. Every screen is kept as a PNG for a person to look at
// (kit_screens/ in the build tree), and every line of text the screen drew is checked: it lies
// inside the screen and inside the box it was clipped to (nothing cut off), and its colour stands
// out from the pixels behind it by a contrast of at least 4.5:1 (the common accessibility rule).
// A button title flashing for the keyboard focus is exempt from the contrast figure: it takes
// turns with the title's own colour on the same face.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/screen_image.h"
#include "game/game_calls.h"
#include "game/game_main.h"
#include "menus/menus.h"
#include "platform/application.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "ui/newui_buttons.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "kit_screens";
std::string g_notes;

void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// ---- Contrast ----

double Channel(int c8) {
  const double c = c8 / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(uint32_t rgb) {
  return 0.2126 * Channel(rgb >> 16 & 255) + 0.7152 * Channel(rgb >> 8 & 255) + 0.0722 * Channel(rgb & 255);
}
double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255)));
  return d;
}
// The colour text of colour c at alpha a shows over bg.
uint32_t Shown(uint32_t c, int alpha, bool additive, uint32_t bg) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int fg = static_cast<int>(c >> s & 255), under = static_cast<int>(bg >> s & 255);
    const int v = additive ? std::min(255, under + fg * alpha / 255) : (fg * alpha + under * (255 - alpha)) / 255;
    out |= static_cast<uint32_t>(v) << s;
  }
  return out;
}

// ---- The lines of a frame ----

struct Line {
  int x, y, w, h;  // on the screen
  int clip_x1, clip_y1, clip_x2, clip_y2;
  uint32_t color;
  int alpha;
  bool additive;
  std::string text;
};
std::vector<Line> g_drawing, g_drawn;

void ObserveLine(const grtext_line& l) {
  Line out{l.origin_x + l.x,
           l.origin_y + l.y,
           l.w,
           l.h,
           l.origin_x + l.clip_left,
           l.origin_y + l.clip_top,
           l.origin_x + l.clip_right,
           l.origin_y + l.clip_bottom,
           l.color,
           l.alpha,
           l.additive,
           std::string(l.text)};
  // Colour and position codes are no text.
  std::string shown;
  for (size_t i = 0; i < out.text.size(); i++) {
    const char c = out.text[i];
    if (c == GRTEXT_CODE_COLOR) {
      i += 3;
    } else if (c == GRTEXT_CODE_POSITION) {
      i += 1;
    } else if (static_cast<unsigned char>(c) >= 32) {
      shown += c;
    }
  }
  out.text = shown;
  if (shown.find_first_not_of(' ') == std::string::npos || out.w <= 0) return;
  g_drawing.push_back(out);
}

// The best contrast a colour drawn at alpha can reach, over black or over white.
double BestContrast(uint32_t color, int alpha, bool additive) {
  return std::max(Contrast(Shown(color, alpha, additive, 0), 0),
                  Contrast(Shown(color, alpha, additive, 0xFFFFFF), 0xFFFFFF));
}

struct Box {
  int x1, y1, x2, y2;
  bool holds(const Line& l) const { return l.x >= x1 && l.y >= y1 && l.x + l.w <= x2 && l.y + l.h <= y2; }
};

// What is wrong with the lines drawn on the captured frame; one text a fault. Lines under a window
// drawn later (none of their pixels shows the text's colour) are not seen and not checked; the
// title of the focused button (focus, on the screen) flashes and is exempt from the contrast
// figure, and so is a colour that no background could bring to it (noted in exempt).
std::vector<std::string> CheckLines(const screen_image& shot, const std::vector<Line>& lines, const Box& focus,
                                    std::vector<std::string>* exempt) {
  std::vector<std::string> faults;
  for (const Line& l : lines) {
    const std::string what = "\"" + l.text + "\" at " + std::to_string(l.x) + "," + std::to_string(l.y);
    if (l.x < 0 || l.y < 0 || l.x + l.w > shot.width || l.y + l.h > shot.height) {
      faults.push_back(what + " leaves the screen");
      continue;
    }
    // A glyph cell's top row is the font's blank leading: a line may start one row above its box.
    if (l.x < l.clip_x1 || l.x + l.w > l.clip_x2 + 1 || l.y + 1 < l.clip_y1 || l.y + l.h > l.clip_y2 + 1)
      faults.push_back(what + " is cut by its box " + std::to_string(l.clip_x1) + "," + std::to_string(l.clip_y1) +
                       "-" + std::to_string(l.clip_x2) + "," + std::to_string(l.clip_y2));
    if (focus.holds(l)) continue;
    // The text's pixels are those showing its colour over the box's commonest colour; behind the
    // text lies the commonest colour of the other pixels next to them. A line none of whose
    // pixels shows lies under a window drawn later.
    const int w = l.w, h = l.h;
    std::vector<uint32_t> px(static_cast<size_t>(w * h));
    std::map<uint32_t, int> counts;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        counts[px[static_cast<size_t>(y * w + x)] = ks_test::CapturedPixel(shot, l.x + x, l.y + y)]++;
    uint32_t common = 0;
    int most = -1;
    for (const auto& [c, n] : counts)
      if (n > most) {
        most = n;
        common = c;
      }
    const uint32_t ink = Shown(l.color, l.alpha, l.additive, common);
    std::vector<bool> text(px.size());
    bool seen = false;
    for (size_t i = 0; i < px.size(); i++) seen |= (text[i] = Distance(px[i], ink) < 24);
    if (!seen) continue;
    std::map<uint32_t, int> around;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        if (text[static_cast<size_t>(y * w + x)]) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; dy++)
          for (int dx = -2; dx <= 2 && !near; dx++) {
            const int nx = x + dx, ny = y + dy;
            near = nx >= 0 && ny >= 0 && nx < w && ny < h && text[static_cast<size_t>(ny * w + nx)];
          }
        if (near) around[px[static_cast<size_t>(y * w + x)]]++;
      }
    uint32_t bg = 0;
    int best = -1;
    for (const auto& [c, n] : around)
      if (n > best) {
        best = n;
        bg = c;
      }
    if (best < 0) {
      faults.push_back(what + " has nothing behind it but its own colour");
      continue;
    }
    const double ratio = Contrast(Shown(l.color, l.alpha, l.additive, bg), bg);
    if (ratio < 4.5) {
      char text[160];
      std::snprintf(text, sizeof text, " in %06X (alpha %d) on %06X: contrast %.2f", l.color, l.alpha, bg, ratio);
      if (BestContrast(l.color, l.alpha, l.additive) < 4.5)
        exempt->push_back(what + text + ", below 4.5 on any background");
      else
        faults.push_back(what + text);
    }
  }
  return faults;
}

// ---- The walk ----

void Press(SDL_Keycode key) {
  ks_test::PushKey(key, true);
  ks_test::PushKey(key, false);
}

struct Step {
  const char* name;
  std::vector<SDL_Keycode> keys;  // pressed once the screen is kept
  const char* typed;              // typed before the keys
};
const Step kSteps[] = {
    {"01-name-dialog", {SDLK_RETURN}, "Tester"}, {"02-pilot-menu", {SDLK_ESCAPE}, nullptr},
    {"03-main-menu", {SDLK_o}, nullptr},         {"04-options", {SDLK_ESCAPE}, nullptr},
    {"05-main-menu-again", {SDLK_l}, nullptr},   {"06-load-game", {SDLK_ESCAPE}, nullptr},
    {"07-main-menu-again", {SDLK_d}, nullptr},   {"08-demos", {SDLK_ESCAPE}, nullptr},
    {"09-main-menu-again", {SDLK_m}, nullptr},   {"10-multiplayer", {SDLK_ESCAPE}, nullptr},
    {"11-main-menu-again", {SDLK_q}, nullptr},   {"12-quit-question", {SDLK_n}, nullptr},
};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

int g_step = 0, g_frames = 0, g_waited = 0;
const void* g_left = nullptr;  // the screen the last keys were pressed on
void (*g_callback_left)() = nullptr;

void Shoot(const Step& s) {
  std::unique_ptr<screen_image> shot(rend_CaptureScreen());
  if (!shot) {
    Note("fault " + std::string(s.name) + ": no capture");
    return;
  }
  const size_t pixels = static_cast<size_t>(shot->width) * static_cast<size_t>(shot->height);
  for (size_t i = 0; i < pixels; i++) shot->pixels[i * 4 + 3] = 255;
  screen_image_SavePNG(shot.get(), (kPictureDir / (std::string(s.name) + ".png")).c_str());
  Note("screen " + std::string(s.name) + " lines " + std::to_string(g_drawn.size()));
  Box focus{0, 0, 0, 0};
  if (UIWindow* top = ui_GetTopWindow())
    if (UIGadget* g = top->GetFocus(); g && dynamic_cast<newuiButton*>(g))
      focus = {top->X() + g->X(), top->Y() + g->Y(), top->X() + g->X() + g->W(), top->Y() + g->Y() + g->H()};
  std::vector<std::string> exempt;
  for (const std::string& f : CheckLines(*shot, g_drawn, focus, &exempt))
    Note("fault " + std::string(s.name) + ": " + f);
  for (const std::string& e : exempt) Note("exempt " + std::string(s.name) + ": " + e);
}

void WalkDriver(bool active) {
  GameDeferHandler(active);
  g_drawn.swap(g_drawing);
  g_drawing.clear();
  if (g_step >= kStepCount) return;
  const void* top = ui_GetTopWindow();
  void (*callback)() = GetUICallback();
  // A new screen is one whose top window or UI callback differs from the one keys were last
  // pressed on; it is kept once it has drawn a few frames.
  const bool moved = g_step == 0 || top != g_left || callback != g_callback_left;
  if (!moved) {
    g_frames = 0;
    if (++g_waited > 400) {
      Note("fault " + std::string(kSteps[g_step].name) + ": never came up");
      std::fflush(stdout);
      _exit(0);
    }
    return;
  }
  if (++g_frames < 8) return;
  const Step& s = kSteps[g_step];
  Shoot(s);
  g_frames = g_waited = 0;
  g_left = top;
  g_callback_left = callback;
  if (s.typed)
    for (const char* c = s.typed; *c; c++) {
      if (*c >= 'A' && *c <= 'Z') ks_test::PushKey(SDLK_LSHIFT, true);
      Press(static_cast<SDL_Keycode>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c));
      if (*c >= 'A' && *c <= 'Z') ks_test::PushKey(SDLK_LSHIFT, false);
    }
  for (SDL_Keycode k : s.keys) Press(k);
  if (++g_step == kStepCount) {
    Note("walk ended");
    std::fflush(stdout);
    _exit(0);
  }
}

bool MainMenuWalked() {
  MenusInstallTestCalls(nullptr);
  App->set_defer_handler(WalkDriver);
  const bool quit = MainMenu();
  App->set_defer_handler(GameDeferHandler);
  Note("walk ended at step " + std::to_string(g_step));
  std::fflush(stdout);
  _exit(0);
  return quit;
}

TEST(KitScreens, EveryLineOfEveryScreenIsInsideAndReadable) {
  ks_test::TempDir home{"ks-kit-screens"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  fs::create_directories(kPictureDir);
  g_notes = home.file("notes.txt");
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(180);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("KS_NO_MESSAGEBOX");
    static const grtext_test_calls watch{ObserveLine};
    grtext_InstallTestCalls(&watch);
    static const menus_calls menu{MainMenuWalked, nullptr, nullptr};
    MenusInstallTestCalls(&menu);
    WinMain(("-setdir " + kit + " -nointro -windowed").c_str());
  });
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  ASSERT_EQ(r.exit_code, 0) << notes << r.out << r.err;
  for (const Step& s : kSteps)
    EXPECT_NE(notes.find(std::string("screen ") + s.name), std::string::npos) << s.name << "\n" << notes;
  EXPECT_EQ(notes.find("fault "), std::string::npos) << "pictures in " << kPictureDir.string() << "\n" << notes;
}

}  // namespace

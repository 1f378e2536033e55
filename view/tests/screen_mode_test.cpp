// Screen modes on the offscreen GL driver, the view-frame stack, the zoom of the field of view, and
// screenshots read back by a PNG reader written independently in Python.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "game/frame_time.h"
#include "platform/game_globals.h"
#include "common/settings.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "platform/args.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"
#include "render/view_globals.h"
#include "view/view_objects.h"

namespace {

// What the HUD was told.
struct Recorded {
  std::vector<std::string> hud;
};

// The UI's screen size before a step: a size no mode sets, so a step that tells the UI shows.
constexpr int kUntold = 1;
void ForgetUiSize() { ui_SetScreenMode(kUntold, kUntold); }
bool UiSizeUntold() { return ui_GetScreenWidth() == kUntold && ui_GetScreenHeight() == kUntold; }
Recorded* g_rec = nullptr;

const tVideoResolution kCustomDefault = {640, 480};

// Every test leaves the screen closed, the options empty and the settings the modes read as at start.
class ScreenModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec_;
    // Some tests read the renderer's information lines.
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_INFO;
    ForgetUiSize();
    ui_HideCursor();
    static const view_object_calls view_calls = {nullptr, [](const char* text) { g_rec->hud.emplace_back(text); },
                                                 nullptr};
    ViewObjectsInstallTestCalls(&view_calls);
    ks_test::InitBitmapsOnce();
    // Fonts told apart by height: "lohud.fnt" 14, "hihud.fnt" 15.
    const char* names[] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                           "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
    for (int i = 0; i < 7; i++) {
      ks_test::FontDesc s;
      s.height = static_cast<int16_t>(9 + i);
      s.first = 'A';
      s.last = 'Z';
      ASSERT_TRUE(ks_test::WriteFontFile(fonts_.file(names[i]), s));
    }
    ASSERT_TRUE(cf_AddSearchPath(fonts_.path()));
    InitGameFonts();
    ResetArgs();
    Dedicated_server = false;
    Game_video_resolution = 1;
    Game_settings.bit_depth = 16;
    Screen_resolutions[7] = kCustomDefault;
    State_limited = false;
    Current_pilot.game_window_w = 640;
    Current_pilot.game_window_h = 480;
    Current_pilot.write_pending = false;
    DemoState = DS_NONE;
    // The screen starts closed: the pixel tests of this program keep their renderer running.
    rend_Close();
  }
  void TearDown() override {
    SetScreenMode(SM_NULL);
    // A frame left open by a failed test would shift the next one's stack.
    while (GetFrameDepth() > 0) EndFrame();
    ui_HideCursor();
    SetUICallback(nullptr);
    ViewObjectsInstallTestCalls(nullptr);
    ResetArgs();
    Dedicated_server = false;
    DemoState = DS_NONE;
    Game_video_resolution = 1;
    Screen_resolutions[7] = kCustomDefault;
    Base_directory[0] = 0;
    grfont_FreeAll();
    FreeFontTemplate();
    cf_ClearSearchPaths();
    g_rec = nullptr;
    Log_threshold = saved_threshold_;
  }

  static void Args(const char* line) {
    ResetArgs();
    GatherArgs(line);
  }

  Recorded rec_;
  int saved_threshold_ = KS_LOG_INFO;
  ks_test::TempDir fonts_{"ks-screen-fonts"};
};

// ---- Screen modes ----

TEST_F(ScreenModeTest, MenuModeStartsTheRendererAtMenuSize) {
  Low_vidmem = true;
  SetScreenMode(SM_MENU);
  EXPECT_EQ(Screen_mode, SM_MENU);
  EXPECT_EQ(GetScreenMode(), SM_MENU);
  ASSERT_TRUE(OpenGL_state.initted);
  EXPECT_EQ(OpenGL_state.screen_width, 640);
  EXPECT_EQ(OpenGL_state.screen_height, 480);
  EXPECT_EQ(Game_preferred_state.bit_depth, 32);
  EXPECT_EQ(Max_window_w, 640);
  EXPECT_EQ(Max_window_h, 480);
  EXPECT_EQ(Game_window_x, 0);
  EXPECT_EQ(Game_window_y, 0);
  EXPECT_EQ(Game_window_w, 640);
  EXPECT_EQ(Game_window_h, 480);
  EXPECT_FALSE(Low_vidmem);
  EXPECT_EQ(ui_GetScreenWidth(), 640);
  EXPECT_EQ(ui_GetScreenHeight(), 480);
  EXPECT_TRUE(ui_IsCursorVisible());
  EXPECT_EQ(GetUICallback(), &DefaultUICallback);

  SetScreenMode(SM_GAME);
  EXPECT_EQ(Screen_mode, SM_GAME);
  EXPECT_FALSE(ui_IsCursorVisible());
  EXPECT_EQ(GetUICallback(), nullptr);
  EXPECT_EQ(Game_preferred_state.bit_depth, 16);
}

// A repeated mode does nothing unless forced; movie mode is menu mode.
TEST_F(ScreenModeTest, RepeatedAndForcedModes) {
  struct Step {
    int mode;
    bool force;
    int recorded_mode;
    bool tells_ui;  // the step changes the mode, so the UI is told the size
  } steps[] = {
      {SM_MOVIE, false, SM_MENU, true}, {SM_MENU, false, SM_MENU, false}, {SM_MOVIE, false, SM_MENU, false},
      {SM_MENU, true, SM_MENU, true},   {SM_GAME, false, SM_GAME, true},  {SM_GAME, false, SM_GAME, false},
      {SM_GAME, true, SM_GAME, true},   {SM_MOVIE, false, SM_MENU, true},
  };
  for (const Step& s : steps) {
    ForgetUiSize();
    SetScreenMode(s.mode, s.force);
    EXPECT_EQ(Screen_mode, s.recorded_mode) << s.mode << " " << s.force;
    EXPECT_EQ(!UiSizeUntold(), s.tells_ui) << s.mode << " " << s.force;
  }
}

// Mode 0 closes the renderer; the next mode starts it again and applies the size.
TEST_F(ScreenModeTest, ModeNoneClosesAndTheNextModeRestarts) {
  Game_video_resolution = 2;
  SetScreenMode(SM_GAME);
  ASSERT_TRUE(OpenGL_state.initted);
  SetScreenMode(SM_NULL);
  EXPECT_EQ(Screen_mode, SM_NULL);
  EXPECT_FALSE(OpenGL_state.initted);
  SetScreenMode(SM_NULL);  // nothing to close
  SetScreenMode(SM_GAME);
  ASSERT_TRUE(OpenGL_state.initted);
  EXPECT_EQ(OpenGL_state.screen_width, 800);
  EXPECT_EQ(Max_window_w, 800);
  EXPECT_EQ(Max_window_h, 600);
}

// A size the renderer cannot set up falls back to entry 1 at 32 bits, and the renderer runs.
TEST_F(ScreenModeTest, RefusedSizeFallsBackToTheDefault) {
  SetScreenMode(SM_MENU);
  Screen_resolutions[7] = {20000, 20000};
  Game_video_resolution = 7;
  ks_test::OutputCapture out;
  SetScreenMode(SM_GAME);
  EXPECT_NE(out.text().find("Changing menu settings to default!"), std::string::npos);
  EXPECT_EQ(Game_video_resolution, 1);
  ASSERT_TRUE(OpenGL_state.initted);
  EXPECT_EQ(OpenGL_state.screen_width, 640);
  EXPECT_EQ(Max_window_w, 640);
  EXPECT_EQ(Max_window_h, 480);
  EXPECT_EQ(Game_preferred_state.bit_depth, 32);
  EXPECT_EQ(Screen_mode, SM_GAME);
}

// A renderer already running at the size and depth wanted is taken over without a new set-up; a
// change of size and depth sets the mode up once; mode 0 closes it.
TEST_F(ScreenModeTest, RunningRendererIsTakenOver) {
  rend_Close();
  renderer_preferred_state pref;
  pref.width = 640;
  pref.height = 480;
  pref.bit_depth = 32;
  ASSERT_TRUE(rend_Init(&pref));
  Game_preferred_state.bit_depth = 32;
  ks_test::OutputCapture out;
  SetScreenMode(SM_MENU);
  std::string log = out.text();
  EXPECT_EQ(log.find("Setting up opengl mode!"), std::string::npos) << log;
  // A new depth and size are set up once.
  Game_video_resolution = 2;
  ks_test::OutputCapture again;
  SetScreenMode(SM_GAME);
  log = again.text();
  const size_t first = log.find("Setting up opengl mode!");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Setting up opengl mode!", first + 1), std::string::npos) << log;
  EXPECT_EQ(Max_window_w, 800);
  SetScreenMode(SM_MENU);
  EXPECT_EQ(Max_window_w, 640);
  SetScreenMode(SM_NULL);
  EXPECT_FALSE(OpenGL_state.initted);
}

TEST_F(ScreenModeTest, DedicatedServerHasNoScreen) {
  Dedicated_server = true;
  SetScreenMode(SM_MENU);
  EXPECT_EQ(Screen_mode, SM_NULL);
  EXPECT_FALSE(OpenGL_state.initted);
  EXPECT_TRUE(UiSizeUntold());
}

// The HUD font follows the side of 1024 the screen width lies on, and is reloaded only when that
// side changes.
TEST_F(ScreenModeTest, HudFontFollowsTheScreenWidth) {
  struct Step {
    int width, height;
    int choice;
    int hud_height;
  } steps[] = {{1023, 768, 0, 14}, {1024, 768, 1, 15}, {1600, 1200, 1, 15}, {1023, 767, 0, 14}, {640, 480, 0, 14}};
  int choice = HUD_font_choice;
  for (const Step& s : steps) {
    Screen_resolutions[7] = {static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height)};
    Game_video_resolution = 7;
    const int64_t opened = cf_GetOpenCount();
    SetScreenMode(SM_GAME, true);
    ASSERT_EQ(Max_window_w, s.width);
    EXPECT_EQ(HUD_font_choice, s.choice) << s.width;
    EXPECT_EQ(grfont_GetHeight(game_font_table[HUD_FONT]), s.hud_height) << s.width;
    // Only a change of side reads a font file.
    EXPECT_EQ(cf_GetOpenCount() != opened, s.choice != choice) << s.width;
    choice = s.choice;
  }
}

// The pilot's window is clamped to the screen and centred, or the whole screen when forced; the
// size is written back into the pilot, which is marked for saving.
TEST_F(ScreenModeTest, GameWindowFromThePilot) {
  struct Case {
    int resolution;
    int pilot_w, pilot_h;
    bool force;
    int x, y, w, h;
  } cases[] = {
      {2, 640, 480, false, 80, 60, 640, 480},    // centred on 800 x 600
      {2, 641, 481, false, 79, 59, 641, 481},    // odd remainders round toward zero
      {2, 1024, 700, false, 0, 0, 800, 600},     // larger than the screen: clamped
      {2, 1024, 500, false, 0, 50, 800, 500},    // one side clamped
      {2, 640, 480, true, 0, 0, 800, 600},       // forced: the whole screen
      {1, 640, 480, false, 0, 0, 640, 480},      // the screen's own size
      {2, 0, -5, false, 0, 0, 800, 600},         // an unset window: the whole screen
      {4, 512, 384, false, 256, 192, 512, 384},  // on 1024 x 768
  };
  for (const Case& c : cases) {
    Game_video_resolution = c.resolution;
    SetScreenMode(SM_MENU);
    Current_pilot.game_window_w = c.pilot_w;
    Current_pilot.game_window_h = c.pilot_h;
    Current_pilot.write_pending = false;
    SetScreenMode(SM_GAME, c.force);
    const std::string where = std::to_string(c.resolution) + " " + std::to_string(c.pilot_w) + "x" +
                              std::to_string(c.pilot_h) + (c.force ? " forced" : "");
    EXPECT_EQ(Game_window_x, c.x) << where;
    EXPECT_EQ(Game_window_y, c.y) << where;
    EXPECT_EQ(Game_window_w, c.w) << where;
    EXPECT_EQ(Game_window_h, c.h) << where;
    EXPECT_EQ(Current_pilot.game_window_w, c.w) << where;
    EXPECT_EQ(Current_pilot.game_window_h, c.h) << where;
    EXPECT_TRUE(Current_pilot.write_pending) << where;
  }
}

TEST_F(ScreenModeTest, SetGameWindowSizeClampsAndCentres) {
  Game_video_resolution = 2;
  SetScreenMode(SM_GAME, true);
  struct Case {
    int w, h, x, y, out_w, out_h;
  } cases[] = {{640, 480, 80, 60, 640, 480}, {900, 100, 0, 250, 800, 100}, {800, 600, 0, 0, 800, 600}};
  for (const Case& c : cases) {
    SetGameWindowSize(c.w, c.h);
    EXPECT_EQ(Game_window_x, c.x) << c.w;
    EXPECT_EQ(Game_window_y, c.y) << c.w;
    EXPECT_EQ(Game_window_w, c.out_w) << c.w;
    EXPECT_EQ(Game_window_h, c.out_h) << c.w;
  }
}

// "-ForceStateLimited" sets the flag from its value on every mode change; without it the flag keeps
// its value.
TEST_F(ScreenModeTest, ForceStateLimitedOption) {
  struct Case {
    const char* args;
    bool before;
    bool after;
  } cases[] = {
      {"", false, false},
      {"", true, true},
      {"-ForceStateLimited 1", false, true},
      {"-forcestatelimited 7", false, true},
      {"-ForceStateLimited 0", true, false},
      {"-ForceStateLimited", true, false},  // no value converts to 0
      {"-ForceStateLimited yes", true, false},
  };
  for (const Case& c : cases) {
    Args(c.args);
    State_limited = c.before;
    SetScreenMode(SM_MENU, true);
    EXPECT_EQ(State_limited, c.after) << c.args << " " << c.before;
  }
}

// ---- View frames ----

// Frame i of a test: a rectangle of its own.
void FrameRect(int i, int* r) {
  r[0] = i;
  r[1] = 2 * i;
  r[2] = 100 + i;
  r[3] = 200 + i;
}

TEST_F(ScreenModeTest, FrameStack) {
  struct Case {
    const char* name;
    int pushes, ends;
    int depth;          // frames left
    int refused;        // pushes refused
    int clip_frame;     // frame whose rectangle is the clip window at the end
    const char* log;    // expected in the log, or null
    const char* nolog;  // not expected in the log, or null
  } cases[] = {
      {"one end of two", 2, 1, 1, 0, 0, nullptr, "mismatch"},
      {"nested and matched", 2, 2, 0, 0, 0, nullptr, "mismatch"},
      {"one end too many", 2, 3, 0, 0, 0, "StartFrame/EndFrame mismatch", nullptr},
      {"eight nested", 8, 0, 8, 0, 7, "FrameStack Overflow", "refused"},
      {"eight nested and matched", 8, 8, 0, 0, 0, "FrameStack Overflow", "mismatch"},
      {"ninth refused", 9, 0, 8, 1, 8, "refused", nullptr},
      {"ninth ended", 9, 1, 8, 1, 7, "refused", nullptr},
      {"ten matched", 10, 10, 0, 2, 0, "refused", "mismatch"},
      {"ten and one too many", 10, 11, 0, 2, 0, "mismatch", nullptr},
  };
  Game_window_x = 3, Game_window_y = 4, Game_window_w = 50, Game_window_h = 60;
  for (const Case& c : cases) {
    ASSERT_EQ(GetFrameDepth(), 0) << c.name;
    const int refused_before = GetRefusedFramePushes();
    ks_test::OutputCapture out;
    for (int i = 0; i < c.pushes; i++) {
      int r[4];
      FrameRect(i, r);
      StartFrame(r[0], r[1], r[2], r[3], i % 2 == 0, true);
    }
    for (int i = 0; i < c.ends; i++) EndFrame();
    const std::string log = out.text();
    EXPECT_EQ(GetFrameDepth(), c.depth) << c.name;
    EXPECT_EQ(GetRefusedFramePushes() - refused_before, c.refused) << c.name;
    int r[4];
    FrameRect(c.clip_frame, r);
    EXPECT_EQ(OpenGL_state.clip_x1, r[0]) << c.name;
    EXPECT_EQ(OpenGL_state.clip_y1, r[1]) << c.name;
    EXPECT_EQ(OpenGL_state.clip_x2, r[2]) << c.name;
    EXPECT_EQ(OpenGL_state.clip_y2, r[3]) << c.name;
    int right = 0, bottom = 0;
    grtext_GetClipWindow(nullptr, nullptr, &right, &bottom);
    EXPECT_EQ(right, 100) << c.name;
    EXPECT_EQ(bottom, 200 - c.clip_frame) << c.name;
    if (c.depth > 0) {
      int x1, y1, x2, y2;
      bool clear;
      ASSERT_TRUE(GetCurrentFrame(&x1, &y1, &x2, &y2, &clear)) << c.name;
      FrameRect(c.depth - 1, r);
      EXPECT_EQ(x1, r[0]) << c.name;
      EXPECT_EQ(y2, r[3]) << c.name;
      EXPECT_EQ(clear, (c.depth - 1) % 2 == 0) << c.name;
    }
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    }
    if (c.nolog) {
      EXPECT_EQ(log.find(c.nolog), std::string::npos) << c.name << ": " << log;
    }
    while (GetFrameDepth() > 0) EndFrame();
  }
}

TEST_F(ScreenModeTest, PopOfAnEmptyStackGivesTheGameWindow) {
  Game_window_x = 3, Game_window_y = 4, Game_window_w = 50, Game_window_h = 60;
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  bool clear = false;
  EXPECT_FALSE(GetCurrentFrame(&x1, &y1, &x2, &y2, &clear));
  EXPECT_EQ(x1, -1);  // untouched
  ks_test::OutputCapture out;
  FramePop(&x1, &y1, &x2, &y2, &clear);
  EXPECT_NE(out.text().find("StartFrame/EndFrame mismatch"), std::string::npos);
  EXPECT_EQ(x1, 3);
  EXPECT_EQ(y1, 4);
  EXPECT_EQ(x2, 53);
  EXPECT_EQ(y2, 64);
  EXPECT_TRUE(clear);
  EXPECT_EQ(GetFrameDepth(), 0);
}

TEST_F(ScreenModeTest, WholeWindowFrame) {
  Game_window_x = 3, Game_window_y = 4, Game_window_w = 50, Game_window_h = 60;
  StartFrame(false);
  int x1, y1, x2, y2;
  bool clear = true;
  ASSERT_TRUE(GetCurrentFrame(&x1, &y1, &x2, &y2, &clear));
  EXPECT_EQ(x1, 3);
  EXPECT_EQ(y1, 4);
  EXPECT_EQ(x2, 53);
  EXPECT_EQ(y2, 64);
  EXPECT_FALSE(clear);
  EndFrame();
  EXPECT_EQ(GetFrameDepth(), 0);
}

// Render_zoom is the tangent of half Render_FOV (with 3.14 for pi), computed when the field of
// view changes.
TEST_F(ScreenModeTest, ZoomFollowsTheFieldOfView) {
  struct Case {
    float fov;
    float zoom;
  } cases[] = {{72.0f, 0.7260560f}, {90.0f, 0.9992040f}, {60.0f, 0.5769964f}, {120.0f, 1.7299290f}};
  for (const Case& c : cases) {
    Render_FOV = c.fov;
    StartFrame(0, 0, 10, 10, true, false);
    EXPECT_NEAR(Render_zoom, c.zoom, 2e-7) << c.fov;
    Render_zoom = 5.0f;  // unchanged field of view: not computed again
    StartFrame(0, 0, 10, 10, true, false);
    EXPECT_EQ(Render_zoom, 5.0f) << c.fov;
  }
  Render_FOV = 72.0f;
  StartFrame(0, 0, 10, 10, true, false);
}

// ---- Screenshots ----

// Reads a PNG with Python's zlib and struct alone: checks the signature and every CRC, inflates
// the image data, undoes the row filters and prints "width height bit_depth colour_type" and the
// RGBA values at the pixels named on the command line.
const char* const kPngReader = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, idat, ihdr = 8, b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc of ' + kind.decode()
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + length
    if kind == b'IEND': break
w, h, depth, ctype, comp, filt, lace = ihdr
assert (comp, filt, lace) == (0, 0, 0)
bpp = 4
raw = zlib.decompress(idat)
stride = w * bpp
rows, prev, p = [], bytearray(stride), 0
for y in range(h):
    f = raw[p]; line = bytearray(raw[p + 1:p + 1 + stride]); p += 1 + stride
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (line[i] + pr) & 255
        else: assert f == 0, 'filter'
    rows.append(line); prev = line
print(w, h, depth, ctype)
for arg in sys.argv[2:]:
    x, y = map(int, arg.split(','))
    print(*rows[y][x * 4:x * 4 + 4])
)PY";

std::string ReadPng(const std::string& path, const std::vector<std::string>& points) {
  std::string program = std::string("import sys\nsys.argv = ['reader', '") + path + "'";
  for (const std::string& p : points) program += ", '" + p + "'";
  program += "]\n";
  program += kPngReader;
  ks_test::ProcessResult r = ks_test::run_python(program);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

class ScreenshotTest : public ScreenModeTest {
 protected:
  void SetUp() override {
    ScreenModeTest::SetUp();
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    Frame_clock_now_ms = [] { return g_now_ms; };
    g_now_ms = 1000;
    InitFrameTime();
  }
  void TearDown() override {
    Frame_clock_now_ms = saved_clock_;
    InitFrameTime();
    ScreenModeTest::TearDown();
  }
  // Whether the frame clock runs after the screenshot: a measurement 50 ms later gives 50 ms.
  static bool ClockRuns() {
    Frametime = 0;
    g_now_ms += 50;
    CalcFrameTime();
    return Frametime > 0.049f && Frametime < 0.051f;
  }
  // Draws a red square at the top left, a blue one at the bottom right, black elsewhere.
  static void DrawMarks() {
    rend_SetClipWindow(0, 0, 640, 480, 0);
    rend_ClearScreen(0);
    rend_FillRect(0xFF0000, 0, 0, 10, 10);
    rend_FillRect(0x0000FF, 630, 470, 640, 480);
  }

  static inline int64_t g_now_ms = 0;
  int64_t (*saved_clock_)() = Frame_clock_now_ms;
  ks_test::TempDir dir_{"ks-screenshots"};
};

TEST_F(ScreenshotTest, WritesTheScreenAsRgbaPng) {
  SetScreenMode(SM_MENU);
  DrawMarks();
  TakeScreenshot();
  const std::string path = dir_.file("Screenshot001.png");
  ASSERT_TRUE(ks_test::file_exists(path));
  // Opaque, as the window showed it, whatever alpha the clear left in the frame buffer.
  EXPECT_EQ(ReadPng(path, {"5,5", "635,475", "320,240"}), "640 480 8 6\n255 0 0 255\n0 0 255 255\n0 0 0 255\n");
  ASSERT_EQ(rec_.hud.size(), 1u);
  // Without a string table the built-in text names the file.
  EXPECT_NE(rec_.hud[0].find(path), std::string::npos) << rec_.hud[0];
  EXPECT_TRUE(ClockRuns());
}

// The first free number is used, gaps first; with every number taken the last is overwritten.
TEST_F(ScreenshotTest, NumberingFillsGaps) {
  SetScreenMode(SM_MENU);
  DrawMarks();
  struct Case {
    std::vector<int> present;
    int written;
  } cases[] = {{{}, 1}, {{1, 2}, 3}, {{2}, 1}, {{1, 3}, 2}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12}};
  auto name = [](int n) {
    char s[32];
    snprintf(s, sizeof s, "Screenshot%.3d.png", n);
    return std::string(s);
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    for (int n : c.present) dir_.write(name(n), std::string("old"));
    TakeScreenshot();
    EXPECT_NE(ks_test::read_file(dir_.file(name(c.written))).substr(0, 4), "old") << c.written;
    EXPECT_EQ(ks_test::read_file(dir_.file(name(c.written))).substr(1, 3), "PNG") << c.written;
    for (int n : c.present) EXPECT_EQ(ks_test::read_file(dir_.file(name(n))), "old") << n;
  }
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
  for (int n = 1; n <= 999; n++) dir_.write(name(n), std::string("old"));
  TakeScreenshot();
  EXPECT_EQ(ks_test::read_file(dir_.file(name(998))), "old");
  EXPECT_EQ(ks_test::read_file(dir_.file(name(999))).substr(1, 3), "PNG");
}

// A screenshot that cannot be captured or written shows message 92 and logs an error; a saved one
// is not announced during demo playback. The frame clock runs again on every path.
TEST_F(ScreenshotTest, FailuresAndDemoPlayback) {
  struct Case {
    const char* name;
    bool renderer;
    const char* base;  // null: the test directory
    int demo;
    bool file;
    const char* hud;  // expected HUD message part, or null for none
    const char* log;
  } cases[] = {
      {"no capture", false, nullptr, DS_NONE, false, "!!ERROR MISSING STRING!!", "could not be captured"},
      {"no directory", true, "/nonexistent-ks-dir", DS_NONE, false, "!!ERROR MISSING STRING!!", "could not encode"},
      {"demo playback", true, nullptr, DS_PLAYING, true, nullptr, nullptr},
      {"demo recording", true, nullptr, DS_RECORDING, true, "Screenshot saved to ", nullptr},
  };
  for (const Case& c : cases) {
    rec_.hud.clear();
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    if (c.renderer) {
      SetScreenMode(SM_MENU);
      DrawMarks();
    } else {
      SetScreenMode(SM_NULL);
    }
    snprintf(Base_directory, sizeof Base_directory, "%s", c.base ? c.base : dir_.path().c_str());
    DemoState = c.demo;
    ks_test::OutputCapture out;
    TakeScreenshot();
    const std::string log = out.text();
    EXPECT_EQ(ks_test::file_exists(dir_.file("Screenshot001.png")), c.file) << c.name;
    if (c.hud) {
      ASSERT_EQ(rec_.hud.size(), 1u) << c.name;
      EXPECT_NE(rec_.hud[0].find(c.hud), std::string::npos) << c.name << ": " << rec_.hud[0];
    } else {
      EXPECT_TRUE(rec_.hud.empty()) << c.name;
    }
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    }
    EXPECT_TRUE(ClockRuns()) << c.name;
  }
}

}  // namespace

// The loading screen on the offscreen renderer: the text-only screen with grey bars, the picture
// with its chunk-tag lines, and what steps before the start and the start itself draw.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "game/level_progress.h"
#include "game/mission.h"
#include "game/mission_info.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/font_writer.h"
#include "game/tests/gl/game_screen_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"
#include "view/screen_mode.h"

namespace {

using ks_test::PixelAt;
using ks_test::rgba8;

// Colour channels within 3 of the expected ones (the frame's alpha is not what the screen shows).
::testing::AssertionResult RgbNear(rgba8 actual, rgba8 expected, int tolerance = 3) {
  return ks_test::PixelNear({actual.r, actual.g, actual.b, 0}, {expected.r, expected.g, expected.b, 0}, tolerance);
}

// The screen presents at most every 50 ms: the clock of these tests moves 60 ms at every reading
// unless a test holds it (g_step_ns 0) and moves it itself.
int64_t g_now_ns = 0;
int64_t g_step_ns = 0;
int64_t TestNow() { return g_now_ns += g_step_ns; }
constexpr int64_t kMs = 1000000;

class LoadingScreen : public GameScreenTest {
 protected:
  void SetUp() override {
    GameScreenTest::SetUp();
    g_now_ns = 0;
    g_step_ns = 60 * kMs;
    static const timer_test_clock clock{TestNow, nullptr};
    timer_InstallTestClock(&clock);
  }
  void TearDown() override {
    LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
    timer_InstallTestClock(nullptr);
    GameModeFlags = 0;
    GameScreenTest::TearDown();
  }
  // A 64 x 64 opaque blue loading picture under the name the single-player screen uses.
  void WritePicture() {
    ks_test::BgfHeader h;
    h.type = 122;
    h.name = "tunnelload.bgf";
    h.width = h.height = 64;
    ks_test::Bytes b = ks_test::bgf_header(h);
    for (int left = 64 * 64; left > 0; left -= 128) ks_test::rle_run(b, 128, 0x801f);
    std::ofstream(dir_.file("tunnelload.bgf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data().data()), static_cast<std::streamsize>(b.data().size()));
  }
  // True when a pixel of row y from x1 to x2 is white.
  static bool AnyWhite(int x1, int x2, int y) {
    for (int x = x1; x <= x2; x++) {
      const rgba8 p = PixelAt(x, y);
      if (p.r > 240 && p.g > 240 && p.b > 240) return true;
    }
    return false;
  }
  // Sets every pixel to a colour no step of the screen draws.
  void Paint() {
    rend_ClearScreen(0x204060);
    ASSERT_TRUE(RgbNear(PixelAt(600, 20), {32, 64, 96, 0}));
  }
};

constexpr rgba8 kBlack{0, 0, 0, 0};
// The bar's red at alpha 230 over black, and over the grey (192 at alpha 230 over black).
constexpr rgba8 kRedOnBlack{150, 6, 6, 0};
constexpr rgba8 kGrey{173, 173, 173, 0};
constexpr rgba8 kRedOnGrey{167, 23, 23, 0};

TEST_F(LoadingScreen, TextOnlyScreenDrawsGreyBarsAndTheirFill) {
  GameModeFlags = 4;  // a network game level without a picture of its own
  Paint();
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.5f, nullptr);  // before the start: nothing
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);       // the start draws nothing either
  EXPECT_TRUE(RgbNear(PixelAt(600, 20), {32, 64, 96, 0}));
  ASSERT_TRUE(GetLoadingScreen().active);
  EXPECT_FALSE(GetLoadingScreen().picture_loaded);

  LoadLevelProgress(LOAD_PROGRESS_READING, 0.5f, "ROOM");
  // Bar A: x 16 to 276, y 376 to 398, half filled; bar B is not drawn while empty.
  const struct {
    int x, y;
    rgba8 colour;
  } pixels[] = {
      {600, 20, kBlack}, {20, 380, kRedOnGrey}, {140, 395, kRedOnGrey}, {160, 380, kGrey},
      {270, 395, kGrey}, {10, 380, kBlack},     {280, 380, kBlack},     {100, 445, kBlack},
  };
  for (const auto& p : pixels) EXPECT_TRUE(RgbNear(PixelAt(p.x, p.y), p.colour, 3)) << p.x << "," << p.y;
  // The loading text centred at mid-height in solid glyphs; nothing of it at the screen's sides.
  EXPECT_TRUE(AnyWhite(300, 340, 243));
  EXPECT_FALSE(AnyWhite(0, 250, 243));

  LoadLevelProgress(LOAD_PROGRESS_PAGING, 0.25f, nullptr);
  EXPECT_TRUE(RgbNear(PixelAt(160, 380), kRedOnGrey, 3));  // bar A full
  EXPECT_TRUE(RgbNear(PixelAt(20, 445), kRedOnGrey, 3));   // bar B a quarter
  EXPECT_TRUE(RgbNear(PixelAt(200, 445), kGrey, 3));

  LoadLevelProgress(77, 0.5f, nullptr);  // an unknown step: both bars empty
  EXPECT_TRUE(RgbNear(PixelAt(20, 380), kGrey, 3));
  EXPECT_TRUE(RgbNear(PixelAt(20, 445), kBlack, 3));

  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  Paint();
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.5f, nullptr);  // after the end: nothing
  EXPECT_TRUE(RgbNear(PixelAt(600, 20), {32, 64, 96, 0}));
}

// A report presents a frame only when the screen it shows differs from the last one presented by a
// pixel (a bar's fill, a label, a line, the title) and 50 ms have passed since; the last step
// always presents. The painted colour at the top right tells whether a frame was presented.
TEST_F(LoadingScreen, ReportsPresentOnlyChangesAtMostEvery50Ms) {
  GameModeFlags = 4;
  g_step_ns = 0;
  const auto presented = [this] {
    const bool drawn = RgbNear(PixelAt(600, 20), kBlack);
    Paint();
    return drawn;
  };
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  Paint();
  const struct {
    int64_t after_ms;
    int step;
    float fraction;
    bool presents;
  } reports[] = {
      {0, LOAD_PROGRESS_READING, 0.5f, true},        // the first report
      {10, LOAD_PROGRESS_READING, 0.6f, false},      // a change 10 ms after the last frame
      {30, LOAD_PROGRESS_READING, 0.6f, false},      // 40 ms after it
      {10, LOAD_PROGRESS_READING, 0.6f, true},       // 50 ms after it
      {100, LOAD_PROGRESS_READING, 0.6f, false},     // the same screen
      {100, LOAD_PROGRESS_READING, 0.6001f, false},  // less than a pixel more
      {60, LOAD_PROGRESS_READING, 1.0f, true},       // bar A full: its fill and label
      {60, LOAD_PROGRESS_PAGING, 0.0f, false},       // bar B empty is not drawn
      {60, LOAD_PROGRESS_PAGING, 0.1f, true},        // bar B and the level's name appear
      {1, LOAD_PROGRESS_PREPARE, 1.0f, true},        // the last step, 1 ms later
      {0, LOAD_PROGRESS_PREPARE, 1.0f, true},        // and again
  };
  for (size_t i = 0; i < std::size(reports); i++) {
    g_now_ns += reports[i].after_ms * kMs;
    LoadLevelProgress(reports[i].step, reports[i].fraction, nullptr);
    EXPECT_EQ(presented(), reports[i].presents) << "report " << i;
  }
  // A new load starts afresh: its first report presents at once.
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.5f, nullptr);
  EXPECT_TRUE(presented());
}

TEST_F(LoadingScreen, PictureScreenKeepsTheLastTwelveChunkLines) {
  WritePicture();
  GameModeFlags = 1;
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  ASSERT_TRUE(GetLoadingScreen().picture_loaded);
  // The first frame: the picture at the top left, the cleared screen elsewhere, bar A without its
  // grey, and the first line.
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.1f, "ROOM");
  EXPECT_TRUE(RgbNear(PixelAt(60, 4), {0, 0, 255, 0}, 8));
  EXPECT_TRUE(RgbNear(PixelAt(600, 20), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(20, 380), kRedOnBlack));
  EXPECT_TRUE(RgbNear(PixelAt(250, 380), kBlack));
  const char* tags[] = {"TERR", "CODE", "OBJS", "ROOM"};
  for (int i = 0; i < 12; i++) LoadLevelProgress(LOAD_PROGRESS_READING, i / 26.0f, tags[i % 4]);
  LoadLevelProgress(LOAD_PROGRESS_READING, 0.5f, "LMAP");  // not a listed tag
  const loading_screen& s = GetLoadingScreen();
  ASSERT_EQ(s.num_lines, 12);
  EXPECT_STREQ(s.lines[0], "TERR");  // the first ROOM line moved out
  EXPECT_STREQ(s.lines[11], "ROOM");
  // The lines are drawn from x 14, y 32 in the solid font over the picture.
  const rgba8 line = PixelAt(15, 33);
  EXPECT_GT(line.r, 200);
  EXPECT_GT(line.g, 200);
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  EXPECT_FALSE(GetLoadingScreen().picture_loaded);
}

TEST_F(LoadingScreen, MessageScreenShowsTwoCentredLines) {
  Paint();
  ShowMessageScreen("Wait", "Joining", true);
  // Solid glyphs: the first text from y 240, the second two font heights lower (8 pixels each).
  EXPECT_TRUE(AnyWhite(300, 340, 243));
  EXPECT_TRUE(AnyWhite(300, 340, 259));
  EXPECT_FALSE(AnyWhite(300, 340, 251));
  EXPECT_FALSE(AnyWhite(0, 250, 243));
  EXPECT_TRUE(RgbNear(PixelAt(600, 20), kBlack));
  Paint();
  ShowMessageScreen("Alone", nullptr, false);
  EXPECT_TRUE(AnyWhite(300, 340, 243));
  EXPECT_FALSE(AnyWhite(300, 340, 259));
}

}  // namespace

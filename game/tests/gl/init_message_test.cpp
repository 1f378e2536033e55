// The start-up progress display on the offscreen renderer: the strip with its text and red bar,
// the bar's share, the intro picture behind it, nothing before the fonts are loaded, and the
// server's console in place of the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files/cfile.h"
#include "game/init_message.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/font_writer.h"
#include "game/tests/gl/game_screen_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "view/screen_mode.h"

namespace {

using ks_test::PixelAt;
using ks_test::rgba8;

::testing::AssertionResult RgbNear(rgba8 actual, rgba8 expected, int tolerance = 4) {
  return ks_test::PixelNear({actual.r, actual.g, actual.b, 0}, {expected.r, expected.g, expected.b, 0}, tolerance);
}

constexpr rgba8 kPaint{32, 64, 96, 0};
constexpr rgba8 kBlack{0, 0, 0, 0};
// Black at alpha 230 over the paint.
constexpr rgba8 kStripOnPaint{3, 6, 9, 0};
// Red at alpha 230 over the strip.
constexpr rgba8 kBar{230, 1, 1, 0};
constexpr rgba8 kGreen{0, 255, 0, 0};
constexpr rgba8 kBlue{0, 0, 255, 0};

class InitMessage : public GameScreenTest {
 protected:
  void SetUp() override {
    // The solid 8 x 8 font makes the strip 16 pixels high.
    GameScreenTest::SetUp();
    ResetInitMessageState();
    SetInitMessageScreenReady();
  }
  void TearDown() override {
    ResetInitMessageState();
    GameScreenTest::TearDown();
  }
  void Paint() {
    rend_ClearScreen(0x204060);
    rend_Flip();
    rend_ClearScreen(0x204060);
  }
  // A 64 x 64 opaque blue intro picture.
  void WritePicture() {
    ks_test::BgfHeader h;
    h.type = 122;
    h.name = "oemmenu.bgf";
    h.width = h.height = 64;
    ks_test::Bytes b = ks_test::bgf_header(h);
    for (int left = 64 * 64; left > 0; left -= 128) ks_test::rle_run(b, 128, 0x801f);
    std::ofstream(dir_.file("oemmenu.bgf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data().data()), static_cast<std::streamsize>(b.data().size()));
  }
};

TEST_F(InitMessage, StripTextAndBar) {
  struct Case {
    float progress;
    int bar_end;  // pixels of the bar's width (0: none)
  } cases[] = {{-1, 0}, {0, 0}, {0.5f, 320}, {1, 640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    Paint();
    ShowInitMessage("Loading", c.progress);
    // Above the strip the screen is as it was.
    EXPECT_TRUE(RgbNear(PixelAt(600, 20), kPaint));
    EXPECT_TRUE(RgbNear(PixelAt(600, 463), kPaint));
    // The text's solid glyphs in green in the strip's top rows, from x 0.
    EXPECT_TRUE(RgbNear(PixelAt(2, 466), kGreen));
    EXPECT_TRUE(RgbNear(PixelAt(50, 470), kGreen));
    EXPECT_TRUE(RgbNear(PixelAt(200, 466), kStripOnPaint));
    EXPECT_TRUE(RgbNear(PixelAt(600, 466), kStripOnPaint));
    // The bar covers rows 474 to 479 up to its share of the width.
    if (c.bar_end > 0) {
      EXPECT_TRUE(RgbNear(PixelAt(c.bar_end - 2, 476), kBar));
      EXPECT_TRUE(RgbNear(PixelAt(100, 479), kBar));
      EXPECT_TRUE(RgbNear(PixelAt(100, 472), kStripOnPaint));
    }
    if (c.bar_end < 640) {
      EXPECT_TRUE(RgbNear(PixelAt(c.bar_end + 2, 476), kStripOnPaint));
    }
  }
}

TEST_F(InitMessage, StepsAddUpTheirShares) {
  Paint();
  SetInitMessageStep("Step", 0.25f);
  ShowInitMessageProgress(1);  // 0.25
  SetInitMessageStep("Step", 0.5f);
  ShowInitMessageProgress(0.5f);  // 0.25 + 0.25
  EXPECT_STREQ(InitMessageText(), "Step");
  EXPECT_TRUE(RgbNear(PixelAt(316, 476), kBar));
  // Two strips over the paint.
  EXPECT_TRUE(RgbNear(PixelAt(324, 476), kBlack));
}

TEST_F(InitMessage, IntroPictureBehindTheStrip) {
  WritePicture();
  Paint();
  IntroScreen();
  ASSERT_TRUE(IntroPictureLoaded());
  // The bare picture, centred on a cleared screen, and no strip.
  EXPECT_TRUE(RgbNear(PixelAt(320, 240), kBlue));
  EXPECT_TRUE(RgbNear(PixelAt(289, 209), kBlue));
  EXPECT_TRUE(RgbNear(PixelAt(286, 240), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(2, 466), kBlack));
  ShowInitMessage("Loading", 0.5f);
  EXPECT_TRUE(RgbNear(PixelAt(320, 240), kBlue));
  EXPECT_TRUE(RgbNear(PixelAt(2, 466), kGreen));
  EXPECT_TRUE(RgbNear(PixelAt(100, 476), kBar));
  FreeIntroPicture();
  EXPECT_FALSE(IntroPictureLoaded());
}

TEST_F(InitMessage, MissingIntroPictureIsOnlyAWarning) {
  IntroScreen();
  EXPECT_FALSE(IntroPictureLoaded());
}

TEST_F(InitMessage, NothingIsDrawnBeforeTheFontsOrOnAServer) {
  ResetInitMessageState();
  Paint();
  ShowInitMessage("Early", 0.5f);
  EXPECT_TRUE(RgbNear(PixelAt(2, 466), kPaint));

  SetInitMessageScreenReady();
  Dedicated_server = true;
  ks_test::OutputCapture out;
  ShowInitMessage("On the console", 0.5f);
  ShowInitMessage(nullptr, -1);
  EXPECT_EQ(out.text(), "On the console\n\n");
  EXPECT_TRUE(RgbNear(PixelAt(2, 466), kPaint));
  EXPECT_TRUE(RgbNear(PixelAt(100, 476), kPaint));
}

}  // namespace

// A HUD message line drawn on the real rasteriser (SDL's offscreen driver, Mesa): centred at the
// top of the window in its colour at the list's alpha, with nothing around it.
#include <gtest/gtest.h>

#include <string>

#include "files/cfile.h"
#include "game/game_time.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"

namespace {

using ks_test::PixelAt;

class HudPixelTest : public ks_test::GlTest {
 protected:
  void SetUp() override {
    ks_test::GlTest::SetUp();
    const char* names[] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                           "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
    for (const char* name : names) {
      ks_test::FontDesc desc;
      desc.height = 12;
      ASSERT_TRUE(ks_test::WriteFontFile(fonts_.file(name), desc));
    }
    ASSERT_TRUE(cf_AddSearchPath(fonts_.path()));
    InitGameFonts();
    grtext_SetClipWindow(0, 0, 640, 480);
    Max_window_w = 640;
    Max_window_h = 480;
    SetGameWindowSize(640, 480);
    Game_time = 10.0f;
    InitHUD();
    SetHUDStatMask(STAT_MESSAGES, 0);
  }
  void TearDown() override {
    CloseHUD();
    grtext_Reset();
    grfont_FreeAll();
    FreeFontTemplate();
    cf_ClearSearchPaths();
  }
  ks_test::TempDir fonts_;
};

TEST_F(HudPixelTest, AMessageLineIsDrawnCentredInItsColour) {
  ASSERT_TRUE(AddColoredHUDMessage(0x00FF00, "HHHH"));
  RenderHUDFrame();
  const int width = grtext_GetTextWidth("HHHH");
  ASSERT_GT(width, 16);
  const int x0 = (640 - width) / 2;
  // Every glyph pixel of the written font is set: green at alpha 192 over black.
  const ks_test::rgba8 inside = PixelAt(x0 + 3, 5);
  EXPECT_NEAR(inside.g, 192, 6);
  EXPECT_LE(inside.r, 3);
  EXPECT_LE(inside.b, 3);
  const struct {
    const char* where;
    int x, y;
  } dark[] = {{"left of the line", x0 - 4, 5}, {"right of the line", x0 + width + 4, 5}, {"below the line", 320, 20}};
  for (const auto& d : dark) {
    const ks_test::rgba8 p = PixelAt(d.x, d.y);
    EXPECT_LE(p.r + p.g + p.b, 6) << d.where << ": " << p.r << " " << p.g << " " << p.b;
  }
}

}  // namespace

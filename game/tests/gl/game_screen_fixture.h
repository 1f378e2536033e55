// Shared set-up of the game's full-screen drawing tests on the offscreen renderer: a 640 x 480
// screen, every game font slot holding one 8 x 8 font whose glyphs are solid, and a data directory
// on the search path.
#pragma once

#include <gtest/gtest.h>

#include "files/cfile.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "common/dedicated.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"
#include "view/screen_mode.h"

class GameScreenTest : public ks_test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    Log_threshold = KS_LOG_ERROR;
    Dedicated_server = false;
    Max_window_w = 640;
    Max_window_h = 480;
    grtext_SetClipWindow(0, 0, 640, 480);
    ASSERT_TRUE(ks_test::WriteFontFile(dir_.file("solid.fnt"), ks_test::FontDesc{}));
    const int font = grfont_Load(dir_.file("solid.fnt").c_str());
    ASSERT_GE(font, 0);
    for (int& slot : game_font_table) slot = font;
    cf_AddSearchPath(dir_.path());
  }
  void TearDown() override {
    for (int& slot : game_font_table) slot = -1;
    grtext_Reset();
    grfont_FreeAll();
    cf_ClearSearchPaths();
    Dedicated_server = false;
    Log_threshold = KS_LOG_WARNING;
    GlTest::TearDown();
  }

  ks_test::TempDir dir_{"ks-game-screen"};
};

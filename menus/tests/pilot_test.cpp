// The current pilot's stand-in: its defaults, the text filter taken from the settings (with and
// without the key, with and without a settings database), cleaning, and a flush that writes no
// file yet.
#include "menus/pilot.h"

#include <optional>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/appdatabase.h"
#include "render/grtext.h"
#include "tests/support/x_server.h"
#include "tests/support/tempdir.h"
#include "render/view_globals.h"

namespace {

class PilotTest : public ::testing::Test {
 protected:
  void SetUp() override { data_home_.emplace("XDG_DATA_HOME", data_.path()); }
  void TearDown() override {
    db_.reset();
    Game_video_resolution = 1;
    grtext_SetWordFilter(0);
    data_home_.reset();
  }
  ks_test::TempDir data_;
  std::unique_ptr<vkKSLnxDatabase> db_;
  std::optional<ks_test::ScopedEnv> data_home_;
};

TEST_F(PilotTest, Defaults) {
  Game_video_resolution = 4;
  pilot p;
  EXPECT_EQ(p.ship_model, "Zede-DI");
  EXPECT_EQ(p.guidebot_name, "GB");
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.filename, "");
  EXPECT_EQ(p.picture_id, 0xFFFF);
  EXPECT_EQ(p.difficulty, 1);
  EXPECT_EQ(p.saved_hud_mode, 0);
  EXPECT_EQ(p.hud_stat, 0);
  EXPECT_EQ(p.hud_graphical_stat, 0x3FFE);
  EXPECT_EQ(p.game_window_w, 1024);
  EXPECT_EQ(p.game_window_h, 768);
  EXPECT_EQ(p.read_controller, 3);
  EXPECT_EQ(p.mouse_deadzone, 0.35f);
  EXPECT_FALSE(p.controller_choice);
  EXPECT_FALSE(p.rear_view_left);
  EXPECT_FALSE(p.rear_view_right);
  EXPECT_EQ(p.option_flags[0], 1);
  EXPECT_EQ(p.option_flags[1], 0);
  EXPECT_EQ(p.option_flags[2], 1);
  for (const auto& macro : p.macros) EXPECT_STREQ(macro, "");
  EXPECT_FALSE(p.write_pending);

  // The window follows the resolution chosen when the defaults are set; an index out of range
  // gives entry 1's size.
  Game_video_resolution = 99;
  p.clean(true);
  EXPECT_EQ(p.game_window_w, 640);
  EXPECT_EQ(p.game_window_h, 480);
}

// The text filter comes from "ProfanityPrevention" (on when there is no database or no key) and
// switches the text code's word filter; audio taunts are its opposite.
TEST_F(PilotTest, ProfanityFilterFromTheSettings) {
  struct Row {
    const char* name;
    bool database;
    int key;  // -1: not stored
    bool filter;
  };
  const Row rows[] = {
      {"no database", false, -1, true}, {"no key", true, -1, true}, {"key off", true, 0, false},
      {"key on", true, 1, true},        {"key 2", true, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    db_.reset();
    if (row.database) {
      db_ = std::make_unique<vkKSLnxDatabase>();
      if (row.key >= 0) Database->write("ProfanityPrevention", row.key);
    }
    grtext_SetWordFilter(row.filter ? 0 : 1);
    Current_pilot.clean(true);
    EXPECT_EQ(Current_pilot.get_profanity_filter(), row.filter);
    EXPECT_EQ(Current_pilot.audiotaunts, !row.filter);
    EXPECT_EQ(grtext_GetWordFilter(), row.filter ? 1 : 0);
    db_.reset();
    std::filesystem::remove_all(data_.path() + "/Brimlok Entertainment");
  }
}

TEST_F(PilotTest, TheFilterSetterSwitchesTheWordFilterAndMarksThePilot) {
  pilot p;
  for (bool on : {false, true, false}) {
    p.write_pending = false;
    p.set_profanity_filter(on);
    EXPECT_EQ(p.get_profanity_filter(), on);
    EXPECT_EQ(grtext_GetWordFilter(), on ? 1 : 0);
    EXPECT_TRUE(p.write_pending);
  }
  // The defaults leave the mark as they find it.
  p.write_pending = false;
  p.set_defaults();
  EXPECT_FALSE(p.write_pending);
  p.write_pending = true;
  p.set_defaults();
  EXPECT_TRUE(p.write_pending);
}

TEST_F(PilotTest, CleanEmptiesTheTextsAndOptionallySetsTheDefaults) {
  pilot p;
  p.filename = "ace.plt";
  p.name = "Ace";
  p.ship_model = "Other";
  p.guidebot_name = "Buddy";
  p.difficulty = 4;
  p.clean(false);
  EXPECT_EQ(p.filename, "");
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.ship_model, "");
  EXPECT_EQ(p.guidebot_name, "");
  EXPECT_EQ(p.difficulty, 4);
  p.clean(true);
  EXPECT_EQ(p.ship_model, "Zede-DI");
  EXPECT_EQ(p.guidebot_name, "GB");
  EXPECT_EQ(p.difficulty, 1);
}

TEST_F(PilotTest, FlushWritesNoFileYet) {
  ks_test::TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  pilot p;
  p.filename = "ace.plt";
  p.name = "Ace";
  p.write_pending = true;
  EXPECT_EQ(p.flush(false), 0);
  EXPECT_EQ(p.flush(true), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace

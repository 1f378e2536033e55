// The pilot record: its defaults, the text filter taken from the settings (with and without the
// key, with and without a settings database), cleaning, the accessors and the records of missions
// flown with the progress recorded at level ends.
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
#include "tests/support/output_capture.h"
#include "common/game_mode.h"
#include "game/game_calls.h"
#include "game/mission.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "tests/support/tempdir.h"
#include "render/view_globals.h"

namespace {

// Each test runs with XDG_DATA_HOME pointing at its own temporary directory, so a settings
// database it makes finds no keys but the ones the test stores. The tests also change process-wide
// state (video resolution, word filter), which TearDown sets to fixed values, because the next
// test builds its pilots from it.
class PilotTest : public ::testing::Test {
 protected:
  void SetUp() override { data_home_.emplace("XDG_DATA_HOME", data_.path()); }
  void TearDown() override {
    // The database goes before data_home_, so it closes while XDG_DATA_HOME still names the
    // temporary directory.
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
  // Must precede the pilot: the constructor sets the defaults, and these take the window size from
  // the resolution index. Index 4 gives the 1024 by 768 expected below.
  Game_video_resolution = 4;
  pilot p;
  EXPECT_EQ(p.ship_model, "Zede-DI");
  EXPECT_EQ(p.guidebot_name, "GB");
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.filename, "");
  EXPECT_EQ(p.picture_id, 0xFFFF);
  EXPECT_EQ(p.difficulty, 1);
  EXPECT_EQ(p.saved_hud_mode, 2);
  EXPECT_EQ(p.num_missions_flown(), 0);
  EXPECT_EQ(p.primary_order[9], 9);
  EXPECT_EQ(p.secondary_order[6], 0x8010);
  EXPECT_EQ(p.joy_sensitivity[5], 1.0f);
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
  // Texts 448-455 of the string table; none is loaded here.
  for (const auto& macro : p.macros) EXPECT_STREQ(macro, "!!ERROR MISSING STRING!!");
  EXPECT_FALSE(p.write_pending);

  // The window follows the resolution chosen when the defaults are set; an index out of range
  // gives entry 1's size.
  Game_video_resolution = 99;
  // Changing the index alone does not resize the window; only setting the defaults again replaces
  // 1024 by 768.
  p.clean(true);
  EXPECT_EQ(p.game_window_w, 640);
  EXPECT_EQ(p.game_window_h, 480);
}

// The text filter comes from "ProfanityPrevention" (on when there is no database or no key) and
// switches the text code's word filter; audio taunts are its opposite.
TEST_F(PilotTest, ProfanityFilterFromTheSettings) {
  // One settings state and the filter it must lead to. A key is written only when `database` is
  // true and `key` is 0 or more; 0 alone turns the filter off, so 2 counts as on.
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
      // The write goes through the global Database, so the object on the line above has to exist
      // first.
      if (row.key >= 0) Database->write("ProfanityPrevention", row.key);
    }
    // Starts the word filter at the opposite of the expected value. A clean() that left it alone
    // would then fail the check below in each row.
    grtext_SetWordFilter(row.filter ? 0 : 1);
    Current_pilot.clean(true);
    EXPECT_EQ(Current_pilot.get_profanity_filter(), row.filter);
    EXPECT_EQ(Current_pilot.audiotaunts, !row.filter);
    EXPECT_EQ(grtext_GetWordFilter(), row.filter ? 1 : 0);
    db_.reset();
    // Deletes what the row stored, after its database object is gone, so that the next row starts
    // without a key.
    std::filesystem::remove_all(data_.path() + "/Brimlok Entertainment");
  }
}

TEST_F(PilotTest, TheFilterSetterSwitchesTheWordFilterAndMarksThePilot) {
  pilot p;
  // Without a database the pilot starts with the filter on, so false, true, false is a real change
  // each time.
  for (bool on : {false, true, false}) {
    p.write_pending = false;
    p.set_profanity_filter(on);
    EXPECT_EQ(p.get_profanity_filter(), on);
    EXPECT_EQ(grtext_GetWordFilter(), on ? 1 : 0);
    EXPECT_TRUE(p.write_pending);
  }
  // The defaults leave the mark as they find it.
  p.write_pending = false;
  // Run with the mark both clear and set, since code that forced it to either value would pass one
  // of the two cases.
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
  // Without the defaults the ship and guidebot names end up empty rather than "Zede-DI" and "GB",
  // and numbers such as the difficulty keep their value.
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

TEST_F(PilotTest, AccessorsCutAndDefaultTheirTexts) {
  pilot p;
  p.write_pending = false;
  // Pilot names keep 19 characters, so 25 are cut to 19. The ship and multiplayer file names below
  // keep 34.
  p.set_name(std::string(25, 'n').c_str());
  EXPECT_EQ(p.name, std::string(19, 'n'));
  EXPECT_TRUE(p.write_pending);
  p.set_ship(std::string(40, 's').c_str());
  EXPECT_EQ(p.ship_model, std::string(34, 's'));
  const uint16_t picture = 5;
  const std::string long_name(40, 'f');
  // A null argument leaves its field alone: the second text is skipped here and reads back as ""
  // below.
  p.set_multiplayer_data(long_name.c_str(), nullptr, "b.bsf", &picture, nullptr, long_name.c_str());
  EXPECT_EQ(p.ship_logo, std::string(34, 'f'));
  EXPECT_EQ(p.audio4_file, std::string(34, 'f'));
  EXPECT_EQ(p.audio2_file, "b.bsf");
  EXPECT_EQ(p.picture_id, 5);
  // get_multiplayer_data is given no buffer sizes, so the caller must provide room for the longest
  // stored name and its terminator. Null skips an output.
  char logo[PILOT_FILE_NAME_LEN + 1], audio1[PILOT_FILE_NAME_LEN + 1];
  uint16_t id = 0;
  p.get_multiplayer_data(logo, audio1, nullptr, &id, nullptr, nullptr);
  EXPECT_EQ(std::string(logo), std::string(34, 'f'));
  EXPECT_STREQ(audio1, "");
  EXPECT_EQ(id, 5);
  // Four bytes hold three letters and the terminator, so the 19-letter name comes back as "nnn".
  char small[4];
  p.get_name(small, sizeof small);
  EXPECT_STREQ(small, "nnn");

  // The guidebot name: "GB" for null, without marking the pilot changed.
  p.write_pending = false;
  p.set_guidebot_name(nullptr);
  EXPECT_EQ(p.guidebot_name, "GB");
  EXPECT_FALSE(p.write_pending);
  // Emptied directly, past the setter, to show that the getter itself answers "GB" for an empty
  // name.
  p.guidebot_name.clear();
  char gb[8];
  p.get_guidebot_name(gb, sizeof gb);
  EXPECT_STREQ(gb, "GB");
}

TEST_F(PilotTest, HudDataRefusesModesOtherThan0And2) {
  pilot p;
  for (uint8_t mode : {uint8_t{1}, uint8_t{3}}) {
    p.saved_hud_mode = 2;
    const int32_t w = 320, h = 200;
    // The refusal has to be logged even with the threshold at warning level; it goes back to
    // KS_LOG_INFO once the text is taken.
    Log_threshold = KS_LOG_WARNING;
    ks_test::OutputCapture out;
    p.set_hud_data(&mode, nullptr, nullptr, &w, &h);
    const std::string log = out.text();
    Log_threshold = KS_LOG_INFO;
    // std::to_string is needed because a uint8_t added to a string would go in as a character, not
    // as "1" or "3".
    EXPECT_NE(log.find("PILOT: Trying to set hode mode to invalid mode (" + std::to_string(mode) + ")"),
              std::string::npos);
    EXPECT_EQ(p.saved_hud_mode, 2);
    // A refused mode does not stop the rest of the call: the window size passed with it is still
    // stored.
    EXPECT_EQ(p.game_window_w, 320);
    EXPECT_EQ(p.game_window_h, 200);
  }
  const uint8_t normal = 0;
  p.set_hud_data(&normal, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p.saved_hud_mode, 0);
}

TEST_F(PilotTest, MissionRecords) {
  pilot p;
  p.write_pending = false;
  pilot_mission_data m;
  snprintf(m.mission_name, sizeof m.mission_name, "Ks.Mnk");
  m.highest_level = 2;
  p.add_mission_data(&m);
  // A null record is ignored, so the count stays at 1.
  p.add_mission_data(nullptr);
  EXPECT_EQ(p.num_missions_flown(), 1);
  EXPECT_EQ(p.find_mission_data("ks.mnk"), 0);
  EXPECT_EQ(p.find_mission_data("other"), -1);
  // A name that differs only in case is the same mission.
  snprintf(m.mission_name, sizeof m.mission_name, "KS.MNK");
  ks_test::OutputCapture out;
  p.add_mission_data(&m);
  pilot_mission_data got;
  // 99 is a marker: it must survive the refused read of index 1, one past the only record. The
  // refused edit at -1 then offers the same 99, and record 0 must still hold 2.
  got.highest_level = 99;
  p.get_mission_data(1, &got);
  p.edit_mission_data(-1, &got);
  const std::string log = out.text();
  EXPECT_NE(log.find("Mission already exists"), std::string::npos);
  EXPECT_NE(log.find("Invalid mission index"), std::string::npos);
  EXPECT_EQ(p.num_missions_flown(), 1);
  EXPECT_EQ(got.highest_level, 99);
  p.get_mission_data(0, &got);
  EXPECT_EQ(got.highest_level, 2);
  EXPECT_FALSE(p.write_pending);
}

// Level ends record the mission in the current pilot: the record is made, the highest level rises
// only below the last level and without cheats, the last level sets `finished`; nothing in a
// network game. The pilot is saved each time.
TEST_F(PilotTest, MissionStatusAtLevelEnds) {
  ks_test::TempDir dir;
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", dir.path().c_str());
  MissionLevel levels[5] = {};
  levels[3].flags = LVLFLAG_FINAL;  // level 4 ends the mission; level 5 is a secret one
  snprintf(Current_mission.name, sizeof Current_mission.name, "Three");
  // Points the global mission at a local array, so it has to be cleared again before this function
  // returns.
  Current_mission.levels = levels;
  Current_mission.num_levels = 5;
  Players[0].ship_permissions = 0x7;
  Log_threshold = KS_LOG_INFO;
  Current_pilot.clean(true);
  // The save needs a file name; with it the pilot is written as "ace.plt" in Base_directory.
  Current_pilot.filename = "ace.plt";
  // `highest` and `finished` are the record's state after the step, built up over the earlier
  // ones, so the order of the rows matters. A null `log` means the output is not checked.
  struct Step {
    const char* name;
    int32_t mode;
    bool cheated;
    int level;
    int highest, finished;
    const char* log;
  };
  const Step steps[] = {
      {"first level", 1, false, 1, 1, 0, "PILOT: New Mission being added to mission data (Three)"},
      {"network game", 4, false, 3, 1, 0, nullptr},
      {"dedicated server", 0x20, false, 3, 1, 0, nullptr},
      {"cheated", 1, true, 2, 1, 0, "PILOT: Updating previously flown mission data (Three)"},
      {"third level", 1, false, 3, 3, 0, "PILOT: Updating previously flown mission data (Three)"},
      {"last level", 1, false, 4, 3, 1, nullptr},
      {"back at level 2", 1, false, 2, 3, 1, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    GameModeFlags = s.mode;
    Game_cheated = s.cheated;
    Current_mission.cur_level = s.level;
    // Removes the file saved by the step before, so the check at the end of the loop sees only
    // this step's save.
    std::filesystem::remove(dir.file("ace.plt"));
    ks_test::OutputCapture out;
    CurrentPilotUpdateMissionStatus(false);
    const std::string log = out.text();
    if (s.log) {
      EXPECT_NE(log.find(s.log), std::string::npos) << log;
    }
    // An assert, since the lines below index mission_data[0].
    ASSERT_EQ(Current_pilot.num_missions_flown(), 1);
    EXPECT_EQ(Current_pilot.mission_data[0].highest_level, s.highest);
    EXPECT_EQ(Current_pilot.mission_data[0].finished, s.finished);
    EXPECT_EQ(Current_pilot.mission_data[0].ship_permissions, 0x7);  // player 0's since level 1
    // 0x24 joins the two modes that record nothing, 4 and 0x20. In these no file may appear; the
    // other steps, the cheated one included, save the pilot.
    EXPECT_EQ(ks_test::file_exists(dir.file("ace.plt")), (s.mode & 0x24) == 0);
  }
  EXPECT_EQ(PilotGetHighestLevelAchieved("three"), 3);
  EXPECT_EQ(PilotGetShipPermissions("three"), 0x7);
  // Finds the record without regard to case and raises its restore count from 0 to 1. A mission
  // without a record gives false.
  EXPECT_TRUE(IncrementPilotRestoredGamesForMission("THREE"));
  EXPECT_EQ(Current_pilot.mission_data[0].num_restores, 1);
  EXPECT_FALSE(IncrementPilotRestoredGamesForMission("other"));

  GameModeFlags = 0;
  Game_cheated = false;
  Current_mission.levels = nullptr;
  Current_mission.num_levels = 0;
  Players[0].ship_permissions = 0;
  Current_pilot.clean(true);
  // Cleared by hand, because setting the defaults leaves the mark as it was.
  Current_pilot.write_pending = false;
  Base_directory[0] = 0;
}

}  // namespace

// The pilot file: the version-43 bytes against the independent builder, round trips, the version
// gates, the version-18 conversion, hostile files (counts, names, versions, truncations, seeded
// mutations), and saves that crash, fill the disk or meet an existing file, in forked children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "menus/pilot.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/user_file.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/weapon_select.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"

namespace {

using ks_test::PilotFields;

// Turns the file's text into a byte vector so that it can be compared directly with what the
// builder returns.
std::vector<uint8_t> file_bytes(const std::string& path) {
  const std::string s = ks_test::read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The directory's entries other than the pilot file.
std::vector<std::string> others(const std::string& dir, const std::string& keep) {
  // The names come without their directory and in no fixed order. An empty keep matches no entry,
  // so the call then lists everything.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  return names;
}

// Points the game's base directory at a temporary one, so that a bare name such as "ace.plt" lands
// there. A full read changes the selection orders, the key ramp and the current pilot, so all of
// them are reset before and after each test.
class PilotFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", dir_.path().c_str());
    ResetAutoSelectOrders();
    // The display test later looks for exactly this value to show that the key ramp was not
    // touched.
    Key_ramp_time = 0.35f;
    Current_pilot.clean(true);
  }
  void TearDown() override {
    Log_threshold = saved_threshold_;
    Base_directory[0] = 0;
    ResetAutoSelectOrders();
    Key_ramp_time = 0.5f;
    Current_pilot.clean(true);
    // A flag left set would let a later flush of the global pilot write a file on behalf of a
    // finished test.
    Current_pilot.write_pending = false;
  }
  // Writes fields as the file "ace.plt" and reads it into a fresh pilot p.
  int Read(const PilotFields& fields, pilot* p, bool display = false) {
    dir_.write("ace.plt", ks_test::BuildPilotFile(fields));
    p->filename = "ace.plt";
    // The display read fills p alone and suits the tests of parsing. The full read also changes
    // the game's globals, so its caller has to expect that.
    return display ? p->read_for_display() : p->read(true);
  }
  std::string PilotPath() const { return dir_.file("ace.plt"); }

  // A pilot with every field away from its default, and the same fields for the builder.
  static void Sample(pilot* p, PilotFields* f) {
    // Chained assignments give the pilot and the builder's fields the same value from one literal,
    // so the two cannot drift apart. A field added to the format needs both sides set here.
    p->filename = "ace.plt";
    p->name = f->name = "Maverick";
    p->ship_model = f->ship = "Other Ship";
    p->ship_logo = f->logo = "logo_1234ABCD.bgf";
    std::string* audio[4] = {&p->audio1_file, &p->audio2_file, &p->audio3_file, &p->audio4_file};
    for (int i = 0; i < 4; i++) *audio[i] = f->audio[i] = "taunt" + std::to_string(i) + ".bsf";
    p->picture_id = f->picture_id = 77;
    p->difficulty = f->difficulty = 3;
    // The pilot holds a bool where the file holds a byte, so such pairs are written out separately
    // and must be kept in step by hand.
    p->profanity_filter_on = false;
    f->profanity_filter = 0;
    p->audiotaunts = true;
    f->audiotaunts = 1;
    p->saved_hud_mode = f->hud_mode = 0;
    p->hud_stat = f->hud_stat = 0x1234;
    p->hud_graphical_stat = f->hud_graphical_stat = 0x0102;
    p->game_window_w = f->window_w = 800;
    p->game_window_h = f->window_h = 600;
    p->rear_view_left = true;
    f->rear_view[0] = 1;
    pilot_mission_data m;
    m.highest_level = 4;
    m.finished = 1;
    snprintf(m.mission_name, sizeof m.mission_name, "ks.mnk");
    m.num_restores = 5;
    m.num_saves = 6;
    m.ship_permissions = 0x13;
    p->mission_data = {m};
    // The values stand in the order highest level, finished, name, restores, saves, permissions,
    // matching the members set just above.
    f->missions = {{4, 1, "ks.mnk", 5, 6, 0x13}};
    for (int i = 0; i < PILOT_MACRO_COUNT; i++) {
      snprintf(p->macros[i], PILOT_MACRO_SIZE, "macro %d", i);
      f->macros[i] = "macro " + std::to_string(i);
    }
    // The file stores the flags in another order than the array: its first byte is
    // option_flags[1], its second option_flags[0] and its third option_flags[2]. Flags 0, 1, 0
    // therefore appear in the file as 1, 0, 0.
    p->option_flags[0] = 0;
    p->option_flags[1] = 1;
    p->option_flags[2] = 0;
    f->options = {1, 0, 0};
    p->guidebot_name = f->guidebot = "Buddy";
    p->read_controller = f->read_controller = 1;
    f->bindings.assign(PILOT_CONTROL_COUNT, {});
    for (int i = 0; i < PILOT_CONTROL_COUNT; i++) {
      pilot_binding& b = p->controls[i];
      // The value differs for each slot, so a binding that is lost or stored in the wrong place
      // shows up; slot 72 holds 0x148.
      b = pilot_binding{Control_function_table[i].id, {4, 0}, static_cast<uint32_t>(0x100 + i), {0, 1}};
      f->bindings[i] = {Control_function_table[i].id, {4, 0}, static_cast<uint32_t>(0x100 + i), {0, 1}};
    }
    p->mouse_sensitivity[0] = f->mouse_sensitivity[0] = 1.5f;
    p->joy_sensitivity[5] = f->joy_sensitivity[5] = 0.25f;
    p->mouse_deadzone = f->deadzone = 0.2f;
    p->controller_choice = true;
    f->controller_choice = 1;
  }

  ks_test::TempDir dir_;
  // Some tests silence the log, and TearDown puts this level back.
  int saved_threshold_ = KS_LOG_INFO;
};

// The writer's bytes are the builder's, item for item; the file starts 2B 00 00 00 and reads back
// to the same pilot.
TEST_F(PilotFileTest, WritesTheVersion43Layout) {
  PilotFields f;
  // The global pilot is used because the flush takes live settings into it. Sample sets the
  // deadzone to 0.2, and the key ramp gets the same number below; if the two differed, the bytes
  // would not match the builder's.
  Sample(&Current_pilot, &f);
  // The live settings a flush copies in: the sample's options are the current pilot's own.
  Key_ramp_time = 0.2f;
  Current_pilot.write_pending = true;
  ASSERT_EQ(Current_pilot.flush(false), PLTW_OK);
  EXPECT_FALSE(Current_pilot.write_pending);
  EXPECT_EQ(Current_pilot.file_version, 43);
  const std::vector<uint8_t> bytes = file_bytes(PilotPath());
  ASSERT_GE(bytes.size(), 4u);
  // The version is a four-byte little-endian integer, and 43 is 0x2B.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x2B, 0, 0, 0}));
  EXPECT_EQ(bytes, ks_test::BuildPilotFile(f));

  // A separate pilot does the reading, so the values checked below can only have come from the
  // file.
  pilot back;
  back.filename = "ace.plt";
  ASSERT_EQ(back.read_for_display(), PLTR_OK);
  EXPECT_EQ(back.name, "Maverick");
  EXPECT_EQ(back.audio4_file, "taunt3.bsf");
  EXPECT_EQ(back.hud_stat, 0x1234);
  ASSERT_EQ(back.num_missions_flown(), 1);
  EXPECT_EQ(back.mission_data[0].ship_permissions, 0x13);
  EXPECT_STREQ(back.macros[7], "macro 7");
  EXPECT_EQ(back.guidebot_name, "Buddy");
  EXPECT_EQ(back.controls[72].value, 0x100u + 72);
  EXPECT_EQ(back.option_flags[1], 1);
  EXPECT_FLOAT_EQ(back.mouse_deadzone, 0.2f);
  EXPECT_TRUE(back.controller_choice);
  EXPECT_TRUE(back.rear_view_left);

  // What the pilot writes of missing texts: "No Name", "Zede-DI", no guidebot byte; "GB" back.
  pilot bare;
  bare.filename = "bare.plt";
  bare.name.clear();
  bare.ship_model.clear();
  bare.guidebot_name.clear();
  bare.write_pending = true;
  ASSERT_EQ(bare.flush(false), PLTW_OK);
  const std::string text = ks_test::read_file(dir_.file("bare.plt"));
  // The texts end in a null byte and follow the four bytes of the version. Each of the two takes 7
  // + 1 bytes, 16 together, and the explicit length is needed because the expected string contains
  // nulls itself.
  EXPECT_EQ(text.substr(4, 16), std::string("No Name\0Zede-DI\0", 16));
  pilot bare_back;
  bare_back.filename = "bare.plt";
  ASSERT_EQ(bare_back.read_for_display(), PLTR_OK);
  EXPECT_EQ(bare_back.guidebot_name, "GB");
}

TEST_F(PilotFileTest, FlushWritesOnlyWhatIsPending) {
  pilot p;
  p.filename = "ace.plt";
  EXPECT_EQ(p.flush(false), PLTW_OK);
  EXPECT_FALSE(ks_test::file_exists(PilotPath()));
  p.write_pending = true;
  ASSERT_EQ(p.flush(false), PLTW_OK);
  // With the file gone, a flush that wrote anything would be noticed by the file coming back.
  ASSERT_TRUE(std::filesystem::remove(PilotPath()));
  // A second flush finds nothing pending and writes nothing.
  EXPECT_EQ(p.flush(false), PLTW_OK);
  EXPECT_FALSE(ks_test::file_exists(PilotPath()));
  p.write_pending = true;
  p.filename.clear();
  EXPECT_EQ(p.flush(false), PLTW_NO_NAME);
  // A refused flush must leave the flag set, so that the pilot is still saved once it has a name.
  EXPECT_TRUE(p.write_pending);
  // An empty keep lists the whole directory, so this also rules out a leftover temporary.
  EXPECT_TRUE(others(dir_.path(), "").empty());
}

// Each gated item is read from its version on; before it the pilot keeps its own value (or the
// gate's stated one).
TEST_F(PilotFileTest, VersionGates) {
  // One row for each item added to the format after version 32: from is the first version whose
  // file contains it, and took_file tells whether the pilot now shows the file's value.
  struct Gate {
    const char* item;
    int from;
    // Whether p holds the file's value (true) or the value before the read.
    bool (*took_file)(const pilot& p);
  };
  const Gate gates[] = {
      {"taunts 3 and 4", 34, [](const pilot& p) { return p.audio3_file == "t3.bsf"; }},
      {"restores and saves", 34, [](const pilot& p) { return p.mission_data.at(0).num_restores == 5; }},
      {"profanity filter", 35, [](const pilot& p) { return !p.profanity_filter_on; }},
      {"audio taunts", 40, [](const pilot& p) { return p.audiotaunts; }},
      {"rear views", 43, [](const pilot& p) { return p.rear_view_left; }},
      {"ship permissions", 42, [](const pilot& p) { return p.mission_data.at(0).ship_permissions == 0x55; }},
      {"weapon orders", 33, [](const pilot& p) { return p.primary_order[0] == 9; }},
      {"options", 36, [](const pilot& p) { return p.option_flags[1] == 1; }},
      {"guidebot", 38, [](const pilot& p) { return p.guidebot_name == "Buddy"; }},
      {"key ramp", 41, [](const pilot& p) { return p.mouse_deadzone == 0.125f; }},
      {"controller choice", 37, [](const pilot& p) { return p.controller_choice; }},
  };
  // These values differ from what the pilot holds before the read; otherwise took_file could not
  // tell a value that was read from one that was kept.
  PilotFields f;
  f.audio[2] = "t3.bsf";
  f.missions = {{1, 0, "m", 5, 0, 0x55}};
  f.profanity_filter = 0;
  f.audiotaunts = 1;
  f.rear_view[0] = 1;
  f.primary_order = {9, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  f.options = {1, 1, 1};
  f.guidebot = "Buddy";
  f.deadzone = 0.125f;
  f.controller_choice = 1;
  // Version 32 lies below the lowest gate, 33, and 43 is the highest, so the loop sees both sides
  // of each gate.
  for (int version = 32; version <= 43; version++) {
    f.version = version;
    pilot p;
    // Set to the opposite of the file's value, so that an item which is absent stays visibly
    // unread.
    p.profanity_filter_on = true;
    p.audiotaunts = false;
    p.rear_view_left = true;  // absent rear views read as false
    ASSERT_EQ(Read(f, &p, true), PLTR_OK) << version;
    EXPECT_EQ(p.file_version, version);
    for (const Gate& g : gates) {
      // An absent rear view is reset to false and does not keep the pilot's own value, so it
      // cannot go through the common check below.
      if (std::string(g.item) == "rear views" && version < 43) {
        EXPECT_FALSE(p.rear_view_left) << version;
        continue;
      }
      // Before version 42 a mission gets the default ship permissions, which is a value of its own
      // and needs its own check.
      if (std::string(g.item) == "ship permissions" && version < 42) {
        EXPECT_EQ(p.mission_data.at(0).ship_permissions, static_cast<int32_t>(Default_ship_permissions)) << version;
        continue;
      }
      // The equality works both ways: the item must be taken from its version on and must not be
      // taken earlier. The guidebot name, for example, must be ignored in versions 32 to 37 and
      // read in 38 to 43.
      EXPECT_EQ(g.took_file(p), version >= g.from) << g.item << " at version " << version;
    }
  }
}

// Version 18: its own layout, its orders straight into the game's, everything marked changed, and
// the next flush rewrites it as version 43.
TEST_F(PilotFileTest, Version18IsConvertedAndRewritten) {
  PilotFields f;
  f.version = 18;
  f.name = "OldTimer";
  f.ship = "Old Ship";
  f.logo = "old.bgf";
  f.audio[0] = "a.bsf";
  f.difficulty = 2;
  f.hud_mode = 0;
  f.primary_order = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9};
  f.secondary_order = {19, 18, 17, 16, 15, 14, 13, 12, 11, 10};
  f.window_w = 512;
  f.window_h = 384;
  f.mouse_sensitivity = {2.0f, 3.0f};
  f.picture_id = 12;
  f.old_missions = {"first", "second"};
  f.read_controller = 2;
  // Ids are looked for among as many rows of the table as the file has records.
  f.bindings = {{Control_function_table[1].id, {4, 0}, 0x42, {0, 0}},
                {Control_function_table[0].id, {0, 0}, 0x43, {1, 0}},
                {1000, {4, 4}, 0x44, {0, 0}}};
  f.macros[0] = "hello";
  dir_.write("old.plt", ks_test::BuildPilotFile(f));
  // The global pilot is needed because the converted orders are expected to reach the game.
  pilot& p = Current_pilot;
  p.filename = "old.plt";
  // Cleared first, so that the flag seen after the read can only have been set by the conversion.
  p.write_pending = false;
  // Differs from the 0.35 the pilot holds, so the two checks after the read can tell the game's
  // ramp from the pilot's.
  Key_ramp_time = 0.25f;
  ASSERT_EQ(PltReadFile(&p, false), PLT_LOADED);
  EXPECT_EQ(p.file_version, 18);
  EXPECT_TRUE(p.write_pending);
  // Only the orders reach the game: the key ramp stays the game's and the pilot keeps its default.
  EXPECT_FLOAT_EQ(Key_ramp_time, 0.25f);
  EXPECT_FLOAT_EQ(p.mouse_deadzone, 0.35f);
  EXPECT_EQ(p.name, "OldTimer");
  EXPECT_EQ(p.ship_logo, "old.bgf");
  EXPECT_EQ(p.saved_hud_mode, 0);
  // The orders are checked in two places, in the game through these calls and in the pilot's own
  // array below.
  EXPECT_EQ(GetAutoSelectPrimary(0), 1);
  EXPECT_EQ(GetAutoSelectSecondary(0), 19);
  EXPECT_EQ(p.secondary_order[9], 10);
  EXPECT_EQ(p.game_window_w, 512);
  EXPECT_FLOAT_EQ(p.mouse_sensitivity[1], 3.0f);
  EXPECT_EQ(p.picture_id, 12);
  EXPECT_EQ(p.read_controller, 2);
  // The first record carries the id of table row 1, so its value 0x42 belongs in slot 1 although
  // it comes first in the file. Slots follow the id, not the position of the record.
  EXPECT_EQ(p.controls[1].value, 0x42u);
  EXPECT_EQ(p.controls[0].value, 0x43u);
  EXPECT_EQ(p.controls[0].flags[0], 1);
  // A type of 0 takes the table's default type.
  EXPECT_EQ(p.controls[0].type[0], Control_function_table[0].type[0]);
  EXPECT_STREQ(p.macros[0], "hello");
  EXPECT_STREQ(p.macros[1], "");

  // The flag set by the conversion is what makes this flush write at all; no test code has set it.
  ASSERT_EQ(p.flush(false), PLTW_OK);
  const std::vector<uint8_t> bytes = file_bytes(dir_.file("old.plt"));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 43);
  pilot back;
  back.filename = "old.plt";
  ASSERT_EQ(back.read_for_display(), PLTR_OK);
  EXPECT_EQ(back.name, "OldTimer");
  EXPECT_EQ(back.primary_order[0], 1);
  // The binding has now passed through both layouts, read as version 18 and written and read again
  // as version 43.
  EXPECT_EQ(back.controls[1].value, 0x42u);
}

// Reading a pilot only to show it changes nothing of the game; the full read hands the pilot's
// orders, options and key ramp over.
TEST_F(PilotFileTest, TheDisplayReadLeavesTheGameAlone) {
  PilotFields f;
  // The reversed order starts with 9 while the reset game order starts with 0, so one entry is
  // enough to tell them apart.
  f.primary_order = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  f.options = {1, 0, 0};
  f.deadzone = 0.75f;
  // The file's second option byte clears this flag, so a display read that leaked into the game
  // would turn the 1 into a 0.
  Current_pilot.option_flags[0] = 1;
  pilot shown;
  ASSERT_EQ(Read(f, &shown, true), PLTR_OK);
  EXPECT_EQ(shown.primary_order[0], 9);
  EXPECT_EQ(GetAutoSelectPrimary(0), 0);
  EXPECT_EQ(Current_pilot.option_flags[0], 1);
  EXPECT_FLOAT_EQ(Key_ramp_time, 0.35f);

  // The same fields are read again, this time into the current pilot and in full; the values that
  // had to stay unchanged above must now change.
  ASSERT_EQ(Read(f, &Current_pilot), PLTR_OK);
  EXPECT_EQ(GetAutoSelectPrimary(0), 9);
  EXPECT_EQ(Current_pilot.option_flags[0], 0);
  EXPECT_EQ(Current_pilot.option_flags[1], 1);
  EXPECT_FLOAT_EQ(Key_ramp_time, 0.75f);
}

// Each case spoils one part of a valid file and states the answer expected from the read, followed
// by a check of what the pilot holds afterwards.
TEST_F(PilotFileTest, HostileFiles) {
  struct Case {
    const char* name;
    void (*change)(PilotFields& f);
    int result;
    void (*check)(const pilot& p);
  };
  // For cases where only the answer matters and the pilot's contents are left open.
  const auto nothing = [](const pilot&) {};
  // The cases fall into three groups. Counts that cannot be true for the file make it bad data,
  // values out of range are dropped or replaced while the rest of the file still loads, and
  // versions that cannot be read are refused by number.
  const Case cases[] = {
      {"no missions", [](PilotFields& f) { f.missions.clear(); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.num_missions_flown(), 0); }},
      {"mission count 0x7FFFFFFF", [](PilotFields& f) { f.mission_count = 0x7FFFFFFF; }, PLTR_BAD_DATA, nothing},
      {"negative mission count", [](PilotFields& f) { f.mission_count = -1LL & 0xFFFFFFFF; }, PLTR_BAD_DATA, nothing},
      {"mission count beyond the file", [](PilotFields& f) { f.mission_count = 3000; }, PLTR_BAD_DATA, nothing},
      {"no macros", [](PilotFields& f) { f.macros.clear(); }, PLTR_OK,
       [](const pilot& p) { EXPECT_STREQ(p.macros[0], ""); }},
      {"five macros",
       [](PilotFields& f) {
         // Fewer macros than the pilot has slots: the first five are filled and the sixth stays
         // empty.
         f.macros = {"a", "b", "c", "d", "e"};
       },
       PLTR_OK,
       [](const pilot& p) {
         EXPECT_STREQ(p.macros[4], "e");
         EXPECT_STREQ(p.macros[5], "");
       }},
      {"255 macros", [](PilotFields& f) { f.macros.assign(255, "m"); }, PLTR_OK,
       [](const pilot& p) { EXPECT_STREQ(p.macros[7], "m"); }},
      {"macro of 80 characters", [](PilotFields& f) { f.macros[0] = std::string(80, 'x'); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(strlen(p.macros[0]), 59u); }},
      {"255 bindings",
       [](PilotFields& f) {
         // More records than there are functions, all for the same one, so they must all end in
         // slot 3 without running past the array.
         f.bindings.assign(255, {Control_function_table[3].id, {4, 0}, 7, {0, 0}});
       },
       PLTR_OK, [](const pilot& p) { EXPECT_EQ(p.controls[3].value, 7u); }},
      {"a binding of an unknown function",
       [](PilotFields& f) {
         // The id matches no row of the table, so the record is passed over and the file still
         // loads.
         f.bindings = {{9999, {4, 0}, 7, {0, 0}}};
       },
       PLTR_OK, nothing},
      {"no orders", [](PilotFields& f) { f.primary_order.clear(); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.primary_order[0], 0); }},
      {"order count 30000", [](PilotFields& f) { f.primary_count = 30000; }, PLTR_BAD_DATA, nothing},
      {"negative order count", [](PilotFields& f) { f.secondary_count = -2; }, PLTR_BAD_DATA, nothing},
      {"order with a secondary", [](PilotFields& f) { f.primary_order = {12, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.primary_order[0], 0); }},
      {"order with a repeat", [](PilotFields& f) { f.secondary_order = {10, 10, 12, 13, 14, 15, 16, 17, 18, 19}; },
       PLTR_OK, [](const pilot& p) { EXPECT_EQ(p.secondary_order[1], 11); }},
      {"order of 12 entries", [](PilotFields& f) { f.primary_order = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 3, 3}; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.primary_order[0], 9); }},
      {"two options",
       [](PilotFields& f) {
         // The third option byte is missing, so option_flags[2] keeps its default of 1.
         f.options = {1, 0};
       },
       PLTR_OK, [](const pilot& p) { EXPECT_EQ(p.option_flags[2], 1); }},
      {"255 options", [](PilotFields& f) { f.options.assign(255, 0); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.option_flags[2], 0); }},
      {"no sensitivities", [](PilotFields& f) { f.mouse_sensitivity.clear(), f.joy_sensitivity.clear(); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.joy_sensitivity[5], 1.0f); }},
      {"255 sensitivities", [](PilotFields& f) { f.joy_sensitivity.assign(255, 2.0f); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.joy_sensitivity[5], 2.0f); }},
      {"bad sensitivities",
       [](PilotFields& f) {
         // Neither value is usable, and 1.0 in each place gives the sum of 2.0. A NaN that slipped
         // through would make the comparison fail whatever the other value is.
         f.mouse_sensitivity = {NAN, -2.0f};
       },
       PLTR_OK, [](const pilot& p) { EXPECT_EQ(p.mouse_sensitivity[0] + p.mouse_sensitivity[1], 2.0f); }},
      {"logo with a path", [](PilotFields& f) { f.logo = "../../x.bgf"; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.ship_logo, ""); }},
      {"taunt with a directory", [](PilotFields& f) { f.audio[3] = "custom/x.bsf"; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.audio4_file, ""); }},
      {"taunt that is a parent once its control byte goes", [](PilotFields& f) { f.audio[0] = "..\x01"; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.audio1_file, ""); }},
      {"logo with dots inside its name", [](PilotFields& f) { f.logo = "a..b.bgf"; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.ship_logo, "a..b.bgf"); }},
      {"name of 25 characters", [](PilotFields& f) { f.name = std::string(25, 'n'); }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.name, std::string(19, 'n')); }},
      {"control bytes in names",
       [](PilotFields& f) {
         // The literal is split because a hex escape takes in every hex digit after it: the c
         // after \x01 and the e after \x1b would otherwise become part of the escape. The comma at
         // the end joins this assignment to the next.
         f.name =
             "A\x01"
             "c\x1b"
             "e",
         f.guidebot = "G\nB";
       },
       PLTR_OK,
       [](const pilot& p) {
         EXPECT_EQ(p.name, "Ace");
         EXPECT_EQ(p.guidebot_name, "GB");
       }},
      {"difficulty 9", [](PilotFields& f) { f.difficulty = 9; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.difficulty, 1); }},
      {"HUD mode 3", [](PilotFields& f) { f.hud_mode = 3; }, PLTR_OK,
       [](const pilot& p) { EXPECT_EQ(p.saved_hud_mode, 2); }},
      {"window 0 by -5", [](PilotFields& f) { f.window_w = 0, f.window_h = -5; }, PLTR_OK,
       [](const pilot& p) { EXPECT_GT(p.game_window_w * p.game_window_h, 0); }},
      {"HUD bit 0x40 moves", [](PilotFields& f) { f.hud_graphical_stat = 0x41; }, PLTR_OK,
       [](const pilot& p) {
         // 0x41 is bit 0x40 plus bit 1. The read moves the first into hud_stat and leaves 1 in the
         // graphical set.
         EXPECT_EQ(p.hud_stat & 0x40, 0x40);
         EXPECT_EQ(p.hud_graphical_stat, 1);
       }},
      {"a file of 2 MB", [](PilotFields& f) { f.macros.assign(255, std::string(8000, 'm')); }, PLTR_BAD_DATA, nothing},
      {"version 44", [](PilotFields& f) { f.version = 44; }, PLTR_TOO_NEW,
       [](const pilot& p) { EXPECT_EQ(p.name, ""); }},
      {"version 20", [](PilotFields& f) { f.version = 20; }, PLTR_NOT_READABLE, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PilotFields f;
    // One real mission is present, so that a false mission count has something to disagree with;
    // the cases may remove or override it.
    f.missions = {{1, 0, "m", 0, 0, 0}};
    c.change(f);
    pilot p;
    // The display read keeps the hostile values away from the game's globals, so one case cannot
    // influence the next.
    EXPECT_EQ(Read(f, &p, true), c.result);
    c.check(p);
  }
}

// What PltReadFile answers for files that are not this game's pilots, and the messages shown.
TEST_F(PilotFileTest, ForeignAndDamagedFilesAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    const char* words;
  };
  PilotFields f;
  // Changes the shared fields and builds a file from them, so the files differ only in what the
  // version alters.
  auto version = [&f](int v) {
    f.version = v;
    return ks_test::BuildPilotFile(f);
  };
  std::vector<uint8_t> cut = version(43);
  // Three bytes short at the end: the version is valid and the damage shows only when the last
  // items are read.
  cut.resize(cut.size() - 3);
  const Case cases[] = {
      {"version 44", version(44), PLT_TOO_NEW, "later version"},
      {"version 20", version(20), PLT_OLD_FORMAT, "older version"},
      {"version 5", version(5), PLT_TOO_OLD, "too old"},
      {"three bytes", {43, 0, 0}, PLT_DAMAGED, "damaged"},
      {"cut short", cut, PLT_DAMAGED, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("x.plt", c.bytes);
    pilot p;
    p.filename = "x.plt";
    EXPECT_EQ(PltReadFile(&p, false), c.result);
    const std::string message = PltReadFileMessage(c.result, "x.plt");
    // The message must contain the words for its cause and also the file's name, so the player can
    // tell which pilot is meant.
    EXPECT_NE(message.find(c.words), std::string::npos) << message;
    EXPECT_NE(message.find("x.plt"), std::string::npos) << message;
  }
  pilot none;
  none.filename = "missing.plt";
  EXPECT_EQ(PltReadFile(&none, false), PLT_NOT_FOUND);
  // A file that does not exist is its own result with an empty message, so there is nothing to
  // show the player.
  EXPECT_EQ(PltReadFileMessage(PLT_NOT_FOUND, "missing.plt"), "");
}

// Every cut of a valid file, of both layouts, is damage (never a crash); seeded mutations of a
// valid file read in bounded time.
TEST_F(PilotFileTest, TruncationsAndMutations) {
  // Thousands of refused files would otherwise each be free to write to the log.
  Log_threshold = KS_LOG_NONE;
  // Thirteen thousand files written and read: in memory where the machine has a tmpfs, as a
  // journalling file system would spend seconds on them.
  std::optional<ks_test::ScopedEnv> tmp;
  // The variable is needed only while the directory below is created, and the reset after it puts
  // the environment back.
  if (std::filesystem::is_directory("/dev/shm")) tmp.emplace("TMPDIR", "/dev/shm");
  const ks_test::TempDir files("ks-pilot-cuts");
  tmp.reset();
  // The pilots are looked up under the base directory, so it has to follow to the new place;
  // TearDown clears it.
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", files.path().c_str());
  for (int version : {18, 43}) {
    PilotFields f;
    f.version = version;
    f.missions = {{1, 0, "m", 0, 0, 0}};
    f.old_missions = {"m"};
    // Each byte of the file adds one round to the loop below, so short lists keep the number of
    // rounds small.
    f.bindings.assign(3, {2, {4, 0}, 1, {0, 0}});
    const std::vector<uint8_t> whole = ks_test::BuildPilotFile(f);
    // The lengths run from an empty file to one byte short of the whole. No cut may pass for a
    // complete file, whichever item it falls in or between.
    for (size_t n = 0; n < whole.size(); n++) {
      files.write("cut.plt", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
      pilot p;
      p.filename = "cut.plt";
      ASSERT_EQ(PltReadFile(&p, false), PLT_DAMAGED) << "version " << version << ", " << n << " bytes";
    }
  }
  PilotFields f;
  f.missions = {{1, 0, "m", 0, 0, 0}};
  f.bindings.assign(73, {1, {4, 0}, 1, {0, 0}});
  const std::vector<uint8_t> whole = ks_test::BuildPilotFile(f);
  // The fixed seed gives the same mutations in each run, so the round number in a failure message
  // is enough to find the file again.
  std::mt19937 rng(90);
  // One pilot is used for all rounds, so the limits checked below must also hold over whatever
  // earlier rounds left in it.
  pilot p;
  p.filename = "m.plt";
  const std::string path = files.file("m.plt");
  for (int round = 0; round < 10000; round++) {
    std::vector<uint8_t> bytes = whole;
    // One to eight bytes are replaced, and about a quarter of the rounds also cut the file to a
    // random shorter length, which may be 0.
    const int changes = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < changes; k++) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    // Truncating matters because the name is reused: without it a shorter file would keep the tail
    // of the round before.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // The answer is ignored because a random change may give any of them. What counts is that the
    // call returns and that the pilot keeps its limits.
    PltReadFile(&p, false);
    ASSERT_LE(p.difficulty, 4) << "round " << round;
    ASSERT_EQ(p.ship_logo.find_first_of("/\\:"), std::string::npos) << "round " << round;
  }
}

// ---- Saves that fail or are cut off, in forked children ----

class PilotSaveTest : public PilotFileTest {
 protected:
  void SetUp() override {
    // The base class must run first, as it sets the directory that the flush below writes to.
    PilotFileTest::SetUp();
    old_.filename = fresh_.filename = "ace.plt";
    old_.name = "Old";
    old_.write_pending = true;
    ASSERT_EQ(old_.flush(false), PLTW_OK);
    old_bytes_ = file_bytes(PilotPath());
    fresh_.name = "NewName";
    // Makes the new file much longer than the old one, so that the size limit in the first test
    // stops the save partway.
    fresh_.guidebot_name = std::string(200, 'g');
  }
  pilot old_, fresh_;
  std::vector<uint8_t> old_bytes_;
};

TEST_F(PilotSaveTest, AFileSizeLimitKeepsTheOldFile) {
  // The limit and the signal setting apply to the whole process, and a lowered hard limit normally
  // cannot be raised again, so they are set in a child.
  const int result = ks_test::run_forked([this] {
    Log_threshold = KS_LOG_NONE;
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{old_bytes_.size() + 50, old_bytes_.size() + 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    fresh_.write_pending = true;
    const int r = fresh_.flush(false);
    // The child can hand back only one number, so 100 is added if the pending flag was cleared.
    // The comparison below thus checks the error and the flag together.
    return fresh_.write_pending ? r : 100 + r;
  });
  EXPECT_EQ(result, PLTW_IO_ERROR);
  EXPECT_EQ(file_bytes(PilotPath()), old_bytes_);
  // The half-written temporary must be gone as well, not only the old file kept.
  EXPECT_TRUE(others(dir_.path(), "ace.plt").empty());
}

TEST_F(PilotSaveTest, CreatingANewPilotOverAnExistingFileIsRefused) {
  fresh_.write_pending = true;
  EXPECT_EQ(fresh_.flush(true), PLTW_EXISTS);
  EXPECT_TRUE(fresh_.write_pending);
  EXPECT_EQ(file_bytes(PilotPath()), old_bytes_);
  // The same pilot under a free name must save, which shows that the refusal came from the
  // existing file.
  fresh_.filename = "other.plt";
  EXPECT_EQ(fresh_.flush(true), PLTW_OK);
  EXPECT_TRUE(others(dir_.path(), "ace.plt") == std::vector<std::string>{"other.plt"});
  // The helper answers the same for any existing name.
  const char data[] = "x";
  EXPECT_EQ(uf_WriteFile(PilotPath(), data, 1, true), UF_EXISTS);
}

TEST_F(PilotSaveTest, ASymlinkedPilotIsSavedThroughTheLink) {
  const std::string real = dir_.file("real.plt");
  std::filesystem::rename(PilotPath(), real);
  // The target is relative, so it is resolved in the link's own directory, where the real file now
  // lies.
  std::filesystem::create_symlink("real.plt", PilotPath());
  fresh_.write_pending = true;
  ASSERT_EQ(fresh_.flush(false), PLTW_OK);
  // A rename onto the link itself would have put an ordinary file in its place and left real.plt
  // with the old pilot.
  EXPECT_TRUE(std::filesystem::is_symlink(PilotPath()));
  pilot back;
  back.filename = "real.plt";
  ASSERT_EQ(back.read_for_display(), PLTR_OK);
  EXPECT_EQ(back.name, "NewName");
}

// A save killed at any instant leaves the old pilot or the new one. Only the instant between
// naming the finished temporary and the rename can leave it behind, complete, and the next save
// takes it away.
TEST_F(PilotSaveTest, AKilledSaveLeavesTheOldOrTheNewPilot) {
  fresh_.write_pending = true;
  const auto start = std::chrono::steady_clock::now();
  // A complete save comes first. It yields the bytes a finished file must have and the time that
  // the random delays below are scaled to.
  ASSERT_EQ(fresh_.flush(false), PLTW_OK);
  const auto save_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const std::vector<uint8_t> new_bytes = file_bytes(PilotPath());
  const std::string temporary = std::filesystem::path(uf_TemporaryName(PilotPath())).filename();
  std::mt19937 rng(9);
  int olds = 0, news = 0;
  for (int round = 0; round < 100; round++) {
    // Each round starts from the old file again. A temporary left by an earlier round is not
    // removed here.
    dir_.write("ace.plt", old_bytes_);
    // The child writes one byte just before it saves, so the parent's delay counts from the start
    // of the save and not from the fork.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      Log_threshold = KS_LOG_NONE;
      close(ready[0]);
      fresh_.write_pending = true;
      const char go = 1;
      if (write(ready[1], &go, 1) != 1) _exit(2);
      fresh_.flush(false);
      // Leaves without running destructors or exit handlers, which in the child would include
      // removing the directory the parent still uses.
      _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 and does not leave the parent waiting.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    // The delay reaches a little past twice the measured time, so kills can fall before, during
    // and after the save; for 400 microseconds it lies between 0 and 849.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (2 * save_us.count() + 50)));
    kill(pid, SIGKILL);
    int status = 0;
    // A child that has already finished stays a zombie until this call, so the kill cannot hit
    // another process. After it, nothing can still be writing.
    waitpid(pid, &status, 0);
    const std::vector<uint8_t> now = file_bytes(PilotPath());
    // The file must match one of the two versions in full; a mixture or a short file is a failure.
    ASSERT_TRUE(now == old_bytes_ || now == new_bytes) << "round " << round;
    (now == old_bytes_ ? olds : news)++;
    for (const std::string& name : others(dir_.path(), "ace.plt")) {
      // One name is allowed for a leftover, and its contents must be the complete new pilot, since
      // the file gets that name only when finished.
      ASSERT_EQ(name, temporary) << "round " << round;
      EXPECT_EQ(file_bytes(dir_.file(name)), new_bytes);
    }
  }
  // A save that is not interrupted must clear away whatever the killed ones left.
  old_.write_pending = true;
  ASSERT_EQ(old_.flush(false), PLTW_OK);
  EXPECT_TRUE(others(dir_.path(), "ace.plt").empty());
  // How many rounds kept the old file depends on the machine's timing, so the counts are recorded
  // for the reader and not checked.
  RecordProperty("kept_old", olds);
  RecordProperty("saved_new", news);
}

}  // namespace

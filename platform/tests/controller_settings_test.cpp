// Controller settings: the keywords, the rules each applies to a joystick slot, and the
// controller offering each joystick it finds to its link for the settings files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/controller.h"
#include "platform/controller_settings.h"
#include "platform/tests/controller_fixture.h"

namespace {

using ControllerSettingsTest = ControllerTest;

constexpr const char* HEADER = "[controller settings]\n";

TEST(ControllerSettingsKeywords, LookupIsExact) {
  const std::pair<const char*, int> cases[] = {{"name", 0},     {"axis", 1},     {"deadzone", 2}, {"sensmodx", 3},
                                               {"sensmody", 4}, {"sensmodz", 5}, {"sensmodr", 6}, {"sensmodu", 7},
                                               {"sensmodv", 8}, {"Name", -1},    {"sensmod", -1}, {"", -1},
                                               {"axes", -1},    {"sensmodw", -1}};
  for (auto [keyword, index] : cases) EXPECT_EQ(ctl_LookupKeyword(keyword), index) << keyword;
  EXPECT_EQ(ctl_LookupKeyword(nullptr), -1);
}

// The controller asks its link for the settings of each joystick it finds, by slot and device
// name; without that member of the link no file is read.
TEST_F(ControllerSettingsTest, EachJoystickFoundIsOfferedToTheLink) {
  dir_.write("stick.ctl", std::string(HEADER) + "name=Test Stick\ndeadzone=0.5\n");
  static std::vector<std::pair<int, std::string>> asked;
  asked.clear();
  const controller_game_link link = {nullptr, nullptr, [](sdlgameController* c, int slot, const char* name) {
                                       EXPECT_NE(c, nullptr);
                                       asked.emplace_back(slot, name);
                                     }};
  start({{2, 2, 0, "Test Stick"}, {2, 2, 0, "Plain Stick"}}, {}, &link);
  const std::vector<std::pair<int, std::string>> expected = {{2, "Test Stick"}, {3, "Plain Stick"}};
  EXPECT_EQ(asked, expected);
  EXPECT_FLOAT_EQ(controller_->slot_record(2)->deadzone, 0.2f) << "the link read nothing";
}

TEST_F(ControllerSettingsTest, WithoutASettingsMemberNoFileIsRead) {
  dir_.write("stick.ctl", std::string(HEADER) + "name=Test Stick\ndeadzone=0.5\n");
  start({{2, 2, 0, "Test Stick"}});
  EXPECT_FLOAT_EQ(controller_->slot_record(2)->deadzone, 0.2f);
}

// The rules of the keywords, fed one by one as a reader would: where a file ends and what each
// keyword leaves in the slot.
TEST_F(ControllerSettingsTest, KeywordRules) {
  start({{6, 2, 0, "Test Stick"}});
  struct Step {
    int code;
    const char* value;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    size_t applied;  // steps accepted before the file ends
    uint16_t flags;
    float deadzone, sens_x;
  };
  const Case cases[] = {
      {"all applied", {{0, "Test Stick"}, {1, "-x"}, {2, "0.5"}, {3, "2"}}, 4, 0x3E, 0.5f, 2},
      {"another device ends the file", {{3, "3"}, {0, "Other"}, {3, "4"}}, 1, 0x3F, 0.2f, 3},
      {"axis before the name ends it", {{1, "-x"}, {0, "Test Stick"}}, 0, 0x3F, 0.2f, 1},
      {"dead zone before the name ends it", {{2, "0.5"}}, 0, 0x3F, 0.2f, 1},
      {"bad sign ends it, earlier pairs stay", {{0, "Test Stick"}, {1, "-y*z"}, {2, "0.5"}}, 1, 0x3D, 0.2f, 1},
      {"codes that are no keyword are passed over",
       {{0, "Test Stick"}, {1024, "x"}, {-1, "x"}, {9, "x"}, {2, "0.3"}},
       5,
       0x3F,
       0.3f,
       1},
      {"numbers clamped or refused", {{0, "Test Stick"}, {2, "7"}, {3, "inf"}}, 3, 0x3F, 0.9f, 1},
  };
  controller_slot* slot = controller_->slot_record(2);
  const controller_slot fresh = *slot;
  for (const Case& c : cases) {
    *slot = fresh;
    ctl_settings_file file;
    ASSERT_TRUE(ctl_BeginSettingsFile(&file, controller_.get(), 2, "Test Stick")) << c.what;
    size_t applied = 0;
    while (applied < c.steps.size() && ctl_ApplySettingsKeyword(&file, c.steps[applied].code, c.steps[applied].value))
      applied++;
    EXPECT_EQ(applied, c.applied) << c.what;
    EXPECT_EQ(slot->flags, c.flags) << c.what;
    EXPECT_FLOAT_EQ(slot->deadzone, c.deadzone) << c.what;
    EXPECT_FLOAT_EQ(slot->sens_modifier[0], c.sens_x) << c.what;
  }

  // No controller, a bad slot or no file start nothing, and nothing is applied through them.
  ctl_settings_file file;
  EXPECT_FALSE(ctl_BeginSettingsFile(&file, nullptr, 2, "Test Stick"));
  EXPECT_FALSE(ctl_ApplySettingsKeyword(&file, 3, "2"));
  EXPECT_FALSE(ctl_BeginSettingsFile(&file, controller_.get(), 32, "Test Stick"));
  EXPECT_FALSE(ctl_BeginSettingsFile(nullptr, controller_.get(), 2, "Test Stick"));
  EXPECT_FALSE(ctl_ApplySettingsKeyword(nullptr, 3, "2"));
  // A null device name is the empty name.
  ASSERT_TRUE(ctl_BeginSettingsFile(&file, controller_.get(), 2, nullptr));
  EXPECT_TRUE(ctl_ApplySettingsKeyword(&file, 0, ""));
  EXPECT_FALSE(ctl_ApplySettingsKeyword(&file, 0, "Test Stick"));
}

}  // namespace

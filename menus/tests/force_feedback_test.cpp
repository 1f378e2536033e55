// Force feedback without a device: the settings it keeps, the gain's clamp, the effect table and
// the effects file's temporary copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "common/settings.h"
#include "game/game_settings.h"
#include "platform/appdatabase.h"
#include "tests/support/x_server.h"
#include "files/cfile.h"
#include "menus/force_feedback.h"
#include "menus/menus.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

class ForceFeedback : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = Game_settings;
    saved_temp_ = Temp_directory;
    Temp_directory = temp_.path();
    ASSERT_TRUE(cf_AddSearchPath(data_.path()));
  }
  void TearDown() override {
    cf_ClearSearchPaths();
    Temp_directory = saved_temp_;
    Game_settings = saved_settings_;
  }
  ks_test::TempDir data_{"ks-ff-data"}, temp_{"ks-ff-temp"};
  game_settings saved_settings_;
  fs::path saved_temp_;
};

TEST_F(ForceFeedback, GainIsClampedAndNaNKeepsIt) {
  struct gain_case {
    float in, stored;
  };
  const gain_case cases[] = {{0.5f, 0.5f},
                             {1.5f, 1.0f},
                             {-0.2f, 0.0f},
                             {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                             {std::numeric_limits<float>::infinity(), 1.0f},
                             {1.0f, 1.0f}};
  for (const gain_case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ForceSetGain(c.in), c.stored);
    EXPECT_EQ(ForceGetGain(), c.stored);
    EXPECT_EQ(Game_settings.ff_gain, c.stored);
  }
}

// The three settings go through the settings file: the gain as a whole percentage.
TEST_F(ForceFeedback, SettingsRoundTrip) {
  ks_test::TempDir home{"ks-ff-home"};
  ks_test::ScopedEnv data_home("XDG_DATA_HOME", home.path());
  struct values {
    bool enabled, centre;
    float gain;
  };
  for (const values& v : {values{false, true, 0.0f}, values{true, false, 0.4f}, values{true, true, 1.0f}}) {
    SCOPED_TRACE(v.gain);
    {
      vkKSLnxDatabase db;
      Game_settings.joystick_ff = v.enabled;
      Game_settings.ff_auto_center = v.centre;
      ForceSetGain(v.gain);
      SaveGameSettings();
    }
    Game_settings = game_settings{};
    Game_settings.ff_gain = 0.77f;
    vkKSLnxDatabase db;
    LoadGameSettings();
    EXPECT_EQ(ForceIsEnabled(), v.enabled);
    EXPECT_EQ(ForceIsAutoCenter(), v.centre);
    EXPECT_FLOAT_EQ(ForceGetGain(), v.gain);
  }
}

// Not present: the switches change nothing, the readers follow the settings.
TEST_F(ForceFeedback, SwitchesChangeNothingWithoutDevice) {
  ForceInit();
  EXPECT_FALSE(Force_present);
  Game_settings.joystick_ff = false;
  Game_settings.ff_auto_center = false;
  ForceEnable();
  ForceAutoCenterOn();
  EXPECT_FALSE(ForceIsEnabled());
  EXPECT_FALSE(ForceIsAutoCenter());
  Game_settings.joystick_ff = true;
  Game_settings.ff_auto_center = true;
  ForceDisable();
  ForceAutoCenterOff();
  EXPECT_TRUE(ForceIsEnabled());
  EXPECT_TRUE(ForceIsAutoCenter());
}

TEST_F(ForceFeedback, InitMarksEffectsAndRemovesTheCopy) {
  std::ofstream(data_.file(FORCE_EFFECTS_FILE)) << "effects";
  for (int& h : Force_effect_handles) h = 5;
  Force_last_jolt_time = 3;
  ForceRestart();
  for (int i = 0; i < FORCE_MAX_EFFECTS; i++) EXPECT_EQ(Force_effect_handles[i], i < 7 ? 0 : -1) << i;
  EXPECT_EQ(Force_last_jolt_time, 0);
  EXPECT_FALSE(fs::exists(temp_.file(FORCE_EFFECTS_FILE))) << "the copy is removed again";
  EXPECT_TRUE(fs::exists(data_.file(FORCE_EFFECTS_FILE)));

  // Without the file the effects are still marked.
  fs::remove(data_.file(FORCE_EFFECTS_FILE));
  ForceInit();
  EXPECT_EQ(Force_effect_handles[6], 0);
  EXPECT_EQ(Force_effect_handles[7], -1);
}

// Without a device every start answers "not present": each start and restart logs the one info
// record again and nothing else, shutting down does nothing, and the switches stay where the
// settings put them.
TEST_F(ForceFeedback, EveryStartAnswersNotPresent) {
  const auto saved_threshold = Log_threshold;
  Log_threshold = KS_LOG_INFO;
  Game_settings.joystick_ff = false;
  for (void (*start)() : {ForceInit, ForceRestart, ForceRestart}) {
    ks_test::OutputCapture out;
    start();
    ForceEnable();
    ForceShutdown();
    const std::string text = out.text();
    EXPECT_FALSE(Force_present);
    EXPECT_FALSE(ForceIsEnabled());
    EXPECT_NE(text.find("ForceInit: Force: Force Feedback System Not Found"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  Log_threshold = saved_threshold;
}

// A copy that cannot be removed (a directory with content in its place) is logged; start-up goes on.
TEST_F(ForceFeedback, UndeletableCopyGoesOn) {
  std::ofstream(data_.file(FORCE_EFFECTS_FILE)) << "effects";
  fs::create_directories(fs::path(temp_.file(FORCE_EFFECTS_FILE)) / "inside");
  ForceInit();
  EXPECT_TRUE(fs::is_directory(temp_.file(FORCE_EFFECTS_FILE)));
  EXPECT_EQ(Force_effect_handles[0], 0);
}

}  // namespace

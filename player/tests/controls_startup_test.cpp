// The controls layer's start-up and suspend calls as the game and the consoles use them: the set-up
// and active flags they keep, and the calls a recorder sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/controls.h"
#include "player/player.h"

namespace {

std::vector<std::string>& Seen() {
  static std::vector<std::string> seen;
  return seen;
}

TEST(ControlsStartUp, SetUpAndSuspendKeepTheirFlagsAndAreRecorded) {
  static const controls_calls record{[](const char* name) { Seen().push_back(name); }};
  ControlsInstallTestCalls(&record);
  Seen().clear();
  Control_system_ready = Player_controls_active = false;

  InitControls();
  EXPECT_TRUE(Control_system_ready);
  ResumeControls();
  EXPECT_TRUE(Player_controls_active);
  SuspendControls();
  EXPECT_FALSE(Player_controls_active);
  control_config saved;
  saved.bindings[0].value = 7;
  StoreControlConfig(&saved);
  EXPECT_EQ(saved.bindings[0].value, 0) << "no bindings are kept yet: the block is cleared";
  CloseControls();
  EXPECT_FALSE(Control_system_ready);
  ApplyControlConfig(&saved);
  LoadControlBindingNames();
  StoreControlConfig(nullptr);

  EXPECT_EQ(Seen(), (std::vector<std::string>{"InitControls", "ResumeControls", "SuspendControls", "StoreControlConfig",
                                              "CloseControls", "ApplyControlConfig", "LoadControlBindingNames",
                                              "StoreControlConfig"}));
  ControlsInstallTestCalls(nullptr);
  Control_system_ready = Player_controls_active = false;
}

}  // namespace

// The controls layer's part so far: the default control-function table and the link through
// which the controller's mouse look reads the game.
#include <gtest/gtest.h>

#include <set>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "platform/ddio.h"
#include "player/control_table.h"
#include "player/controls_link.h"

namespace {

// Pilot settings are stored by row and looked up by id, so a doubled id or a moved row would
// attach a binding to the wrong control.
TEST(ControlFunctionTable, HoldsEveryIdOnceInItsRowOrder) {
  std::set<int> ids;
  for (const controller_function& f : Control_function_table) {
    // insert reports false in second when the id is already in the set.
    EXPECT_TRUE(ids.insert(f.id).second) << "id " << f.id << " twice";
    // The range check relies on CTF_ANALOG and CTF_DOWN_TIME being the lowest and highest format
    // values.
    EXPECT_GE(f.format, CTF_ANALOG);
    EXPECT_LE(f.format, CTF_DOWN_TIME);
    EXPECT_EQ(f.flags[0] | f.flags[1], 0) << "no default input is inverted";
    for (int k = 0; k < 2; k++)
      EXPECT_TRUE(ControlInputFitsFormat(f.type[k], f.format)) << "id " << f.id << " input " << k;
  }
  // 73 different ids with a lowest of 0 and a highest of 72 leave no gap between them.
  EXPECT_EQ(ids.size(), 73u);
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), 72);

  // A few rows where the order matters to the configuration screens.
  struct Row {
    // One expected table row, with both of its input slots as type and element pairs.
    int row, id, format, type0, element0, type1, element1;
  };
  const Row rows[] = {
      {0, CFN_FORWARD_THRUST_AXIS, CTF_ANALOG, CTI_JOY_AXIS, 0, CTI_JOY_AXIS, 0},
      {3, CFN_FORWARD_THRUST_BUTTON, CTF_DOWN_TIME, CTI_JOY_BUTTON, 0, CTI_JOY_BUTTON, 0},
      {8, CFN_DOWN_THRUST_BUTTON, CTF_DIGITAL, CTI_JOY_POV, JOYPOV_DOWN, CTI_JOY_BUTTON, 0},
      {15, CFN_PITCH_AXIS, CTF_ANALOG, CTI_JOY_AXIS, CT_Y_AXIS, CTI_MOUSE_AXIS, CT_Y_AXIS},
      {25, CFN_HEADING_AXIS, CTF_ANALOG, CTI_JOY_AXIS, CT_X_AXIS, CTI_MOUSE_AXIS, CT_X_AXIS},
      {31, CFN_FIRE_PRIMARY_KEY, CTF_DOWN_TIME, CTI_KEY, KEY_LCTRL, CTI_KEY, KEY_RCTRL},
      {36, CFN_SLIDE_MODE_KEY, CTF_DOWN_TIME, CTI_KEY, KEY_LALT, CTI_NONE, 0},
      {38, CFN_BANK_MODE_KEY, CTF_DOWN_TIME, CTI_NONE, 0, CTI_NONE, 0},
      {40, CFN_FLARE_KEY, CTF_DOWN_COUNT, CTI_KEY, KEY_F, CTI_NONE, 0},
      {62, CFN_NEXT_SECONDARY_BUTTON, CTF_DOWN_COUNT, CTI_JOY_BUTTON, 0, CTI_MOUSE_BUTTON, 6},
      {72, CFN_TAUNT4_BUTTON, CTF_DOWN_COUNT, CTI_JOY_BUTTON, 0, CTI_JOY_BUTTON, 0},
  };
  for (const Row& r : rows) {
    const controller_function& f = Control_function_table[r.row];
    EXPECT_EQ(f.id, r.id) << "row " << r.row;
    EXPECT_EQ(f.format, r.format) << "row " << r.row;
    EXPECT_EQ(f.type[0], r.type0) << "row " << r.row;
    EXPECT_EQ(f.element[0], r.element0) << "row " << r.row;
    EXPECT_EQ(f.type[1], r.type1) << "row " << r.row;
    EXPECT_EQ(f.element[1], r.element1) << "row " << r.row;
  }
}

// Covers the link when there is no ship object to read from or to turn.
TEST(ControlsLink, ReportsTheGameWordsWithoutAShip) {
  Mouselook_enabled = 1;
  FunctionMode = 1;
  GameModeFlags = 4;
  Netgame.flags = NGF_MOUSELOOK;
  controller_mouselook_state state;
  // These two start out opposite to what is expected, so the checks below pass only if the call
  // writes them.
  state.has_ship = true;
  state.controls_mask = 0;
  Controls_game_link.get_mouselook_state(&state);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.function_mode, 1);
  EXPECT_EQ(state.game_mode_flags, 4);
  EXPECT_EQ(state.netgame_flags, NGF_MOUSELOOK);
  EXPECT_FALSE(state.steering_guided);
  // -1 has every bit set, so without a ship no control is masked out.
  EXPECT_EQ(state.controls_mask, -1);
  EXPECT_FALSE(state.has_ship) << "the local player has no ship object";

  // A second set of values shows that the link reads the globals on each call and keeps nothing
  // from the first.
  Mouselook_enabled = 0;
  FunctionMode = 5;
  GameModeFlags = 0;
  Netgame.flags = 0;
  Controls_game_link.get_mouselook_state(&state);
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(state.function_mode, 5);
  matrix m{};
  Controls_game_link.set_ship_orient(&m);  // nothing to turn: must simply return
}

}  // namespace

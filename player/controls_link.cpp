// The game side of the controller's mouse look: the state it asks for, gathered from the owners'
// records, and the orientation it hands back.
#include "player/controls_link.h"

#include "game/game_mode.h"
#include "multiplayer/netgame.h"
#include "player/controller_settings_files.h"

uint8_t Mouselook_enabled = 0;

namespace {

void get_mouselook_state(controller_mouselook_state* state) {
  state->enabled = Mouselook_enabled != 0;
  state->function_mode = FunctionMode;
  state->game_mode_flags = GameModeFlags;
  state->netgame_flags = Netgame.flags;
  // No player record or ship object exists yet: no guided missile, every rotation allowed, and
  // no ship for the mouse to turn.
  state->steering_guided = false;
  state->controls_mask = -1;
  state->has_ship = false;
}

// The ship's new orientation goes to ObjSetOrient once there is a ship; today there is none.
void set_ship_orient(const matrix*) {}

}  // namespace

const controller_game_link Controls_game_link = {get_mouselook_state, set_ship_orient, ctl_ApplyAllSettingsFiles};

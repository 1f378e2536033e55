// The game side of the controller's mouse look: the state it asks for, gathered from the owners'
// records, and the orientation it hands back.
#include "player/controls_link.h"

#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "player/controller_settings_files.h"
#include "player/player.h"

uint8_t Mouselook_enabled = 0;

namespace {

// The local player's ship object, or null.
object* local_ship() {
  if (Player_num < 0 || Player_num >= MAX_PLAYERS) return nullptr;
  const int objnum = Players[Player_num].objnum;
  if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type != OBJ_PLAYER) return nullptr;
  return &Objects[objnum];
}

void get_mouselook_state(controller_mouselook_state* state) {
  state->enabled = Mouselook_enabled != 0;
  state->function_mode = FunctionMode;
  state->game_mode_flags = GameModeFlags;
  state->netgame_flags = Netgame.flags;
  object* ship = local_ship();
  state->has_ship = ship != nullptr;
  state->steering_guided = ship && Players[Player_num].guided_missile != nullptr;
  state->controls_mask = ship ? Players[Player_num].controller_bitflags : -1;
  if (ship) state->ship_orient = ship->orient;
}

void set_ship_orient(const matrix* orient) {
  if (object* ship = local_ship()) ObjSetOrient(ship, orient);
}

}  // namespace

const controller_game_link Controls_game_link = {get_mouselook_state, set_ship_orient, ctl_ApplyAllSettingsFiles};

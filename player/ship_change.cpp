// What changes a player beyond normal flight: ship permissions, waypoints and auto-waypoints,
// special abilities, the score and the teams, and the rotating balls.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "common/automap.h"
#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/fireball.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "platform/gamerand.h"
#include "player/player_death.h"
#include "savegame/demo.h"
#include "services/game_module.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "player/player.h"
#include "player/player_frame.h"
#include "player/weapon_battery_info.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "view/view_objects.h"
#include "world/room.h"

// Changes player records and ship objects on request, mostly by slot number, with a range check
// before the slot is used as an index. Abilities are addressed by ship handle, which is resolved
// to a slot first; the server then announces a removal before applying it. Waypoint calls share
// Current_waypoint and each player's auto-waypoint room, and the room takes precedence when a ship
// is moved. Observer mode turns the same ship object into an observer and back, so the order of
// its steps matters: belongings are thrown out while the object is still a player.
int32_t Team_scores[MAX_TEAMS] = {};

namespace {

// Slot -1 passes here, but its meaning is up to the caller: PlayerSetShipPermission takes it as
// all slots, PlayerIsShipAllowed as the local player. It must be translated before it indexes
// Players.
bool SlotOrAll(int slot) { return slot >= -1 && slot < MAX_PLAYERS; }

// The player slot a ship handle names, or -1 when it names no player ship.
int PlayerSlotOf(uint32_t handle) {
  const object* obj = ObjGet(handle);
  // Observers count as player ships, so abilities can be taken, restored and queried while their
  // owner observes.
  if (!obj || (obj->type != OBJ_PLAYER && obj->type != OBJ_OBSERVER) || obj->id >= MAX_PLAYERS) return -1;
  return obj->id;
}

// Removes one powerup of a generic kind named `name` from the slot's items (when it exists).
void RemoveNamedItem(int slot, const char* name) {
  const int kind = FindObjectInfoByName(name);
  if (kind >= 0) Players[slot].inventory.Remove(OBJ_POWERUP, kind);
}

// The automap's marks: rooms shown, and rooms seen but hidden while the full map is taken away.
constexpr uint8_t AUTOMAP_SHOWN = 1;
// A separate mark remembers which rooms were seen, so that PlayerRestoreSpecialAbility can show
// exactly those again.
constexpr uint8_t AUTOMAP_HIDDEN = 2;

// This turns one mark into the other and does not exchange them. Rooms with any other value stay
// as they are.
void SwapAutomapMarks(uint8_t from, uint8_t to) {
  for (uint8_t& mark : Automap_visited)
    if (mark == from) mark = to;
}

}  // namespace

// ---- Ship permissions ----

bool PlayerSetShipPermission(int slot, const char* ship_name, bool allow) {
  if (!SlotOrAll(slot) || !ship_name) return false;
  const int s = FindShipName(ship_name);
  if (s < 0 || s >= MAX_SHIPS) return false;
  // Permissions hold one bit per ship index, so ship 3 is bit 0x8. The range check on s keeps the
  // shift within the table.
  const uint32_t bit = 1u << s;
  const int first = slot == -1 ? 0 : slot, last = slot == -1 ? MAX_PLAYERS - 1 : slot;
  for (int p = first; p <= last; ++p) {
    if (allow)
      Players[p].ship_permissions |= bit;
    else
      Players[p].ship_permissions &= ~bit;
  }
  return true;
}

bool PlayerIsShipAllowed(int slot, int ship_index) {
  if (!SlotOrAll(slot) || ship_index < 0 || ship_index >= MAX_SHIPS) return false;
  // Shifting by the index brings that ship's bit to the bottom: permissions of 0x8 allow ship 3
  // and refuse ship 2.
  return (Players[slot == -1 ? Player_num : slot].ship_permissions >> ship_index) & 1u;
}

bool PlayerIsShipAllowedByName(int slot, const char* ship_name) {
  if (!SlotOrAll(slot) || !ship_name) return false;
  const int s = FindShipName(ship_name);
  return s >= 0 && PlayerIsShipAllowed(slot, s);
}

// ---- Waypoints ----

void PlayerAddWaypoint(int index) {
  LOG_DEBUG("Current waypoint is now %d", index);
  Current_waypoint = index;
  // MovePlayerToWaypoint prefers the auto-waypoint room, so old rooms must be cleared or the new
  // waypoint would not take effect.
  for (player& p : Players) p.auto_waypoint_room = -1;
}

void ResetWaypoints() {
  Current_waypoint = 0;
  for (player& p : Players) p.auto_waypoint_room = -1;
}

void SetAutoWaypoint(object* obj) {
  // Outside there is no room to match against the waypoint list, so the last indoor room is kept.
  if (!obj || obj->id >= MAX_PLAYERS || ROOMNUM_OUTSIDE(obj->room)) return;
  player& p = Players[obj->id];
  if (obj->room != p.auto_waypoint_room) LOG_DEBUG("Setting auto-waypoint in room %d", obj->room);
  p.auto_waypoint_room = obj->room;
}

// The order of choice is the first listed waypoint in the player's auto-waypoint room, then the
// start of the slot numbered Current_waypoint, then the player's own start. With none of them the
// object stays where it is.
void MovePlayerToWaypoint(object* obj) {
  if (!obj || obj->id >= MAX_PLAYERS) return;
  const player& p = Players[obj->id];
  if (p.auto_waypoint_room != -1) {
    for (int i = 0; i < Num_waypoints && i < MAX_WAYPOINTS; ++i) {
      const waypoint_entry& w = Waypoint_list[i];
      if (w.room != p.auto_waypoint_room) continue;
      ObjSetPos(obj, &w.pos, w.room, &w.orient);
      return;
    }
    // No recorded auto-waypoint in that room: the current waypoint's start below.
  }
  LOG_DEBUG("Resetting player ship to waypoint %d", Current_waypoint);
  int slot = Current_waypoint;
  // Current_waypoint is used as an index into the players' starts. With waypoint 2 and no start
  // room in slot 2, the ship goes to its own slot's start.
  if (slot < 0 || slot >= MAX_PLAYERS || Players[slot].start_room < 0) slot = obj->id;  // no such start
  const player& start = Players[slot];
  if (start.start_room < 0) return;
  ObjSetPos(obj, &start.start_pos, start.start_room, &start.start_orient);
}

// ---- Special abilities ----

void PlayerRemoveSpecialAbility(uint32_t ship_handle, int ability) {
  const int slot = PlayerSlotOf(ship_handle);
  if (slot < 0) {
    LOG_ERROR("A special ability was taken from an object that is no player ship (handle %u).", ship_handle);
    return;
  }
  // Clients are told by slot, not by handle, and the server then applies the same removal to its
  // own records.
  if (NetworkServer()) MultiSendRemoveSpecialAbility(slot, ability);
  PlayerApplyRemoveAbility(slot, ability);
}

void PlayerApplyRemoveAbility(int slot, int ability) {
  if (slot < 0 || slot >= MAX_PLAYERS) return;
  player& p = Players[slot];
  // The ship may be null when the slot has no valid object. Cases that need it check for that, and
  // the others still change the player record.
  object* ship = (p.objnum >= 0 && p.objnum < MAX_OBJECTS) ? &Objects[p.objnum] : nullptr;
  switch (ability) {
    case PLAYER_ABILITY_FULL_MAP:
      // The automap marks belong to this machine's player, so removing another slot's map changes
      // nothing here.
      if (slot == Player_num) SwapAutomapMarks(AUTOMAP_SHOWN, AUTOMAP_HIDDEN);
      break;
    case PLAYER_ABILITY_HEADLIGHT:
      // The light is switched off and also barred. PlayerRestoreSpecialAbility lifts only the bar,
      // so the light stays off until something turns it on.
      p.flags = (p.flags & ~PLAYER_FLAGS_HEADLIGHT) | PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE;
      break;
    case PLAYER_ABILITY_CONVERTER: RemoveNamedItem(slot, "Converter"); break;
    case PLAYER_ABILITY_CLOAK:
      if (ship && ship->effects && (ship->effects->flags & (EF_CLOAKED | EF_FADING_OUT))) ObjUncloak(ship);
      break;
    case PLAYER_ABILITY_INVULNERABLE:
      if (p.flags & PLAYER_FLAGS_INVULNERABLE) MakePlayerVulnerable(slot);
      break;
    case PLAYER_ABILITY_RAPID_FIRE:
      // Rapid fire is a scalar below 1: 0.5 goes back to 1, while a value of 1 or more is left
      // alone.
      if (p.weapon_recharge_scalar < 1.0f) p.weapon_recharge_scalar = 1.0f;
      break;
    case PLAYER_ABILITY_QUAD:
      if (ship && ship->weapon_batteries) {
        ship->weapon_batteries[0].flags &= ~DWBF_QUAD;
        ship->weapon_batteries[5].flags &= ~DWBF_QUAD;
      }
      // The item is removed even when the slot has no ship object or batteries, so the flags and
      // the inventory are handled separately.
      RemoveNamedItem(slot, "QuadLaser");
      break;
    default: break;
  }
}

void PlayerRestoreSpecialAbility(uint32_t ship_handle, int ability) {
  const int slot = PlayerSlotOf(ship_handle);
  if (slot < 0) return;
  // Only the map and the headlight can be given back here; other abilities are ignored without a
  // message.
  if (ability == PLAYER_ABILITY_FULL_MAP && slot == Player_num) SwapAutomapMarks(AUTOMAP_HIDDEN, AUTOMAP_SHOWN);
  if (ability == PLAYER_ABILITY_HEADLIGHT) Players[slot].flags &= ~PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE;
}

bool PlayerHasSpecialAbility(uint32_t ship_handle, int ability) {
  const int slot = PlayerSlotOf(ship_handle);
  if (slot < 0) return false;
  // In a network game a slot that is not connected has no abilities, whatever its record still
  // holds.
  if (NetworkGame() && !(NetPlayers[slot].flags & NPF_CONNECTED)) return false;
  const player& p = Players[slot];
  // This can't be null: PlayerSlotOf has just resolved the same handle to an object.
  const object* ship = ObjGet(ship_handle);
  switch (ability) {
    case PLAYER_ABILITY_FULL_MAP: return !NetworkGame();
    case PLAYER_ABILITY_HEADLIGHT: return !(p.flags & PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE);
    case PLAYER_ABILITY_CONVERTER: {
      const int kind = FindObjectInfoByName("Converter");
      return kind >= 0 && p.inventory.FindPos(OBJ_POWERUP, kind);
    }
    case PLAYER_ABILITY_CLOAK: return ship->effects && (ship->effects->flags & (EF_CLOAKED | EF_FADING_OUT));
    case PLAYER_ABILITY_INVULNERABLE: return p.flags & PLAYER_FLAGS_INVULNERABLE;
    case PLAYER_ABILITY_RAPID_FIRE: return p.weapon_recharge_scalar < 1.0f;
    case PLAYER_ABILITY_QUAD: return ship->weapon_batteries && (ship->weapon_batteries[0].flags & DWBF_QUAD);
    default: return false;
  }
}

// ---- Score and teams ----

void PlayerScoreAdd(int slot, int points) {
  // Zero points return early, so they count neither as a positive nor as a negative award.
  if (points == 0 || slot < 0 || slot >= MAX_PLAYERS) return;
  player& p = Players[slot];
  if (points >= 1)
    p.positive_awards++;
  else
    p.negative_awards++;
  // Awards are counted for every valid slot, but the score and its display change only for the
  // local player, and not after cheating.
  if (slot != Player_num || Game_cheated) return;
  p.score += points;
  Score_change_display.points = points;
  Score_change_display.time_left = 2.0f;
}

void SetNumberOfTeams(int teams) {
  // Values below 2 become 1 team with team play off, and values above MAX_TEAMS are cut to it.
  // Team_play is derived from the clamped number, so the two always agree when this returns.
  Num_teams = teams < 2 ? 1 : (teams > MAX_TEAMS ? MAX_TEAMS : teams);
  Team_play = Num_teams >= 2 ? 1 : 0;
}

int AddTeamScore(int team, int points) {
  if (team < 0 || team >= MAX_TEAMS) {
    LOG_WARNING("A score was given to team %d, which does not exist.", team);
    return 0;
  }
  // The result is the new total, not the points added; an unknown team returns 0.
  return Team_scores[team] += points;
}

void ResetTeamScores() {
  for (int32_t& s : Team_scores) s = 0;
}

int GetGoalRoomForTeam(int team) {
  static constexpr uint32_t goal_flag[MAX_TEAMS] = {RF_GOAL_TEAM0, RF_GOAL_TEAM1, RF_GOAL_TEAM2, RF_GOAL_TEAM3};
  if (team < 0 || team >= MAX_TEAMS) return -1;
  // The lowest-numbered used room with the team's flag wins, and -1 means that the team has no
  // goal.
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; ++r)
    if (Room_table[r].used && (Room_table[r].flags & goal_flag[team])) return r;
  return -1;
}

int GetGoalRoomForPlayerTeam(int slot) {
  if (slot < 0 || slot >= MAX_PLAYERS) return -1;
  return GetGoalRoomForTeam(PlayerGetTeam(slot));
}

// ---- Lights and rotating balls ----

void PlayerSetModuleValues(int slot, float distance, float red, float green, float blue) {
  if (slot < 0 || slot >= MAX_PLAYERS) return;
  player& p = Players[slot];
  p.light_dist = distance;
  p.r = red;
  p.g = green;
  p.b = blue;
}

void PlayerSetRotatingBalls(int slot, int count, float period, const float* red, const float* green,
                            const float* blue) {
  if (slot < 0 || slot >= MAX_PLAYERS) return;
  if (count < 0) count = 0;
  if (count > MAX_PLAYER_BALLS) {
    LOG_WARNING("%d rotating balls asked for a ship that carries %d.", count, MAX_PLAYER_BALLS);
    count = MAX_PLAYER_BALLS;
  }
  // A missing colour array turns the request into zero balls, so the loop below can't read through
  // a null pointer.
  if (count > 0 && (!red || !green || !blue)) count = 0;
  player& p = Players[slot];
  p.ball_speed = period;
  p.num_balls = count;
  for (int i = 0; i < count; ++i) {
    p.ball_r[i] = red[i];
    p.ball_g[i] = green[i];
    p.ball_b[i] = blue[i];
  }
  // The recorder is given only the slot, so the player's fields must be filled in before this
  // call.
  if (DemoState == DS_RECORDING) DemoWritePlayerBalls(slot);
}

void PlayerGetBallPosition(vector* pos, int pnum, int ball) {
  if (!pos) return;
  *pos = vector{0, 0, 0};
  // The position is already zero here, so bad arguments or a player without an object give the
  // origin instead of leaving it unset.
  if (pnum < 0 || pnum >= MAX_PLAYERS || ball < 0 || ball >= MAX_PLAYER_BALLS) return;
  const player& p = Players[pnum];
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS) return;
  const object& ship = Objects[p.objnum];
  // A period of 0 (or a broken one) would make the remainder NaN: the balls then stand still.
  const float t = (p.ball_speed > 0 && std::isfinite(p.ball_speed)) ? std::fmod(Game_time, p.ball_speed) : 0.0f;
  // The balls start 5000 units apart, and each whole unit of t adds 65536, which wraps to the same
  // 16-bit angle. Ball 1 at t = 0.25 gets 5000 + 16384 = 21384. The period only sets when t starts
  // again from 0.
  const angle a = static_cast<angle>(static_cast<uint16_t>(ball * 5000 + static_cast<int>(t * 65536.0f)));
  matrix turn;
  if (ball == 0)
    vm_MatrixFromAngles(&turn, 0, 0, a);
  else if (ball == 1)
    vm_MatrixFromAngles(&turn, 0, a, 0);
  else
    vm_MatrixFromAngles(&turn, a, 0, 0);
  // The turn is combined with the ship's orientation, so the orbits tilt with the ship. Ball 1
  // reads fvec because its angle goes into a different argument than those of the other balls.
  const matrix m = turn * ship.orient;
  const vector dir = ball == 1 ? m.fvec : m.uvec;
  *pos = ship.pos + dir * (ship.size + 1.0f);
}

// ---- Ship logo ----

bool PlayerSetCustomTexture(int slot, const char* file) {
  if (slot < 0 || slot >= MAX_PLAYERS) return false;
  const int t = Players[slot].custom_texture;
  // Slot 0 is the shared sample texture: a player without a logo slot of its own has nothing to
  // release and nowhere to put a logo.
  const bool has_slot = t > 0 && t < MAX_TEXTURES && Textures[t].in_use;
  // The old picture is released before the new name is looked at, so a refused or failed logo
  // leaves the slot empty, not showing the previous one.
  if (has_slot) {
    texture& tex = Textures[t];
    if (tex.image > 0) {
      // The flag tells whether the image number is a clip or a bitmap. It must match the image, or
      // the wrong kind of resource would be released.
      if (tex.flags & TXF_ANIMATED)
        ReleaseVClip(tex.image);
      else
        bm_FreeBitmap(tex.image);
    }
    tex.image = 0;
  }
  // A null or empty name means no logo. That succeeds even for a player without a slot.
  if (!file || !file[0]) return true;
  // Logos arrive from other players under names they chose: only a bare file name is looked up.
  if (std::strchr(file, '/') || std::strchr(file, '\\') || std::strstr(file, "..")) {
    LOG_WARNING("The ship logo \"%s\" is no bare file name: not loaded.", file);
    return false;
  }
  if (!has_slot) return false;
  // A pilot's logo is optional data: a game without the picture shows the ship without it. A join
  // sets the local logo twice (before and after its slot is known): the absence is told once.
  if (cf_Exists(file) == 0) {
    static std::string told;
    if (told != file) LOG_INFO("The ship logo %s is not here: the ship shows none.", file);
    told = file;
    return false;
  }
  int animated = 0;
  const int image = LoadTextureImage(file, &animated, TEXTURE_CLASS_64, 0, 0);
  if (image < 0) return false;
  texture& tex = Textures[t];
  tex.image = image;
  if (animated) {
    tex.flags |= TXF_ANIMATED;
    // Each frame takes 0.125, so a clip of 8 frames has a cycle time of 1.0.
    tex.cycle_time = static_cast<float>(VClips[image].frame_count) * 0.125f;
  } else {
    // The slot may have held an animated logo before. Clearing the flag makes the next release
    // treat this image as a bitmap.
    tex.flags &= ~TXF_ANIMATED;
  }
  tex.flags |= TXF_SIZE_64;
  return true;
}

// ---- Ship change ----

void ChangePlayerShip(int slot, int ship_index) {
  if (slot < 0 || slot >= MAX_PLAYERS) return;
  player& p = Players[slot];
  if (p.start_room == -1) return;
  if (ship_index < 0 || ship_index >= MAX_SHIPS) {
    LOG_WARNING("Ship %d does not exist: slot %d keeps its ship.", ship_index, slot);
    return;
  }
  if (!Ships[ship_index].used) {
    // The first used ship from 1 upward, 0 when only that one is left.
    ship_index = GetNextShip();
    // With no usable ship at all, the player keeps the current one.
    if (ship_index < 0) return;
  }
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS) return;
  object& obj = Objects[p.objnum];
  const struct ship& kind = Ships[ship_index];
  obj.size = kind.size;
  // Only the fields ahead of stuck_portal are copied, so the rest of the object's physics state is
  // kept. This relies on phys_info starting with the same layout as phys_state; moving a field in
  // either one breaks the copy.
  std::memcpy(&obj.phys, &kind.phys_info, offsetof(phys_state, stuck_portal));
  obj.phys.phys_flags = kind.phys_info.flags;
  // The render type is put back after the model is set, so that a ship hidden with RT_NONE stays
  // hidden.
  const uint8_t render = obj.render_type;
  ObjSetPolyModel(&obj, kind.model_handle, kind.dying_model_handle);
  obj.render_type = render;
  for (int model : {kind.model_handle, kind.dying_model_handle, kind.medium_model_handle, kind.low_model_handle})
    if (model >= 0) PageInPolymodel(model, OBJ_PLAYER, nullptr);
  if (kind.model_handle >= 0) ComputePolyModelSizeForObjType(OBJ_PLAYER, kind.model_handle, nullptr);
  WBClearInfo(&obj);
  // The index is stored last: each early return above leaves the player with the old ship.
  p.ship_index = ship_index;
}

// ---- Observer mode ----

namespace {

constexpr int EVT_GAMEOBSERVERCHANGE = 0x621;  // a player turns observer
constexpr int EVT_GAMEOBSERVERBACK = 0x622;    // a player flies a ship again
// The low 11 bits are the slot: a handle of 0x1805 becomes 0x1800.
constexpr int OBSERVER_HANDLE_MASK = ~0x7ff;   // a handle without its slot bits

void ObserverEvent(int event, const object& ship, int32_t other) {
  if (!NetworkGame()) return;
  DLLInfo.subject_handle = static_cast<int32_t>(ship.handle);
  DLLInfo.other_handle = other;
  CallGameDLL(event, &DLLInfo);
}

}  // namespace

void PlayerSwitchToObserver(int slot, int mode, int objnum) {
  if (slot < 0 || slot >= MAX_PLAYERS) return;
  player& p = Players[slot];
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS) return;
  object& ship = Objects[p.objnum];
  // Following needs mode 1 and an object number in range that is in use. Otherwise the player
  // observes in free flight, and a failed mode 1 is also recorded as mode 0.
  const bool follows = mode == 1 && objnum >= 0 && objnum < MAX_OBJECTS && Objects[objnum].type != OBJ_NONE;
  if (mode == 1 && !follows) {
    LOG_WARNING("Object %d cannot be observed: slot %d observes in free flight.", objnum, slot);
    mode = 0;
  }
  // The game module is told while the ship is still a player object with its belongings.
  ObserverEvent(EVT_GAMEOBSERVERCHANGE, ship, follows ? static_cast<int32_t>(Objects[objnum].handle) : -1);
  PlayerStopSounds(slot);
  if (slot == Player_num) {
    // A dedicated server watches every level this way; its operator has nothing to learn from it.
    if (!Dedicated_server) AddHUDMessage("%s", TableText(687, "You are now an observer."));
    SetHUDMode(HUD_MODE_FULL);
    p.movement_scalar = 2;
  } else {
    AddHUDMessage(TableFormat(688, "s", "%s is now an observer."), p.callsign);
  }
  CreateRandomSparks(30, &ship.pos, ship.room, FB_HOT_SPARK, static_cast<float>(2 + game_rand() % 3));
  // While a demo plays back, nothing is thrown out here. Otherwise this must precede the type
  // change below, because PlayerSpewInventory drops nothing for an observer.
  if (DemoState != DS_PLAYING) PlayerSpewInventory(&ship, false, false);
  ship.type = OBJ_OBSERVER;
  ship.render_type = RT_NONE;
  // Any mode but a ride along a live object flies freely (a network message may name any mode).
  if (!follows) {
    ship.control_type = CT_FLYING;
    ship.movement_type = MT_PHYSICS;
    p.observed_objnum = -1;
  } else {
    ship.control_type = CT_NONE;
    p.observed_objnum = objnum;
    // The object's slot can be reused later. Keeping the handle without its slot bits lets a new
    // object under the same number be told from the one chosen here.
    p.observed_generation = Objects[objnum].handle & OBSERVER_HANDLE_MASK;
    LOG_DEBUG("Object %d is observing object %d!", p.objnum, objnum);
  }
  if (DemoState == DS_RECORDING) DemoWritePlayerTypeChange(slot, false, mode, follows ? objnum : -1);
}

void PlayerStopObserving(int slot) {
  if (slot < 0 || slot >= MAX_PLAYERS) return;
  player& p = Players[slot];
  if (p.objnum < 0 || p.objnum >= MAX_OBJECTS) return;
  object& ship = Objects[p.objnum];
  ObserverEvent(EVT_GAMEOBSERVERBACK, ship, -1);
  if (slot == Player_num) {
    AddHUDMessage("%s", TableText(689, "You are no longer an observer."));
    // Observing forced the full HUD, so the local player gets back the mode saved with the pilot.
    SetHUDMode(Current_pilot.saved_hud_mode);
  } else {
    AddHUDMessage(TableFormat(690, "s", "%s is no longer an observer."), p.callsign);
  }
  PlayerStopSounds(slot);
  // Clearing the target ends any ride before the ship is reset and becomes a player object again.
  p.observed_objnum = -1;
  ship.type = OBJ_PLAYER;
  ResetPlayerShip(slot, INVRESET_ALL);
  PlayerResetShipObject(slot);
  // The true argument marks the return to a ship, where PlayerSwitchToObserver records false with
  // a mode and a target.
  if (DemoState == DS_RECORDING) DemoWritePlayerTypeChange(slot, true, -1, -1);
}

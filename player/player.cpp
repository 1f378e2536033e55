// Player records: start-up set-up, the level's starts, the start choice, the resets.
#include "player/player.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player_frame.h"
#include "player/player_local.h"
#include "tables/ship.h"
#include "savegame/demo.h"
#include "gamesound/hlsound.h"
#include "world/room.h"
#include "world/terrain.h"

// Keeps one record per player slot and fills it at start-up, at level load and for a new life.
// FindPlayerStarts turns the level's player objects into starts, PlayerGetRandomStartPosition
// picks one as an index, and PlayerMoveToStartPos turns that index into a ship position; indexes
// below -1 carry a waypoint room between the two. The resets differ in scope: score, level or ship
// life. FindPlayerStarts has to run before a start is chosen, because the choice reads start_room
// and Highest_start_slot.
player Players[MAX_PLAYERS];
int32_t Player_num = 0;
int32_t Aux_camera_objnum = -1;
int32_t Marker_polynum = -1;
char Marker_messages[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LEN] = {};
int32_t Highest_start_slot = 0;
uint32_t Default_ship_permissions = 1;
uint32_t Typing_players = 0;
int32_t Team_play = 0;
int32_t Num_teams = 1;
int32_t Current_waypoint = 0;

// ---- Records, starts and resets ----

namespace {

// Number of occupied picks after which the start search settles for the last one.
constexpr int START_TRIES = 15;
// Being fixed, it makes the draws in FindPlayerStarts begin from the same state on each network
// level load.
constexpr int NETWORK_START_SEED = 400;
constexpr int TEXTURE_NAME_CHARS = 35;  // the logo name's field, NUL included

// Whether a room (or terrain cell) holds an object of the player type.
bool start_taken(int room) {
  // Stays -1 for a room or cell outside the tables, so such a place counts as free.
  int objnum = -1;
  if (ROOMNUM_OUTSIDE(room)) {
    const int cell = CELLNUM(room);
    if (cell < TERRAIN_CELL_COUNT) objnum = Terrain_cells[cell].objects;
  } else if (room >= 0 && room < MAX_ROOMS) {
    objnum = Room_table[room].objects;
  }
  // The list is walked at most once through the table, so a damaged link cannot hang the search.
  for (int i = 0; objnum >= 0 && objnum < MAX_OBJECTS && i < MAX_OBJECTS; i++, objnum = Objects[objnum].next)
    if (Objects[objnum].type == OBJ_PLAYER) return true;
  return false;
}

// The team mask travels with the place, so a copied start serves the same teams as its source.
void copy_start(player& to, const player& from) {
  to.start_pos = from.start_pos;
  to.start_room = from.start_room;
  to.start_orient = from.start_orient;
  to.start_team_mask = from.start_team_mask;
}

}  // namespace

// Adds the item when the slot's buddy handle names a live object that is not of the robot type; a
// handle that names nothing adds nothing. Both the level reset and the respawn call this, and the
// FindPos test keeps them from stacking a second item.
void PlayerGiveGuidebotItem(int slot) {
  player& p = Players[slot];
  if (p.inventory.FindPos(OBJ_ROBOT, 0)) return;
  const object* buddy = ObjGet(Buddy_handle[slot]);
  if (buddy && buddy->type != OBJ_ROBOT) p.inventory.Add(OBJ_ROBOT, 0);
}

bool PlayerResetShipPermissions(bool use_defaults) {
  LOG_DEBUG("Reseting ship permissions");
  for (player& p : Players) p.ship_permissions = use_defaults ? Default_ship_permissions : 0;
  return true;
}

// Goes through the objects and not the slots, so a player whose object is not of the player type
// keeps the old index.
void ChangeShipIndex(int old_index, int new_index) {
  for (const object& obj : Objects) {
    if (obj.type != OBJ_PLAYER || obj.id >= MAX_PLAYERS) continue;
    if (Players[obj.id].ship_index == old_index) Players[obj.id].ship_index = new_index;
  }
}

void InitPlayers() {
  Default_ship_permissions = 0;
  // One bit per ship: if just ships 0 and 2 are in use and allowed by default, the mask is 1 | 4 =
  // 5.
  for (int s = 0; s < MAX_SHIPS; s++)
    if (Ships[s].used && (Ships[s].ship_flags & SF_DEFAULT_ALLOW)) Default_ship_permissions |= 1u << s;
  for (int i = 0; i < MAX_PLAYERS; i++) {
    player& p = Players[i];
    p.start_team_mask = 0;
    char name[TEXTURE_NAME_CHARS];
    std::snprintf(name, sizeof name, "Player %d texture", i);
    const int t = AllocateTextureSlot();
    if (t < 0) {
      // -1 marks a slot without a logo texture; the loop goes on, so later slots still try for
      // theirs.
      p.custom_texture = -1;
      continue;
    }
    Textures[t].image = 0;
    std::snprintf(Textures[t].name, sizeof Textures[t].name, "%s", name);
    p.custom_texture = t;
  }
  // Must follow the loop over the ships, because it copies the mask built there into the records.
  PlayerResetShipPermissions(true);
  Typing_players = 0;
}

void FindPlayerStarts() {
  // Clears the starts of the previous level, so none survives in a slot that this level leaves
  // out.
  for (player& p : Players) p.start_room = -1;
  Highest_start_slot = 0;
  if (NetworkGame()) game_srand(NETWORK_START_SEED);

  int starts = 0;
  // When two objects carry the same id, the later one's place wins.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    const object& obj = Objects[i];
    if (obj.type != OBJ_PLAYER) continue;
    const int slot = obj.id;
    if (!PlayerSlotValid(slot)) {
      LOG_WARNING("Player start object %d names slot %d, outside 0..%d; skipped", i, slot, MAX_PLAYERS - 1);
      continue;
    }
    player& p = Players[slot];
    p.start_pos = obj.pos;
    p.start_room = obj.room;
    p.start_orient = obj.orient;
    p.objnum = i;
    starts++;
    Highest_start_slot = std::max(Highest_start_slot, slot);
  }
  LOG_DEBUG("There are %d unique start positions in this level", starts);
  if (!NetworkGame()) return;

  // The real starts are listed before ships are added, so copies are drawn from the level's own
  // starts and not from other copies.
  std::vector<int> real;
  for (int s = 0; s < MAX_PLAYERS; s++)
    if (Players[s].start_room != -1) real.push_back(s);
  if (real.empty()) {
    LOG_WARNING("This network level has no player start: no ships are added");
    return;
  }
  // Gives slot s a ship at a randomly drawn real start. The record changes after ObjCreate has
  // succeeded, so a failure leaves start_room at -1.
  auto add_ship = [&](int s) {
    const player& source = Players[real[static_cast<size_t>(game_rand()) % real.size()]];
    const int objnum =
        ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), source.start_room, &source.start_pos, &source.start_orient);
    if (objnum < 0) {
      LOG_WARNING("No ship could be made for player slot %d; it has no start", s);
      return;
    }
    player& p = Players[s];
    copy_start(p, source);
    p.objnum = objnum;
    Highest_start_slot = std::max(Highest_start_slot, s);
  };
  // Slots above the highest start come first, then the gaps: with real starts in 0, 1 and 3 this
  // loop fills 4 to 31 and the next one fills 2. The next loop also retries a slot that failed
  // here. The first index is read once, so add_ship raising Highest_start_slot does not disturb
  // the loop.
  for (int s = Highest_start_slot + 1; s < MAX_PLAYERS; s++) add_ship(s);
  for (int s = 0; s < MAX_PLAYERS; s++)
    if (Players[s].start_room == -1) add_ship(s);
}

int PlayerGetRandomStartPosition(int slot) {
  if (!PlayerSlotValid(slot)) return -1;
  const player& me = Players[slot];
  if (Netgame.flags & NGF_RESPAWN_WAYPOINT) {
    // Shifts the room below -1, which stays free for "no start": room 0 gives -2 and room 5 gives
    // -7, which PlayerMoveToStartPos turns back into 5.
    if (me.auto_waypoint_room != -1) return -2 - me.auto_waypoint_room;
    return Current_waypoint < 0 ? 0 : Current_waypoint;
  }
  game_srand(static_cast<int>(timer_GetMilliseconds()));

  const int highest = std::clamp(Highest_start_slot, 0, MAX_PLAYERS - 1);
  // A team player gets a random start whose mask has the team's bit, even if a ship stands there.
  // With no such start the choice falls through to the search below.
  if (Team_play) {
    const int team = PlayerGetTeam(slot);
    LOG_DEBUG("Picking team start position, team=%d.", team);
    std::vector<int> candidates;
    for (int s = 0; s <= highest; s++)
      if (team >= 0 && team < 32 && (Players[s].start_team_mask & (1u << team)) && Players[s].start_room != -1)
        candidates.push_back(s);
    if (!candidates.empty()) return candidates[static_cast<size_t>(game_rand()) % candidates.size()];
  }

  LOG_DEBUG("Picking non-team start position.");
  bool any = false;
  // The inner do-while below ends only when it meets a slot with a start, so one must be known to
  // exist.
  for (int s = 0; s <= highest; s++) any = any || Players[s].start_room != -1;
  if (!any) {
    LOG_ERROR("No player start position in this level");
    return -1;
  }
  int pick = 0;
  for (int tries = 0;;) {
    do {
      pick = game_rand() % (highest + 1);
    } while (Players[pick].start_room == -1);
    // A player object anywhere in the start's room makes it taken. After 15 taken picks the last
    // one is used anyway, so a crowded level still yields a start.
    if (!start_taken(Players[pick].start_room)) break;
    if (++tries >= START_TRIES) {
      LOG_WARNING("Stopping cuz I couldn't find a valid player position!");
      break;
    }
  }
  LOG_DEBUG("Picked index for start position %d", pick);
  return pick;
}

void PlayerMoveToStartPos(int slot, int index) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  object* ship = PlayerShipObject(slot);
  if (index <= -2) {
    // Stored before the ship is tested, so the room is remembered even when there is no ship to
    // move.
    p.auto_waypoint_room = -2 - index;
    if (ship) MovePlayerToWaypoint(ship);
    return;
  }
  if (index < 0) return;
  // A plain index cancels the auto-waypoint even if its start turns out not to exist.
  p.auto_waypoint_room = -1;
  if (!ship || index >= MAX_PLAYERS || Players[index].start_room == -1) return;
  const player& start = Players[index];
  ObjSetPos(ship, &start.start_pos, start.start_room, &start.start_orient);
}

void DeleteRemotePlayerObjects() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
    if (Objects[i].type == OBJ_PLAYER && Objects[i].id != Player_num) ObjDelete(i);
}

void ResetPlayerScore(int slot) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  p.reserved_count = 0;
  p.deaths = 0;
  p.score = 0;
  Typing_players &= ~(1u << slot);
}

void ResetPlayerForLevel(int slot) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  const bool single = !NetworkGame();
  p.level_hits = p.level_shots = 0;
  p.positive_awards = p.negative_awards = 0;
  p.num_markers = 0;
  p.inventory.Reset(true, single ? INVRESET_LEVEL : INVRESET_ALL);
  p.counter_measures.Reset(true, single ? INVRESET_LEVEL : INVRESET_ALL);
  p.keys = 0;
  p.level_deaths = 0;
  if (slot == Player_num) Chase_view_camera = -1;
  p.flags &= ~PLAYER_FLAGS_REARVIEW;
  p.auto_waypoint_room = -1;
  Typing_players &= ~(1u << slot);
  // Comes after the inventory reset, which could otherwise take the item out again.
  if (single && DemoState != DS_PLAYING) PlayerGiveGuidebotItem(slot);

  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS || !Ships[p.ship_index].used) return;
  const ship& sp = Ships[p.ship_index];
  for (int i = 0; i < MAX_PLAYER_WEAPON_SLOTS; i++) {
    // A primary slot whose battery uses no ammunition keeps its count as it is.
    if (i < 10 && sp.static_wb[i].ammo_usage == 0) continue;
    // Ammunition is cut and never raised: with a limit of 100, 120 becomes 100 and 40 stays 40.
    // The clamp fits the limit to the 16-bit field, so a table value of 70000 acts as 65535.
    const int limit = std::clamp(sp.max_ammo[i], 0, 0xffff);
    p.ammo[i] = static_cast<uint16_t>(std::min<int>(p.ammo[i], limit));
  }
}

// Overwrites the sound handles without stopping the sounds, so PlayerStopSounds has to run first,
// as it does in EndPlayerDeath.
void ResetPlayerShip(int slot, int inventory_mode) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  p.energy = 100;
  p.num_balls = 0;
  p.reserved_ship_byte = 0;
  p.killer_objnum = -1;
  p.light_dist = 0;
  p.multi_word = -1;
  p.guided_missile = p.timeout_missile = nullptr;
  p.afterburn_time = AFTERBURN_FUEL_FULL;
  p.last_crash_time = 0;
  p.last_afterburner_time = 0;

  p.weapon_flags = 0x100401;  // the laser, the concussion missile and the flare
  std::fill(std::begin(p.ammo), std::end(p.ammo), uint16_t{0});
  p.ammo[10] = 7;
  // The selected slots, 0 and 10, match two of the ownership bits set above (bits 0, 10 and 20).
  p.weapon_state[0] = {0, 0, -1};
  p.weapon_state[1] = {10, 0, -1};

  std::fill(std::begin(p.multi_words), std::end(p.multi_words), -1);
  // Also drops the dying and dead bits, which lets InitiatePlayerDeath accept the next death.
  // Flags meant for the new life have to be set after this call.
  p.flags = 0;
  p.invulnerable_time = 0;
  p.damage_flash = p.energy_drain_flash = 0;
  if (object* ship = PlayerShipObject(slot)) ship->weapon_fire_flags = 0;
  p.inventory.Reset(true, inventory_mode);
  p.counter_measures.Reset(true, inventory_mode);

  p.last_thrust_time = 0;
  p.lock_warning_time = 0;
  p.reserved_u16 = 0;
  p.reserved_i32 = 0;
  p.afterburner_glow = p.thrust_glow = 0;
  p.engine_sound_state = 0;
  p.afterburner_sound = p.engine_sound = -1;
  p.movement_scalar = p.damage_scalar = p.armor_scalar = p.turn_scalar = p.weapon_recharge_scalar =
      p.weapon_speed_scalar = 1.0f;
  p.controller_bitflags = -1;
}

void PlayerStopSounds(int slot) {
  if (!PlayerSlotValid(slot)) return;
  // Both handles end at -1, so a second call finds nothing to stop.
  for (int32_t* handle : {&Players[slot].afterburner_sound, &Players[slot].engine_sound}) {
    if (*handle == -1) continue;
    if (Sound_system.IsSoundPlaying(*handle)) Sound_system.StopSoundImmediate(*handle);
    *handle = -1;
  }
}

int PlayerGetTeam(int slot) {
  if (!PlayerSlotValid(slot)) return 0;
  return Players[slot].team == -1 ? 0 : Players[slot].team;
}

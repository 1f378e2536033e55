// A player's death and renewal in a network game: the server decides both. MP_PLAYER_DEAD (23)
// starts the death everywhere and keeps the kill statistics, MP_END_PLAYER_DEATH (28) is a dead
// player's wish to come back, MP_RENEW_PLAYER (29) places the ship at a start the server chose.
#include <cstring>

#include "common/game_time.h"
#include "common/netgame.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "ai/ai_record.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "services/connection_module.h"
#include "world/room.h"

using multi_wire::put_header;
using multi_wire::put_u16;

// Both halves of a player's death run through one pair of local routines, player_dead and
// renew_player. The server calls them right after sending the matching packet, and the receive
// handlers call them when that packet arrives, so a ship changes the same way on each side. A dead
// client only sends a request; do_end_player_death answers it through MultiSendRenewPlayer, which
// picks the start and the guidebot flag once for everyone. Score and statistics are counted in
// MultiSendPlayerDead alone, so receivers never count a death.
int32_t Multi_tracked_kills[MAX_NET_PLAYERS];
int32_t Multi_tracked_deaths[MAX_NET_PLAYERS];
int32_t Multi_tracked_suicides[MAX_NET_PLAYERS];

namespace {

// A renewed ship cannot be hurt this long, and its positions are held to its start room this long.
constexpr float RENEW_INVULNERABLE_SECONDS = 2.0f;
constexpr float RESPAWN_GATE_SECONDS = 10.0f;
constexpr float SPAWN_EFFECT_SIZE_SCALE = 5.0f;
constexpr float SPAWN_EFFECT_LIFETIME = 1.0f;
// A stowed guidebot: the robot kind 0 in the item inventory.
constexpr int GUIDEBOT_ID = 0;

bool server() { return Netgame.local_role == LR_SERVER; }

// The record of a network player's slot, or null for a slot out of range.
player* net_player(int slot) { return slot >= 0 && slot < MAX_NET_PLAYERS ? &Players[slot] : nullptr; }

// Accepts an object of any type but OBJ_NONE, so a caller that needs a real player ship must test
// the type itself, as player_dead does.
object* ship_of(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return nullptr;
  const int n = Players[slot].objnum;
  if (n < 0 || n >= MAX_OBJECTS || Objects[n].type == OBJ_NONE) return nullptr;
  return &Objects[n];
}

// Indexes Players directly: the caller must have made sure that the slot is in range.
bool dying_or_dead(int slot) { return (Players[slot].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) != 0; }

// The player slot of the object that killed a player, or -1 when it was no player's ship: a
// robot's id or the killer field's object 0 would otherwise count against an unrelated slot.
int killer_slot(int victim) {
  const int k = Players[victim].killer_objnum;
  if (k < 0 || k >= MAX_OBJECTS) return -1;
  const object& o = Objects[k];
  if (o.type != OBJ_PLAYER || o.id >= MAX_NET_PLAYERS) return -1;
  return o.id;
}

// A guidebot counts whether it is stowed in the inventory or out in the level. For one outside,
// the stored handle must still resolve to a robot, so a leftover handle does not cost the player a
// new guidebot.
bool has_live_guidebot(int slot) {
  if (Players[slot].inventory.FindPos(OBJ_ROBOT, GUIDEBOT_ID)) return true;
  const uint32_t h = slot < MAX_BUDDY_HANDLES ? Buddy_handle[slot] : OBJECT_HANDLE_NONE;
  if (h == 0 || h == OBJECT_HANDLE_NONE) return false;
  const object* bot = ObjGet(h);
  return bot && bot->type == OBJ_ROBOT;
}

void player_dead(int slot, uint8_t fate) {
  player* const slot_player = net_player(slot);
  if (!slot_player) return;
  player& p = *slot_player;
  object* ship = ship_of(slot);
  // Cleared before the ship test, so the flashes end even when the slot has no ship to kill.
  p.damage_flash = 0;
  p.energy_drain_flash = 0;
  if (!ship || ship->type != OBJ_PLAYER) return;
  InitiatePlayerDeath(ship, 0, fate);
  // The burn sound loops, so it has to be stopped here; the zero marks that no sound is left to
  // stop.
  if (ship->effects && ship->effects->burn_sound) {
    Sound_system.StopSoundLooping(ship->effects->burn_sound);
    ship->effects->burn_sound = 0;
  }
}

void renew_player(int slot, int start, bool guidebot) {
  player* const slot_player = net_player(slot);
  if (!slot_player) return;
  player& p = *slot_player;
  // The start may come from a packet, so it is checked against this machine's level before the
  // ship is moved there.
  start = MultiCheckedStart(slot, start);
  EndPlayerDeath(slot);
  PlayerMoveToStartPos(slot, start);
  // Looked up after the move, so the spawn effect and the demo record below use the new position.
  object* ship = ship_of(slot);
  if (ship) MultiCreateSpawnEffect(ship, ship->size * SPAWN_EFFECT_SIZE_SCALE, SPAWN_EFFECT_LIFETIME);
  p.flags |= PLAYER_FLAGS_INVULNERABLE;
  p.invulnerable_time = RENEW_INVULNERABLE_SECONDS;
  if (guidebot) {
    // A callsign that fills its field has no closing zero; the extra byte supplies one for the
    // log.
    char name[sizeof p.callsign + 1] = {};
    memcpy(name, p.callsign, sizeof p.callsign);
    LOG_DEBUG("MULTI: Adding guidebot to respawned player (%s)", name);
    if (!p.inventory.FindPos(OBJ_ROBOT, GUIDEBOT_ID)) p.inventory.Add(OBJ_ROBOT, GUIDEBOT_ID);
  }
  if (ship && DemoState == DS_RECORDING) DemoWriteObjPos(ship);
}

void do_player_dead(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const uint8_t fate = packet.u8();
  if (!packet.ok()) return;
  player_dead(slot, fate);
}

void do_end_player_death(multi_reader& packet, int sender, const network_address*) {
  const int slot = packet.slot();
  if (!packet.ok() || !server() || slot != sender) return;
  // A late or repeated request finds the player alive again.
  if (dying_or_dead(slot)) MultiSendRenewPlayer(slot);
}

void do_renew_player(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const int start = packet.i16();
  const uint8_t guidebot = packet.u8();
  if (!packet.ok()) return;
  renew_player(slot, start, guidebot == 1);
}

}  // namespace

// Start indexes have two ranges: 0 and up name a player start, -2 and down name a room directly.
// Thus -2 is room 0 and -5 is room 3, while -1 is neither and gives -1.
int MultiStartRoom(int index) {
  if (index >= 0 && index < MAX_PLAYERS) return Players[index].start_room;
  if (index <= -2 && -2 - index <= Highest_room_index) return -2 - index;
  return -1;
}

// Returns the start index, not its room. A room index must also name a room in use; the slot
// serves only the warning.
int MultiCheckedStart(int slot, int index) {
  const bool exists = index >= 0 && index < MAX_PLAYERS
                          ? Players[index].start_room != -1
                          : index <= -2 && -2 - index <= Highest_room_index && Room_table[-2 - index].used;
  if (exists) return index;
  LOG_WARNING("Slot %d sent to start %d, which the level does not have: start 0", slot, index);
  return 0;
}

void MultiSendPlayerDead(int slot, int death_type) {
  if (!server()) {
    MultiShowErrorAndLeave("Client in SendPlayerDead!");
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  uint8_t data[MP_PLAYER_DEAD_LEN];
  put_header(data, MP_PLAYER_DEAD, MP_PLAYER_DEAD_LEN);
  data[3] = static_cast<uint8_t>(slot);
  data[4] = static_cast<uint8_t>(death_type);
  MultiSendToAllExcept(-1, data, MP_PLAYER_DEAD_LEN, JOIN_WAIT_PLAYERS, true);
  // Passes the byte that was sent, not death_type, so the server acts on the same narrowed value
  // as the receivers.
  player_dead(slot, data[4]);

  const int killer = killer_slot(slot);
  if (Tracked_game) {
    LOG_DEBUG("Adding kill and death to player stats. Killer = %d Killee = %d", killer, slot);
    // Tracked deaths leave out suicides, but Multi_game_deaths below includes them. If slot 3
    // kills itself, its tracked suicides and game deaths rise by one and its tracked deaths stay.
    // With killer -1 only the victim's deaths are counted.
    if (killer == slot) {
      Multi_tracked_suicides[slot]++;
    } else {
      if (killer >= 0) Multi_tracked_kills[killer]++;
      Multi_tracked_deaths[slot]++;
    }
  }
  if (killer >= 0 && killer != slot) Multi_game_kills[killer]++;
  Multi_game_deaths[slot]++;
  if (!MultiScoreEventsDisabled() && NetworkGame()) {
    char victim[sizeof Players[0].callsign + 1] = {};
    char by[sizeof Players[0].callsign + 1] = {};
    memcpy(victim, Players[slot].callsign, sizeof Players[slot].callsign);
    // Without a player as killer, the name stays empty in the score event.
    if (killer >= 0) memcpy(by, Players[killer].callsign, sizeof Players[killer].callsign);
    MultiSendScoreEventKill(by, victim);
  }
}

void MultiSendEndPlayerDeath() {
  MultiLevelReport("end death");
  LOG_DEBUG("Sending end player death packet!");
  const int me = MultiLocalSlot();
  if (me < 0) return;
  // The server's own player needs no request and is renewed at once, under the same test that
  // do_end_player_death applies to clients.
  if (server()) {
    if (dying_or_dead(me)) MultiSendRenewPlayer(me);
    return;
  }
  uint8_t data[MP_END_PLAYER_DEATH_LEN];
  put_header(data, MP_END_PLAYER_DEATH, MP_END_PLAYER_DEATH_LEN);
  data[3] = static_cast<uint8_t>(me);
  MultiSendReliable(me, data, MP_END_PLAYER_DEATH_LEN, false);
}

void MultiSendRenewPlayer(int slot) {
  if (!server()) {
    MultiShowErrorAndLeave("Client in SendRenewPlayer!");
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  const int start = PlayerGetRandomStartPosition(slot);
  // Set before the renewal is sent, so the gate already stands when the client reports from its
  // new place. At Game_time 100 it lasts until 110.
  Respawn_gate[slot] = respawn_gate{MultiStartRoom(start), Game_time + RESPAWN_GATE_SECONDS, 0, 1};
  // Must be decided before renew_player runs, since that puts the guidebot into the inventory,
  // where this test would then find it.
  const bool guidebot = (Netgame.flags & NGF_GUIDEBOTS) && !has_live_guidebot(slot);
  uint8_t data[MP_RENEW_PLAYER_LEN];
  put_header(data, MP_RENEW_PLAYER, MP_RENEW_PLAYER_LEN);
  data[3] = static_cast<uint8_t>(slot);
  // Room starts are negative, so the sign must survive the trip: -5 travels as 65531 and
  // do_renew_player reads it back as -5 with i16.
  put_u16(data + 4, static_cast<uint16_t>(static_cast<int16_t>(start)));
  data[6] = guidebot ? 1 : 0;
  MultiSendToAllExcept(-1, data, MP_RENEW_PLAYER_LEN, JOIN_WAIT_PLAYERS, false);
  renew_player(slot, start, guidebot);
}

void MultiInstallDeathHandlers() {
  MultiSetPacketHandler(MP_PLAYER_DEAD, do_player_dead);
  MultiSetPacketHandler(MP_END_PLAYER_DEATH, do_end_player_death);
  MultiSetPacketHandler(MP_RENEW_PLAYER, do_renew_player);
}

// The join service: the server's handling of a joining client's information and requests, the
// stage each server frame serves, the done-packets and the client's handling of them, the level
// digest with its challenge, the entry into the game and the players' ships turned live.
#include "multiplayer/multi_join_service.h"

#include <cstdio>
#include <cstring>

#include "ai/ai_record.h"
#include "common/dedicated.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_ranks.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/phys_state.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/md5.h"
#include "platform/timer.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "sound/audio_taunt.h"
#include "tables/ship.h"
#include "world/level_md5.h"

// Used in tracked games: the server fills an entry from the client's information, and
// do_player_entered_game fills it on the machines that get the announcement.
char Multi_tracker_ids[MAX_NET_PLAYERS][MULTI_TRACKER_ID_LEN];
char Local_tracker_id[MULTI_TRACKER_ID_LEN];
// Callsign and tracker id together, written by MultiRecordTrackerPlayer.
multi_tracker_player Tracker_players[MAX_NET_PLAYERS];
// Whole seconds of the game timer at the moment the client's information was accepted.
int32_t Multi_join_time[MAX_NET_PLAYERS];
uint16_t Multi_game_kills[MAX_NET_PLAYERS];
uint16_t Multi_game_deaths[MAX_NET_PLAYERS];
char Multi_guidebot_names[MAX_NET_PLAYERS][MULTI_GUIDEBOT_NAME_LEN];

namespace {

// While no test has installed its record the members are null, and MultiJoinServiceReport does
// nothing.
multi_join_service_calls g_test_calls{};

// The object flag a player ship takes once it is live on this machine.
constexpr uint32_t PLAYER_SHIP_LIVE = 0x200000;
// The physics flags of another player's ship: moved only by the network.
constexpr uint32_t NETWORK_MOVED_PHYSICS = 0x800;
// The guidebot naming command and its notification.
constexpr uint8_t GUIDEBOT_RECORD_KIND = 0x01;
constexpr uint8_t GUIDEBOT_SET_NAME = 0x2c;
// Inventory entry of the guidebot carried in the ship.
constexpr int GUIDEBOT_ITEM_TYPE = OBJ_ROBOT;
constexpr int GUIDEBOT_ITEM_ID = 0;
// Takes the place of a negative taunt delay when a client enters.
constexpr float DEFAULT_TAUNT_DELAY = 5.0f;
// The arrival ring: this many times the ship's size, for this long.
constexpr float SPAWN_RING_SCALE = 5.0f;
constexpr float SPAWN_RING_SECONDS = 1.0f;

bool server() { return Netgame.local_role == LR_SERVER; }

bool connected(int slot) { return (NetPlayers[slot].flags & NPF_CONNECTED) != 0; }

// The first used ship whose name equals name without regard to case, or -1.
int ship_by_name(const char* name) { return FindShipName(name); }

// Null when the player's object number is outside the table, so callers have to test the result.
object* ship_object(int slot) {
  const int n = Players[slot].objnum;
  return n >= 0 && n < MAX_OBJECTS ? &Objects[n] : nullptr;
}

// For messages whose type is all they say; the packet is just the header.
void send_header_only(int slot, uint8_t type) {
  uint8_t data[MULTI_HEADER_LEN];
  multi_wire::put_header(data, type, MULTI_HEADER_LEN);
  MultiSendReliable(slot, data, MULTI_HEADER_LEN, false);
}

// ---- Server handlers ----

// MP_MY_INFO: who the client is, the ship it wants, its rate, picture and guidebot name.
void do_my_info(multi_reader& packet, int, const network_address*) {
  // All fields are read in the client's order before anything is acted on. A field added or left
  // out here shifts those after it.
  const int d = packet.slot();
  char callsign[CALLSIGN_LEN];
  MultiReadPeerText(packet, callsign, sizeof callsign);
  char ship_name[SHIP_NAME_LEN];
  MultiReadPeerText(packet, ship_name, sizeof ship_name);
  // An untracked game's packet has no signature field, so the variable starts with the value that
  // is accepted.
  uint32_t signature = MULTI_TRACKER_SIGNATURE;
  char tracker_id[MULTI_TRACKER_ID_LEN] = {};
  if (Tracked_game) {
    signature = packet.u32();
    MultiReadPeerText(packet, tracker_id, sizeof tracker_id);
  }
  // Read and dropped, only to bring the reader to the fields behind it.
  packet.u32();
  const int pps = packet.u8();
  const uint16_t picture = packet.u16();
  // Looks at the length byte of the name without moving the reader; it is used for the log line
  // alone.
  const int bot_len = packet.left() > 0 ? packet.data[packet.pos] : 0;
  char bot[MULTI_GUIDEBOT_NAME_LEN];
  MultiReadPeerText(packet, bot, sizeof bot);
  if (!packet.ok() || !server()) return;
  if (!connected(d)) {
    LOG_ERROR("ERROR!  We got a MY_INFO packet from a disconnected player!");
    return;
  }
  player& pl = Players[d];
  MultiSetCallsign(pl, callsign);

  int k = ship_by_name(ship_name);
  // The test for a negative k comes first because shifting by it is undefined. With permissions
  // 0x5 a request for ship 1 is refused and the search gives ship 0, or ship 2 if ship 0 is not in
  // use.
  if (k < 0 || !(pl.ship_permissions & (1u << k))) {
    // A forbidden ship is replaced by the first allowed one, and that is the ship recorded: the
    // client's own record later names it again.
    for (int i = 0; i < MAX_SHIPS; i++) {
      if (!Ships[i].used || !(pl.ship_permissions & (1u << i))) continue;
      MultiSendBashPlayerShip(d, Ships[i].name);
      k = i;
      break;
    }
  }
  ChangePlayerShip(d, k < 0 ? 0 : k);
  Multi_join_time[d] = static_cast<int32_t>(timer_GetSeconds());

  if (Tracked_game) {
    if (signature != MULTI_TRACKER_SIGNATURE) {
      NetPlayers[d].flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
      LOG_ERROR(
          "Invalid master tracker signature! Someone tried to join a master tracker game through the local "
          "net screen!");
    }
    NetPlayers[d].flags |= NPF_TRACKER_ID;
    memcpy(Multi_tracker_ids[d], tracker_id, sizeof tracker_id);
    MultiRecordTrackerPlayer(d, tracker_id);
  }
  Multi_game_kills[d] = 0;
  Multi_game_deaths[d] = 0;
  // The lower limit is applied first and the game's rate last, so the game's rate wins if the two
  // conflict. A client asking for 60 in a game of 12 gets 12.
  int rate = pps < MULTI_MIN_PPS ? MULTI_MIN_PPS : pps;
  if (rate > Netgame.packets_per_second) rate = Netgame.packets_per_second;
  NetPlayers[d].packets_per_second = static_cast<uint8_t>(rate);
  NetPlayers[d].pilot_picture = picture;
  // Clearing the field first removes the rest of a longer earlier name. The copy fits with its
  // closing zero, since MultiReadPeerText has already cut bot to the same size.
  memset(Multi_guidebot_names[d], 0, MULTI_GUIDEBOT_NAME_LEN);
  memcpy(Multi_guidebot_names[d], bot, strlen(bot));
  if (Netgame.flags & NGF_GUIDEBOTS) {
    // The record lives on the stack and is valid during the notification only; its text points
    // into Multi_guidebot_names, which stays.
    struct {
      uint8_t kind;
      uint8_t command;
      const char* text;
    } request{GUIDEBOT_RECORD_KIND, GUIDEBOT_SET_NAME, Multi_guidebot_names[d]};
    // There may be fewer guidebot handles than player slots, so a slot past that table has no
    // guidebot.
    object* buddy = d < MAX_BUDDY_HANDLES ? ObjGet(Buddy_handle[d]) : nullptr;
    AINotify(buddy, AIN_GUIDEBOT_COMMAND, &request);
  }
  // The last change, so the next stage begins only after ship, rate and names are in place.
  NetPlayers[d].join_state = JOIN_GAME_TIME;
  LOG_DEBUG("Got a myinfo packet from %s len=%d!", pl.callsign, bot_len);
}

// The stage requests: the gate lets each through only in the state that precedes it.
void do_request_stage(multi_reader& packet, int new_state, const char* error) {
  const int d = packet.slot();
  if (!packet.ok() || !server()) return;
  if (!connected(d)) {
    LOG_ERROR("%s", error);
    return;
  }
  // The handler only notes the stage; the data is sent when MultiServeJoiningClients next finds
  // this state. That keeps the sending out of packet handling.
  NetPlayers[d].join_state = static_cast<uint8_t>(new_state);
}

void do_request_players(multi_reader& packet, int, const network_address*) {
  do_request_stage(packet, JOIN_PLAYERS, "ERROR!  We got a request players packet from a disconnected player!");
}
void do_request_buildings(multi_reader& packet, int, const network_address*) {
  do_request_stage(packet, JOIN_BUILDINGS, "ERROR!  We got a request buildings packet from a disconnected player!");
}
void do_request_objects(multi_reader& packet, int, const network_address*) {
  do_request_stage(packet, JOIN_OBJECTS, "ERROR!  We got a request object packet from a disconnected player!");
}

// MP_REQUEST_WORLD_STATES: the client's digest must equal the one its challenge gave.
void do_request_world_states(multi_reader& packet, int, const network_address*) {
  const int d = packet.slot();
  uint8_t digest[16];
  packet.bytes(digest, 16);
  if (!packet.ok() || !server()) return;
  // MultiSendDoneObjects stored the digest it expects when it sent the challenge. Level or ship
  // data that differs on the client gives another digest, and the client does not reach the world
  // stage.
  if (memcmp(digest, NetPlayers[d].digest, 16) != 0) {
    MultiSendLeaveNow(d);
    NetPlayers[d].join_state = JOIN_NONE;
    NetPlayers[d].flags |= NPF_CONNECTED;
    return;
  }
  if (!connected(d)) {
    LOG_ERROR("ERROR!  We got a request world states packet from a disconnected player!");
    return;
  }
  NetPlayers[d].join_state = JOIN_WORLD;
}

// MP_ENTERING_GAME: the client has everything; everybody is told.
void do_entering_game(multi_reader& packet, int, const network_address*) {
  const int a = packet.slot();
  if (!packet.ok() || !server() || !connected(a)) return;
  LOG_DEBUG("Client %d (%s) entering game.", a, Players[a].callsign);
  // The operator's console names who joined, and from where.
  if (Dedicated_server) {
    // One byte longer than the callsign field, so copying the whole field still leaves a closing
    // zero.
    char name[CALLSIGN_LEN + 1] = {};
    memcpy(name, Players[a].callsign, CALLSIGN_LEN);
    char address[32] = {};
    nw_FormatAddress(&NetPlayers[a].addr, address);
    // The formatted address may start with "IP: "; the four characters are skipped for the
    // console.
    const char* shown = strncmp(address, "IP: ", 4) == 0 ? address + 4 : address;
    PrintDedicatedMessage("%s joined from %s.\n", name, shown);
  }
  // Also runs the announcement's handler on the server itself, so the slot is reset and its ship
  // is live before the steps below use them.
  MultiSendPlayerEnteredGame(a);
  if (taunt_GetDelay() < 0) taunt_SetDelay(DEFAULT_TAUNT_DELAY);
  MultiSetAudioTauntTime(taunt_GetDelay(), a);
  Level_goals.SendStateToPlayer(a);
  if (Netgame.flags & NGF_GUIDEBOTS) {
    const object* bot = a < MAX_BUDDY_HANDLES ? ObjGet(Buddy_handle[a]) : nullptr;
    // Adds the guidebot only when the player neither carries one nor has one out in the level, so
    // entering cannot give a second.
    if (!Players[a].inventory.FindPos(GUIDEBOT_ITEM_TYPE, GUIDEBOT_ITEM_ID) && (!bot || bot->type != OBJ_ROBOT))
      Players[a].inventory.Add(GUIDEBOT_ITEM_TYPE, GUIDEBOT_ITEM_ID);
  }
  if (GameModuleLoaded()) {
    const object* ship = ship_object(a);
    // Without a ship the module is given -1 for both handles.
    DLLInfo.subject_handle = ship ? static_cast<int32_t>(ship->handle) : -1;
    DLLInfo.other_handle = DLLInfo.subject_handle;
    DLLInfo.result = 0;
    CallGameDLL(GME_PLAYER_ENTERED, &DLLInfo);
  }
}

// ---- Client handlers of the done-packets ----

void do_done_players(multi_reader& packet, int, const network_address*) {
  const int count = packet.u8();
  if (!packet.ok() || server()) return;
  // The client goes on only when it holds as many players as the server counted. On a mismatch its
  // state stays as it is, and it does not move to the buildings.
  if (count != MultiCountPlayers()) {
    LOG_ERROR("ERROR!  We don't have the correct number of players!");
    return;
  }
  NetPlayers[MultiLocalSlot()].join_state = JOIN_BUILDINGS;
}

// The packet is only a header, so there is nothing to read.
void do_done_buildings(multi_reader&, int, const network_address*) {
  if (server()) return;
  NetPlayers[MultiLocalSlot()].join_state = JOIN_OBJECTS;
}

void do_done_objects(multi_reader& packet, int, const network_address*) {
  const uint32_t challenge = packet.u32();
  if (!packet.ok() || server()) return;
  const int me = MultiLocalSlot();
  // Computed by the same function as on the server, from this machine's own level and ships. The
  // result is kept in the local slot.
  MultiComputeJoinDigest(challenge, NetPlayers[me].digest);
  NetPlayers[me].join_state = JOIN_WORLD;
  // Level objects the server did not confirm are not part of its game.
  for (int i = 0; i < Num_kept_level_objects; i++) {
    const int n = Kept_level_objects[i];
    // The confirmed list comes from place_join_entry and holds numbers valid on both machines. The
    // range test stands before the lookup in Objects because the number is used as an index there.
    if (MultiServerConfirmedObject(n) || n >= MAX_OBJECTS || Objects[n].type == OBJ_NONE) continue;
    Objects[n].flags |= OF_CLIENT_CREATED;
    ObjDelete(n);
  }
}

// MP_PLAYER_ENTERED_GAME, on every machine.
void do_player_entered_game(multi_reader& packet, int, const network_address*) {
  LOG_DEBUG("Got player entered game packet!");
  // Reads the layout of MultiSendPlayerEnteredGame. The server runs this handler as well, on the
  // packet it has just built.
  const int slot = packet.slot();
  char callsign[CALLSIGN_LEN];
  MultiReadPeerText(packet, callsign, sizeof callsign);
  char ship_name[SHIP_NAME_LEN];
  MultiReadPeerText(packet, ship_name, sizeof ship_name);
  const uint32_t player_flags = packet.u32();
  uint32_t slot_flags = packet.u32();
  const int objnum = packet.i16();
  network_address addr;
  // The address travels as the raw bytes of the struct, so both machines need the same layout of
  // network_address.
  packet.bytes(&addr, sizeof addr);
  const int pps = packet.u8();
  const uint16_t picture = packet.u16();
  const int start = packet.i16();
  const float rank = packet.finite_f32();
  char tracker_id[MULTI_TRACKER_ID_LEN] = {};
  if (Tracked_game) {
    MultiReadPeerText(packet, tracker_id, sizeof tracker_id);
  }
  // Nothing has been changed up to here, so a packet that is short or has a bad field leaves the
  // slot as it was.
  if (!packet.ok()) return;
  if (NetworkGame() && !MultiScoreEventsDisabled()) MultiSendScoreEventEntered(slot);
  player& pl = Players[slot];
  MultiSetCallsign(pl, callsign);
  const int ship = ship_by_name(ship_name);
  pl.flags = player_flags;
  NetPlayers[slot].flags = slot_flags;
  // The machines must agree on which object is this player's ship, and that object's id must name
  // the slot. If not, the two worlds differ and this machine leaves.
  if (objnum != pl.objnum || objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].id != slot) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  netplayer& np = NetPlayers[slot];
  np.addr = addr;
  // A rate of 0 is raised to 1.
  np.packets_per_second = static_cast<uint8_t>(pps < 1 ? 1 : pps);
  np.pilot_picture = picture;
  pl.start_index = start;
  pl.rank_points = rank;
  if (Tracked_game) {
    memcpy(Multi_tracker_ids[slot], tracker_id, sizeof tracker_id);
    // The flag word came from the server's record; this bit is taken out so that it does not carry
    // over to this machine.
    slot_flags &= ~static_cast<uint32_t>(NPF_RANK_SENT);
    np.flags = slot_flags;
  }
  const int me = MultiLocalSlot();
  // Has to follow the assignments of the flag word above, which would overwrite the bit. It
  // applies to other players only, and only once this machine is itself playing.
  if (slot != me && NetPlayers[me].join_state == JOIN_PLAYING) np.flags |= NPF_CONNECTED;
  MultiResetArrivingPlayer(slot);
  // Must come after the reset, which puts the player into ship 0. A ship name this machine does
  // not know also gives ship 0.
  ChangePlayerShip(slot, ship < 0 ? 0 : ship);
  PlayerMoveToStartPos(slot, pl.start_index);
  MultiEnablePlayerObject(slot);
  object& obj = Objects[objnum];
  obj.flags |= PLAYER_SHIP_LIVE;
  // A ship of size 4 gets a ring of size 20 for one second.
  MultiCreateSpawnEffect(&obj, obj.size * SPAWN_RING_SCALE, SPAWN_RING_SECONDS);
  np.position_bytes_sent = 0;
  np.position_bytes_received = 0;
  // Set at the very end, so a slot counts as playing only when its ship is placed and live. For
  // the local slot this is the client's own entry into play.
  np.join_state = JOIN_PLAYING;
}

}  // namespace

// ---- Server frame ----

void MultiRecordTrackerPlayer(int slot, const char* tracker_id) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  multi_tracker_player& t = Tracker_players[slot];
  // Blanked first so that nothing of the slot's former player remains.
  t = multi_tracker_player{};
  // Null gives an empty id, and a longer id is cut to the field with its closing zero.
  snprintf(t.tracker_id, sizeof t.tracker_id, "%s", tracker_id ? tracker_id : "");
  // The precision limits the read to the callsign field, even if that had no closing zero.
  snprintf(t.callsign, sizeof t.callsign, "%.*s", CALLSIGN_LEN, Players[slot].callsign);
}

// Runs once for each server frame. A stage sends its data, moves the client to a waiting state and
// then sends the done-packet. Without the waiting state the same data would go out again in the
// next frame; the client's next request moves it on.
void MultiServeJoiningClients() {
  if (!server()) return;
  const int me = MultiLocalSlot();
  for (int d = 0; d < MAX_NET_PLAYERS; d++) {
    if (d == me || !connected(d)) continue;
    netplayer& np = NetPlayers[d];
    if (np.join_state == JOIN_PLAYERS) {
      // The joining client's own record is among those sent, since it is connected too. The count
      // in the done-packet therefore includes it.
      for (int p = 0; p < MAX_NET_PLAYERS; p++)
        if (connected(p)) MultiSendPlayer(d, p);
      np.join_state = JOIN_WAIT_PLAYERS;
      MultiSendDonePlayers(d);
    }
    if (np.join_state == JOIN_BUILDINGS) {
      MultiSendBuildings(d);
      np.join_state = JOIN_WAIT_BUILDINGS;
      MultiSendDoneBuildings(d);
    }
    if (np.join_state == JOIN_OBJECTS) {
      MultiSendJoinObjects(d);
      np.join_state = JOIN_WAIT_OBJECTS;
      MultiSendDoneObjects(d);
    }
    if (np.join_state == JOIN_WORLD) {
      MultiSendWorldStates(d);
      np.join_state = JOIN_WAIT_WORLD;
      MultiSendDoneWorldStates(d);
    }
  }
}

void MultiSendDonePlayers(int slot) {
  uint8_t data[4];
  multi_wire::put_header(data, MP_DONE_PLAYERS, 4);
  // do_done_players compares this with the client's own count, so both sides must count by the
  // same function.
  data[3] = static_cast<uint8_t>(MultiCountPlayers());
  MultiSendReliable(slot, data, 4, false);
}

void MultiSendDoneBuildings(int slot) { send_header_only(slot, MP_DONE_BUILDINGS); }

void MultiSendDoneObjects(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  // One step of the game's random numbers, bits 16 to 30 of the new state.
  const uint32_t challenge = static_cast<uint32_t>(game_rand());
  // Stored before the challenge leaves, so the expected value is ready when the answer comes. A
  // new challenge replaces the old one, and an answer to the old one then fails.
  MultiComputeJoinDigest(challenge, NetPlayers[slot].digest);
  uint8_t data[7];
  multi_wire::put_header(data, MP_DONE_OBJECTS, 7);
  multi_wire::put_u32(data + 3, challenge);
  MultiSendReliable(slot, data, 7, false);
}

void MultiSendDoneWorldStates(int slot) { send_header_only(slot, MP_DONE_WORLD_STATES); }

void MultiSendEnteringGame() {
  MultiLevelReport("entering game");
  // A server has no join to finish; calling this there ends the session.
  if (server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  const int me = MultiLocalSlot();
  uint8_t data[4];
  multi_wire::put_header(data, MP_ENTERING_GAME, 4);
  data[3] = static_cast<uint8_t>(me);
  MultiSendReliable(me, data, 4, false);
}

void MultiSendPlayerEnteredGame(int slot) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  const player& pl = Players[slot];
  const netplayer& np = NetPlayers[slot];
  uint8_t data[MULTI_RECEIVE_BUFFER];
  int pos = MULTI_HEADER_LEN;
  data[pos++] = static_cast<uint8_t>(slot);
  char callsign[CALLSIGN_LEN] = {};
  // Copies one byte less than the field, so the last zero of the cleared buffer always closes the
  // text.
  memcpy(callsign, pl.callsign, CALLSIGN_LEN - 1);
  pos = multi_wire::put_text(data, pos, callsign, CALLSIGN_LEN);
  // An index outside the ship table is announced as ship 0.
  const int ship = pl.ship_index >= 0 && pl.ship_index < MAX_SHIPS ? pl.ship_index : 0;
  pos = multi_wire::put_text(data, pos, Ships[ship].name, SHIP_NAME_LEN);
  multi_wire::put_u32(data + pos, pl.flags);
  multi_wire::put_u32(data + pos + 4, np.flags);
  // Sent as 16 bits and read back signed, so an object number of -1 arrives as -1. The start index
  // below is treated in the same way.
  multi_wire::put_u16(data + pos + 8, static_cast<uint16_t>(pl.objnum));
  pos += 10;
  memcpy(data + pos, &np.addr, sizeof np.addr);
  pos += static_cast<int>(sizeof np.addr);
  data[pos++] = np.packets_per_second;
  multi_wire::put_u16(data + pos, np.pilot_picture);
  multi_wire::put_u16(data + pos + 2, static_cast<uint16_t>(pl.start_index));
  multi_wire::put_f32(data + pos + 4, pl.rank_points);
  pos += 8;
  if (Tracked_game) pos = multi_wire::put_text(data, pos, Multi_tracker_ids[slot], MULTI_TRACKER_ID_LEN);
  // Written last because the texts make the length known only now.
  multi_wire::put_header(data, MP_PLAYER_ENTERED_GAME, pos);
  const int me = MultiLocalSlot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const netplayer& p = NetPlayers[i];
    if (i == slot || i == me || !(p.flags & NPF_CONNECTED)) continue;
    // A client below JOIN_BUILDINGS has not yet moved on from the player records, and one that is
    // leaving needs no news. The entering slot and the server itself are skipped above.
    if (p.join_state < JOIN_BUILDINGS || p.join_state == JOIN_LEAVING) continue;
    MultiSendReliable(i, data, pos, true);
  }
  // The server applies the announcement by reading its own packet, so its record of the player
  // changes through the same code as on the clients.
  multi_reader self(data, pos);
  do_player_entered_game(self, me, nullptr);
}

// ---- Ships live and hidden ----

void MultiEnablePlayerObject(int slot) {
  MultiObjectsReport("enable player", slot);
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  object* obj = ship_object(slot);
  // Only a player's ship, placeholder or observer becomes a live ship; a free or other object
  // that a stale record names stays what it is.
  if (!obj || (obj->type != OBJ_PLAYER && obj->type != OBJ_GHOSTPLAYER && obj->type != OBJ_OBSERVER)) return;
  // The ship object's id must be the slot that owns it; a mismatch ends the session before the
  // object is touched.
  if (obj->id != slot) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  obj->type = OBJ_PLAYER;
  obj->phys.phys_flags &= ~PF_NO_COLLIDE;
  obj->render_type = RT_POLYOBJ;
  // Only the local ship is flown from this machine, and it becomes both the player object and the
  // viewpoint. The other ships get no control here.
  if (slot == MultiLocalSlot()) {
    obj->control_type = CT_FLYING;
    obj->movement_type = MT_PHYSICS;
    Player_object = obj;
    Viewer_object = obj;
  } else {
    obj->control_type = CT_NONE;
    obj->movement_type = MT_PHYSICS;
    // Replaces the whole flag word, while the local ship above keeps its other flags and loses
    // only PF_NO_COLLIDE.
    obj->phys.phys_flags = NETWORK_MOVED_PHYSICS;
  }
  // Allocated once and zeroed; a ship that already has its batteries keeps them when it is enabled
  // again.
  if (!obj->weapon_batteries)
    obj->weapon_batteries = static_cast<dynamic_wb_info*>(calloc(MAX_WBS_PER_OBJ, sizeof(dynamic_wb_info)));
}

// ---- The level digest ----

void MultiAddShipToDigestCopy(MD5* context, int ship) {
  if (!context || ship < 0 || ship >= MAX_SHIPS) return;
  struct ship& s = Ships[ship];
  const physics_info& ph = s.phys_info;
  // The ship's own size stands in when its model is missing or unused; otherwise the radius of the
  // model counts.
  float size = s.size;
  if (s.model_handle >= 0 && s.model_handle < MAX_POLY_MODELS && Poly_models[s.model_handle].used) {
    // The model has to be loaded before its radius is read, or machines that had it loaded could
    // get another digest than those that had not.
    if (Poly_models[s.model_handle].flags & PMF_NOT_RESIDENT) PageInPolymodel(s.model_handle, OBJ_PLAYER, nullptr);
    size = Poly_models[s.model_handle].rad;
  }
  // The values in their order as one block: one update instead of hundreds of small ones.
  uint8_t block[MULTI_SHIP_DIGEST_BYTES];
  // Seven values take 28 bytes, and each battery adds 5 bytes for each firing mask and 9 more. The
  // sum must equal MULTI_SHIP_DIGEST_BYTES, because the whole block is hashed.
  int at = 0;
  auto f32 = [&](float v) {
    multi_wire::put_f32(block + at, v);
    at += 4;
  };
  f32(ph.max_thrust);
  f32(ph.max_rot_thrust);
  f32(ph.mass);
  f32(ph.drag);
  f32(ph.rot_drag);
  multi_wire::put_u32(block + at, ph.flags);
  at += 4;
  f32(size);
  // The order of these fields is part of the digest. Changing it, or adding a field, makes this
  // machine disagree with others that keep the old order.
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    const static_wb_info& wb = s.static_wb[b];
    for (int m = 0; m < MAX_WB_FIRING_MASKS; m++) {
      f32(wb.fire_wait[m]);
      block[at++] = wb.masks[m];
    }
    f32(wb.energy_usage);
    f32(wb.ammo_usage);
    block[at++] = s.battery_flags[b];
  }
  context->update(block, sizeof block);
}

// Changes the running level digest itself, on which the later join digests are built.
void MultiAddShipToDigest(int ship) {
  MultiObjectsReport("ship digest", ship);
  MultiAddShipToDigestCopy(&Level_md5, ship);
}

void MultiComputeJoinDigest(uint32_t challenge, uint8_t out[16]) {
  // Works on a copy so that Level_md5 stays the same for the next client and the next challenge.
  MD5 copy = Level_md5;
  copy.update(challenge);
  // Ships go in by index after the challenge, so the same ships in another order give another
  // digest.
  for (int i = 0; i < MAX_SHIPS; i++)
    if (Ships[i].used) MultiAddShipToDigestCopy(&copy, i);
  copy.digest(out);
}

// ---- Messages not built yet ----

void MultiJoinServiceInstallTestCalls(const multi_join_service_calls* calls) {
  // Null takes the test record away again.
  g_test_calls = calls ? *calls : multi_join_service_calls{};
}

void MultiJoinServiceReport(const char* what, int a, int b, float amount) {
  if (g_test_calls.message) g_test_calls.message(what, a, b, amount);
}

// Compares the number as it stands, without a map: objects get into the list only when they have
// the same number on both machines.
bool MultiServerConfirmedObject(int objnum) {
  for (int i = 0; i < Num_join_confirmed_objects; i++)
    if (Join_confirmed_objects[i] == objnum) return true;
  return false;
}

// ---- Texts from peers, arriving players ----

void MultiReadPeerText(multi_reader& packet, char* out, int size) {
  // Read into a buffer larger than the usual fields; the cut to the caller's size and the cleaning
  // are left to MultiCopyPeerText.
  char raw[256];
  packet.text(raw, sizeof raw);
  MultiCopyPeerText(out, size, raw);
}

void MultiSetCallsign(player& pl, const char* callsign) {
  // The field is zeroed and at most its size less one is copied, so it always ends in a zero and
  // keeps no part of an earlier name.
  memset(pl.callsign, 0, sizeof pl.callsign);
  memcpy(pl.callsign, callsign, strnlen(callsign, sizeof pl.callsign - 1));
}

// Puts the player into ship 0, so a caller that knows the real ship must set it afterwards, as
// do_player_entered_game does.
void MultiResetArrivingPlayer(int slot) {
  ResetPlayerShip(slot, 0);
  ResetPlayerScore(slot);
  PlayerStopSounds(slot);
  PlayerResetShipObject(slot);
  ResetPlayerForLevel(slot);
}

// With size 5 the text "ab", a line feed, "cdef" becomes "ab?c". Null gives an empty string, and a
// size of 0 or less writes nothing.
void MultiCopyPeerText(char* out, int size, const char* text) {
  if (size <= 0) return;
  int n = 0;
  for (; text && text[n] && n < size - 1; n++) {
    // Taken as unsigned because bytes from 128 upwards could be negative as plain char and would
    // then be replaced by '?' too.
    const unsigned char c = static_cast<unsigned char>(text[n]);
    out[n] = c < 32 ? '?' : static_cast<char>(c);
  }
  out[n] = 0;
}

// Server and client handlers are installed together on every machine; those meant for one side
// test the role themselves.
void MultiInstallJoinServiceHandlers() {
  MultiSetPacketHandler(MP_MY_INFO, do_my_info);
  MultiSetPacketHandler(MP_REQUEST_PLAYERS, do_request_players);
  MultiSetPacketHandler(MP_REQUEST_BUILDINGS, do_request_buildings);
  MultiSetPacketHandler(MP_REQUEST_OBJECTS, do_request_objects);
  MultiSetPacketHandler(MP_REQUEST_WORLD_STATES, do_request_world_states);
  MultiSetPacketHandler(MP_ENTERING_GAME, do_entering_game);
  MultiSetPacketHandler(MP_DONE_PLAYERS, do_done_players);
  MultiSetPacketHandler(MP_DONE_BUILDINGS, do_done_buildings);
  MultiSetPacketHandler(MP_DONE_OBJECTS, do_done_objects);
  MultiSetPacketHandler(MP_PLAYER_ENTERED_GAME, do_player_entered_game);
  MultiInstallClientHandlers();
  MultiInstallPlayerRecordHandlers();
}

// The client frame: the join steps after the level load, the position datagram at the client's
// rate with its damage, shield and fire records, the other players' custom files one at a time,
// the server's silence; and the game-time, ping and heartbeat exchanges of both sides.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/stringtable.h"
#include "menus/pilot.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "net/networking.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "objects/object.h"
#include "player/player.h"
#include "tables/ship.h"

float My_info_time = 0;
float Gametime_request_time = 0;
bool Have_gametime = false;
float Ammo_report_timer = 0;
bool Custom_files_enabled = true;

namespace {

// A client sends its ammunition limits this often, asks for the game time again after this long
// and gives up this long after its information went out.
constexpr float AMMO_REPORT_SECONDS = 2.0f;
constexpr float GAMETIME_RETRY_SECONDS = 1.0f;
constexpr float GAMETIME_GIVE_UP_SECONDS = 10.0f;
// The server counts as gone after this much silence while playing.
constexpr float SERVER_SILENCE_SECONDS = 8.0f;
// Peers ping each other this often in a peer-to-peer game.
constexpr float PEER_PING_SECONDS = 3.0f;
constexpr float SERVER_HEARTBEAT_SECONDS = 5.0f;
constexpr float CLIENT_HEARTBEAT_SECONDS = 10.0f;
// The player flag the position send clears.
constexpr uint32_t PLAYER_FLAG_POSITION_SENT_CLEAR = 0x200000;
// The function mode of the main menu.
constexpr int FUNCTION_MAIN_MENU = 5;

bool g_heartbeat_started = false;
float g_last_heartbeat_time = 0;
// The join stage the client waits for the server's data of, and since when (program seconds).
int g_waiting_stage = -1;
float g_stage_wait_start = 0;

bool server() { return Netgame.local_role == LR_SERVER; }

int first_used_ship() {
  for (int i = 0; i < MAX_SHIPS; i++)
    if (Ships[i].used) return i;
  return -1;
}

// The client gives up: the reason logged, the game left, the text shown and kept for the main menu.
void leave_with_text_151(const char* why) {
  LOG_DEBUG("%s", why);
  MultiLeaveWithNotice(TableText(151, "The server has stopped answering."));
}

// A stage whose data the server never completes (lost, or damaged and dropped, so that its count
// does not match) ends the join after the join's step limit with a text naming the stage.
void check_stage_wait(int state, float now) {
  const char* stage = nullptr;
  switch (state) {
    case JOIN_WAIT_PLAYERS: stage = "the players"; break;
    case JOIN_WAIT_BUILDINGS: stage = "the destroyed buildings"; break;
    case JOIN_WAIT_OBJECTS: stage = "the level's objects"; break;
    case JOIN_WAIT_WORLD: stage = "the world state"; break;
    default: g_waiting_stage = -1; return;
  }
  if (g_waiting_stage != state) {
    g_waiting_stage = state;
    g_stage_wait_start = now;
    return;
  }
  if (now - g_stage_wait_start < MULTI_JOIN_STEP_SECONDS) return;
  g_waiting_stage = -1;
  char text[128];
  snprintf(text, sizeof text, "The server did not send %s in time.", stage);
  LOG_DEBUG("Gave up waiting for %s (join state %d)", stage, state);
  MultiLeaveWithNotice(text);
}

void send_to_server_reliable(const uint8_t* data, int len) { MultiSendReliable(MultiLocalSlot(), data, len, false); }

// A request that is the header and the local slot.
void send_slot_request(uint8_t type, const char* what) {
  LOG_DEBUG("%s", what);
  uint8_t data[4];
  multi_wire::put_header(data, type, 4);
  data[3] = static_cast<uint8_t>(MultiLocalSlot());
  send_to_server_reliable(data, 4);
}

// The position datagram with its fire record and guided missile, to the server or every peer.
void send_position(int me) {
  if (Damage_request != 0 && !server()) {
    if (Netgame.flags & NGF_PEER_TO_PEER) {
      object* ship =
          Players[me].objnum >= 0 && Players[me].objnum < MAX_OBJECTS ? &Objects[Players[me].objnum] : nullptr;
      MultiSendRequestPeerDamage(ship, 255, Damage_request_type, Damage_request);
    } else {
      MultiSendRequestDamage(me, Damage_request_type, Damage_request);
    }
    Damage_request = 0;
  }
  if (Shield_request != 0 && !server()) {
    MultiSendRequestShields(me, Shield_request);
    Shield_request = 0;
  }
  uint8_t data[MULTI_RECEIVE_BUFFER];
  int len = MultiBuildClientPos(me, data);
  if (Fire_record.pending == 1) {
    multi_wire::put_header(data + len, MP_FIRE_PLAYER_WB, 8);
    data[len + 3] = static_cast<uint8_t>(me);
    data[len + 4] = Fire_record.battery;
    data[len + 5] = Fire_record.mask;
    data[len + 6] = Fire_record.damage_scale;
    data[len + 7] = Fire_record.keep_flag;
    len += 8;
  }
  len += MultiBuildGuidedMissilePos(me, data + len);
  if (Netgame.flags & NGF_PEER_TO_PEER) {
    const float now = timer_GetSeconds();
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
      if (i == me || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
      if (now - NetPlayers[i].last_ping_time > PEER_PING_SECONDS) MultiSendPing(i);
      MultiSendDatagram(&NetPlayers[i].addr, data, len);
    }
  } else {
    MultiSendDatagram(&Netgame.server_address, data, len);
  }
  Fire_record.pending = 0;
  Position_timer[me][0] = 0;
  Players[me].flags &= ~PLAYER_FLAG_POSITION_SENT_CLEAR;
}

void playing_steps(int me) {
  netplayer& np = NetPlayers[me];
  if (np.next_custom_file == 0) {
    if (np.logo_file[0]) PlayerSetCustomTexture(me, np.logo_file);
    np.next_custom_file = CUSTOM_FILES_OWN_DONE;
    if (Custom_files_enabled) MultiSendCustomPlayerData(me, -1);
  }
  bool transfer_running = false;
  for (const netplayer& p : NetPlayers)
    if (p.transfer_state != 0) transfer_running = true;
  if (!transfer_running) {
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
      const uint8_t next = NetPlayers[i].next_custom_file;
      if (i == me || next < CUSTOM_FILE_LOGO || next > CUSTOM_FILE_LAST) continue;
      MultiAskForFile(next, i, 0);
      break;
    }
  }
  Ammo_report_timer += Frametime;
  if (Ammo_report_timer > AMMO_REPORT_SECONDS) {
    Ammo_report_timer = 0;
    MultiSendWeaponAmmoLimits();
  }
  // A rate read from a packet is at least 1 wherever its inverse is taken.
  const int pps = np.packets_per_second > 0 ? np.packets_per_second : 1;
  if (Position_timer[me][0] > 1.0f / static_cast<float>(pps) || Fire_record.pending != 0) send_position(me);
  if (ServerTimedOut()) leave_with_text_151("Server disconnected!");
}

// ---- Handlers ----

// MP_GAMETIME_REQUEST (server): answered with the request's time and the server's game time.
void do_gametime_request(multi_reader& packet, int, const network_address* from) {
  uint8_t stamp[4];
  packet.bytes(stamp, 4);
  if (!packet.ok() || !server() || !from) return;
  LOG_DEBUG("Processing request for gametime");
  uint8_t data[11];
  multi_wire::put_header(data, MP_SET_GAMETIME, 11);
  memcpy(data + 3, stamp, 4);
  multi_wire::put_f32(data + 7, Game_time);
  MultiSendDatagram(from, data, 11);
}

// MP_SET_GAMETIME (client): the server's game time plus half the round trip.
void do_set_gametime(multi_reader& packet, int, const network_address*) {
  const float asked = packet.finite_f32();
  const float server_time = packet.finite_f32();
  if (!packet.ok() || server()) return;
  LOG_DEBUG("Processing and setting new for gametime");
  const float latency = (timer_GetSeconds() - asked) * 0.5f;
  LOG_DEBUG("Server Latency = %f", static_cast<double>(latency));
  // A time the clock cannot hold (a damaged or hostile answer, or a stamp not ours) is refused;
  // the client asks again.
  const float time = server_time + latency;
  if (!GameTimeValid(time)) return;
  Game_time = time;
  LOG_DEBUG("New gametime = %f", static_cast<double>(Game_time));
  Have_gametime = true;
}

// MP_PING: answered with the local slot and the ping's time.
void do_ping(multi_reader& packet, int, const network_address* from) {
  packet.u8();
  uint8_t stamp[4];
  packet.bytes(stamp, 4);
  if (!packet.ok() || !from) return;
  uint8_t data[8];
  multi_wire::put_header(data, MP_PONG, 8);
  data[3] = static_cast<uint8_t>(MultiLocalSlot());
  memcpy(data + 4, stamp, 4);
  MultiSendDatagram(from, data, 8);
}

// MP_PONG: the round trip of the slot named (on a server the gate made it the sender's); a server
// that is not peer to peer tells the others.
void do_pong(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const float sent = packet.finite_f32();
  if (!packet.ok()) return;
  const float ping = timer_GetSeconds() - sent;
  NetPlayers[slot].ping_time = ping;
  if (!server() || (Netgame.flags & NGF_PEER_TO_PEER)) return;
  uint8_t data[8];
  multi_wire::put_header(data, MP_PLAYER_PING, 8);
  data[3] = static_cast<uint8_t>(slot);
  multi_wire::put_f32(data + 4, ping);
  const int me = MultiLocalSlot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const netplayer& p = NetPlayers[i];
    if (i == me || !(p.flags & NPF_CONNECTED) || p.join_state == JOIN_LEAVING) continue;
    MultiSendDatagram(&p.addr, data, 8);
  }
}

// MP_PLAYER_PING: another slot's round trip as the server measured it.
void do_player_ping(multi_reader& packet, int, const network_address*) {
  const int slot = packet.slot();
  const float ping = packet.finite_f32();
  if (!packet.ok()) return;
  NetPlayers[slot].ping_time = ping;
}

void do_heartbeat(multi_reader&, int slot, const network_address*) {
  if (server()) {
    LOG_DEBUG("Got heartbeat from slot %d.", slot);
    return;
  }
  Heartbeat_seen = true;
  LOG_DEBUG("Got heartbeat from server.");
}

}  // namespace

int MultiLocalSlot() { return Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0; }

void MultiDoClientFrame() {
  if (MultiLevelTestCalls().client_frame) {
    MultiLevelTestCalls().client_frame();
    return;
  }
  const int me = MultiLocalSlot();
  Position_timer[me][0] += Frametime;
  MultiProcessIncoming();
  if (!NetworkGame()) return;
  if (Netgame.flags & NGF_LEAVE_REQUESTED) {
    Netgame.flags &= ~static_cast<uint32_t>(NGF_LEAVE_REQUESTED);
    MultiLeaveGame();
    SetFunctionMode(FUNCTION_MAIN_MENU);
    return;
  }
  netplayer& np = NetPlayers[me];
  const float now = timer_GetSeconds();
  switch (np.join_state) {
    case JOIN_MY_INFO:
      MultiSendMyInfo();
      np.join_state = JOIN_GAME_TIME;
      My_info_time = now;
      break;
    case JOIN_GAME_TIME:
      GetServerGameTime();
      Gametime_request_time = now;
      np.join_state = JOIN_WAIT_GAME_TIME;
      break;
    case JOIN_WAIT_GAME_TIME:
      if (Have_gametime)
        np.join_state = JOIN_PLAYERS;
      else if (now - My_info_time > GAMETIME_GIVE_UP_SECONDS)
        leave_with_text_151("Server disconnected while waiting for gametime!");
      else if (now - Gametime_request_time > GAMETIME_RETRY_SECONDS)
        np.join_state = JOIN_GAME_TIME;
      break;
    case JOIN_PLAYERS:
      MultiSendRequestForPlayers();
      np.join_state = JOIN_WAIT_PLAYERS;
      break;
    case JOIN_BUILDINGS:
      MultiSendRequestForBuildings();
      np.join_state = JOIN_WAIT_BUILDINGS;
      break;
    case JOIN_OBJECTS:
      MultiSendRequestForObjects();
      np.join_state = JOIN_WAIT_OBJECTS;
      break;
    case JOIN_WORLD:
      MultiSendRequestForWorldStates();
      np.next_custom_file = 0;
      np.join_state = JOIN_WAIT_WORLD;
      break;
    case JOIN_PLAYING: playing_steps(me); break;
    default: break;
  }
  if (NetworkGame()) check_stage_wait(NetPlayers[me].join_state, now);
}

void MultiSendMyInfo() {
  LOG_DEBUG("Sending my info");
  uint8_t data[MULTI_RECEIVE_BUFFER];
  const int me = MultiLocalSlot();
  int pos = 0;
  MultiStartPacket(MP_MY_INFO, data, &pos);
  data[pos++] = static_cast<uint8_t>(me);
  auto put_text = [&](const char* text, int room) { pos = multi_wire::put_text(data, pos, text, room); };
  put_text(Players[me].callsign, CALLSIGN_LEN);
  // The pilot's ship as the ship table spells it; the first ship in use when none matches.
  char wanted[SHIP_NAME_LEN] = {};
  Current_pilot.get_ship(wanted, sizeof wanted);
  int ship = FindShipName(wanted);
  if (ship < 0) ship = first_used_ship();
  put_text(ship >= 0 ? Ships[ship].name : "", SHIP_NAME_LEN);
  if (Tracked_game) {
    multi_wire::put_u32(data + pos, MULTI_TRACKER_SIGNATURE);
    pos += 4;
    put_text(Local_tracker_id, MULTI_TRACKER_ID_LEN);
  }
  multi_wire::put_u32(data + pos, 0);
  pos += 4;
  int pps = nw_GetClientPPS();
  if ((Netgame.flags & NGF_PERMISSABLE) && pps < 8) pps = 8;
  data[pos++] = static_cast<uint8_t>(pps < 0 ? 0 : pps > 255 ? 255 : pps);
  char logo[NET_PATH_LEN] = {}, t1[NET_PATH_LEN] = {}, t2[NET_PATH_LEN] = {}, t3[NET_PATH_LEN] = {},
       t4[NET_PATH_LEN] = {};
  uint16_t picture = 0xFFFF;
  Current_pilot.get_multiplayer_data(logo, t1, t2, &picture, t3, t4);
  multi_wire::put_u16(data + pos, picture);
  pos += 2;
  char bot[MULTI_GUIDEBOT_NAME_LEN] = {};
  Current_pilot.get_guidebot_name(bot, sizeof bot);
  put_text(bot[0] ? bot : "GB", MULTI_GUIDEBOT_NAME_LEN);
  MultiEndPacket(static_cast<uint16_t>(pos), data, 0);
  send_to_server_reliable(data, pos);
}

void MultiSendRequestForPlayers() { send_slot_request(MP_REQUEST_PLAYERS, "Sending request for players"); }
void MultiSendRequestForBuildings() { send_slot_request(MP_REQUEST_BUILDINGS, "Sending request for buildings"); }
void MultiSendRequestForObjects() { send_slot_request(MP_REQUEST_OBJECTS, "Sending request for objects"); }

void MultiSendRequestForWorldStates() {
  LOG_DEBUG("Sending request for world states");
  const int me = MultiLocalSlot();
  uint8_t data[20];
  multi_wire::put_header(data, MP_REQUEST_WORLD_STATES, 20);
  data[3] = static_cast<uint8_t>(me);
  memcpy(data + 4, NetPlayers[me].digest, 16);
  send_to_server_reliable(data, 20);
}

void GetServerGameTime() {
  if (server()) {
    MultiShowMessage("Server in GetServerGameTime!");
    MultiLeaveGame();
    timer_SleepMs(2000);
    return;
  }
  LOG_DEBUG("Requesting gametime from server");
  Have_gametime = false;
  uint8_t data[7];
  multi_wire::put_header(data, MP_GAMETIME_REQUEST, 7);
  multi_wire::put_f32(data + 3, timer_GetSeconds());
  MultiSendDatagram(&Netgame.server_address, data, 7);
}

bool ServerTimedOut() {
  const netplayer& me = NetPlayers[MultiLocalSlot()];
  if (!(me.flags & NPF_CONNECTED)) return false;
  if (MultiJoinSocketUp(me.reliable_socket))
    return timer_GetSeconds() - Netgame.last_server_time > SERVER_SILENCE_SECONDS;
  LOG_WARNING("Reliable connection to the server was broken. Disconnecting.");
  MultiShowMessage(TableText(890, "Connection lost"));
  return true;
}

void MultiSendPing(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || slot == MultiLocalSlot()) return;
  const float now = timer_GetSeconds();
  NetPlayers[slot].last_ping_time = now;
  uint8_t data[8];
  multi_wire::put_header(data, MP_PING, 8);
  data[3] = static_cast<uint8_t>(MultiLocalSlot());
  multi_wire::put_f32(data + 4, now);
  MultiSendDatagram(&NetPlayers[slot].addr, data, 8);
}

void MultiSendHeartbeat() {
  if (MultiLevelTestCalls().heartbeat) {
    MultiLevelTestCalls().heartbeat();
    return;
  }
  const float now = timer_GetSeconds();
  if (!g_heartbeat_started) {
    g_heartbeat_started = true;
    g_last_heartbeat_time = now;
  }
  const bool on_server = server();
  if (now - g_last_heartbeat_time <= (on_server ? SERVER_HEARTBEAT_SECONDS : CLIENT_HEARTBEAT_SECONDS)) return;
  uint8_t data[MULTI_HEADER_LEN];
  multi_wire::put_header(data, MP_HEARTBEAT, MULTI_HEADER_LEN);
  if (on_server) {
    LOG_DEBUG("Server sending heartbeat.");
    MultiSendToAllDatagram(data, MULTI_HEADER_LEN, -1);
  } else {
    LOG_DEBUG("Client sending heartbeat.");
    MultiSendDatagram(&Netgame.server_address, data, MULTI_HEADER_LEN);
  }
  g_last_heartbeat_time = now;
}

void MultiInstallClientHandlers() {
  MultiSetPacketHandler(MP_GAMETIME_REQUEST, do_gametime_request);
  MultiSetPacketHandler(MP_SET_GAMETIME, do_set_gametime);
  MultiSetPacketHandler(MP_PING, do_ping);
  MultiSetPacketHandler(MP_PONG, do_pong);
  MultiSetPacketHandler(MP_PLAYER_PING, do_player_ping);
  MultiSetPacketHandler(MP_HEARTBEAT, do_heartbeat);
}

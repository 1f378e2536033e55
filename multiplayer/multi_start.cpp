// The multiplayer side of every level start (fresh per-level tables, the objects a client keeps,
// the players' placeholders, the local slot's first join state), the packet rate that follows a
// client's measured loss, the greeting that binds a slot's datagram address, and the count of
// connected slots.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/ai_record.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_chat.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_ranks.h"
#include "multiplayer/multi_position.h"
#include "multiplayer/multisafe.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/phys_state.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "services/game_module.h"
#include "tables/object_info.h"
#include "tables/ship.h"

int32_t Pps_adjust_counter = 0;
uint16_t Kept_level_objects[MULTI_KEPT_OBJECTS];
int32_t Num_kept_level_objects = 0;

namespace {

// Object flags the level start gives: a start's ship keeps its number on both machines, and the
// server replicates every object of the level.
constexpr uint32_t START_SHIP_FLAGS = 0x280000;
constexpr uint32_t SERVER_REPLICATED = OF_DIE_WITH_MP_REMOVE;
// The multiplayer setting of an object kind with which clients keep the level's objects of it.
constexpr uint8_t KIND_KEPT_ON_CLIENTS = 2;
// Loss reports: above the high mark counts as lossy, below the low one as clean.
constexpr int LOSS_HIGH = 15;
constexpr int LOSS_LOW = 5;
constexpr float SLOW_PING_SECONDS = 3.0f;
// Netgame flag that keeps the level's robots in a network game.
constexpr uint32_t NETGAME_KEEP_ROBOTS = 0x4;

int local_slot() { return Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0; }

bool server() { return Netgame.local_role == LR_SERVER; }

// The kind's record for an object id, or null.
const object_info* kind_of(const object& obj) { return obj.id < MAX_OBJECT_IDS ? &Object_info[obj.id] : nullptr; }

// MP_PACKET_COUNT: what the server sent since its last count, against what arrived.
void do_packet_count(multi_reader& packet, int, const network_address*) {
  const uint32_t sent = packet.u32();
  if (!packet.ok() || server()) return;
  netplayer& me = NetPlayers[local_slot()];
  const uint32_t received = me.position_bytes_received;
  if (static_cast<int32_t>(sent - received) <= 0) {
    me.loss_percent = 0;
    Pps_adjust_counter--;
  } else {
    const float ratio = static_cast<float>(received) / static_cast<float>(sent);
    const int loss = static_cast<int>((1.0f - ratio) * 100.0f);
    me.loss_percent = static_cast<float>(loss);
    if (loss > LOSS_HIGH)
      Pps_adjust_counter = Pps_adjust_counter < 0 ? 0 : Pps_adjust_counter + 1;
    else if (loss < LOSS_LOW)
      Pps_adjust_counter = Pps_adjust_counter > 0 ? 0 : Pps_adjust_counter - 1;
    if (me.ping_time >= SLOW_PING_SECONDS) Pps_adjust_counter -= 2;
  }
  if (Pps_adjust_counter >= 3 && me.packets_per_second > MULTI_MIN_PPS) {
    me.packets_per_second--;
    MultiSendPPSSet(me.packets_per_second);
    Pps_adjust_counter = 0;
  }
  if (Pps_adjust_counter <= -2) {
    const int ceiling = std::min(nw_GetClientPPS(), static_cast<int>(Netgame.packets_per_second));
    if (me.packets_per_second < ceiling) {
      me.packets_per_second++;
      MultiSendPPSSet(me.packets_per_second);
      Pps_adjust_counter = 0;
    }
  }
  me.position_bytes_received = 0;
}

// MP_SET_PPS: a client asks for another rate; kept within what a server sends.
void do_pps_set(multi_reader& packet, int slot, const network_address*) {
  const int pps = packet.u8();
  if (!packet.ok() || !server() || slot < 0) return;
  NetPlayers[slot].packets_per_second = static_cast<uint8_t>(std::clamp(pps, MULTI_MIN_PPS, MULTI_MAX_PPS));
  char name[CALLSIGN_LEN + 1] = {};
  memcpy(name, Players[slot].callsign, CALLSIGN_LEN);
  LOG_DEBUG("%s changed his PPS to %d", name, NetPlayers[slot].packets_per_second);
}

// MP_GREETINGS: the datagram address of a newly accepted client. Only the machine that holds the
// slot's reliable connection can bind it, and only once: a guessed or replayed id binds nothing.
void do_greetings(multi_reader& packet, int, const network_address* from) {
  const uint32_t id = packet.u32();
  if (!packet.ok() || !server() || !from || id == 0) return;
  const int me = local_slot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    netplayer& p = NetPlayers[i];
    if (p.greeting_id != id) continue;
    if (i == me || !(p.flags & NPF_CONNECTED) || p.addr.address != from->address) return;
    p.addr = *from;
    p.greeting_id = 0;
    return;
  }
}

}  // namespace

void MultiDisablePlayerObject(int slot) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  const int objnum = Players[slot].objnum;
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  object& obj = Objects[objnum];
  // Only a player's ship (or its placeholder or observer) becomes a placeholder: a stale record
  // naming a free slot or another object changes nothing.
  if (obj.type != OBJ_PLAYER && obj.type != OBJ_GHOSTPLAYER && obj.type != OBJ_OBSERVER) return;
  if (obj.id != slot) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  obj.phys.phys_flags |= PF_NO_COLLIDE;
  obj.type = OBJ_GHOSTPLAYER;
  obj.movement_type = 0;
  obj.render_type = 0;
  obj.control_type = 0;
  PlayerStopSounds(slot);
  if (DemoState == DS_RECORDING) DemoWritePlayerTypeChange(slot, false, 0, -1);
}

void MultiMassageAllObjects(int, bool remove_robots) {
  Num_powerup_respawn_spots = 0;
  Num_powerup_respawn_pending = 0;
  Num_kept_level_objects = 0;
  Num_join_confirmed_objects = 0;
  LOG_DEBUG("Massaging all objects!");
  const bool on_server = server();
  // Deleting lowers the highest index: it is read again each round, and free slots are passed.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    if (obj.type == OBJ_NONE) {
      if (on_server) obj.flags |= SERVER_REPLICATED;
      continue;
    }
    const object_info* kind = kind_of(obj);
    if (!on_server) {
      if (obj.type == OBJ_ROBOT || obj.type == OBJ_POWERUP || obj.type == OBJ_CLUTTER || obj.type == OBJ_BUILDING) {
        if (kind && kind->multi_setting == KIND_KEPT_ON_CLIENTS) {
          if (Num_kept_level_objects < MULTI_KEPT_OBJECTS)
            Kept_level_objects[Num_kept_level_objects++] = static_cast<uint16_t>(i);
        } else {
          obj.flags |= OF_CLIENT_CREATED;
          ObjDelete(i);
        }
      } else if (obj.type == OBJ_DOOR) {
        if (Num_kept_level_objects < MULTI_KEPT_OBJECTS)
          Kept_level_objects[Num_kept_level_objects++] = static_cast<uint16_t>(i);
      } else if (obj.type == OBJ_PLAYER) {
        MultiDisablePlayerObject(obj.id);
      }
      continue;
    }
    if (obj.type == OBJ_ROBOT || (obj.type == OBJ_BUILDING && obj.ai)) {
      if (remove_robots) ObjDelete(i);
    } else if (obj.type == OBJ_POWERUP) {
      if (kind && kind->allowed) {
        if (Num_powerup_respawn_spots < MAX_RESPAWNS) {
          powerup_respawn_spot& spot = Powerup_respawn_spots[Num_powerup_respawn_spots++];
          spot.pos = obj.pos;
          spot.objnum = i;
          spot.room = obj.room;
          spot.used = 1;
          spot.id = static_cast<int16_t>(obj.id);
        }
      } else {
        ObjDelete(i);
      }
    } else if (obj.type == OBJ_PLAYER && obj.id != Player_num) {
      MultiDisablePlayerObject(obj.id);
    }
    obj.flags |= SERVER_REPLICATED;
  }
}

bool MultiStartNewLevel(int) {
  MultiLevelReport("start level");
  MultiResetChatState();
  Next_level = -1;
  for (respawn_gate& gate : Respawn_gate) gate = respawn_gate{};
  MultiClearStaleMasks();
  Num_broken_glass = 0;
  Damage_request = 0;
  MultiResetDamageRequests();
  Shield_request = 0;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    Multi_additional_damage[i] = 0;
    Multi_additional_damage_type[i] = 0;
  }
  MultiResetMatchState();
  MultiResetFireChecks();
  MultiMassageAllObjects(-1, !(Netgame.flags & NETGAME_KEEP_ROBOTS));
  MultiBuildMatchTables();
  // The level reader started the digest afresh; the ships' values complete it on both sides.
  for (int i = 0; i < MAX_SHIPS; i++)
    if (Ships[i].used) MultiAddShipToDigest(i);
  const int me = local_slot();
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const int objnum = Players[i].objnum;
    // A start's ship keeps its own number on both machines.
    if (Players[i].start_room != -1 && objnum >= 0 && objnum < MAX_OBJECTS) {
      Objects[objnum].flags |= START_SHIP_FLAGS;
      Server_object_map[objnum] = Local_object_map[objnum] = static_cast<uint16_t>(objnum);
    }
    ResetPlayerForLevel(i);
    if (!server() && i != me && !(NetPlayers[i].flags & NPF_SERVER))
      NetPlayers[i].flags &= ~static_cast<uint32_t>(NPF_CONNECTED);
  }
  NetPlayers[me].join_state = server() ? JOIN_NONE : JOIN_MY_INFO;
  for (int32_t& score : Team_scores) score = 0;
  ResetPlayerShip(me, 0);
  // A server host in a guidebot game is given its guidebot unless it holds or flies one already.
  if (server() && (Netgame.flags & NGF_GUIDEBOTS) && !Players[me].inventory.FindPos(OBJ_ROBOT, 0)) {
    const object* bot = me < MAX_BUDDY_HANDLES ? ObjGet(Buddy_handle[me]) : nullptr;
    if (!bot || bot->type != OBJ_ROBOT) Players[me].inventory.Add(OBJ_ROBOT, 0);
  }
  if (GameModuleLoaded()) {
    DLLInfo.result = 0;
    CallGameDLL(GME_LEVEL_STARTED, &DLLInfo);
  }
  return true;
}

int MultiCountPlayers() {
  return static_cast<int>(std::count_if(NetPlayers, NetPlayers + MAX_NET_PLAYERS,
                                        [](const netplayer& p) { return (p.flags & NPF_CONNECTED) != 0; }));
}

void MultiSendPacketCount(int slot) {
  if (!server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
  netplayer& p = NetPlayers[slot];
  uint8_t data[7];
  multi_wire::put_header(data, MP_PACKET_COUNT, 7);
  multi_wire::put_u32(data + 3, p.position_bytes_sent);
  MultiSendReliable(slot, data, 7, false);
  p.position_bytes_sent = 0;
  p.position_bytes_received = 0;
  Last_packet_count_time[slot] = timer_GetSeconds();
}

void MultiSendPPSSet(int pps) {
  if (server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  LOG_DEBUG("Telling the server we want a PPS of %d", pps);
  uint8_t data[4];
  multi_wire::put_header(data, MP_SET_PPS, 4);
  data[3] = static_cast<uint8_t>(pps);
  MultiSendReliable(local_slot(), data, 4, false);
}

void MultiSendGreetings(uint32_t greeting_id) {
  char what[32];
  snprintf(what, sizeof what, "greetings %u", greeting_id);
  MultiLevelReport(what);
  if (server()) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  uint8_t data[7];
  multi_wire::put_header(data, MP_GREETINGS, 7);
  multi_wire::put_u32(data + 3, greeting_id);
  LOG_DEBUG("Saying hello to the server");
  MultiSendDatagram(&Netgame.server_address, data, 7);
}

void MultiInstallLevelHandlers() {
  MultiInstallLeaveHandlers();
  MultiInstallFileTransferHandlers();
  MultiInstallChatHandlers();
  MultiSetPacketHandler(MP_PACKET_COUNT, do_packet_count);
  MultiSetPacketHandler(MP_SET_PPS, do_pps_set);
  MultiSetPacketHandler(MP_GREETINGS, do_greetings);
  MultiInstallMatchHandlers();
  MultiInstallObjectMessageHandlers();
  MultiInstallRobotEventHandlers();
  MultiInstallFireHandlers();
  MultiInstallAbilityHandlers();
  MultiInstallRankHandlers();
  MultiInstallDamageHandlers();
  MultiInstallMsafeHandlers();
}

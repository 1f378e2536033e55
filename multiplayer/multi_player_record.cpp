// MP_PLAYER: one player slot's record from the server to a joining client, which turns each
// player's ship object into a live ship; a client's own record also carries its team and start.
#include <cstdio>
#include <cstring>

#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_local.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/player_death.h"
#include "services/game_module.h"
#include "tables/ship.h"

namespace {

// On the wire "no team" is the byte 255. The receiver casts it to int8_t, which turns it back into
// the -1 that ask_team returned.
constexpr uint8_t NO_TEAM = 255;
constexpr int MAX_TEAM = 4;
constexpr uint32_t PLAYER_SHIP_LIVE = 0x200000;
// The kind of an IPv4 address record.
constexpr uint8_t ADDRESS_KIND_IP = 1;

bool server() { return Netgame.local_role == LR_SERVER; }

// The team the game module gives a client, -1 for none (0 without a module).
int ask_team(int slot) {
  // DLLInfo is shared with the game module, so result is cleared before the call. Otherwise a
  // leftover value would be returned as the team when no module is loaded.
  DLLInfo.int_value = slot;
  DLLInfo.result = 0;
  if (GameModuleLoaded()) CallGameDLL(GME_CHOOSE_TEAM, &DLLInfo);
  return DLLInfo.result;
}

// Reads every field into locals first and changes state only once the whole packet has proved
// complete. The read order must match what MultiSendPlayer writes, field by field.
void do_player(multi_reader& packet, int, const network_address*) {
  LOG_DEBUG("Got player packet!");
  const int p = packet.slot();
  char callsign[CALLSIGN_LEN];
  MultiReadPeerText(packet, callsign, sizeof callsign);
  char ship_name[SHIP_NAME_LEN];
  MultiReadPeerText(packet, ship_name, sizeof ship_name);
  const uint32_t player_flags = packet.u32();
  const uint32_t weapon_flags = packet.u32();
  const uint32_t slot_flags = packet.u32();
  const float shields = packet.finite_f32();
  const int objnum = packet.i16();
  const uint8_t team = packet.u8();
  const int me = MultiLocalSlot();
  // The sender adds the start index only when the record describes the receiving client itself.
  // Both ends must test the same condition, or every later field shifts by two bytes.
  const int start = p == me ? packet.i16() : 0;
  const uint8_t observer = packet.u8();
  network_address addr;
  // The address is copied as raw struct bytes, so both ends need the same layout and byte order
  // for network_address.
  packet.bytes(&addr, sizeof addr);
  const int pps = packet.u8();
  const uint16_t picture = packet.u16();
  const float rank = packet.finite_f32();
  char tracker_id[MULTI_TRACKER_ID_LEN] = {};
  if (Tracked_game) {
    MultiReadPeerText(packet, tracker_id, sizeof tracker_id);
  }
  if (!packet.ok() || server()) return;

  player& pl = Players[p];
  if (p != me) {
    MultiResetArrivingPlayer(p);
  }
  MultiSetCallsign(pl, callsign);
  const int ship = FindShipName(ship_name);
  // A ship name missing from this client's tables falls back to ship 0, so the player still gets a
  // usable ship.
  ChangePlayerShip(p, ship < 0 ? 0 : ship);
  if (p != me) {
    pl.flags = player_flags;
    pl.weapon_flags = weapon_flags;
  }
  netplayer& np = NetPlayers[p];
  np.flags = slot_flags;
  // Server and client must already agree on which object belongs to this slot. A different or
  // out-of-range number, including the -1 of a slot without an object, ends the session before
  // Objects is indexed.
  if (objnum != pl.objnum || objnum < 0 || objnum >= MAX_OBJECTS) {
    MultiShowErrorAndLeave(nullptr);
    return;
  }
  pl.team = static_cast<int8_t>(team);
  if (p == me) {
    pl.start_index = start;
    PlayerMoveToStartPos(p, start);
  }
  np.addr = addr;
  if (addr.connection_type == ADDRESS_KIND_IP) {
    // The longest result is four three-digit numbers and three dots, 15 characters plus the
    // terminator. The lowest byte of the address is printed first.
    char dotted[16];
    const uint32_t ip = addr.address;
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", ip & 0xff, (ip >> 8) & 0xff, (ip >> 16) & 0xff, ip >> 24);
    LOG_DEBUG("Got player address of: IP: %s:%d", dotted, addr.port);
  }
  np.packets_per_second = static_cast<uint8_t>(pps < 1 ? 1 : pps);
  np.pilot_picture = picture;
  pl.rank_points = rank;
  if (Tracked_game) memcpy(Multi_tracker_ids[p], tracker_id, sizeof tracker_id);
  object& obj = Objects[objnum];
  obj.id = static_cast<uint16_t>(p);
  MultiEnablePlayerObject(p);
  // Other players count as playing at once, which do_visible_players needs before it will show
  // their ships. The client's own join state is left alone here.
  if (p != me) {
    np.join_state = JOIN_PLAYING;
    np.flags |= NPF_CONNECTED;
    obj.shields = shields;
    if (player_flags & PLAYER_FLAGS_DEAD) {
      LOG_DEBUG("Incoming %d player is dead!", p);
      MultiDisablePlayerObject(p);
    } else if (player_flags & PLAYER_FLAGS_DYING) {
      LOG_DEBUG("Incoming %d player is dying!", p);
      // Both bits are lifted so that InitiatePlayerDeath starts from a player not yet marked as
      // dying. The server's flags are then put back over whatever the call left in pl.flags.
      pl.flags &= ~(PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD);
      InitiatePlayerDeath(&obj, 0, 0);
      pl.flags = player_flags;
    }
  }
  obj.flags |= PLAYER_SHIP_LIVE;
  // Set after the enable, disable and death steps, so the observer type and invisible rendering
  // are what remain.
  if (observer) {
    obj.render_type = RT_NONE;
    obj.type = OBJ_OBSERVER;
  }
  // Slot 0 uses the server address this client already holds, replacing the one that came in the
  // record.
  if (p == 0) np.addr = Netgame.server_address;
}

}  // namespace

// Builds slot p's record for client c. When p equals c this also changes server state: the module
// is asked for a team and a new start position is stored, so repeating the call can give a
// different answer.
void MultiSendPlayer(int c, int p) {
  if (c < 0 || c >= MAX_NET_PLAYERS || p < 0 || p >= MAX_NET_PLAYERS) return;
  LOG_DEBUG("Sending MP_PLAYER packet to player %d!", c);
  player& pl = Players[p];
  const netplayer& np = NetPlayers[p];
  const object* obj = pl.objnum >= 0 && pl.objnum < MAX_OBJECTS ? &Objects[pl.objnum] : nullptr;
  uint8_t data[MULTI_RECEIVE_BUFFER];
  int pos = MULTI_HEADER_LEN;
  data[pos++] = static_cast<uint8_t>(p);
  char callsign[CALLSIGN_LEN] = {};
  // The last byte stays zero from the initializer, so the text is terminated even if the stored
  // callsign fills its array.
  memcpy(callsign, pl.callsign, CALLSIGN_LEN - 1);
  pos = multi_wire::put_text(data, pos, callsign, CALLSIGN_LEN);
  const int ship = pl.ship_index >= 0 && pl.ship_index < MAX_SHIPS ? pl.ship_index : 0;
  pos = multi_wire::put_text(data, pos, Ships[ship].name, SHIP_NAME_LEN);
  multi_wire::put_u32(data + pos, pl.flags);
  multi_wire::put_u32(data + pos + 4, pl.weapon_flags);
  multi_wire::put_u32(data + pos + 8, np.flags);
  multi_wire::put_f32(data + pos + 12, obj ? obj->shields : 0.0f);
  multi_wire::put_u16(data + pos + 16, static_cast<uint16_t>(pl.objnum));
  pos += 18;
  if (p == c) {
    const int answer = ask_team(c);
    const uint8_t team = answer == -1 ? NO_TEAM : static_cast<uint8_t>(answer);
    // The server keeps only answers from 0 to 4. An answer of -1 leaves pl.team unchanged while
    // the client is told NO_TEAM.
    if (answer >= 0 && answer <= MAX_TEAM) pl.team = static_cast<int8_t>(answer);
    data[pos++] = team;
    // Without a team, client 3 gets start 3, so clients do not share a start. With a team, the
    // start is drawn by PlayerGetRandomStartPosition.
    pl.start_index = team == NO_TEAM ? c : PlayerGetRandomStartPosition(c);
    multi_wire::put_u16(data + pos, static_cast<uint16_t>(pl.start_index));
    pos += 2;
  } else {
    data[pos++] = static_cast<uint8_t>(pl.team);
  }
  data[pos++] = obj && obj->type == OBJ_OBSERVER ? 1 : 0;
  memcpy(data + pos, &np.addr, sizeof np.addr);
  pos += static_cast<int>(sizeof np.addr);
  data[pos++] = np.packets_per_second;
  multi_wire::put_u16(data + pos, np.pilot_picture);
  multi_wire::put_f32(data + pos + 2, pl.rank_points);
  pos += 6;
  if (Tracked_game) pos = multi_wire::put_text(data, pos, Multi_tracker_ids[p], MULTI_TRACKER_ID_LEN);
  // The header is written last because the texts and optional fields decide the final length.
  multi_wire::put_header(data, MP_PLAYER, pos);
  MultiSendReliable(c, data, pos, false);
}

void MultiInstallPlayerRecordHandlers() { MultiSetPacketHandler(MP_PLAYER, do_player); }

// Game packets: framing, the receive path, the gate of each type (join states, receiving side,
// delivery and sender) and the dispatch to the handler table, the send helpers, the netgame
// defaults, the wrong-side guard and the spawn effect.
#include "multiplayer/multi_packets.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/dedicated.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_objects.h"
#include "net/networking.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/server.h"

netplayer NetPlayers[MAX_NET_PLAYERS];

namespace {

// Which side handles a type: the other drops it.
constexpr uint8_t TO_CLIENT = 1;
constexpr uint8_t TO_SERVER = 2;
constexpr uint8_t TO_BOTH = 3;

// A type's rule: the receiving side, whether it travels only on reliable connections, and the
// join states (-1: a machine outside the game) in which it is handled.
struct type_rule {
  uint8_t side;  // 0: not assigned
  bool reliable;
  int8_t d_min;
  int8_t d_max;
};

constexpr type_rule REL(uint8_t side, int lo, int hi) {
  return {side, true, static_cast<int8_t>(lo), static_cast<int8_t>(hi)};
}
constexpr type_rule DGM(uint8_t side, int lo, int hi) {
  return {side, false, static_cast<int8_t>(lo), static_cast<int8_t>(hi)};
}
constexpr int ALWAYS_LO = -1;
constexpr int ALWAYS_HI = JOIN_LEAVING;
constexpr type_rule NONE{0, false, 0, -1};

// Indexed by type. Batched, "datagram or reliable" and unsent types count as datagrams: only the
// reliable ones are bound to the connection. A joining client's requests pass only in the state
// that sends them, so none skips a stage (a world-states request before the objects would match
// the digest that is still zero).
constexpr type_rule kRules[MULTI_MAX_TYPE + 1] = {
    NONE,
    REL(TO_CLIENT, -1, -1),                // 1 connection accepted
    REL(TO_CLIENT, 10, 13),                // 2 object
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 3 player
    NONE,                                  // 4
    DGM(TO_BOTH, 13, 13),                  // 5 client position
    REL(TO_SERVER, 3, 3),                  // 6 request players
    REL(TO_SERVER, 2, 2),                  // 7 my info
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 8 done players
    REL(TO_SERVER, 12, 12),                // 9 entering game
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 10 disconnect
    DGM(TO_BOTH, 13, 13),                  // 11 fire player battery
    DGM(TO_SERVER, -1, -1),                // 12 ask to join
    DGM(TO_CLIENT, -1, -1),                // 13 join response
    REL(TO_CLIENT, 1, ALWAYS_HI),          // 14 server quit
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 15 leave game
    REL(TO_CLIENT, 9, ALWAYS_HI),          // 16 blow up building
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 17 done buildings
    REL(TO_SERVER, 6, 6),                  // 18 request buildings
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 19 building
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 20 done objects
    REL(TO_SERVER, 8, 8),                  // 21 request objects
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 22 join objects
    REL(TO_CLIENT, 6, 13),                 // 23 player dead
    NONE,                                  // 24
    REL(TO_CLIENT, 7, ALWAYS_HI),          // 25 player entered game
    REL(TO_CLIENT, 6, 13),                 // 26 damage player
    REL(TO_CLIENT, 13, 13),                // 27 HUD message
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 28 end player death
    REL(TO_CLIENT, 6, 13),                 // 29 renew player
    DGM(TO_SERVER, -1, -1),                // 30 game info request
    DGM(TO_CLIENT, -1, -1),                // 31 game info
    NONE,                                  // 32
    REL(TO_SERVER, 13, 13),                // 33 message to server
    REL(TO_BOTH, 13, 13),                  // 34 custom data
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 35 game module call
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 36 remove object
    DGM(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 37 guided position
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 38 level ended
    REL(TO_SERVER, 1, 2),                  // 39 ready for level (a repeat is answered again)
    REL(TO_CLIENT, 1, 1),                  // 40 level info
    DGM(TO_SERVER, -1, -1),                // 41 tracker game info request
    REL(TO_CLIENT, 10, 13),                // 42 object position
    DGM(TO_SERVER, 3, 3),                  // 43 game time request
    DGM(TO_CLIENT, 3, 4),                  // 44 set game time
    DGM(TO_CLIENT, 13, 13),                // 45 robot position
    DGM(TO_CLIENT, 13, 13),                // 46 robot fire
    REL(TO_CLIENT, 13, 13),                // 47 robot damage
    REL(TO_CLIENT, 13, 13),                // 48 robot explode
    REL(TO_BOTH, 13, 13),                  // 49 player fire state
    REL(TO_CLIENT, 13, 13),                // 50 additional damage
    DGM(TO_CLIENT, 13, 13),                // 51 animation update
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 52 request countermeasure
    NONE,                                  // 53
    DGM(TO_CLIENT, 13, 13),                // 54 3D sound
    NONE,                                  // 55
    DGM(TO_CLIENT, 13, 13),                // 56 robot fire sound
    NONE,                                  // 57
    DGM(TO_CLIENT, 13, 13),                // 58 turret update
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 59 use inventory item
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 60 remove inventory item
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 61 packet count
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 62 set packet rate
    DGM(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 63 greetings
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 64 request to observe
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 65 observer change
    DGM(TO_CLIENT, 13, 13),                // 66 visible players
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 67 file request
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 68 file denied
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 69 file data
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 70 file acknowledgement
    NONE,                                  // 71
    NONE,                                  // 72
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 73 file cancel
    NONE,                                  // 74
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 75 custom player data
    NONE,                                  // 76
    NONE,                                  // 77
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 78 ghost object
    DGM(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 79 ping
    DGM(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 80 pong
    DGM(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 81 player ping
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 82 request damage
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 83 request shields
    REL(TO_SERVER, 10, 10),                // 84 request world states
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 85 done world states
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 86 world states
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 87 attach
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 88 unattach
    DGM(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 89 object control
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 90 attach by radius
    REL(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 91 release timeout missile
    DGM(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 92 weapon ammo limits
    REL(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 93 request peer damage
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 94 multisafe function
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 95 multisafe powerup
    DGM(TO_SERVER, ALWAYS_LO, ALWAYS_HI),  // 96 mission info request
    DGM(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 97 mission info
    DGM(TO_SERVER, 13, 13),                // 98 request fire weapon
    DGM(TO_CLIENT, 13, 13),                // 99 fire weapon
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 100 join cancelled
    REL(TO_SERVER, 13, 13),                // 101 request play taunt
    REL(TO_CLIENT, 13, 13),                // 102 play taunt
    REL(TO_SERVER, 13, 13),                // 103 request marker
    REL(TO_SERVER, 13, 13),                // 104 request type icon
    REL(TO_CLIENT, 13, 13),                // 105 type icon
    DGM(TO_SERVER, 13, 13),                // 106 request to move
    DGM(TO_CLIENT, 13, 13),                // 107 move correction
    REL(TO_CLIENT, 13, 13),                // 108 hide objects
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 109 join demo objects
    REL(TO_SERVER, 13, 13),                // 110 guidebot menu request
    REL(TO_CLIENT, 13, 13),                // 111 guidebot menu data
    REL(TO_CLIENT, 13, 13),                // 112 break glass
    REL(TO_CLIENT, 13, 13),                // 113 remove ability
    DGM(TO_SERVER, -1, -1),                // 114 player list request
    DGM(TO_CLIENT, -1, -1),                // 115 player list
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 116 audio taunt delay
    REL(TO_CLIENT, 13, 13),                // 117 change rank
    REL(TO_CLIENT, 2, 13),                 // 118 bash player ship
    DGM(TO_BOTH, ALWAYS_LO, ALWAYS_HI),    // 119 heartbeat
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 120 initial rank
    REL(TO_BOTH, 13, 13),                  // 121 missile release
    REL(TO_CLIENT, 13, 13),                // 122 strip player
    REL(TO_CLIENT, ALWAYS_LO, ALWAYS_HI),  // 123 leave now
};

// Types a server takes from a machine that holds no slot. The mission information request is
// among them: a client asks for it before it joins.
bool outside_to_server(uint8_t type) {
  return type == MP_ASK_TO_JOIN || type == MP_GAME_INFO_REQUEST || type == MP_TRACKER_GAME_INFO_REQUEST ||
         type == MP_GREETINGS || type == MP_PLAYER_LIST_REQUEST || type == MP_MISSION_INFO_REQUEST;
}

// Types a machine that is in no game takes.
bool outside_to_client(uint8_t type) {
  return type == MP_CONNECTION_ACCEPTED || type == MP_JOIN_RESPONSE || type == MP_GAME_INFO ||
         type == MP_MISSION_INFO_REQUEST || type == MP_MISSION_INFO || type == MP_PLAYER_LIST;
}

// Client packets whose byte 3 names a player slot, which must be the sender's.
bool names_sender_slot(uint8_t type) {
  switch (type) {
    case 5:
    case 6:
    case 7:
    case 9:
    case 11:
    case 18:
    case 21:
    case 28:
    case 33:
    case 37:
    case 39:
    case 49:
    case 64:
    case 80:
    case 82:
    case 83:
    case 84:
    case 91:
    case 92:
    case 93:
    case 98:
    case 101:
    case 103:
    case 104:
    case 106: return true;
    default: return false;
  }
}

// Peer-to-peer: the datagrams a client takes from another connected player.
bool peer_datagram(uint8_t type) {
  return type == MP_CLIENT_POSITION || type == MP_FIRE_PLAYER_WB || type == MP_GUIDED_POSITION || type == MP_PING ||
         type == MP_PONG;
}

multi_packet_handler g_handlers[MULTI_MAX_TYPE + 1] = {};
multi_transport_calls g_test_transport{};
// Bumped on every leave that a packet caused; the splitting step stops walking once it moved.
unsigned g_leaves = 0;
// Set while the server hands a packet to its handler: nothing a client sends makes it leave.
bool g_handling_client_packet = false;

bool usable_socket(uint64_t socket) { return socket != 0 && socket != RELIABLE_NO_SOCKET; }

bool same_address(const network_address* a, const network_address* b) { return memcmp(a, b, sizeof *a) == 0; }

int local_slot() { return Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : -1; }

void show_message(const char* text) {
  if (g_test_transport.shown) {
    g_test_transport.shown(text);
    return;
  }
  ShowMessageScreen(text, nullptr, true);
}

void leave_and_wait(const char* text) {
  g_leaves++;
  LOG_INFO("Leaving the game: %s", text);
  show_message(text);
  MultiLeaveGame();
  timer_SleepMs(2000);
}

// The client's handling of MP_LEAVE_NOW, whatever its join state.
void do_leave_now() { leave_and_wait(TableText(150, "You have been removed from the game.")); }

}  // namespace

// ---- Building packets ----

void MultiStartPacket(uint8_t type, uint8_t* buffer, int* pos) {
  buffer[*pos] = type;
  buffer[*pos + 1] = 0;
  buffer[*pos + 2] = 0;
  *pos += MULTI_HEADER_LEN;
}

void MultiEndPacket(uint16_t length, uint8_t* buffer, int start) { multi_wire::put_u16(buffer + start + 1, length); }

void MultiSkipPacketHeader(int* pos) { *pos += MULTI_HEADER_LEN; }

namespace {

// A coordinate times 16 through a 32-bit integer; what does not fit goes as 0.
uint16_t pack_coordinate(float value) {
  const float scaled = value * 16.0f;
  if (!std::isfinite(scaled) || scaled >= 2147483648.0f || scaled < -2147483648.0f) return 0;
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)));
}

}  // namespace

void MultiPackPosition(const vector* pos, uint8_t* buffer, int* at) {
  multi_wire::put_u16(buffer + *at, pack_coordinate(pos->x));
  multi_wire::put_u16(buffer + *at + 2, pack_coordinate(pos->z));
  multi_wire::put_f32(buffer + *at + 4, pos->y);
  *at += 8;
}

void MultiUnpackPosition(vector* pos, const uint8_t* buffer, int* at) {
  const uint8_t* p = buffer + *at;
  pos->x = static_cast<float>(p[0] | p[1] << 8) / 16.0f;
  pos->z = static_cast<float>(p[2] | p[3] << 8) / 16.0f;
  const uint32_t bits = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) | static_cast<uint32_t>(p[7]) << 24;
  memcpy(&pos->y, &bits, 4);
  *at += 8;
}

// ---- Reading packets ----

uint8_t multi_reader::u8() {
  if (left() < 1) {
    short_read = true;
    pos = len;
    return 0;
  }
  return data[pos++];
}

uint16_t multi_reader::u16() {
  if (left() < 2) {
    short_read = true;
    pos = len;
    return 0;
  }
  const uint16_t v = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
  pos += 2;
  return v;
}

int16_t multi_reader::i16() { return static_cast<int16_t>(u16()); }

uint32_t multi_reader::u32() {
  if (left() < 4) {
    short_read = true;
    pos = len;
    return 0;
  }
  const uint32_t v = static_cast<uint32_t>(data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16) |
                     static_cast<uint32_t>(data[pos + 3]) << 24;
  pos += 4;
  return v;
}

int32_t multi_reader::i32() { return static_cast<int32_t>(u32()); }

float multi_reader::f32() {
  const uint32_t bits = u32();
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

float multi_reader::finite_f32() {
  const float f = f32();
  if (!std::isfinite(f)) {
    refused = true;
    return 0;
  }
  return f;
}

int multi_reader::slot() {
  const int s = u8();
  if (s >= MAX_NET_PLAYERS) refused = true;
  return s;
}

int multi_reader::objnum() {
  const int n = u16();
  if (n >= MULTI_MAX_OBJECTS) refused = true;
  return n;
}

void multi_reader::bytes(void* out, int count) {
  if (count < 0 || left() < count) {
    short_read = true;
    if (count > 0) memset(out, 0, static_cast<size_t>(count));
    pos = len;
    return;
  }
  memcpy(out, data + pos, static_cast<size_t>(count));
  pos += count;
}

void multi_reader::text(char* out, int size) {
  if (size > 0) out[0] = 0;
  const int n = u8();
  if (left() < n) {
    short_read = true;
    pos = len;
    return;
  }
  if (size > 0) {
    const int keep = n < size - 1 ? n : size - 1;
    memcpy(out, data + pos, static_cast<size_t>(keep));
    out[keep] = 0;
  }
  pos += n;
}

void multi_reader::position(vector* out) {
  if (left() < 8) {
    short_read = true;
    pos = len;
    *out = {};
    return;
  }
  MultiUnpackPosition(out, data, &pos);
  if (!std::isfinite(out->y)) {
    refused = true;
    out->y = 0;
  }
}

multi_packet_handler MultiSetPacketHandler(uint8_t type, multi_packet_handler handler) {
  if (type > MULTI_MAX_TYPE || kRules[type].side == 0) return nullptr;
  const multi_packet_handler old = g_handlers[type];
  g_handlers[type] = handler;
  return old;
}

// ---- Receiving ----

int MultiFindSlotByAddress(const network_address* address) {
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if ((NetPlayers[i].flags & NPF_CONNECTED) && same_address(&NetPlayers[i].addr, address)) return i;
  return -1;
}

namespace {
// Datagrams from anyone reach this reader, so what it drops is a warning, never fatal, and the
// warnings are limited: at most 10 lines a second, and the count of the ones left out when the next
// second begins.
constexpr int CORRUPT_LINES_PER_SECOND = 10;
float g_corrupt_window = -1;
int g_corrupt_lines = 0;
int g_corrupt_dropped = 0;
bool corrupt_line_allowed() {
  const float now = timer_GetSeconds();
  if (g_corrupt_window < 0 || now - g_corrupt_window >= 1.0f || now < g_corrupt_window) {
    if (g_corrupt_dropped) LOG_WARNING("%d more corrupted packets were dropped without a line.", g_corrupt_dropped);
    g_corrupt_window = now;
    g_corrupt_lines = 0;
    g_corrupt_dropped = 0;
  }
  if (g_corrupt_lines < CORRUPT_LINES_PER_SECOND) {
    g_corrupt_lines++;
    return true;
  }
  g_corrupt_dropped++;
  return false;
}

// One warning line for a dropped packet, naming its sender, within the limit.
void __attribute__((format(printf, 2, 3))) warn_dropped(const network_address* from, const char* format, ...) {
  if (!corrupt_line_allowed()) return;
  char what[160];
  va_list args;
  va_start(args, format);
  vsnprintf(what, sizeof what, format, args);
  va_end(args);
  char sender[64] = "?";
  if (from) nw_FormatAddress(from, sender);
  LOG_WARNING("Dropped a packet from %s: %s", sender, what);
}
}  // namespace

void MultiResetDroppedPacketWarnings() {
  g_corrupt_window = -1;
  g_corrupt_lines = 0;
  g_corrupt_dropped = 0;
}

void MultiProcessData(const uint8_t* packet, int len, int slot, const network_address* from, bool reliable) {
  if (!packet || len < MULTI_HEADER_LEN) return;
  const uint8_t type = packet[0];
  const bool server = Netgame.local_role == LR_SERVER;
  const int local = local_slot();
  if (slot < -1 || slot >= MAX_NET_PLAYERS) slot = -1;
  int d;
  if (local >= 0 && (NetPlayers[local].flags & NPF_CONNECTED)) {
    if (server) {
      if (NetPlayers[local].join_state != JOIN_PLAYING) return;
      if (slot < 0) {
        if (!outside_to_server(type)) return;
        d = -1;
      } else {
        d = NetPlayers[slot].join_state;
      }
    } else {
      d = NetPlayers[local].join_state;
    }
  } else {
    if (!outside_to_client(type)) return;
    d = -1;
  }
  if (type > MULTI_MAX_TYPE || kRules[type].side == 0) {
    warn_dropped(from, "Invalid packet type %d!", type);
    return;
  }
  const type_rule& rule = kRules[type];
  if (d < rule.d_min || d > rule.d_max) return;
  if (!(rule.side & (server ? TO_SERVER : TO_CLIENT))) return;
  if (rule.reliable && !reliable) return;
  const bool needs_slot_byte = server ? names_sender_slot(type) : (!reliable && slot > 0);
  if (needs_slot_byte && len < 4) {
    warn_dropped(from, "Short packet type %d (%d bytes)", type, len);
    return;
  }
  if (server) {
    if (names_sender_slot(type) && packet[3] != slot) return;
  } else if (!reliable) {
    if (slot < 0) {
      // Outside a game anyone may answer a browse; the join answer comes only from the server asked.
      if (local >= 0 && (NetPlayers[local].flags & NPF_CONNECTED)) return;
      if (type == MP_JOIN_RESPONSE) return;
    } else if (slot > 0) {
      if (!(Netgame.flags & NGF_PEER_TO_PEER) || !peer_datagram(type) || packet[3] != slot) return;
    }
  }

  if (type == MP_LEAVE_NOW) {
    do_leave_now();
    return;
  }
  const multi_packet_handler handler = g_handlers[type];
  if (!handler) return;
  multi_reader reader(packet, len);
  const bool was_handling = g_handling_client_packet;
  g_handling_client_packet = server;
  handler(reader, slot, from);
  g_handling_client_packet = was_handling;
  if (reader.short_read) warn_dropped(from, "Short packet type %d (%d bytes)", type, len);
}

void MultiProcessBigData(const uint8_t* data, int len, const network_address* from, int reliable_slot) {
  if (!data || len <= 0 || !from) return;
  const bool reliable = reliable_slot >= 0 && reliable_slot < MAX_NET_PLAYERS;
  int slot;
  if (Netgame.local_role != LR_SERVER) {
    // The server is slot 0; another player's address counts only for the peer datagrams.
    if (reliable || same_address(from, &Netgame.server_address)) {
      slot = 0;
      Netgame.last_server_time = timer_GetSeconds();
    } else {
      slot = MultiFindSlotByAddress(from);
      const int local = local_slot();
      if (slot == 0 || slot == local || (slot > 0 && (NetPlayers[slot].flags & NPF_SERVER))) slot = -1;
    }
  } else {
    slot = reliable ? reliable_slot : MultiFindSlotByAddress(from);
    // Questions a joined client never asks: from a slot's address they may come from a new process.
    const bool asks_to_join =
        data[0] == MP_ASK_TO_JOIN || data[0] == MP_GAME_INFO_REQUEST || data[0] == MP_TRACKER_GAME_INFO_REQUEST;
    if (slot >= 0 && !reliable && asks_to_join && MultiDropReplacedPlayer(slot)) slot = -1;
    if (slot >= 0 && (data[0] == MP_GAME_INFO_REQUEST || data[0] == MP_TRACKER_GAME_INFO_REQUEST)) {
      char name[sizeof Players[0].callsign + 1] = {};
      memcpy(name, Players[slot].callsign, sizeof Players[slot].callsign);
      LOG_DEBUG("Ignoring game info request from a currently connected user (%s)", name);
      return;
    }
    if (slot >= 0) NetPlayers[slot].last_packet_time = timer_GetSeconds();
  }

  const unsigned leaves = g_leaves;
  // A handler that left the game ends the read too: what follows belonged to the game left.
  const bool in_game = NetworkGame();
  int offset = 0;
  while (offset < len) {
    if (len - offset < MULTI_HEADER_LEN) {
      warn_dropped(from, "Got a corrupted packet!");
      return;
    }
    const uint8_t type = data[offset];
    const int length = static_cast<int16_t>(data[offset + 1] | data[offset + 2] << 8);
    if (length < MULTI_HEADER_LEN || type == 0) {
      warn_dropped(from, "Got a corrupted packet!");
      return;
    }
    if (offset + length > len) {
      warn_dropped(from, "packet type %d too short (%d>%d)!", type, offset + length, len);
      return;
    }
    MultiProcessData(data + offset, length, slot, from, reliable);
    if (g_leaves != leaves || (in_game && !NetworkGame())) return;
    offset += length;
  }
}

void MultiProcessIncoming() {
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  network_address from{};
  int n;
  while ((n = nw_Receive(buffer, &from)) > 0) {
    const network_address sender = from;
    MultiProcessBigData(buffer, n, &sender, -1);
    if (Dedicated_timeout) Last_network_activity = timer_GetSeconds();
  }
  const int local = local_slot();
  // Handling a packet may close the connection, so the socket is read again each time. A client
  // reads its own connection before the server has made its slot connected.
  auto read_connection = [&](int slot, const network_address& sender_of) {
    while (usable_socket(NetPlayers[slot].reliable_socket)) {
      n = nw_ReceiveReliable(NetPlayers[slot].reliable_socket, buffer);
      if (n <= 0) break;
      const network_address sender = sender_of;
      MultiProcessBigData(buffer, n, &sender, slot);
    }
  };
  if (Netgame.local_role == LR_SERVER) {
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
      if (slot != local && (NetPlayers[slot].flags & NPF_CONNECTED)) read_connection(slot, NetPlayers[slot].addr);
    return;
  }
  if (local >= 0) read_connection(local, Netgame.server_address);
}

// ---- Sending ----

void MultiInstallTestTransport(const multi_transport_calls* calls) {
  g_test_transport = calls ? *calls : multi_transport_calls{};
}

void MultiSendDatagram(const network_address* to, const uint8_t* data, int len) {
  if (!to || !data || len < 0) return;
  if (g_test_transport.send) {
    g_test_transport.send(to, NW_CHANNEL_GAME, data, len, false);
    return;
  }
  network_address copy = *to;
  nw_Send(&copy, data, len);
}

void MultiSendReliable(int slot, const uint8_t* data, int len, bool urgent) {
  if (slot < 0 || slot >= MAX_NET_PLAYERS || !data || len < 0) return;
  const uint64_t socket = NetPlayers[slot].reliable_socket;
  if (!usable_socket(socket)) return;
  if (g_test_transport.send) {
    g_test_transport.send(&NetPlayers[slot].addr, NW_CHANNEL_RELIABLE, data, len, urgent);
    return;
  }
  nw_SendReliable(static_cast<uint32_t>(socket), data, len, urgent ? 1 : 0);
}

void MultiSendToAllDatagram(const uint8_t* data, int len, int min_join) {
  const int local = local_slot();
  for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
    const netplayer& p = NetPlayers[slot];
    if (slot == local || !(p.flags & NPF_CONNECTED)) continue;
    if (min_join != -1 && (p.join_state < min_join || p.join_state == JOIN_LEAVING)) continue;
    MultiSendDatagram(&p.addr, data, len);
  }
}

void MultiSendLeaveNow(int slot) {
  uint8_t data[MULTI_HEADER_LEN];
  int pos = 0;
  MultiStartPacket(MP_LEAVE_NOW, data, &pos);
  MultiEndPacket(static_cast<uint16_t>(pos), data, 0);
  MultiSendReliable(slot, data, pos, false);
}

// ---- Records, guard and effect ----

void MultiSetDefaultNetgame() {
  auto set = [](char* field, size_t size, const char* text) {
    strncpy(field, text, size - 1);
    field[size - 1] = 0;
  };
  set(Netgame.module_name, sizeof Netgame.module_name, "Anarchy.ksm");
  set(Netgame.connection_name, sizeof Netgame.connection_name, "Direct TCP~IP");
  set(Netgame.mission, sizeof Netgame.mission, "fury.mnk");
  set(Netgame.name, sizeof Netgame.name, "Generic KS Game");
  Netgame.packets_per_second = 10;
  Netgame.respawn_time = 60;
  Netgame.flags = NGF_RANDOM_RESPAWN;
  Netgame.max_players = 8;
  Netgame.difficulty = 2;
}

void MultiShowErrorAndLeave(const char* text) {
  if (g_handling_client_packet) {
    LOG_DEBUG("A client's packet would have made the server leave; dropped");
    return;
  }
  leave_and_wait(text ? text : TableText(576, "A network error occurred; leaving the game."));
}

void MultiShowMessage(const char* text) { show_message(text); }

void MultiCreateSpawnEffect(object* obj, float size, float lifetime) {
  if (!obj) return;
  const int n = VisEffectCreate(VIS_FIREBALL, FB_BLAST_RING_ORANGE, obj->room, &obj->pos);
  if (n < 0) return;
  vis_effect& e = Vis_effects[n];
  e.size = size;
  e.life_left = lifetime;
  e.life_time = lifetime;
  e.end_pos = {0, 1, 0};
  e.custom_handle = Fireballs[FB_BLAST_RING_ORANGE].image;
  e.flags |= VF_PLANAR | VF_REVERSE;
}

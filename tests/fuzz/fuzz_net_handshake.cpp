// Fuzz target of a server's door: the reliable layer's handshake and the join service together,
// with the real listen check, sweep and connection calls (no socket is bound, so answers go
// nowhere). The input is cut into records: a control byte, a length byte (times 3) and the bytes.
// Bits 0-2 of the control choose the sender (six ports of 127.0.0.1, two of 127.0.0.2); bits 3-4
// what the bytes become: a raw channel-2 datagram, a whole handshake that echoes the right cookie
// (the first bytes its nonce), a game datagram, or a reliable data packet with the sender's next
// number; bits 5-7 move the clock on by that many seconds times 3. After each record the server
// frame's listen check, sweep, read and join stages run, and the slots must stay within
// MaxPlayers and four per address, each bound to a live connection.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/join_fuzz.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace {

int64_t& g_now_ns = ks_test::Fuzz_now_ns;
constexpr int SENDERS = 8;

network_address sender(int i) {
  network_address a{};
  a.address = i < 6 ? 0x0100007F : 0x0200007F;
  a.port = static_cast<uint16_t>(6000 + i);
  a.connection_type = CONNECTION_IP;
  return a;
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static const multi_level_calls level{};
  MultiLevelInstallTestCalls(&level);
  // The listen check, the connection test and closing are the reliable layer's own.
  static const multi_join_calls join{[] { g_now_ns += 5000000; }, nullptr, nullptr, nullptr,
                                     [](const char*) { return true; }};
  static const multi_join_service_calls stand_ins{[](const char*, int, int, float) {}};
  MultiJoinServiceInstallTestCalls(&stand_ins);
  ks_test::InstallQuietJoinService(&join);
}

// One room, one ship kind, a ship object and a start for every slot.
void fresh_world() {
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  InitShips();
  AllocShip();
  strcpy(Ships[0].name, "Zede-DI");
  InitObjects();
  for (player& p : Players) p = player{};
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    const vector pos{10.0f + 2 * s, 10, 10};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &pos);
    Players[s].start_room = 0;
    Players[s].start_pos = pos;
    Players[s].ship_permissions = 0x1;
  }
}

std::vector<uint8_t> reliable_packet(uint8_t type, uint16_t seq, float send_time, const uint8_t* data, size_t size) {
  std::vector<uint8_t> p = {type,
                            0,
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(size),
                            static_cast<uint8_t>(size >> 8)};
  p.reserve(p.size() + 4 + size);  // GCC 12 warns falsely of inserts into a fresh vector
  uint8_t bits[4];
  memcpy(bits, &send_time, 4);
  p.insert(p.end(), bits, bits + 4);
  p.insert(p.end(), data, data + size);
  return p;
}

void feed_reliable(std::vector<uint8_t> packet, network_address from) {
  nw_WorkReliable(packet.data(), static_cast<uint32_t>(packet.size()), &from);
}

void check_slots() {
  int connected = 0;
  int per_address[2] = {0, 0};
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    const netplayer& p = NetPlayers[i];
    if (!(p.flags & NPF_CONNECTED)) continue;
    connected++;
    if (i == 0) continue;
    if (nw_GetReliableStats(p.reliable_socket).status == RS_FREE) abort();
    per_address[p.addr.address == 0x0100007F ? 0 : 1]++;
  }
  if (connected > static_cast<int>(Netgame.max_players) || per_address[0] > 4 || per_address[1] > 4) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size > 8192) return 0;
  setup_once();
  g_now_ns += 1000000000LL;
  nw_ResetReliable();
  fresh_world();
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
  Netgame.local_role = LR_SERVER;
  Netgame.max_players = 6;
  GameModeFlags = 4;
  Game_time = 10;
  Player_num = 0;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  NetPlayers[0].join_state = JOIN_PLAYING;
  MultiSetAcceptState(true);

  uint16_t next_seq[SENDERS] = {};
  for (size_t at = 0; at + 2 <= size && NetworkGame();) {
    const uint8_t control = data[at];
    const size_t wanted = static_cast<size_t>(data[at + 1]) * 3;
    at += 2;
    const size_t length = wanted < size - at ? wanted : size - at;
    const uint8_t* bytes = data + at;
    at += length;
    const int who = control & 7;
    const network_address from = sender(who);
    switch ((control >> 3) & 3) {
      case 0: {
        std::vector<uint8_t> copy(bytes, bytes + length);
        copy.resize(length + 1);
        network_address f = from;
        nw_WorkReliable(copy.data(), static_cast<uint32_t>(length), &f);
        break;
      }
      case 1: {
        uint16_t nonce_bits = 0;
        if (length >= 2) nonce_bits = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        const float nonce = static_cast<float>(nonce_bits);
        feed_reliable(reliable_packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, nonce, nullptr, 0), from);
        const uint32_t cookie = nw_HandshakeCookie(&from, nonce);
        const uint8_t echo[4] = {static_cast<uint8_t>(cookie), static_cast<uint8_t>(cookie >> 8),
                                 static_cast<uint8_t>(cookie >> 16), static_cast<uint8_t>(cookie >> 24)};
        feed_reliable(reliable_packet(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, nonce, echo, 4), from);
        next_seq[who] = 0;
        break;
      }
      case 2: {
        std::vector<uint8_t> copy(bytes, bytes + length);
        MultiProcessBigData(copy.data(), static_cast<int>(copy.size()), &from, -1);
        break;
      }
      default: {
        const size_t n = length < RELIABLE_MAX_DATA ? length : RELIABLE_MAX_DATA;
        feed_reliable(reliable_packet(RPT_DATA, next_seq[who]++, 1.0f, bytes, n), from);
        break;
      }
    }
    if (control >> 5) {
      g_now_ns += static_cast<int64_t>(control >> 5) * 3000000000LL;
      nw_ReliableResend();
    }
    if (!NetworkGame()) break;
    MultiCheckListen();
    MultiDisconnectDeadPlayers();
    MultiProcessIncoming();
    MultiServeJoiningClients();
    check_slots();
  }
  nw_ResetReliable();
  if (nw_ReliableLiveBlocks() != 0) abort();
  FreeAllObjects();
  ks_fuzz::keep(static_cast<uint64_t>(size));
  return 0;
}

// Fuzz target of the join road's, the game list's, the mission information's, leaving's, the level
// end's, the packet rate's and the greeting's packet readers,
// through the splitting step and the gate with the real handlers: the first input byte sets the
// machine (bit 0 server, bits 1-4 the own or the sender's join state plus one, 0 for a machine
// outside any game, bit 5 a reliable read); the rest, in a buffer of exactly its size, is one
// datagram or reliable read from a stranger (outside a game) or the peer of the connection.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"

namespace {

int64_t g_now_ns = 0;

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t* data, int len, bool) {
                                             if (len < 3 || len > 600 || data[1] + (data[2] << 8) != len) abort();
                                           },
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  static const timer_test_clock clock{[] { return g_now_ns; }, [](int ms) { g_now_ns += ms * 1000000LL; }};
  timer_InstallTestClock(&clock);
  static const multi_level_calls level{};
  MultiLevelInstallTestCalls(&level);
  static const multi_join_calls join{[] { g_now_ns += 5000000; }, [](network_address*) { return -1; },
                                     [](uint64_t) { return 1; }, [](uint64_t) {},
                                     [](const char* name) {
                                       if (!MultiBareName(name)) abort();
                                       return true;
                                     }};
  MultiInstallTestJoinTransport(&join);
  MultiInstallJoinHandlers();
  // An empty object table: the player records' handlers look up the players' ships in it.
  InitObjects();
}

network_address address(uint16_t port) {
  network_address a{};
  a.address = 0x0100007F;
  a.port = port;
  a.connection_type = 1;
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 4096) return 0;
  setup_once();
  g_now_ns += 2000000000LL;  // a new second: the answer limit starts afresh
  const uint8_t mode = data[0];
  const bool server = mode & 1;
  const int state = ((mode >> 1) & 15) - 1;
  const bool reliable = mode & 0x20;
  for (netplayer& p : NetPlayers) p = netplayer{};
  // No level is loaded: no player has a ship (the join service's target fuzzes those with ships).
  for (player& p : Players) p.objnum = -1;
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
  Netgame.local_role = server ? LR_SERVER : LR_CLIENT;
  Netgame.server_address = address(5000);
  GameModeFlags = 4;
  Current_mission.num_levels = 3;
  Current_mission.cur_level = 1;
  Player_num = 0;
  network_address from = address(6000);
  if (server) {
    NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
    NetPlayers[0].join_state = JOIN_PLAYING;
    if (state >= 0) {
      NetPlayers[1].flags = NPF_CONNECTED;
      NetPlayers[1].join_state = static_cast<uint8_t>(state);
      NetPlayers[1].reliable_socket = 1;
      NetPlayers[1].addr = address(5001);
      from = address(5001);
    }
  } else {
    NetPlayers[0].reliable_socket = 1;
    from = address(5000);
    if (state >= 0) {
      Player_num = 1;
      NetPlayers[1].flags = NPF_CONNECTED;
      NetPlayers[1].join_state = static_cast<uint8_t>(state);
      NetPlayers[1].reliable_socket = 1;
    } else if (!reliable) {
      from = address(6000);
    }
  }
  const int before = Num_network_games;
  const size_t len = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[len ? len : 1]);
  if (len) memcpy(exact.get(), data + 1, len);
  MultiProcessBigData(exact.get(), static_cast<int>(len), &from, reliable ? (server ? 1 : Player_num) : -1);
  if (Player_num < 0 || Player_num >= MAX_NET_PLAYERS || Num_network_games < before ||
      Num_network_games > MAX_NETWORK_GAMES)
    abort();
  for (int i = 0; i < Num_network_games; i++)
    if (strnlen(Network_games[i].name, sizeof Network_games[i].name) == sizeof Network_games[i].name) abort();
  if (strnlen(Netgame.mission, sizeof Netgame.mission) == sizeof Netgame.mission) abort();
  if (Num_network_games == MAX_NETWORK_GAMES) Num_network_games = 0;
  // What the input created goes, so every input starts from the empty table.
  FreeAllObjects();
  return 0;
}

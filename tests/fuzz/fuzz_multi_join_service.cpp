// Fuzz target of the join service's, the player records', the game time's and the pings' packet
// readers, through the splitting step and the gate with the real handlers, in a level of one room
// with three player ships: the first input byte sets the machine (bit 0 server, bits 1-4 the
// joining client's join state on a server or the own one on a client, bit 5 a reliable read, bit
// 6 a tracked game); the rest, in a buffer of exactly its size, is one datagram or reliable read
// of slot 1 (on a server) or of the server (on a client).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/join_fuzz.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace {

int64_t& g_now_ns = ks_test::Fuzz_now_ns;

network_address address(uint16_t port) {
  network_address a{};
  a.address = 0x0100007F;
  a.port = port;
  a.connection_type = 1;
  return a;
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static const multi_level_calls level{};
  MultiLevelInstallTestCalls(&level);
  static const multi_join_calls join{[] { g_now_ns += 5000000; }, [](network_address*) { return -1; },
                                     [](uint64_t) { return 1; }, [](uint64_t) {}, [](const char*) { return true; }};
  static const multi_join_service_calls stand_ins{[](const char*, int, int, float) {}};
  MultiJoinServiceInstallTestCalls(&stand_ins);
  ks_test::InstallQuietJoinService(&join);
}

// One room, two ships in the table, a ship object for slots 0 to 2.
void fresh_world() {
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  InitShips();
  AllocShip();
  strcpy(Ships[0].name, "Zede-DI");
  AllocShip();
  strcpy(Ships[1].name, "Tanker");
  InitObjects();
  for (player& p : Players) p = player{};
  for (int s = 0; s < 3; s++) {
    const vector pos{10.0f + 10 * s, 10, 10};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &pos);
    Players[s].start_room = 0;
    Players[s].start_pos = pos;
    Players[s].ship_permissions = 0x2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 4096) return 0;
  setup_once();
  g_now_ns += 2000000000LL;
  const uint8_t mode = data[0];
  const bool server = mode & 1;
  const int state = ((mode >> 1) & 15) - 1;
  const bool reliable = mode & 0x20;
  Tracked_game = (mode & 0x40) != 0;
  fresh_world();
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  MultiSetDefaultNetgame();
  Netgame.local_role = server ? LR_SERVER : LR_CLIENT;
  Netgame.server_address = address(5000);
  GameModeFlags = 4;
  Game_time = 10;
  const int join = state < 0 ? JOIN_PLAYING : state;
  network_address from = address(5000);
  if (server) {
    Player_num = 0;
    NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
    NetPlayers[0].join_state = JOIN_PLAYING;
    NetPlayers[1].flags = NPF_CONNECTED;
    NetPlayers[1].join_state = static_cast<uint8_t>(join);
    NetPlayers[1].reliable_socket = 1;
    NetPlayers[1].addr = address(5001);
    NetPlayers[2].flags = NPF_CONNECTED;
    NetPlayers[2].join_state = JOIN_PLAYING;
    NetPlayers[2].reliable_socket = 2;
    NetPlayers[2].addr = address(5002);
    from = address(5001);
  } else {
    Player_num = 1;
    NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
    NetPlayers[0].join_state = JOIN_PLAYING;
    NetPlayers[1].flags = NPF_CONNECTED;
    NetPlayers[1].join_state = static_cast<uint8_t>(join);
    NetPlayers[1].reliable_socket = 1;
    NetPlayers[1].packets_per_second = 10;
  }
  const size_t len = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[len ? len : 1]);
  if (len) memcpy(exact.get(), data + 1, len);
  MultiProcessBigData(exact.get(), static_cast<int>(len), &from, reliable ? (server ? 1 : Player_num) : -1);
  // A frame after the packet: the server's stages, or the client's next step.
  if (NetworkGame()) {
    if (server)
      MultiServeJoiningClients();
    else
      MultiDoClientFrame();
  }
  for (const player& p : Players)
    if (strnlen(p.callsign, sizeof p.callsign) == sizeof p.callsign) abort();
  for (int i = 0; i < MAX_NET_PLAYERS; i++)
    if (NetPlayers[i].join_state > JOIN_LEAVING) abort();
  FreeAllObjects();
  return 0;
}

// Fuzz target of the readers of the server's small commands and of the player list: a mode byte,
// then one read. Mode 0: a reliable read from the server to a playing client (broken glass, rank
// changes, initial ranks, strips); 1: the same to a client in its join (the ship order); 2: a
// datagram from the asked server to a browsing machine whose game-information window waits for a
// player list (a heap block of exactly 641 bytes); 3: a datagram from an outside machine to a
// playing server (the player-list request). Each run starts from the same state.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/net_slot.h"
#include "tests/support/world_kit.h"

namespace {

constexpr int SHIPS = 4;
int64_t g_now_ns = 1000000000000LL;
std::unique_ptr<char[]> g_list;

network_address address(uint16_t port) { return ks_test::net_address(0x0100007F, port); }

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  InitObjectInfoTable();
  const int quad = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  if (quad >= 0) std::snprintf(Object_info[quad].name, sizeof Object_info[quad].name, "QuadLaser");
  InitShips();
  for (const char* name : {"Zede-DI", "Marlin"}) {
    const int s = AllocShip();
    if (s >= 0) std::snprintf(Ships[s].name, sizeof Ships[s].name, "%s", name);
  }
  InitObjects();
  for (int slot = 0; slot < SHIPS; ++slot) {
    const vector at{10.0f + 20.0f * static_cast<float>(slot), 50, 50};
    Players[slot].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(slot), 0, &at);
  }
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  // Leaving waits 2 s: on this clock a wait costs nothing.
  static const timer_test_clock clock{[] { return g_now_ns; },
                                      [](int ms) { g_now_ns += static_cast<int64_t>(ms) * 1000000; }};
  timer_InstallTestClock(&clock);
  g_list = std::make_unique<char[]>(MULTI_PLAYER_LIST_BUFFER);
}

// Only this target's readers: the other types have fuzz targets of their own. (Asking for a player
// list installs every handler again.)
void keep_only_these_readers() {
  MultiInstallJoinHandlers();
  for (int type = 1; type <= MULTI_MAX_TYPE; type++) {
    const multi_packet_handler h = MultiSetPacketHandler(static_cast<uint8_t>(type), nullptr);
    for (int mine : {112, 114, 115, 117, 118, 120, 122})
      if (type == mine) MultiSetPacketHandler(static_cast<uint8_t>(type), h);
  }
}

void fresh_state(uint8_t mode) {
  GameModeFlags = NETWORK_GAME;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Player_list_buffer = nullptr;
  Player_list_arrived = false;
  g_now_ns += 2000000000LL;
  for (int slot = 0; slot < SHIPS; ++slot) {
    player& p = Players[slot];
    snprintf(p.callsign, sizeof p.callsign, "Pilot%d", slot);
    p.ship_permissions = 0x1;
    p.ship_index = 0;
    p.weapon_flags = 0x3ff;
    p.rank_points = 1000;
  }
  if (mode == 3) {
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 1);
    MultiResetAnswerLimit();
    return;
  }
  Netgame.local_role = LR_CLIENT;
  Netgame.server_address = address(5000);
  Player_num = 1;
  if (mode == 2) {
    Player_num = 0;
    MultiSendPlayerListRequest(&Netgame.server_address);
    Player_list_buffer = g_list.get();
    return;
  }
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  NetPlayers[0].addr = address(5000);
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, mode == 1 ? JOIN_GAME_TIME : JOIN_PLAYING, 1);
  NetPlayers[1].addr = address(5001);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size < 1 || size > 1025) return 0;
  setup_once();
  const uint8_t mode = data[0] % 4;
  fresh_state(mode);
  keep_only_these_readers();
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(exact.get(), data + 1, n);
  const network_address from = mode == 3 ? address(6000) : address(5000);
  MultiProcessBigData(exact.get(), static_cast<int>(n), &from, mode <= 1 ? Player_num : -1);
  return 0;
}

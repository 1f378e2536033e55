// Fuzz target of the readers of multisafe replication: the first byte picks the road, the rest is
// either one reliable read from the server to a playing client (packets 94 and 95, split and gated
// by the protocol and performed through the replayed calls) or one demo record 18 or 19 as the
// demo player hands it over during playback. The client knows the server's objects 0..2 (its ship,
// a crate and a "Shield"); each run starts them afresh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "tables/object_info.h"
#include "tests/support/net_slot.h"
#include "tests/support/world_kit.h"

namespace {

int g_crate = -1, g_shield = -1;

network_address address(uint16_t port) { return ks_test::net_address(0x0100007F, port); }

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  InitObjectInfoTable();
  g_crate = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  if (g_crate >= 0) std::snprintf(Object_info[g_crate].name, sizeof Object_info[g_crate].name, "crate");
  g_shield = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  if (g_shield >= 0) std::snprintf(Object_info[g_shield].name, sizeof Object_info[g_shield].name, "Shield");
  MultiInstallMsafeHandlers();
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
}

void fresh_state(bool playback) {
  FreeAllObjects();
  InitObjects();
  GameModeFlags = playback ? 1 : NETWORK_GAME;
  DemoState = playback ? DS_PLAYING : DS_NONE;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_CLIENT;
  Netgame.server_address = address(5000);
  Player_num = 1;
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  NetPlayers[0].addr = address(5000);
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 1);
  NetPlayers[1].addr = address(5001);
  for (player& p : Players) p = player{};
  for (uint16_t& m : Server_object_map) m = MULTI_NO_OBJECT;
  const vector at{5, 5, 5};
  const int ship = ObjCreate(OBJ_PLAYER, 1, 0, &at);
  const int crate = g_crate >= 0 ? ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(g_crate), 0, &at) : -1;
  const int shield = g_shield >= 0 ? ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(g_shield), 0, &at) : -1;
  Players[1].objnum = ship;
  Player_object = ship >= 0 ? &Objects[ship] : nullptr;
  const int local[3] = {ship, crate, shield};
  for (int n = 0; n < 3; ++n) {
    if (local[n] < 0) continue;
    Server_object_map[n] = static_cast<uint16_t>(local[n]);
    Objects[local[n]].flags |= OF_SERVER_OBJECT;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size < 1 || size > 1024) return 0;
  setup_once();
  const bool playback = data[0] & 1;
  fresh_state(playback);
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(exact.get(), data + 1, n);
  if (playback) {
    MultiDoMSafeDemoRecord(exact.get(), static_cast<int>(n));
  } else {
    const network_address from = address(5000);
    MultiProcessBigData(exact.get(), static_cast<int>(n), &from, Player_num);
  }
  DemoState = DS_NONE;
  Player_object = nullptr;
  return 0;
}

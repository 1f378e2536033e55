// Fuzz target of a client's reader of the server's taken-ability packets: the input is one
// reliable read from the server to a playing client, split and gated by the protocol and handed to
// the handler, which takes the named ability from the named player. Four player ships carry what
// the abilities take (items, quad batteries, the headlight, invulnerability, the automap's rooms);
// each run starts them afresh.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/automap.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "tables/object_info.h"
#include "tests/support/net_slot.h"
#include "tests/support/world_kit.h"

namespace {

constexpr int SHIPS = 4;
int g_converter = -1, g_quad = -1;

int powerup_kind(const char* name) {
  const int k = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  if (k >= 0) std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
  return k;
}

network_address address(uint16_t port) { return ks_test::net_address(0x0100007F, port); }

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  InitObjectInfoTable();
  g_converter = powerup_kind("Converter");
  g_quad = powerup_kind("QuadLaser");
  InitObjects();
  for (int slot = 0; slot < SHIPS; ++slot) {
    const vector at{10.0f + 20.0f * static_cast<float>(slot), 50, 50};
    Players[slot].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(slot), 0, &at);
  }
  MultiInstallAbilityHandlers();
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
}

// Every ship has every ability again; the client plays beside the server.
void fresh_state() {
  GameModeFlags = NETWORK_GAME;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_CLIENT;
  Netgame.server_address = address(5000);
  Player_num = 1;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  NetPlayers[0].join_state = JOIN_PLAYING;
  NetPlayers[0].addr = address(5000);
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].join_state = JOIN_PLAYING;
  NetPlayers[1].reliable_socket = 1;
  NetPlayers[1].addr = address(5001);
  for (int slot = 0; slot < SHIPS; ++slot) {
    player& p = Players[slot];
    p.flags = PLAYER_FLAGS_HEADLIGHT;
    p.weapon_recharge_scalar = 0.5f;
    p.inventory.Reset(false, INVRESET_ALL);
    if (g_converter >= 0) p.inventory.Add(OBJ_POWERUP, g_converter);
    if (g_quad >= 0) p.inventory.Add(OBJ_POWERUP, g_quad);
    if (p.objnum >= 0 && Objects[p.objnum].weapon_batteries)
      Objects[p.objnum].weapon_batteries[0].flags = Objects[p.objnum].weapon_batteries[5].flags = DWBF_QUAD;
  }
  for (int r = 0; r < AUTOMAP_ROOMS; ++r) Automap_visited[r] = static_cast<uint8_t>(r % 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size > 1024) return 0;
  setup_once();
  fresh_state();
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(exact.get(), data, size);
  const network_address from = address(5000);
  MultiProcessBigData(exact.get(), static_cast<int>(size), &from, Player_num);
  return 0;
}

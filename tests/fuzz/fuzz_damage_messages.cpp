// Fuzz target of the readers of deaths, renewals, damage and shield messages, countermeasures,
// observers and inventory items (23, 26, 28, 29, 50, 52, 59, 60, 64, 65, 82, 83, 92, 93). The first
// input byte sets the machine (bit 0 server, bit 1 a reliable read); the rest, in a buffer of
// exactly its size, is one read from the server (client) or from client slot 2 (server). The world
// is one room with four starts, a drone, a shield powerup and the ships of slots 1 and 2, which
// hold a flare and a shield each. Whatever arrives, no ship's shields become a number that is not
// finite and the respawn gates stay in the table's rooms.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "tests/support/net_slot.h"

namespace {

int64_t g_now_ns = 0;
int g_flare = -1;
int g_shield = -1;

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static const multi_transport_calls quiet{[](const network_address*, int, const uint8_t*, int, bool) {},
                                           [](const char*) {}};
  MultiInstallTestTransport(&quiet);
  static const timer_test_clock clock{[] { return g_now_ns; }, [](int ms) { g_now_ns += ms * 1000000LL; }};
  timer_InstallTestClock(&clock);
  static const multi_level_calls level{};
  MultiLevelInstallTestCalls(&level);
  MultiInstallLevelHandlers();
  ks_test::ClearKitRooms();
  if (!ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100})) abort();
  InitObjectInfoTable();
  InitWeapons();
  InitShips();
  if (AllocShip() != 0) abort();
  const int drone = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  g_shield = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  if (drone < 0 || g_shield < 0) abort();
  snprintf(Object_info[drone].name, sizeof Object_info[drone].name, "Drone");
  snprintf(Object_info[g_shield].name, sizeof Object_info[g_shield].name, "Shield");
  g_flare = AllocWeapon();
  if (g_flare < 0) abort();
  snprintf(Weapons[g_flare].name, sizeof Weapons[g_flare].name, "Flare");
  Weapons[g_flare].life_time = 1;
  MultiBuildMatchTables();
}

void load_level() {
  FreeAllObjects();
  InitObjects();
  MultiResetMatchState();
  MultiResetDamageRequests();
  const vector at{50, 50, 50};
  ObjCreate(OBJ_ROBOT, 3, 0, &at);
  ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(g_shield), 0, &at);
  Highest_start_slot = 3;
  for (int s = 0; s < MAX_NET_PLAYERS; s++) {
    Players[s] = player{};
    Players[s].start_room = s < 4 ? 0 : -1;
    Players[s].start_pos = {10.0f + 10 * static_cast<float>(s), 50, 50};
    vm_SetIdentity(&Players[s].start_orient);
  }
  for (int s = 1; s <= 2; s++) {
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &Players[s].start_pos);
    Players[s].armor_scalar = Players[s].damage_scalar = 1;
    Objects[Players[s].objnum].shields = 100;
    Objects[Players[s].objnum].flags |= OF_DESTROYABLE;
    Players[s].ammo[10] = 4;
    Players[s].counter_measures.AddCounterMeasure(g_flare);
    Players[s].inventory.Add(OBJ_POWERUP, g_shield);
  }
  // The server's numbers of the objects are 10 above the client's.
  for (int i = 0; i < 4; i++) {
    Server_object_map[10 + i] = static_cast<uint16_t>(i);
    Local_object_map[i] = static_cast<uint16_t>(10 + i);
  }
  for (respawn_gate& g : Respawn_gate) g = respawn_gate{};
  Game_time = 10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 2048) return 0;
  setup_once();
  const bool server = data[0] & 1;
  const bool reliable = data[0] & 2;
  ks_test::SetUpLoopbackGame(server, 1);
  Netgame.flags = NGF_GUIDEBOTS;
  load_level();
  const network_address from = server ? NetPlayers[2].addr : Netgame.server_address;
  const int slot = server ? 2 : (reliable ? 1 : -1);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size - 1 ? size - 1 : 1]);
  if (size > 1) memcpy(exact.get(), data + 1, size - 1);
  MultiProcessBigData(exact.get(), static_cast<int>(size - 1), &from, reliable ? slot : -1);
  for (int s = 1; s <= 2; s++) {
    const int n = Players[s].objnum;
    if (n >= 0 && n < MAX_OBJECTS && Objects[n].type != OBJ_NONE && !std::isfinite(Objects[n].shields)) abort();
  }
  for (const respawn_gate& g : Respawn_gate)
    if (g.active && (g.room < -1 || g.room >= MAX_ROOMS)) abort();
  return 0;
}

// Fuzz target of the readers of new objects, removals, missile releases, robot events and weapon
// fire. The first input byte sets the machine (bit 0 server, bit 1 a reliable read); the rest, in a
// buffer of exactly its size, is one read from the server (client) or from client slot 2 (server).
// The world is one room with a crate, a drone and the ships of slots 1 and 2; four kinds and a
// weapon are known. Whatever arrives, the object maps name each other and stay in the table.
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
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "tests/support/world_kit.h"
#include "tests/support/net_slot.h"

namespace {

int64_t g_now_ns = 0;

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
  const struct {
    const char* name;
    int type;
  } kinds[] = {{"Drone", OBJ_ROBOT}, {"Shield", OBJ_POWERUP}, {"Crate", OBJ_CLUTTER}, {"Tower", OBJ_BUILDING}};
  for (const auto& k : kinds) {
    const int i = AllocObjectInfo(k.type, false, false, false);
    if (i < 0) abort();
    snprintf(Object_info[i].name, sizeof Object_info[i].name, "%s", k.name);
  }
  const int w = AllocWeapon();
  if (w < 0) abort();
  snprintf(Weapons[w].name, sizeof Weapons[w].name, "Pea");
  static_wb_info& def = Ships[0].static_wb[0];
  def.num_masks = 2;
  def.masks[0] = 1;
  def.masks[1] = 2;
  def.fire_wait[0] = def.fire_wait[1] = 0.5f;
  for (int32_t& s : Ships[0].firing_sound) s = -1;
  MultiBuildMatchTables();
}

// The level: a crate at 0 and a drone at 1 that the server made (its numbers 10 and 11), and the
// ships of slots 1 and 2.
void load_level() {
  FreeAllObjects();
  InitObjects();
  MultiResetMatchState();
  MultiResetFireChecks();
  const vector at{50, 50, 50};
  ObjCreate(OBJ_CLUTTER, 2, 0, &at);
  ObjCreate(OBJ_ROBOT, 0, 0, &at);
  for (int i = 0; i < 2; i++) {
    Objects[i].flags |= OF_SERVER_OBJECT | OF_DESTROYABLE;
    Server_object_map[10 + i] = static_cast<uint16_t>(i);
    Local_object_map[i] = static_cast<uint16_t>(10 + i);
  }
  for (int s = 1; s <= 2; s++) {
    Players[s] = player{};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &at);
    Players[s].weapon_flags = 0x3;
    Players[s].weapon_recharge_scalar = 1;
  }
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
  load_level();
  const network_address from = server ? NetPlayers[2].addr : Netgame.server_address;
  const int slot = server ? 2 : (reliable ? 1 : -1);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size - 1 ? size - 1 : 1]);
  if (size > 1) memcpy(exact.get(), data + 1, size - 1);
  MultiProcessBigData(exact.get(), static_cast<int>(size - 1), &from, reliable ? slot : -1);
  for (int i = 0; i < MULTI_MAX_OBJECTS; i++) {
    const uint16_t local = Server_object_map[i];
    if (local == MULTI_NO_OBJECT) continue;
    if (local >= MAX_OBJECTS || Local_object_map[local] != i) abort();
  }
  return 0;
}

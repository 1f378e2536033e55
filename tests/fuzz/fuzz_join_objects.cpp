// Fuzz target of a joining client's readers of the objects stages: destroyed buildings, the
// server's objects, the demo-tracked objects, a building's destruction and the world states. The input, in a buffer
// of exactly its size, is one reliable read from the server; the client has loaded a one-room level
// with a door, a building and a kept crate, and knows four kinds. Whatever arrives, the object maps
// stay within the object table and name each other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/netgame.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/spew.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/weapon.h"
#include "tests/support/world_kit.h"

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
  const struct {
    const char* name;
    int type;
  } kinds[] = {{"Drone", OBJ_ROBOT}, {"Shield", OBJ_POWERUP}, {"Crate", OBJ_CLUTTER}, {"Tower", OBJ_BUILDING}};
  for (const auto& k : kinds) {
    const int i = AllocObjectInfo(k.type, false, false, false);
    if (i < 0) abort();
    snprintf(Object_info[i].name, sizeof Object_info[i].name, "%s", k.name);
    if (k.type == OBJ_CLUTTER) Object_info[i].multi_setting = 2;
  }
  MultiBuildMatchTables();
}

// The loaded level: a door at 0, a tower at 1, a crate at 2.
void load_level() {
  FreeAllObjects();
  InitObjects();
  const vector at{50, 50, 50};
  for (int i = 0; i < 3; i++)
    ObjCreate(i == 1 ? OBJ_BUILDING : OBJ_CLUTTER, static_cast<uint16_t>(i == 1 ? 3 : 2), 0, &at);
  Objects[0].type = OBJ_DOOR;
  MultiResetMatchState();
  SpewInit();
  Num_broken_glass = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size > 2048) return 0;
  setup_once();
  load_level();
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_CLIENT;
  GameModeFlags = 4;
  Player_num = 1;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].join_state = JOIN_PLAYING;
  NetPlayers[1].reliable_socket = 1;
  network_address from{};
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  if (size) memcpy(exact.get(), data, size);
  MultiProcessBigData(exact.get(), static_cast<int>(size), &from, 1);
  for (int i = 0; i < MULTI_MAX_OBJECTS; i++) {
    const uint16_t local = Server_object_map[i];
    if (local == MULTI_NO_OBJECT) continue;
    if (local >= MAX_OBJECTS || Local_object_map[local] != i) abort();
  }
  if (Num_join_confirmed_objects < 0 || Num_join_confirmed_objects > MULTI_MAX_OBJECTS) abort();
  return 0;
}

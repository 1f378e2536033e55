// Fuzz target of the readers of chat lines, taunts, markers, typing icons, the taunt delay and the
// attach, detach and ghost messages. The first input byte sets the machine (bit 0 server); the
// rest, in a buffer of exactly its size, is one reliable read from the server (client) or from
// client slot 2 (server). The world is one room with two crates the server named 300 and 301 and
// the ships of slots 1 and 2. Whatever arrives, the taunt delay stays a number of at least 0 and
// the HUD takes only what came as its text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_chat.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "sound/audio_taunt.h"
#include "tables/object_info.h"
#include "tests/support/world_kit.h"
#include "tests/support/net_slot.h"

namespace {

int64_t g_now_ns = 0;
int g_crate_kind = -1;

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
  g_crate_kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  if (g_crate_kind < 0) abort();
  snprintf(Object_info[g_crate_kind].name, sizeof Object_info[g_crate_kind].name, "Crate");
}

void load_level() {
  FreeAllObjects();
  InitObjects();
  MultiResetMatchState();
  MultiResetChatState();
  const vector at{50, 50, 50};
  for (int i = 0; i < 2; i++) {
    const int n = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(g_crate_kind), 0, &at);
    if (n < 0) abort();
    Server_object_map[300 + i] = static_cast<uint16_t>(n);
    Local_object_map[n] = static_cast<uint16_t>(300 + i);
  }
  for (int s = 1; s <= 2; s++) {
    Players[s] = player{};
    snprintf(Players[s].callsign, CALLSIGN_LEN, "Pilot%d", s);
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &at);
  }
  Typing_players = 0;
  Game_time = 10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 2048) return 0;
  setup_once();
  const bool server = data[0] & 1;
  ks_test::SetUpLoopbackGame(server, 1);
  load_level();
  taunt_SetDelay(5);
  const network_address from = server ? NetPlayers[2].addr : Netgame.server_address;
  const int slot = server ? 2 : 1;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size - 1 ? size - 1 : 1]);
  if (size > 1) memcpy(exact.get(), data + 1, size - 1);
  MultiProcessBigData(exact.get(), static_cast<int>(size - 1), &from, slot);
  const float delay = taunt_GetDelay();
  if (!std::isfinite(delay) || delay < 0) abort();
  return 0;
}

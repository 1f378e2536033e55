// The player frames of 32 players beside a fair baseline in the same run: DoAllPlayerFrames as a
// network server with every slot connected (each ship thrusting or burning its afterburner, with
// flashes decaying, no sound system), against a bare loop over the same 32 player records that
// touches each one's frame time. The difference is the player frame's own cost.
#include <benchmark/benchmark.h>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tests/support/world_kit.h"

namespace {

// 32 ships in one kit room, one per slot, every slot connected to this server.
void build_players() {
  static bool built = false;
  if (built) return;
  built = true;
  Log_threshold = KS_LOG_ERROR;
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  InitShips();
  AllocShip();
  InitObjects();
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Frametime = 0.016f;
  Game_time = 10;
  for (int slot = 0; slot < MAX_PLAYERS; slot++) {
    vector pos{3.0f * static_cast<float>(slot % 30) + 5, 50, 50};
    Players[slot].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(slot), 0, &pos);
    ResetPlayerShip(slot, 0);
    Players[slot].flags = (slot & 1) ? PLAYER_FLAGS_THRUSTED : PLAYER_FLAGS_AFTERBURN_ON;
    NetPlayers[slot].flags = NPF_CONNECTED;
  }
}

void BM_DoAllPlayerFrames_32(benchmark::State& state) {
  build_players();
  for (auto _ : state) {
    for (player& p : Players) p.damage_flash = p.energy_drain_flash = p.bump_flash = 1.0f;
    DoAllPlayerFrames();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DoAllPlayerFrames_32)->Unit(benchmark::kNanosecond);

void BM_EmptyLoopOverPlayers_32(benchmark::State& state) {
  build_players();
  for (auto _ : state) {
    for (player& p : Players) p.damage_flash = p.energy_drain_flash = p.bump_flash = 1.0f;
    for (int slot = 0; slot < MAX_PLAYERS; slot++)
      if (NetPlayers[slot].flags & NPF_CONNECTED) Players[slot].last_frame_time = Game_time;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmptyLoopOverPlayers_32)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

// Multisafe speed beside its baseline in the same run: reading and setting an object's shields
// (id 20) through msafe_GetValue and msafe_CallFunction against touching the field directly.
#include <benchmark/benchmark.h>

#include "common/game_mode.h"
#include "multiplayer/multisafe.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace {

// One camera object in a kit room, single player; the object's slot.
int make_world() {
  // The library may call each benchmark function several times while it settles on an iteration
  // count, so the slot is kept: the first call builds the world and later ones return the same
  // object.
  static int slot = -1;
  if (slot >= 0) return slot;
  Log_threshold = KS_LOG_ERROR;
  ks_test::ClearKitRooms();
  if (!ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20})) abort();
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjects();
  GameModeFlags = 1;
  Netgame = {};
  DemoState = DS_NONE;
  const vector pos{5, 5, 5};
  slot = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
  if (slot < 0) abort();
  return slot;
}

void BM_GetShieldsMultisafe(benchmark::State& state) {
  const int slot = make_world();
  msafe_struct ms{};
  // Filled once, outside the timed loop; each pass reuses the same request.
  ms.subject_handle = Objects[slot].handle;
  for (auto _ : state) {
    msafe_GetValue(MSID_OBJ_SHIELDS, &ms);
    // Counts the result as used; without it the compiler could drop the baseline's matching load.
    benchmark::DoNotOptimize(ms.shields);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetShieldsMultisafe);

void BM_GetShieldsDirect(benchmark::State& state) {
  const int slot = make_world();
  const uint32_t handle = Objects[slot].handle;
  float shields = 0;
  for (auto _ : state) {
    // Makes the handle opaque in each pass, so the masking and indexing below stay inside the loop
    // instead of being worked out once ahead of it.
    benchmark::DoNotOptimize(handle);
    shields = Objects[handle & HANDLE_OBJNUM_MASK].shields;
    benchmark::DoNotOptimize(shields);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetShieldsDirect);

void BM_SetShieldsMultisafe(benchmark::State& state) {
  const int slot = make_world();
  msafe_struct ms{};
  ms.subject_handle = Objects[slot].handle;
  float value = 0;
  for (auto _ : state) {
    // The value differs from pass to pass, and the store into the request is part of the timed
    // work.
    ms.shields = value;
    value += 1;
    msafe_CallFunction(MSID_OBJ_SHIELDS, &ms);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetShieldsMultisafe);

void BM_SetShieldsDirect(benchmark::State& state) {
  const int slot = make_world();
  const uint32_t handle = Objects[slot].handle;
  float value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle);
    object& obj = Objects[handle & HANDLE_OBJNUM_MASK];
    obj.shields = value;
    // Clearing the flag adds a read, a mask and a write to the baseline beside the plain store.
    obj.flags &= ~OF_IGNORE_DAMAGE;
    value += 1;
    // Forces both stores out in each pass; otherwise only the last pass's would have to survive.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetShieldsDirect);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

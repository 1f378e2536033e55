// Blast speed beside a fair baseline in the same run: one DoConcussiveForce over a full table of
// 1,500 objects (robots, clutter and shots spread over the two rooms of the kit world, every one in
// reach, so each passes the cheap tests and is given its room test and its ray through that small
// world) against an empty loop that reads the type of every slot of the same table; a push-only
// run (no damage) splits the rays' part from the damage's.
#include <benchmark/benchmark.h>

#include "bench/bench_object_world.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/shockwave.h"
#include "tables/weapon.h"
#include "player/weapon_fire.h"
#include "tests/support/world_kit.h"

namespace {

using ks_bench::FillBlastTable;

void BM_DoConcussiveForce_1500(benchmark::State& state) {
  object* blast = FillBlastTable();
  for (auto _ : state) {
    DoConcussiveForce(blast, OBJECT_HANDLE_NONE, 1.0f);
    for (int i = 0; i <= Highest_object_index; i++) Objects[i].phys.velocity = {0, 0, 0};
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_DoConcussiveForce_1500);

// The same blast without damage (push only): the part of the cost that is the tests and the rays.
void BM_DoConcussiveForce_1500_PushOnly(benchmark::State& state) {
  object* blast = FillBlastTable();
  blast->impact_generic_damage = blast->impact_player_damage = 0;
  for (auto _ : state) {
    DoConcussiveForce(blast, OBJECT_HANDLE_NONE, 1.0f);
    for (int i = 0; i <= Highest_object_index; i++) Objects[i].phys.velocity = {0, 0, 0};
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_DoConcussiveForce_1500_PushOnly);

// Baseline: the same table walked slot by slot, reading each type and clearing the velocity the
// blast run clears too.
void BM_EmptyLoop_1500(benchmark::State& state) {
  FillBlastTable();
  for (auto _ : state) {
    int eligible = 0;
    for (int i = 0; i <= Highest_object_index; i++) eligible += Objects[i].type != OBJ_NONE;
    benchmark::DoNotOptimize(eligible);
    for (int i = 0; i <= Highest_object_index; i++) Objects[i].phys.velocity = {0, 0, 0};
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_EmptyLoop_1500);

}  // namespace

BENCHMARK_MAIN();

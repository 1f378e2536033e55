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

object* fill_blast_table() {
  ks_bench::SetupObjectWorld();
  ks_test::BuildKitBoxes();
  InitWeapons();
  Game_difficulty = 2;
  const int robot_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  const int clutter_kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  vector centre = {20, 10, 10};
  int b = ObjCreate(OBJ_CAMERA, 0, 0, &centre);
  object* blast = &Objects[b];
  blast->impact_size = 60;
  blast->impact_generic_damage = 1;
  blast->impact_player_damage = 1;
  blast->impact_force = 10;
  for (int i = 0; Num_used_objects < MAX_OBJECTS; i++) {
    const int room = i % 2;
    vector pos = {room ? 21.0f + static_cast<float>(i % 17) : 1.0f + static_cast<float>(i % 17),
                  1.0f + static_cast<float>((i / 17) % 18), 1.0f + static_cast<float>((i / 306) % 18)};
    const uint8_t type = i % 3 == 0 ? OBJ_ROBOT : i % 3 == 1 ? OBJ_CLUTTER : OBJ_WEAPON;
    const int id = type == OBJ_ROBOT ? robot_kind : type == OBJ_CLUTTER ? clutter_kind : 0;
    int n = ObjCreate(type, static_cast<uint16_t>(id), room, &pos);
    if (n < 0) break;
    object& o = Objects[n];
    o.flags |= OF_DESTROYABLE;
    o.flags &= ~OF_POLYGON_OBJECT;
    o.shields = 1e30f;  // never killed, so every run meets the same table
    o.size = 0.5f;
    o.movement_type = MT_PHYSICS;
    o.phys.mass = 1;
    o.phys.phys_flags = 0;
  }
  return blast;
}

void BM_DoConcussiveForce_1500(benchmark::State& state) {
  object* blast = fill_blast_table();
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
  object* blast = fill_blast_table();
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
  fill_blast_table();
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

// Death explosions in one frame: 50 objects of a five-submodel, six-faced model each die with a
// fireball, a burst of delayed fireballs, four debris pieces and six splinters (then everything they
// made is removed, as the end of the frame and the event queue would), beside a baseline in the same
// run that creates and deletes the same 50 objects without explosions. The budget is the 16.7 ms
// frame.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_object_world.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "objects/game_events.h"
#include "objects/damage.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "platform/vecmat.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int DYING = 50;

struct Fixture {
  ks_test::TempDir temp{"ks-bench-death"};
  int kind = -1;

  Fixture() {
    ks_bench::SetupObjectWorld();
    angle_InitTables();
    cf_AddSearchPath(temp.path());
    InitTextures();
    InitPolyModels();
    InitVisEffects();
    const std::string path = temp.file("boxes.bof");
    ks_test::WriteBofFile(path, ks_test::BoxChainModel(5));
    const int model = LoadPolyModel(path.c_str(), 0);
    kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
    if (kind >= 0) Object_info[kind].model_handle = model;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// False (the benchmark skipped) when the fixture could not make its kind.
bool ready(benchmark::State& state) {
  if (fixture().kind >= 0) return true;
  state.SkipWithError("no object kind");
  return false;
}

void make(int* made) {
  for (int i = 0; i < DYING; i++) {
    vector pos = {2.0f + static_cast<float>(i % 8) * 2, 5, 2.0f + static_cast<float>(i / 8) * 2};
    made[i] = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(fixture().kind), 0, &pos);
  }
}

void BM_DeathExplosion_50(benchmark::State& state) {
  if (!ready(state)) return;
  int made[DYING];
  int objects = 0, effects = 0, events = 0;
  for (auto _ : state) {
    make(made);
    for (int i = 0; i < DYING; i++) {
      if (made[i] < 0) continue;
      Objects[made[i]].size = 10;
      DoDeathExplosion(&Objects[made[i]], 30, DF_FIREBALL | DF_FIREBALL_MEDIUM | DF_BREAKS_APART);
    }
    objects = Num_used_objects;
    effects = Num_vis_effects;
    events = Num_events;
    for (int i = Highest_object_index; i >= 0; i--)
      if (Objects[i].type != OBJ_NONE) ObjDelete(i);
    VisEffectDeleteAll();
    ClearAllEvents();
  }
  // What one frame's explosions left: the 50 bodies, their debris and splinters, effects and events.
  state.counters["objects"] = objects;
  state.counters["effects"] = effects;
  state.counters["events"] = events;
  state.SetItemsProcessed(state.iterations() * DYING);
}
BENCHMARK(BM_DeathExplosion_50)->Unit(benchmark::kMicrosecond);

// Baseline: the same 50 objects made and deleted without dying.
void BM_CreateDelete_50(benchmark::State& state) {
  if (!ready(state)) return;
  int made[DYING];
  for (auto _ : state) {
    make(made);
    for (int i = Highest_object_index; i >= 0; i--)
      if (Objects[i].type != OBJ_NONE) ObjDelete(i);
  }
  state.SetItemsProcessed(state.iterations() * DYING);
}
BENCHMARK(BM_CreateDelete_50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

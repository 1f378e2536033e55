// The per-frame update of a full visual-effect pool beside a plain loop over the same memory, in the
// same run: 5,000 effects in use, every other one moving under gravity as sprays do (no world
// test), 100 of them following the vertices of ten posed models, none casting light. The baseline
// touches the same 5,000 x 104 bytes: it ages every record and moves the moving ones by their
// velocity. The update's budget is 1 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "physics/phys_state.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int kFollowers = 10;    // objects with a model
constexpr int kPerFollower = 10;  // effects on each

int g_followers[kFollowers];

void fill_pool() {
  Log_threshold = KS_LOG_WARNING;
  angle_InitTables();
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  InitObjects();
  InitPolyModels();
  InitVisEffects();
  VisEffectDeleteAll();
  Detail_settings.dynamic_lighting = false;
  Game_time = 0;
  Frametime = 1.0f / 60;
  Room_table[0].last_render_time = Room_table[1].last_render_time = 0;

  static ks_test::TempDir dir("ks-bench-vis");
  const std::string path = dir.file("chain.bof");
  ks_test::WriteBofFile(path, ks_test::BoxChainModel(2));
  const int model = LoadPolyModel(path.c_str(), 0);
  for (int k = 0; k < kFollowers; k++) {
    vector pos = {2.0f + k, 5, 5};
    g_followers[k] = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
    object& obj = Objects[g_followers[k]];
    ObjSetPolyModel(&obj, model, -1);
    obj.flags |= OF_POLYGON_OBJECT;
  }
  for (int i = 0; i < MAX_VIS_EFFECTS; i++) {
    vector pos = {5.0f + (i % 10), 10, 5.0f + (i % 7)};
    const int n = VisEffectCreate(VIS_FIREBALL, FB_SMOKE_PUFF, i % 2, &pos);
    vis_effect& e = Vis_effects[n];
    e.life_left = e.life_time = 1e9f;
    if (i % 2 == 0) {
      e.movement_type = 1;
      e.phys_flags = PF_GRAVITY | PF_NO_COLLIDE;
      e.velocity = {1, 2, 3};
      e.mass = 100;
      e.drag = 0.1f;
    }
    if (i < kFollowers * kPerFollower) {
      const object& obj = Objects[g_followers[i / kPerFollower]];
      e.flags |= VF_ATTACHED;
      e.attach_handle = obj.handle;
      e.attach_submodel = 1;
      e.attach_vert_a = static_cast<uint16_t>(i % 8);
      e.movement_type = 0;
      VisEffectRelink(n, obj.room);
    }
  }
}

void empty_pool() {
  FreeAllObjects();
  FreeAllPolyModels();
  ks_test::ClearKitRooms();
}

void BM_VisEffectMoveAll_5000(benchmark::State& state) {
  fill_pool();
  for (auto _ : state) {
    // The object pass resets each object's pose marker every frame.
    for (int slot : g_followers) Objects[slot].frame_vis_effect = -1;
    VisEffectMoveAll();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * MAX_VIS_EFFECTS);
  empty_pool();
}
BENCHMARK(BM_VisEffectMoveAll_5000)->Unit(benchmark::kMicrosecond);

// Baseline: the same 5,000 records aged and, for the moving ones, moved by their velocity.
void BM_PlainLoop_5000(benchmark::State& state) {
  fill_pool();
  for (auto _ : state) {
    const float t = Frametime;
    for (int i = 0; i <= Highest_vis_effect_index; i++) {
      vis_effect& e = Vis_effects[i];
      if (e.type == VIS_NONE) continue;
      e.life_left -= t;
      if (e.movement_type == 1) e.pos += e.velocity * t;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * MAX_VIS_EFFECTS);
  empty_pool();
}
BENCHMARK(BM_PlainLoop_5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

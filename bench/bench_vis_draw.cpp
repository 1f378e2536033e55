// Effect drawing and the spewers beside their baselines, in the same run: DrawVisEffect over 5,000
// explosion billboards with every OpenGL entry point aimed at the counting stubs of the test
// support library, against the same loop over the same records calling an empty drawer; and
// SpewEmitAll with 50 fixed spewers emitting 5 effects each a frame, against 250 plain
// VisEffectCreate calls (the effects the emissions make), the pool emptied between frames outside
// the timing in both.
#include <benchmark/benchmark.h>

#include "files/bitmap.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object_table.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "objects/vis_effect_draw.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "tests/support/gl_counting.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int kBillboards = 5000;
constexpr int kSpewers = 50;
constexpr int kPerSpewer = 5;

void world() {
  Log_threshold = KS_LOG_WARNING;
  angle_InitTables();
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjects();
  InitVisEffects();
  VisEffectDeleteAll();
  Game_time = 0;
  Frametime = 1.0f / 60;
  Room_table[0].last_render_time = Room_table[1].last_render_time = 0;
}

// 5,000 explosions ahead of the viewer, each showing one of the two frames of a 16 x 16 image.
void fill_billboards() {
  world();
  static bool images = false;
  if (!images) {
    bm_InitBitmaps();
    ResetVClipTable();
    const int v = TakeVClipSlot();
    for (int f = 0; f < 2; f++) {
      const int bm = bm_AllocBitmap(16, 16, 0);
      for (int i = 0; i < 256; i++) GameBitmaps[bm].pixels[i] = 0xFC00;
      VClips[v].frames[f] = static_cast<int16_t>(bm);
    }
    VClips[v].frame_count = 2;
    VClips[v].frame_time = 0.5f;
    VClips[v].flags &= ~VCF_NOT_PAGED_IN;
    Fireballs[FB_EXPLOSION_AA].image = static_cast<int16_t>(v);
    images = true;
  }
  for (int i = 0; i < kBillboards; i++) {
    vector pos = {static_cast<float>(i % 50) - 25, static_cast<float>(i / 50 % 20) - 10, 40.0f + i % 7};
    const int n = VisEffectCreate(VIS_FIREBALL, FB_EXPLOSION_AA, 0, &pos);
    Vis_effects[n].life_left = Vis_effects[n].life_time = 1;
  }
}

void BM_DrawVisEffect_5000Billboards(benchmark::State& state) {
  ks_test::StartCountingRenderer();
  fill_billboards();
  Game_time = 0.3f;
  for (auto _ : state) {
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE) DrawVisEffect(&Vis_effects[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBillboards);
  state.counters["draws"] =
      benchmark::Counter(static_cast<double>(ks_test::CountingGlStats().draws), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawVisEffect_5000Billboards)->Unit(benchmark::kMicrosecond);

// Baseline: the same walk over the same records, handing each to a drawer that does nothing.
__attribute__((noinline)) void empty_drawer(vis_effect* e) { benchmark::DoNotOptimize(e); }
void (*volatile g_drawer)(vis_effect*) = empty_drawer;

void BM_EmptyDrawer_5000Billboards(benchmark::State& state) {
  fill_billboards();
  for (auto _ : state) {
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE) g_drawer(&Vis_effects[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBillboards);
}
BENCHMARK(BM_EmptyDrawer_5000Billboards)->Unit(benchmark::kMicrosecond);

void BM_SpewEmitAll_50x5(benchmark::State& state) {
  world();
  SpewInit();
  for (int k = 0; k < kSpewers; k++) {
    spew_request r{};
    r.source.pos = {5.0f + static_cast<float>(k % 10), 10, 5};
    r.direction = {0, 1, 0};
    r.effect_id = FB_SMOKE_PUFF;
    r.random_flags = SPF_RANDOM_SIZE | SPF_RANDOM_SPEED | SPF_RANDOM_LIFE;
    r.interval = Frametime / kPerSpewer / 2;  // always behind: the per-frame cap of 5 decides
    r.life_time = 1;
    r.size = 1;
    r.speed = 10;
    SpewCreate(&r);
  }
  for (auto _ : state) {
    SpewEmitAll();
    state.PauseTiming();
    VisEffectDeleteAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSpewers * kPerSpewer);
  SpewInit();
}
BENCHMARK(BM_SpewEmitAll_50x5)->Unit(benchmark::kMicrosecond);

// Baseline: the 250 effects the emissions make, created directly.
void BM_VisEffectCreate_250(benchmark::State& state) {
  world();
  for (auto _ : state) {
    for (int k = 0; k < kSpewers * kPerSpewer; k++) {
      vector pos = {5.0f + static_cast<float>(k % 10), 10, 5};
      benchmark::DoNotOptimize(VisEffectCreate(VIS_FIREBALL, FB_SMOKE_PUFF, 0, &pos));
    }
    state.PauseTiming();
    VisEffectDeleteAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSpewers * kPerSpewer);
}
BENCHMARK(BM_VisEffectCreate_250)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

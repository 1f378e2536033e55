// Dynamic lighting speed: a frame's worth of 20 lights over a floor of 200 lightmapped faces
// (16 x 16 texels each) plus the restore, against the 16.7 ms of one frame at 60 Hz; the restore
// alone against memcpy of the same texel rows; and the terrain's four-lightmap rewrite against a
// 128 KB memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "files/lightmap.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "tests/support/lighting_kit.h"
#include "tests/support/world_kit.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int kTilesX = 20, kTilesZ = 10;  // 200 floor tiles of 32 x 32 units
constexpr int kTile = 32;
constexpr int kLights = 20;

struct Fixture {
  bool ok = false;
  std::vector<int> entries;
  std::vector<vector> lights;

  Fixture() {
    Log_threshold = KS_LOG_ERROR;
    ks_test::StartLightingWorld();
    std::vector<vector> verts;
    for (int z = 0; z <= kTilesZ; z++)
      for (int x = 0; x <= kTilesX; x++)
        verts.push_back({static_cast<float>(x * kTile), 0, static_cast<float>(z * kTile)});
    std::vector<ks_test::KitFace> faces;
    for (int z = 0; z < kTilesZ; z++) {
      for (int x = 0; x < kTilesX; x++) {
        int a = z * (kTilesX + 1) + x;
        faces.push_back({{a, a + 1, a + kTilesX + 2, a + kTilesX + 1}, {0, 1, 0}});
      }
    }
    if (!ks_test::BuildKitRoom(0, verts, faces)) return;
    Frame_count = 2;
    // Entries of 16 x 16 texels of 2 units with a one-texel border, 7 x 7 to a 128 lightmap.
    matrix axes;
    vector down = {0, -1, 0};
    vm_MatrixFromForward(&axes, &down);
    uint16_t lm = LM_NONE;
    for (int f = 0; f < kTilesX * kTilesZ; f++) {
      int slot = f % 49;
      if (slot == 0) lm = lm_AllocLightmap(128, 128);
      const vector centre = {(f % kTilesX) * kTile + 16.0f, 0, (f / kTilesX) * kTile + 16.0f};
      const vector ul = centre - axes.rvec * 16 + axes.uvec * 16;
      int e = ks_test::AttachFaceLightmap(0, f, lm, 1 + (slot % 7) * 18, 1 + (slot / 7) * 18, 16, 16, 2, ul,
                                          static_cast<uint16_t>(0x8000 | (8 << 10) | (8 << 5) | 8));
      if (e < 0) return;
      entries.push_back(e);
      Room_table[0].faces[f].render_frame = 1;
    }
    // Lights of radius 100, 40 above the floor, spread over it (5 x 4).
    for (int i = 0; i < kLights; i++) lights.push_back({64.0f + (i % 5) * 128.0f, 40, 40.0f + (i / 5) * 80.0f});
    ok = true;
  }

  void LightFrame() {
    for (const vector& l : lights) ApplyLightingToRooms(&l, 0, 100, 1, 0.8f, 0.6f, nullptr, 0);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Lighting_20LightsOver200Faces_PlusRestore(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  int saved = 0;
  for (auto _ : state) {
    f.LightFrame();
    saved = Num_dynamic_faces;
    RestoreDynamicLightmaps();
    benchmark::ClobberMemory();
  }
  state.counters["entries_saved"] = saved;
}
BENCHMARK(BM_Lighting_20LightsOver200Faces_PlusRestore)->Unit(benchmark::kMicrosecond);

// The restore alone (saved texels back into the lightmaps, borders copied) for all 200 entries.
void BM_Restore_200Entries(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture failed");
    return;
  }
  const vector over_all = {kTilesX * kTile / 2.0f, 10, kTilesZ * kTile / 2.0f};
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ApplyLightingToRooms(&over_all, 0, 400, 0.1f, 0.1f, 0.1f, nullptr, 0);
    bytes = Dynamic_lightmap_memory_used;
    state.ResumeTiming();
    RestoreDynamicLightmaps();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Restore_200Entries)->Unit(benchmark::kMicrosecond);

// Baseline: memcpy of the same 200 x 16 rows of 32 bytes between two blocks.
void BM_Memcpy_200x16Rows(benchmark::State& state) {
  static std::vector<uint16_t> src(200 * 256), dst(128 * 128 * 5);
  for (auto _ : state) {
    for (int e = 0; e < 200; e++)
      for (int j = 0; j < 16; j++)
        std::memcpy(dst.data() + (e % 49) * 18 + j * 128 + (e / 49) * 16384, src.data() + e * 256 + j * 16, 32);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 200 * 256 * 2);
}
BENCHMARK(BM_Memcpy_200x16Rows)->Unit(benchmark::kMicrosecond);

void BM_UpdateTerrainLightmaps(benchmark::State& state) {
  static bool made = [] {
    angle_InitTables();
    lm_InitLightmaps();
    AllocTerrainTables();
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) Terrain_cells[i].r = Terrain_cells[i].g = Terrain_cells[i].b = i & 255;
    return true;
  }();
  (void)made;
  for (auto _ : state) {
    UpdateTerrainLightmaps();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * 128 * 128 * 2);
}
BENCHMARK(BM_UpdateTerrainLightmaps)->Unit(benchmark::kMicrosecond);

// Baseline: a plain 128 KB copy, the size of the four terrain lightmaps.
void BM_Memcpy_128KB(benchmark::State& state) {
  static std::vector<uint8_t> src(128 * 1024, 7), dst(128 * 1024);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 128 * 1024);
}
BENCHMARK(BM_Memcpy_128KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

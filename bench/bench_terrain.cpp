// Terrain drawing speed: the visible-cell search over a plain and over hills, from a viewer 300
// units up looking along the grid, 640 pixels wide with a 72-degree view, beside a baseline that
// runs the search's corner test (eight points, clip codes) on every 8-cell block of the grid in the
// same run; and, for information, the whole terrain drawing over counting GL stubs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "files/lightmap.h"
#include "common/game_detail.h"
#include "platform/fix.h"
#include "render/g3.h"
#include "render/renderer.h"
#include "tests/support/gl_counting.h"
#include "view/screen_mode.h"
#include "world/dynamic_lighting.h"
#include "world/terrain.h"
#include "view/terrain_render.h"
#include "view/terrain_search.h"

namespace {

void SetUpTerrain(bool hills) {
  static bool started = false;
  if (!started) {
    ks_test::StartCountingRenderer();
    angle_InitTables();
    lm_InitLightmaps();
    InitDynamicLighting();
    AllocTerrainTables();
    started = true;
  }
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      terrain_cell& c = Terrain_cells[z * 256 + x];
      c.flags = 0;
      c.ypos = static_cast<uint8_t>(hills ? 128 + 100 * std::sin(x / 9.0) * std::cos(z / 13.0) : 40);
    }
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  Detail_settings.pixel_error = 8.0f;
  Detail_settings.terrain_render_distance = 1120.0f;
  Render_zoom = 0.726f;  // tan(36 degrees): a 72-degree view
}

// The 3D view of the benchmarks; returns its scaled view matrix.
matrix StartView(const vector& eye) {
  const vector forward = {0.2f, -0.25f, 1};
  matrix m;
  vm_MatrixFromForward(&m, &forward);
  g3_StartFrame(&eye, &m, Render_zoom);
  Terrain_fog_end = std::min(1.0f, Render_zoom) * Detail_settings.terrain_render_distance;
  g3_SetFarClipZ(Terrain_fog_end);
  matrix view;
  g3_GetViewMatrix(&view);
  return view;
}

const vector kEye = {2048, 300, 600};

void BM_FindVisibleTerrainCells(benchmark::State& state) {
  SetUpTerrain(state.range(0) != 0);
  const matrix view = StartView(kEye);
  int blocks = 0;
  for (auto _ : state) {
    blocks = FindVisibleTerrainCells(&kEye, &view);
    benchmark::DoNotOptimize(blocks);
  }
  state.counters["blocks"] = blocks;
}
BENCHMARK(BM_FindVisibleTerrainCells)->Arg(0)->Arg(1)->ArgNames({"hills"})->Unit(benchmark::kMicrosecond);

// The baseline: the corner test of every 8-cell block, no quadtree.
void BM_CornerTestEveryBlock(benchmark::State& state) {
  SetUpTerrain(state.range(0) != 0);
  const matrix view = StartView(kEye);
  FindVisibleTerrainCells(&kEye, &view);  // the view rows of this view
  int survivors = 0;
  for (auto _ : state) {
    survivors = 0;
    for (int bz = 0; bz < 32; bz++)
      for (int bx = 0; bx < 32; bx++) {
        const int index = bz * 32 + bx;
        const int heights[2] = {Terrain_min_tables[5][index], Terrain_max_tables[5][index]};
        uint8_t and_codes = 0xFF;
        bool near = false;
        for (int c = 0; c < 4; c++) {
          const int x = std::min(bx * 8 + (c >> 1) * 8, 255), z = std::min(bz * 8 + ((c + 1) >> 1 & 1) * 8, 255);
          for (int h : heights) {
            g3Point p{};
            p.view_pos =
                Terrain_view_rows[z] + Terrain_view_x_step * static_cast<float>(x) + GetTerrainHeightViewOffset(h);
            and_codes &= g3_CodePoint(&p);
            near |= std::fabs(p.view_pos.z) <= Terrain_fog_end;
          }
        }
        survivors += and_codes == 0 && near;
      }
    benchmark::DoNotOptimize(survivors);
  }
  state.counters["survivors"] = survivors;
}
BENCHMARK(BM_CornerTestEveryBlock)->Arg(0)->Arg(1)->ArgNames({"hills"})->Unit(benchmark::kMicrosecond);

// For information: the whole terrain view (sky, search, blocks) over counting GL stubs.
void BM_DrawTerrain(benchmark::State& state) {
  SetUpTerrain(state.range(0) != 0);
  Terrain_sky.textured = 0;
  Terrain_sky.flags = SKYF_STARS;
  for (auto _ : state) {
    StartView(kEye);
    DrawTerrain(0, -1, -1, -1, -1);
  }
}
BENCHMARK(BM_DrawTerrain)->Arg(0)->Arg(1)->ArgNames({"hills"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

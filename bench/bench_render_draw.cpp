// Render benchmarks of the 3D pipeline and the drawing interface, each beside a baseline in the
// same run: rotate-code-project of 250,000 points against a bare matrix loop over the same points,
// and clipping a quadrilateral across two view planes against the same quadrilateral crossing none.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gamerand.h"
#include "render/g3_local.h"

namespace {

constexpr int kPoints = 250000;  // a 16.7 ms frame's worth at most

const std::vector<vector>& positions() {
  static std::vector<vector> pos = [] {
    std::vector<vector> v(kPoints);
    game_srand(42);
    for (auto& p : v) {
      // Mostly in front of the viewer, some off each side and some behind.
      p = {(game_rand() - 16384) / 100.0f, (game_rand() - 16384) / 100.0f, (game_rand() - 4096) / 50.0f};
    }
    return v;
  }();
  return pos;
}

void start_frame() {
  angle_InitTables();
  const vector eye = {1, 2, 3};
  matrix m;
  vm_MatrixFromAngles(&m, 0x0400, 0x0800, 0x0100);
  g3_StartFrameInWindow(&eye, &m, 0.8f, {0, 639, 0, 479, 640, 480});
}

void BM_RotateCodeProject(benchmark::State& state) {
  start_frame();
  const auto& pos = positions();
  static std::vector<g3Point> pts(kPoints);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; i++) {
      if (!(g3_RotatePoint(&pts[i], &pos[i]) & CC_BEHIND)) g3_ProjectPoint(&pts[i]);
    }
    benchmark::DoNotOptimize(pts.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RotateCodeProject)->Unit(benchmark::kMillisecond);

// Baseline: the same rotation, codes and projection written out inline over plain arrays.
void BM_RotateCodeProject_InlineLoop(benchmark::State& state) {
  start_frame();
  const auto& pos = positions();
  const matrix m = g3_View.view;
  const vector eye = g3_View.eye;
  const float hw = g3_View.half_width, hh = g3_View.half_height;
  static std::vector<vector> view(kPoints);
  static std::vector<float> sx(kPoints), sy(kPoints);
  static std::vector<uint8_t> codes(kPoints);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; i++) {
      const vector d = pos[i] - eye;
      const vector v = {d * m.rvec, d * m.uvec, d * m.fvec};
      view[i] = v;
      uint8_t cc = (v.x > v.z ? 2 : 0) | (v.y > v.z ? 8 : 0) | (v.x < -v.z ? 1 : 0) | (v.y < -v.z ? 4 : 0) |
                   (v.z < 0 ? 0x80 : 0);
      codes[i] = cc;
      if (!(cc & 0x80)) {
        sx[i] = hw + hw * v.x / v.z;
        sy[i] = hh - hh * v.y / v.z;
      }
    }
    benchmark::DoNotOptimize(view.data());
    benchmark::DoNotOptimize(sx.data());
    benchmark::DoNotOptimize(codes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RotateCodeProject_InlineLoop)->Unit(benchmark::kMillisecond);

void clip_quad(benchmark::State& state, const vector (&view)[4]) {
  start_frame();
  g3Point pts[4] = {};
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    pts[i].view_pos = view[i];
    pts[i].flags = PNT_UV | PNT_L;
    pts[i].u = static_cast<float>(i & 1);
    pts[i].v = static_cast<float>(i >> 1);
    pts[i].r = 1;
    g3_CodePoint(&pts[i]);
    list[i] = &pts[i];
  }
  g3_codes start = {0, 0xFF};
  for (auto& p : pts) start.cc_or |= p.codes, start.cc_and &= p.codes;
  int produced = 0;
  for (auto _ : state) {
    int n = 4;
    g3_codes cc = start;
    g3Point** const out = g3_ClipPolygon(list, &n, &cc);
    produced = n;
    g3_FreeTempPoints(out, n);
    benchmark::ClobberMemory();
  }
  state.counters["points_out"] = produced;
}

// A textured quadrilateral (view space, z = 20) straddling the left and top planes: two passes.
void BM_ClipQuadAcrossTwoPlanes(benchmark::State& state) {
  const vector quad[4] = {{-30, 30, 20}, {10, 30, 20}, {10, -5, 20}, {-30, -5, 20}};
  clip_quad(state, quad);
}
BENCHMARK(BM_ClipQuadAcrossTwoPlanes);

// Baseline: a quadrilateral inside the view, so no plane is crossed.
void BM_ClipQuadInside(benchmark::State& state) {
  const vector quad[4] = {{-5, 5, 20}, {5, 5, 20}, {5, -5, 20}, {-5, -5, 20}};
  clip_quad(state, quad);
}
BENCHMARK(BM_ClipQuadInside);

}  // namespace

BENCHMARK_MAIN();

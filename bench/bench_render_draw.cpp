// Render benchmarks of the 3D pipeline and the drawing interface, each beside a baseline in the
// same run: rotate-code-project of 250,000 points against a bare matrix loop over the same points;
// clipping a quadrilateral across two view planes against the same quadrilateral crossing none;
// the CPU cost of rend_DrawPolygon3D with every OpenGL entry point aimed at a counting stub,
// against building the same fan by hand; and streaming a fan into the vertex ring on Mesa's
// software rasteriser (SDL's offscreen driver) against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "files/lightmap.h"
#include "platform/args.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"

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
  matrix m;
  g3_GetViewMatrix(&m);
  vector eye;
  g3_GetViewPosition(&eye);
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

// ---- The drawing interface ----

bool start_renderer() {
  if (OpenGL_state.initted) return true;
  if (!ks_bench::StartRenderer640()) return false;
  bm_InitBitmaps();
  start_frame();
  const vector eye = {0, 0, 0};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 1);
  return true;
}

// Every entry point aimed at a stub that only counts; glMapBufferRange hands out a buffer of the
// ring's size, so the copy into the ring is measured too.
using ks_bench::CountingEntryPoints;
using ks_bench::g_gl_calls;
std::vector<uint8_t> g_stub_ring(0x3c0000);

void* stub_map(GLenum, GLintptr offset, GLsizeiptr, GLbitfield) {
  ++g_gl_calls;
  return g_stub_ring.data() + offset;
}

// A textured quad 10 ahead, the way the mine renderer hands one over: rotated points with u, v,
// lightmap u, v and light.
struct BenchQuad {
  g3Point p[4] = {};
  g3Point* list[4];
  BenchQuad() {
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; i++) {
      const vector pos = {sx[i] * 3, sy[i] * 3, 10};
      g3_RotatePoint(&p[i], &pos);
      p[i].u = p[i].lightmap_u = (sx[i] + 1) / 2;
      p[i].v = p[i].lightmap_v = (1 - sy[i]) / 2;
      p[i].r = p[i].g = p[i].b = p[i].a = 1;
      list[i] = &p[i];
    }
  }
};

void polygon_3d(benchmark::State& state, bool lightmapped) {
  if (!start_renderer()) {
    state.SkipWithError(rend_GetErrorMessage());
    return;
  }
  const int bm = bm_AllocBitmap(64, 64, 0);
  const uint16_t lm = lm_AllocLightmap(8, 8);
  for (int i = 0; i < 64 * 64; i++) GameBitmaps[bm].pixels[i] = 0xFFFF;
  for (int i = 0; i < 64; i++) GameLightmaps[lm].pixels[i] = 0xFFFF;
  rend_SetTextureType(1);
  rend_SetLighting(1);
  rend_SetAlphaType(0);
  rend_SetOverlayMap(lm);
  rend_SetOverlayType(lightmapped ? 1 : 0);
  BenchQuad quad;
  rend_DrawPolygon3D(bm, quad.list, 4, MAP_TYPE_BITMAP);  // the texture is made and sent before timing
  {
    CountingEntryPoints counting;
    glMapBufferRange.ptr = stub_map;
    g_gl_calls = 0;
    for (auto _ : state) {
      rend_DrawPolygon3D(bm, quad.list, 4, MAP_TYPE_BITMAP);
      benchmark::ClobberMemory();
    }
    state.counters["gl_calls"] =
        benchmark::Counter(static_cast<double>(g_gl_calls), benchmark::Counter::kAvgIterations);
  }
  opengl_Pipeline->program.vertex_buffer().position = 0;
  rend_SetOverlayType(0);
  bm_FreeBitmap(bm);
  lm_ReleaseLightmap(lm);
}

void BM_DrawPolygon3D_Textured_StubGL(benchmark::State& state) { polygon_3d(state, false); }
BENCHMARK(BM_DrawPolygon3D_Textured_StubGL);

void BM_DrawPolygon3D_Lightmapped_StubGL(benchmark::State& state) { polygon_3d(state, true); }
BENCHMARK(BM_DrawPolygon3D_Lightmapped_StubGL);

// Baseline: the same four vertices built by hand and drawn as a fan of four through the same
// counting stubs: bind the ring, map a 100-vertex slot, copy the four vertices, unmap, draw.
void BM_DrawPolygon3D_HandBuiltFan(benchmark::State& state) {
  start_frame();
  BenchQuad quad;
  rend_vertex fan[4];
  uint64_t position = 0;
  CountingEntryPoints counting;
  glMapBufferRange.ptr = stub_map;
  g_gl_calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4; i++) {
      const g3Point& p = quad.p[i];
      fan[i] = {p.world_pos.x, p.world_pos.y, p.world_pos.z, p.r, p.r, p.r, 1, p.u, p.v, 0, 1, 0, 0, 0, 0};
    }
    glBindBuffer(GL_ARRAY_BUFFER, 1);
    if (position + REND_FAN_VERTICES >= REND_RING_VERTICES) position = 0;
    void* dst = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(position * sizeof(rend_vertex)),
                                 REND_FAN_VERTICES * sizeof(rend_vertex), GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    memcpy(dst, fan, sizeof fan);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(position), 4);
    position += REND_FAN_VERTICES;
    benchmark::ClobberMemory();
  }
  state.counters["gl_calls"] = benchmark::Counter(static_cast<double>(g_gl_calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawPolygon3D_HandBuiltFan);

// Streaming count vertices through the real ring (map, copy, unmap), in bytes per second; a fan
// always streams 100.
void BM_StreamVertices_Mesa(benchmark::State& state) {
  if (!start_renderer()) {
    state.SkipWithError(rend_GetErrorMessage());
    return;
  }
  const int count = static_cast<int>(state.range(0));
  std::vector<rend_vertex> v(count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(opengl_StreamVertices(v.data(), count));
  }
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(sizeof(rend_vertex)));
}
BENCHMARK(BM_StreamVertices_Mesa)->Arg(4)->Arg(100);

// Baseline: memcpy of the same bytes into a ring of the same size.
void BM_StreamVertices_Memcpy(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<rend_vertex> v(count);
  size_t position = 0;
  for (auto _ : state) {
    if (position + count >= REND_RING_VERTICES) position = 0;
    memcpy(g_stub_ring.data() + position * sizeof(rend_vertex), v.data(), count * sizeof(rend_vertex));
    position += count;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * count * static_cast<int64_t>(sizeof(rend_vertex)));
}
BENCHMARK(BM_StreamVertices_Memcpy)->Arg(4)->Arg(100);

// A whole fan on Mesa: stream 100 vertices and draw a small quad.
void BM_DrawFan_Mesa(benchmark::State& state) {
  if (!start_renderer()) {
    state.SkipWithError(rend_GetErrorMessage());
    return;
  }
  rend_SetTextureType(0);
  g3_SetTransformMode(1);
  const fan_vertex quad[4] = {{10, 10, 0, 1, 0, 0, 1, 0, 0, 0, 1},
                              {14, 10, 0, 1, 0, 0, 1, 1, 0, 0, 1},
                              {14, 14, 0, 1, 0, 0, 1, 1, 1, 0, 1},
                              {10, 14, 0, 1, 0, 0, 1, 0, 1, 0, 1}};
  for (auto _ : state) opengl_DrawFan(quad, 4);
  rend_Flip();
  state.SetBytesProcessed(state.iterations() * REND_FAN_VERTICES * static_cast<int64_t>(sizeof(rend_vertex)));
}
BENCHMARK(BM_DrawFan_Mesa);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }

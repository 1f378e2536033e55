// Model drawing speed: 50 DrawPolygonModelGouraud calls of a textured 2,500-vertex, 3,000-face
// model, every face facing the viewer, with each OpenGL entry point aimed at a counting stub (the
// CPU cost of a frame's worth of big models against the 16.7 ms of one frame at 60 Hz), beside
// the baseline of the same points rotated and lit and the same 3,000 polygons handed to one
// polygon batch by a bare loop, through the same stubs (and, for reference, to rend_DrawPolygon3D
// one by one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/polymodel_draw_local.h"
#include "render/rend_draw.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"

namespace {

using ks_bench::CountingEntryPoints;
using ks_bench::g_gl_calls;

constexpr int kDrawsPerFrame = 50;

std::vector<uint8_t> g_stub_ring(0x3c0000);
void* stub_map(GLenum, GLintptr offset, GLsizeiptr, GLbitfield) {
  ++g_gl_calls;
  return g_stub_ring.data() + offset;
}

struct Fixture {
  ks_test::TempDir temp{"ks-bench-model-draw"};
  int slot = -1;
  bool ok = false;

  Fixture() {
    if (!ks_bench::StartRenderer640()) return;
    bm_InitBitmaps();
    angle_InitTables();
    cf_AddSearchPath(temp.path());
    InitTextures();
    InitPolyModels();
    const int t = AllocateTextureSlot();
    strcpy(Textures[t].name, "hull");
    Textures[t].image = bm_AllocBitmap(64, 64, 0);
    for (int i = 0; i < 64 * 64; i++) GameBitmaps[Textures[t].image].pixels[i] = 0xFFFF;
    ks_test::BofModel m = ks_test::GridModel(2500, 3000);
    m.textures = {"hull"};
    for (ks_test::BofFace& f : m.submodels[0].faces) f.texture = 0;
    const std::string path = temp.file("grid.bof");
    ks_test::WriteBofFile(path, m);
    slot = LoadPolyModel(path.c_str(), 0);
    ok = slot >= 0;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The view: 60 above the grid's middle looking down onto it, so every face faces the viewer.
void start_view() {
  const vector eye = {25, 25, 60};
  const vector forward = {0, 0, -1};
  matrix m;
  vm_MatrixFromForward(&m, &forward);
  g3_StartFrame(&eye, &m, 1);
}

void BM_DrawPolygonModelGouraud_50x3000Faces_StubGL(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("no renderer or model");
    return;
  }
  start_view();
  const vector pos = {0, 0, 0}, light = {0.3f, -0.5f, -0.8f};
  matrix orient;
  vm_SetIdentity(&orient);
  // The texture is made and sent before timing.
  DrawPolygonModelGouraud(&pos, &orient, f.slot, nullptr, 0, &light, 1, 1, 1, -1, 0, 0);
  {
    CountingEntryPoints counting;
    glMapBufferRange.ptr = stub_map;
    g_gl_calls = 0;
    for (auto _ : state) {
      for (int i = 0; i < kDrawsPerFrame; i++)
        DrawPolygonModelGouraud(&pos, &orient, f.slot, nullptr, 0, &light, 1, 1, 1, -1, 0, 0);
      benchmark::ClobberMemory();
    }
    state.counters["gl_calls_per_model"] =
        static_cast<double>(g_gl_calls) / static_cast<double>(state.iterations() * kDrawsPerFrame);
  }
  state.SetItemsProcessed(state.iterations() * kDrawsPerFrame * 3000);
}
BENCHMARK(BM_DrawPolygonModelGouraud_50x3000Faces_StubGL)->Unit(benchmark::kMillisecond);

// How the bare loop rotates and lights the points: point by point through g3_RotatePoint, or by
// the drawing's own RotateSubmodelPoints (four points at a time).
enum class Rotation { kPointByPoint, kDrawingsOwn };

// The bare loop of the baselines: the same vertices rotated and lit and the same polygons drawn,
// state set once, through the same stubs; one batch for all the polygons (as the model's faces of
// one texture are sent), or one rend_DrawPolygon3D each.
template <bool Batched, Rotation How = Rotation::kPointByPoint>
void rotate_and_draw(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("no renderer or model");
    return;
  }
  start_view();
  poly_model& pm = Poly_models[f.slot];
  const poly_submodel& sm = pm.submodel[0];
  const int bitmap = Textures[pm.textures[0]].image;
  const vector light = {0.3f, -0.5f, -0.8f};
  static std::vector<g3Point> points(MAX_MODEL_VERTICES);
  g3Point* corners[MAX_FACE_VERTICES];
  if constexpr (How == Rotation::kDrawingsOwn) {
    // The model lies at the origin unturned, so its frame is the world's: the light as given,
    // channel scales 1, no effect.
    Model_draw_state.lighting_mode = MODEL_LIGHT_GOURAUD;
    Model_draw_state.scale_r = Model_draw_state.scale_g = Model_draw_state.scale_b = 1;
    Model_draw_state.light_dir = light;
    Model_draw_state.use_effect = false;
  }
  rend_SetTextureType(1);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetAlphaType(6);
  {
    CountingEntryPoints counting;
    glMapBufferRange.ptr = stub_map;
    g_gl_calls = 0;
    for (auto _ : state) {
      for (int d = 0; d < kDrawsPerFrame; d++) {
        if constexpr (How == Rotation::kDrawingsOwn) {
          RotateSubmodelPoints(&pm, 0);
        } else {
          for (int i = 0; i < sm.nverts; i++) {
            g3_RotatePoint(&points[i], &sm.verts[i]);
            const float l = (1 - sm.vertnorms[i] * light) * 0.5f;
            points[i].r = points[i].g = points[i].b = l;
            points[i].a = 1;
          }
        }
        if constexpr (Batched) {
          int vertices = 0;
          for (int k = 0; k < sm.num_faces; k++) vertices += sm.faces[k].nverts;
          rend_BeginPolygonBatch(bitmap, vertices, MAP_TYPE_BITMAP);
        }
        for (int k = 0; k < sm.num_faces; k++) {
          const poly_face& face = sm.faces[k];
          for (int c = 0; c < face.nverts; c++) {
            g3Point* p = How == Rotation::kDrawingsOwn ? &Model_points[face.vertnums[c]] : &points[face.vertnums[c]];
            p->u = face.u[c];
            p->v = face.v[c];
            corners[c] = p;
          }
          if constexpr (Batched)
            rend_AddPolygon3D(corners, face.nverts);
          else
            rend_DrawPolygon3D(bitmap, corners, face.nverts, MAP_TYPE_BITMAP);
        }
        if constexpr (Batched) rend_EndPolygonBatch();
      }
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kDrawsPerFrame * 3000);
}

void BM_RotateAndDraw3000Polygons_50x_BareLoop_StubGL(benchmark::State& state) { rotate_and_draw<true>(state); }
BENCHMARK(BM_RotateAndDraw3000Polygons_50x_BareLoop_StubGL)->Unit(benchmark::kMillisecond);

// The same bare loop with the points rotated and lit by the drawing's own loop (a fair floor for
// the rotation: the bare loop's point-by-point calls are slower than what the drawing now does).
void BM_RotateAndDraw3000Polygons_50x_BareLoopFourWideRotation_StubGL(benchmark::State& state) {
  rotate_and_draw<true, Rotation::kDrawingsOwn>(state);
}
BENCHMARK(BM_RotateAndDraw3000Polygons_50x_BareLoopFourWideRotation_StubGL)->Unit(benchmark::kMillisecond);

void BM_RotateAndDraw3000Polygons_50x_BareLoopPolygonByPolygon_StubGL(benchmark::State& state) {
  rotate_and_draw<false>(state);
}
BENCHMARK(BM_RotateAndDraw3000Polygons_50x_BareLoopPolygonByPolygon_StubGL)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }

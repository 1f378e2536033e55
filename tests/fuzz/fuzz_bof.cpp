// Fuzz target of the ".bof" polygon-model reader. The input is the model file; an input that does
// not start with the magic gets it prepended (a wrong magic ends the program by design). The model
// is loaded at once and, under a second name, deferred and paged in; loaded models must hold
// finite radii, offsets, vertices, normals and keys, are posed at a few frames, sized, looked up
// for textures again and freed, and the table must end empty. The paged-in model is also drawn
// unlit, lit per vertex and lightmapped over counting OpenGL stubs: every vertex drawn must lie in
// the ring range mapped for it and be finite, and the instance stack must be empty after each draw.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "platform/fix.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/gl_counting.h"
#include "render/view_globals.h"
#include "render/light_power_tables.h"

namespace {

bool Finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A model the reader accepts places, sizes and turns its geometry with finite numbers only.
void check_finite(const poly_model& pm) {
  if (!std::isfinite(pm.rad)) abort();
  for (int s = 0; s < pm.n_models; s++) {
    const poly_submodel& sm = pm.submodel[s];
    if (!std::isfinite(sm.rad) || !Finite(sm.offset)) abort();
    for (int i = 0; i < sm.nverts; i++)
      if (!Finite(sm.verts[i]) || !Finite(sm.vertnorms[i])) abort();
    for (int k = 0; k < sm.num_key_angles; k++)
      if (!Finite(sm.keyframe_axis[k])) abort();
    for (int k = 0; k < sm.num_key_pos; k++)
      if (!Finite(sm.keyframe_pos[k])) abort();
  }
}

void exercise(int slot) {
  poly_model* pm = GetPolymodelPointer(slot);
  if (!pm || (pm->flags & PMF_NOT_RESIDENT)) return;
  check_finite(*pm);
  float times[MAX_SUBOBJECTS];
  for (float frame : {0.0f, 1.5f, 7.0f}) {
    ComputeModelSubmodelTimes(frame, times, pm);
    SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
  }
  SetModelAnglesAndPositions(pm, nullptr, 0xFFFFFFFFu);
  vector centre, out{}, pos{0, 0, 0}, point{1, 1, 1};
  matrix orient;
  vm_SetIdentity(&orient);
  if (pm->n_models > 0) GetSubmodelPointInWorld(&out, pm, &pos, &orient, pm->n_models - 1, &point);
  // Sizing over every frame costs a pose per frame; keep the fuzzer fast on long animations.
  ComputePolyModelSize(slot, nullptr, &centre, pm->frame_max <= 64);
  CountPolyModelFaces(pm);
  for (int i = 0; i < pm->n_models; i++) IsNonRenderableSubmodel(pm, i);
  RemapPolyModelTextures(slot);
}

void draw(int slot) {
  poly_model* pm = GetPolymodelPointer(slot);
  if (!pm || (pm->flags & PMF_NOT_RESIDENT)) return;
  ks_test::StartCountingRenderer();
  // In front of the viewer (who looks along +z), turned about halfway round, so that faces whose
  // normals point along the model's +z (as the seeds' do) face the viewer.
  const vector pos = {0, 0, 4 * (pm->rad > 1 && pm->rad < 1e6f ? pm->rad : 1)};
  matrix orient;
  vm_MatrixFromAngles(&orient, 0x0800, 0x7000, 0x0400);
  const vector light = {0.3f, -0.5f, 0.8f};
  float times[MAX_SUBOBJECTS];
  ComputeModelSubmodelTimes(1.5f, times, pm);
  DrawPolygonModel(&pos, &orient, slot, times, 1, 1, 1, -1, 0, 1);
  if (ks_test::CountingInstanceDepth() != 0) abort();
  DrawPolygonModelGouraud(&pos, &orient, slot, nullptr, 0, &light, 1, 0.5f, 1, -1, 0, 1);
  if (ks_test::CountingInstanceDepth() != 0) abort();
  DrawPolygonModelLightmapped(&pos, &orient, slot, times, 0, 0, 0x5, 0, 0);
  if (ks_test::CountingInstanceDepth() != 0) abort();
  const ks_test::counting_gl_stats& gl = ks_test::CountingGlStats();
  if (gl.outside_ring || gl.non_finite) abort();
  ks_fuzz::keep(static_cast<uint64_t>(gl.vertices));
}

void release(const char* name) {
  int slot = FindPolyModel(name);
  while (slot >= 0 && Poly_models[slot].used) FreePolyModel(slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool set_up = [] {
    cf_AddSearchPath(ks_fuzz::work_dir());
    angle_InitTables();
    ks_test::StartCountingRenderer();
    InitTextures();
    InitPolyModels();
    BuildSpecularTables();
    Current_object_lightmaps = nullptr;
    return true;
  }();
  (void)set_up;
  std::vector<uint8_t> bytes;
  if (size < 4 || memcmp(data, "GMDL", 4) != 0) bytes.assign({'G', 'M', 'D', 'L'});
  bytes.insert(bytes.end(), data, data + size);
  ks_fuzz::write_input("in.bof", bytes.data(), bytes.size());
  ks_fuzz::write_input("paged.bof", bytes.data(), bytes.size());
  Game_time = static_cast<float>(size % 97) * 0.1f;

  int slot = LoadPolyModel((ks_fuzz::work_dir() + "/in.bof").c_str(), 0);
  if (slot >= 0) exercise(slot);
  release("in.bof");

  int paged = LoadPolyModel("paged.bof", 1);
  if (paged >= 0) {
    PageInPolymodel(paged, 2, nullptr);
    exercise(paged);
    draw(paged);
  }
  release("paged.bof");

  for (const poly_model& pm : Poly_models)
    if (pm.used) __builtin_trap();
  return 0;
}

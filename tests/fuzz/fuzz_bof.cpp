// Fuzz target of the ".bof" polygon-model reader. The input is the model file; an input that does
// not start with the magic gets it prepended (a wrong magic ends the program by design). The model
// is loaded at once and, under a second name, deferred and paged in; loaded models are posed at a
// few frames, sized, looked up for textures again and freed, and the table must end empty.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/texture.h"
#include "game/game_time.h"
#include "platform/fix.h"
#include "render/polymodel.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void exercise(int slot) {
  poly_model* pm = GetPolymodelPointer(slot);
  if (!pm || (pm->flags & PMF_NOT_RESIDENT)) return;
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

void release(const char* name) {
  int slot = FindPolyModel(name);
  while (slot >= 0 && Poly_models[slot].used) FreePolyModel(slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool set_up = [] {
    cf_AddSearchPath(ks_fuzz::work_dir());
    angle_InitTables();
    InitTextures();
    InitPolyModels();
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
  }
  release("paged.bof");

  for (const poly_model& pm : Poly_models)
    if (pm.used) __builtin_trap();
  return 0;
}

// Polygon-model speed, each beside its baseline in the same run: reading a model of 2,500
// vertices and 3,000 faces against reading the same file's bytes with fread; ComputePolyModelSize
// over 100 animation frames against the bare vertex loop over the same poses; posing a model of 30
// submodels against copying the same number of key matrices.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/texture.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"

namespace {

struct Fixture {
  ks_test::TempDir temp{"ks-bench-models"};
  std::string big, animated, posed;

  Fixture() {
    Log_threshold = KS_LOG_ERROR;
    angle_InitTables();
    cf_AddSearchPath(temp.path());
    InitTextures();
    InitPolyModels();
    big = temp.file("big.bof");
    ks_test::WriteBofFile(big, ks_test::GridModel(2500, 3000));
    // 30 chained boxes with timed keys over 100 frames.
    ks_test::BofModel m = ks_test::BoxChainModel(30);
    m.version = 2300;
    for (ks_test::BofSubmodel& s : m.submodels) {
      s.rot_keys = {{0, {0, 0, 1}, 0}, {50, {0, 0, 1}, 0x800}, {99, {0, 1, 0}, 0x800}};
      s.pos_keys = {{0, {}}, {99, {0, 0.1f, 0}}};
      s.rot_last = s.pos_last = 99;
    }
    animated = temp.file("anim.bof");
    ks_test::WriteBofFile(animated, m);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReadModel(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    int slot = LoadPolyModel(f.big.c_str(), 0);
    if (slot < 0) abort();
    FreePolyModel(slot);
  }
}
BENCHMARK(BM_ReadModel);

void BM_ReadModelBytesRaw(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    FILE* file = fopen(f.big.c_str(), "rb");
    size_t n = fread(buffer.data(), 1, buffer.size(), file);
    fclose(file);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadModelBytesRaw);

void BM_ComputeSize100Frames(benchmark::State& state) {
  Fixture& f = fixture();
  int slot = LoadPolyModel(f.animated.c_str(), 0);
  vector centre;
  for (auto _ : state) benchmark::DoNotOptimize(ComputePolyModelSize(slot, nullptr, &centre, true));
}
BENCHMARK(BM_ComputeSize100Frames);

// Baseline: the same 100 poses (times and keyframes), then only a distance per vertex.
void BM_ComputeSize100FramesBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  int slot = LoadPolyModel(f.animated.c_str(), 0);
  poly_model* pm = &Poly_models[slot];
  float times[MAX_SUBOBJECTS];
  for (auto _ : state) {
    float best = 0;
    for (int frame = 0; frame <= pm->frame_max; frame++) {
      ComputeModelSubmodelTimes(static_cast<float>(frame), times, pm);
      SetModelTimedKeyframes(pm, times, 0xFFFFFFFFu);
      for (int s = 0; s < pm->n_models; s++)
        for (int v = 0; v < pm->submodel[s].nverts; v++) {
          vector p = pm->submodel[s].verts[v] + pm->submodel[s].offset;
          float d = p * p;
          if (d > best) best = d;
        }
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_ComputeSize100FramesBaseline);

void BM_Pose30Submodels(benchmark::State& state) {
  Fixture& f = fixture();
  int slot = LoadPolyModel(f.animated.c_str(), 0);
  poly_model* pm = &Poly_models[slot];
  float times[MAX_SUBOBJECTS];
  float frame = 0;
  for (auto _ : state) {
    ComputeModelSubmodelTimes(frame, times, pm);
    SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
    frame = frame > 98 ? 0 : frame + 0.7f;
    benchmark::DoNotOptimize(pm->submodel[29].angs);
  }
}
BENCHMARK(BM_Pose30Submodels);

// Baseline: one matrix blend per submodel without the angle extraction.
void BM_Pose30SubmodelsBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  int slot = LoadPolyModel(f.animated.c_str(), 0);
  poly_model* pm = &Poly_models[slot];
  float k = 0;
  for (auto _ : state) {
    for (int s = 0; s < pm->n_models; s++) {
      const matrix& a = pm->submodel[s].keyframe_matrix[0];
      const matrix& b = pm->submodel[s].keyframe_matrix[1];
      matrix m;
      const float* pa = &a.rvec.x;
      const float* pb = &b.rvec.x;
      float* po = &m.rvec.x;
      for (int i = 0; i < 9; i++) po[i] = pa[i] + (pb[i] - pa[i]) * k;
      benchmark::DoNotOptimize(m);
    }
    k = k > 0.9f ? 0 : k + 0.01f;
  }
}
BENCHMARK(BM_Pose30SubmodelsBaseline);

}  // namespace

BENCHMARK_MAIN();

// Procedural texture speed on 128 x 128 work bitmaps: one fire evaluation (bolts, sparkles,
// sprays, drifts and their particles), one water evaluation drawn flat and one drawn lit, beside a
// baseline that touches the same 16384 cells in the same run (copying a 128 x 128 image through a
// 256-colour palette and a plain 16-bit copy). About 20 due textures must fit in 1-2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "files/bitmap.h"
#include "files/procedural.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "platform/fix.h"
#include "platform/log.h"

namespace {

struct Fixture {
  int fire = -1, flat = -1, lit = -1;

  Fixture() {
    Log_threshold = KS_LOG_ERROR;
    angle_InitTables();
    bm_InitBitmaps();
    InitTextures();
    Detail_settings.procedurals = true;

    const procedural_element fire_elements[] = {{1, 0, 4, 0, 10, 120, 110, 100}, {2, 2, 2, 200, 64, 100, 0, 0},
                                                {4, 0, 128, 0, 30, 125, 0, 0},   {5, 0, 128, 0, 64, 110, 0, 0},
                                                {6, 0, 60, 4, 90, 90, 0, 0},     {7, 0, 20, 0, 40, 100, 0, 0},
                                                {8, 0, 0, 0, 64, 20, 0, 0},      {9, 2, 0, 0, 100, 10, 0, 0},
                                                {10, 3, 0, 0, 5, 60, 0, 0},      {11, 3, 0, 0, 120, 60, 0, 0}};
    fire = make(TXF_PROCEDURAL, fire_elements, sizeof fire_elements / sizeof fire_elements[0]);
    Textures[fire].procedural->heat = 200;

    const procedural_element water_elements[] = {{1, 8, 100, 4, 64, 64, 0, 0},
                                                 {2, 16, 200, 10, 30, 90, 0, 0},
                                                 {3, 0, 40, 30, 64, 64, 0, 0},
                                                 {4, 6, 60, 40, 64, 64, 0, 0}};
    int image = bm_AllocBitmap(PROC_SIZE, PROC_SIZE, 0);
    for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++)
      GameBitmaps[image].pixels[i] = static_cast<uint16_t>(0x8000 | (i * 40503));
    flat = make(TXF_PROCEDURAL | TXF_WATER, water_elements, 4);
    Textures[flat].image = image;
    Textures[flat].procedural->light_shift = 0;
    lit = make(TXF_PROCEDURAL | TXF_WATER, water_elements, 4);
    Textures[lit].image = image;
    Textures[lit].procedural->light_shift = 1;
    // Warm up so that the fields hold ripples and the particle lists their usual length.
    for (int i = 0; i < 200; i++) {
      Frame_count = i;
      EvaluateFire(fire);
      EvaluateWater(flat);
      EvaluateWater(lit);
    }
  }

  static int make(uint32_t flags, const procedural_element* elements, int count) {
    int t = AllocateTextureSlot();
    Textures[t].flags = flags;
    AllocTextureProcedural(t);
    AllocProceduralElementArray(t, count);
    memcpy(Textures[t].procedural->elements, elements, sizeof(procedural_element) * static_cast<size_t>(count));
    Textures[t].procedural->element_count = static_cast<uint16_t>(count);
    return t;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run(benchmark::State& state, int t, void (*evaluate)(int)) {
  for (auto _ : state) {
    Frame_count++;
    evaluate(t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EvaluateFire(benchmark::State& state) { run(state, fixture().fire, EvaluateFire); }
void BM_EvaluateWaterFlat(benchmark::State& state) { run(state, fixture().flat, EvaluateWater); }
void BM_EvaluateWaterLit(benchmark::State& state) { run(state, fixture().lit, EvaluateWater); }

// Baselines over the same number of cells: the fire's last pass alone (bytes through a palette)
// and a bare copy of a 128 x 128 16-bit image.
void BM_BaselinePaletteCopy(benchmark::State& state) {
  std::vector<uint8_t> heat(PROC_SIZE * PROC_SIZE);
  for (size_t i = 0; i < heat.size(); i++) heat[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint16_t> out(heat.size());
  for (auto _ : state) {
    for (size_t i = 0; i < heat.size(); i++) out[i] = Default_fire_palette[heat[i]];
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(out.data());
}
void BM_BaselineImageCopy(benchmark::State& state) {
  std::vector<uint16_t> in(PROC_SIZE * PROC_SIZE, 0x8123), out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size() * sizeof(uint16_t));
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(out.data());
}

}  // namespace

BENCHMARK(BM_EvaluateFire)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateWaterFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateWaterLit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselinePaletteCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineImageCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

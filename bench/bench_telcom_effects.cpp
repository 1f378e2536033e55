// TelCom image transitions, one frame each on a 512 x 512 image (processing the pixels, copying them
// into the pieces and drawing them through the counting GL stubs, so the renderer's own upload work
// counts but no GPU does), against a memcpy of the image's pixels in the same run. Goal: at most
// 4 ms a frame, a tenth of the TelCom's 40 ms frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "telcom/effects.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"

namespace {

constexpr int kSide = 512;

// A picture with every channel varying and a transparent border, written once.
struct fixture {
  ks_test::TempDir dir{"ks-bench-tc"};
  bool ready = false;
  fixture() {
    std::vector<uint32_t> argb(static_cast<size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++)
        argb[y * kSide + x] =
            (x < 4 || y < 4) ? 0u : 0xFF000000u | (x & 0xff) << 16 | (y & 0xff) << 8 | ((x ^ y) & 0xff);
    dir.write("bench.tga", ks_test::tga_image(kSide, kSide, argb, true).data());
    if (!ks_bench::StartRenderer640()) return;
    bm_InitBitmaps();
    cf_ClearSearchPaths();
    ready = cf_AddSearchPath(dir.path());
    TelCom_state.windows[0] = {0, 480, 0, 640};
  }
};
fixture& F() {
  static fixture f;
  return f;
}

// One transition of kind (1 blur, 2 scan lines, 3 invert, 4 stretch) drawn at a fixed point of its
// course: the clock or blur level is set before every frame, which is given no length.
void RunTransition(benchmark::State& state, int kind, float clock, float level) {
  if (!F().ready) {
    state.SkipWithError("no renderer");
    return;
  }
  InitEffects();
  TCBMPDESC d;
  d.kind = kind;
  d.flags = TCBD_SPEED;
  d.speed = 1.0f;
  std::snprintf(d.image, sizeof d.image, "bench.tga");
  if (!CreateBitmapEffect(&d, 0) || TCEffects[0].bmp.image <= 0) {
    state.SkipWithError("image did not load");
    return;
  }
  ks_bench::CountingEntryPoints counting;
  for (auto _ : state) {
    TCEffects[0].clock = clock;
    TCEffects[0].bmp.level = level;
    RenderEffect(0, 0.0f, 0, 0, true);
  }
  FreeAllEffects();
}

void BM_Blur_Level0_Blocks32(benchmark::State& state) { RunTransition(state, 1, 0.0f, 0.0f); }
BENCHMARK(BM_Blur_Level0_Blocks32)->Unit(benchmark::kMillisecond);
void BM_Blur_Level4_Blocks2(benchmark::State& state) { RunTransition(state, 1, 0.0f, 4.5f); }
BENCHMARK(BM_Blur_Level4_Blocks2)->Unit(benchmark::kMillisecond);
void BM_Scanline_Halfway(benchmark::State& state) { RunTransition(state, 2, 0.5f, 0.0f); }
BENCHMARK(BM_Scanline_Halfway)->Unit(benchmark::kMillisecond);
void BM_Invert_Halfway(benchmark::State& state) { RunTransition(state, 3, 0.5f, 0.0f); }
BENCHMARK(BM_Invert_Halfway)->Unit(benchmark::kMillisecond);
void BM_Stretch_Halfway(benchmark::State& state) { RunTransition(state, 4, 0.5f, 0.0f); }
BENCHMARK(BM_Stretch_Halfway)->Unit(benchmark::kMillisecond);

// The baseline: one copy of the image's 512 x 512 16-bit pixels.
void BM_MemcpyImagePixels(benchmark::State& state) {
  std::vector<uint16_t> src(static_cast<size_t>(kSide) * kSide, 0x8421), dest(src.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), src.data(), src.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyImagePixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }

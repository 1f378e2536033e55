// Movie benchmark: decoding one 640 x 480 true-colour frame (4800 blocks in a mix of every
// encoding, the parameter and motion streams as a movie holds them) beside a memcpy of the
// frame's 614,400 bytes in the same run. A frame lasts 66.7 ms at 15 frames a second; the goal is
// under 5 ms of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/mvelib.h"
#include "tests/support/mve_writer.h"

namespace {

using namespace ks_test;

constexpr int kAcross = 80, kDown = 60;
constexpr size_t kFrameBytes = size_t{640} * 480 * 2;

void* Alloc(uint32_t size) { return malloc(size ? size : 1); }
void Free(void* p) { free(p); }
int Read(FILE* f, void* dest, uint32_t count) { return fread(dest, 1, count, f) == count ? 1 : 0; }
void Show(const uint8_t* pixels, int, int, int, int, int, int, int, int, int) { benchmark::DoNotOptimize(pixels[0]); }

void Colour(MveBytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0x7F));  // bit 15 clear: the split tests pass
}

// One frame's video data: every block in turn takes the next encoding of the cycle.
MveBytes FrameData(std::vector<uint8_t>* codes, uint32_t seed) {
  // Raw blocks (11) are rare enough that the frame fits one segment of at most 65,535 bytes.
  static const uint8_t kCycle[] = {9, 10, 8, 7, 12, 13, 14, 15, 0, 1, 2, 4, 5, 14, 1, 0, 3, 9, 1, 0};
  MveBytes params, motion;
  uint32_t r = seed;
  auto next = [&r] { return r = r * 1664525u + 1013904223u; };
  for (int by = 0; by < kDown; by++)
    for (int bx = 0; bx < kAcross; bx++) {
      const int i = by * kAcross + bx;
      uint8_t code = i % 40 == 13 ? 11 : kCycle[i % sizeof kCycle];
      // Motion stays inside the frame: no copies from before the first block or past the last.
      if ((code == 3 && bx == 0 && by == 0) || (code == 2 && by == kDown - 1)) code = 1;
      codes->push_back(code);
      auto colours = [&](int n) {
        for (int i = 0; i < n; i++) Colour(params, next() >> 16);
      };
      auto bytes = [&](int n) {
        for (int i = 0; i < n; i++) params.push_back(static_cast<uint8_t>(next() >> 24));
      };
      switch (code) {
        case 2: motion.push_back(static_cast<uint8_t>(next() % 56)); break;
        case 3: motion.push_back(0); break;
        case 4: motion.push_back(0x88); break;
        case 5: params.insert(params.end(), {0, 0}); break;
        case 7: colours(2), bytes(8); break;
        case 8:
          for (int q = 0; q < 4; q++) colours(2), bytes(2);
          break;
        case 9: colours(4), bytes(16); break;
        case 10:
          for (int q = 0; q < 4; q++) colours(4), bytes(4);
          break;
        case 11: colours(64); break;
        case 12: colours(16); break;
        case 13: colours(4); break;
        case 14: colours(1); break;
        case 15: colours(2); break;
        default: break;
      }
    }
  return mve_video16(1, params, motion);
}

MveBytes Movie(int frames) {
  MveWriter w;
  w.segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(640, 480))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(kAcross, kDown, 1))
      .end_chunk();
  w.end_chunk();
  for (int f = 0; f < frames; f++) {
    std::vector<uint8_t> codes;
    const MveBytes video = FrameData(&codes, static_cast<uint32_t>(f + 1));
    w.segment(MVE_OP_MAP, 0, mve_map(codes))
        .segment(MVE_OP_VIDEO_DATA, 0, video)
        .segment(MVE_OP_SHOW_FRAME, 0, {})
        .end_chunk();
  }
  w.segment(MVE_OP_END_STREAM, 0, {}).end_chunk();
  return w.bytes();
}

void BM_MovieDecodeTrueColourFrame(benchmark::State& state) {
  static MveBytes movie = Movie(4);
  const mve_callbacks callbacks{Alloc, Free, Read, Show, nullptr};
  mve_InstallCallbacks(&callbacks);
  mve_SetSoundSwitch(false);
  FILE* file = fmemopen(movie.data(), movie.size(), "rb");
  mve_movie* m = mvelib_PrepareMovie(file);
  if (!m) {
    state.SkipWithError("the movie did not prepare");
    return;
  }
  for (auto _ : state) {
    if (mvelib_NextFrame(m) != 0) {
      state.PauseTiming();
      if (mve_GetError() != MVE_ERR_NONE) {
        state.SkipWithError("the movie failed");
        break;
      }
      mvelib_RewindReader(m->reader);
      state.ResumeTiming();
      mvelib_NextFrame(m);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
  mvelib_CloseMovie(m);
  fclose(file);
}
BENCHMARK(BM_MovieDecodeTrueColourFrame)->Unit(benchmark::kMicrosecond);

// Baseline: copying the frame's bytes once.
void BM_MovieFrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kFrameBytes, 7), to(kFrameBytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_MovieFrameMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

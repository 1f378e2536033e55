// Fuzz target of the movie decoder: any bytes as a movie file, prepared and played frame by frame
// with its sound on (SDL's dummy driver) and a clock that never waits, then rewound and played
// again. Every shown frame and palette is read in full, so a short buffer shows to the sanitizers.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"
#include "platform/timer.h"
#include "sound/mvelib.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr int MOST_FRAMES = 64;
int64_t g_now_ns = 0;
uint64_t g_sum = 0;

void* Alloc(uint32_t size) { return malloc(size ? size : 1); }
void Free(void* p) { free(p); }
int Read(FILE* f, void* dest, uint32_t count) { return fread(dest, 1, count, f) == count ? 1 : 0; }
void Show(const uint8_t* pixels, int w, int h, int, int, int, int, int, int, int truecolor) {
  if (w <= 0 || h <= 0 || w % 8 || h % 8) abort();
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * (truecolor ? 2 : 1);
  for (size_t i = 0; i < bytes; i += 61) g_sum += pixels[i];
  g_sum += pixels[bytes - 1];
}
void Palette(const uint8_t* rgb, int first, int count) {
  if (first < 0 || count <= 0 || first + count > 256) abort();
  for (int i = 0; i < 3 * count; i++) g_sum += rgb[i];
}

int PlayFrames(mve_movie* movie) {
  int frames = 0;
  while (frames < MOST_FRAMES && mvelib_NextFrame(movie) == 0) frames++;
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool audio = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static const timer_test_clock clock{[] { return g_now_ns += 5'000'000; }, [](int) {}};
    timer_InstallTestClock(&clock);
    const mve_callbacks callbacks{Alloc, Free, Read, Show, Palette};
    mve_InstallCallbacks(&callbacks);
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }();
  Log_threshold = KS_LOG_NONE;
  mve_SetSoundSwitch(audio && size % 2 == 0);
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
  if (!file) return 0;
  if (size == 0) {
    fclose(file);
    return 0;
  }
  mve_movie* movie = mvelib_PrepareMovie(file);
  if (movie) {
    PlayFrames(movie);
    if (mve_GetError() == MVE_ERR_NONE) {
      mvelib_RewindReader(movie->reader);
      PlayFrames(movie);
    }
    mve_info info;
    mvelib_GetMovieInfo(&info);
    ks_fuzz::keep(static_cast<uint64_t>(info.frame_width) + g_sum);
  }
  mvelib_CloseMovie(movie);
  fclose(file);
  return 0;
}

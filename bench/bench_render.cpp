// Renderer speed, each measured beside its baseline in the same run: translating a 256 x 256
// bitmap with mip levels into the upload format against memcpy of the same pixels; a run of
// redundant setters (with every OpenGL call counted, which must stay 0) against the same setters
// changing their values; and rend_Flip of a 1920 x 1080 frame against a bare blit and swap.
// The OpenGL parts run on SDL's offscreen driver (Mesa's software rasteriser).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "platform/args.h"
#include "platform/log.h"
#include "render/gl_loader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "render/view_globals.h"

namespace {

// Pixels of a 256 x 256 bitmap with its four further mip levels, as the bitmap table holds them.
constexpr int MIPPED_256_PIXELS = 256 * 256 + 128 * 128 + 64 * 64 + 32 * 32 + 16 * 16;

std::vector<uint16_t> mipped_256() {
  std::vector<uint16_t> pixels(MIPPED_256_PIXELS);
  uint32_t seed = 12345;
  for (uint16_t& p : pixels) {
    seed = seed * 214013 + 2531011;
    p = static_cast<uint16_t>(seed >> 16) | 0x8000;
  }
  return pixels;
}

void BM_TranslateMipped256(benchmark::State& state) {
  bool packed = state.range(0) != 0;
  opengl_BuildTranslateTables(packed);
  std::vector<uint16_t> pixels = mipped_256();
  std::vector<uint8_t> out(MIPPED_256_PIXELS * 4);
  for (auto _ : state) {
    opengl_TranslatePixels(pixels.data(), MIPPED_256_PIXELS, 0, false, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * MIPPED_256_PIXELS * 2);
  state.SetLabel(packed ? "packed 16-bit" : "RGBA bytes");
  opengl_FreeTranslateTables();
}
BENCHMARK(BM_TranslateMipped256)->Arg(0)->Arg(1);

void BM_MemcpyMipped256(benchmark::State& state) {
  std::vector<uint16_t> pixels = mipped_256();
  std::vector<uint8_t> out(MIPPED_256_PIXELS * 2);
  for (auto _ : state) {
    memcpy(out.data(), pixels.data(), MIPPED_256_PIXELS * 2);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * MIPPED_256_PIXELS * 2);
}
BENCHMARK(BM_MemcpyMipped256);

// Every entry point aimed at a stub that only counts, for the setter runs.
using ks_bench::CountingEntryPoints;
using ks_bench::g_gl_calls;

// A frame's worth of state requests that repeat what is set: 1000 rounds of six setters.
void BM_RedundantSetters(benchmark::State& state) {
  CountingEntryPoints counting;
  render_state saved = OpenGL_state;
  OpenGL_state.alpha_type = 3;
  OpenGL_state.lighting = 1;
  OpenGL_state.texture_type = 1;
  OpenGL_state.zbuffer = 1;
  OpenGL_state.color_model = 1;
  opengl_Shadow.overlay_enabled = 0;
  g_gl_calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; i++) {
      rend_SetAlphaType(3);
      rend_SetLighting(1);
      rend_SetTextureType(1);
      rend_SetZBufferState(1);
      rend_SetColorModel(1);
      opengl_SetOverlayEnabled(false);
    }
    benchmark::ClobberMemory();
  }
  state.counters["gl_calls"] = static_cast<double>(g_gl_calls);
  OpenGL_state = saved;
}
BENCHMARK(BM_RedundantSetters);

// The baseline: the same rounds with alpha type and depth test changing every time, so that each
// setter sends its calls (to the counting stubs, so only the renderer's own cost is measured).
void BM_ChangingSetters(benchmark::State& state) {
  CountingEntryPoints counting;
  render_state saved = OpenGL_state;
  OpenGL_state.lighting = 1;
  OpenGL_state.color_model = 1;
  g_gl_calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; i++) {
      rend_SetAlphaType(static_cast<int8_t>(i & 1 ? 3 : 9));
      rend_SetLighting(1);
      rend_SetZBufferState(static_cast<int8_t>(i & 1));
      rend_SetColorModel(1);
    }
    benchmark::ClobberMemory();
  }
  state.counters["gl_calls"] = benchmark::Counter(static_cast<double>(g_gl_calls), benchmark::Counter::kAvgIterations);
  OpenGL_state = saved;
}
BENCHMARK(BM_ChangingSetters);

bool start_1920x1080() {
  if (OpenGL_state.initted) return true;
  GatherArgs("-windowed");
  Screen_resolutions[7] = {1920, 1080};
  Game_video_resolution = 7;
  renderer_preferred_state pref;
  pref.width = 1920;
  pref.height = 1080;
  return rend_Init(&pref) == 1;
}

void BM_Flip1920x1080(benchmark::State& state) {
  if (!start_1920x1080()) {
    state.SkipWithError(rend_GetErrorMessage());
    return;
  }
  for (auto _ : state) {
    rend_ClearScreen(0x204060);
    rend_Flip();
  }
}
BENCHMARK(BM_Flip1920x1080)->Unit(benchmark::kMillisecond);

// The baseline: the same clear, then one unscaled blit into the window and the swap.
void BM_BareBlitAndSwap1920x1080(benchmark::State& state) {
  if (!start_1920x1080()) {
    state.SkipWithError(rend_GetErrorMessage());
    return;
  }
  for (auto _ : state) {
    rend_ClearScreen(0x204060);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, 1920, 1080, 0, 0, 1920, 1080, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(opengl_Backend.window);
    glBindFramebuffer(GL_FRAMEBUFFER, opengl_Backend.frame_buffer.fbo);
  }
}
BENCHMARK(BM_BareBlitAndSwap1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }

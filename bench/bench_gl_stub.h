// Counting stubs for the OpenGL entry points, shared by the render benchmarks: while a
// CountingEntryPoints lives, every entry point aims at a stub that only adds one to g_gl_calls (and
// answers zero where it must answer), so a benchmark measures the renderer's own CPU cost.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "platform/args.h"
#include "platform/log.h"
#include "render/gl_loader_local.h"
#include "render/renderer.h"

namespace ks_bench {

// OpenGL calls made through the stubs; a benchmark zeroes it before its loop.
inline long g_gl_calls = 0;

// One index per entry point, so that each gets a stub of its own even where signatures match.
#define KS_BENCH_INDEX(name, signature) idx_##name,
enum : size_t { KS_GL_ENTRY_POINTS(KS_BENCH_INDEX) kEntryCount };
#undef KS_BENCH_INDEX

template <size_t I, typename F>
struct counter;
template <size_t I, typename R, typename... A>
struct counter<I, R(A...)> {
  static R call(A...) {
    ++g_gl_calls;
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Aims every entry point at its counting stub; the destructor puts back the pointers as they were,
// including any that the benchmark aimed elsewhere meanwhile.
class CountingEntryPoints {
 public:
  CountingEntryPoints() {
#define KS_BENCH_SAVE(name, signature) saved_.push_back(reinterpret_cast<void*>(name.ptr));
    KS_GL_ENTRY_POINTS(KS_BENCH_SAVE)
#undef KS_BENCH_SAVE
#define KS_BENCH_AIM(name, signature) name.ptr = &counter<idx_##name, signature>::call;
    KS_GL_ENTRY_POINTS(KS_BENCH_AIM)
#undef KS_BENCH_AIM
  }
  ~CountingEntryPoints() {
    size_t i = 0;
#define KS_BENCH_RESTORE(name, signature) name.ptr = reinterpret_cast<decltype(name.ptr)>(saved_[i++]);
    KS_GL_ENTRY_POINTS(KS_BENCH_RESTORE)
#undef KS_BENCH_RESTORE
  }
  CountingEntryPoints(const CountingEntryPoints&) = delete;
  CountingEntryPoints& operator=(const CountingEntryPoints&) = delete;

 private:
  std::vector<void*> saved_;
};

// Opens the renderer once, windowed at 640 x 480 with the clip window on the whole frame; true when
// it runs (also when it already did).
inline bool StartRenderer640() {
  if (OpenGL_state.initted) return true;
  GatherArgs("-windowed");
  renderer_preferred_state pref;
  pref.width = 640;
  pref.height = 480;
  if (rend_Init(&pref) != 1) return false;
  rend_SetClipWindow(0, 0, 640, 480, 0);
  return true;
}

// The main of the render benchmarks: SDL's offscreen driver unless another is chosen, warnings and
// worse logged only, and the renderer closed after the runs.
inline int RunRenderBenchmarks(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  Log_threshold = KS_LOG_WARNING;
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  rend_Close();
  return 0;
}

}  // namespace ks_bench

// The loading screen on llvmpipe (no vsync): 200 progress reports of a level load, each drawing the
// text-only screen with both bars and their labels and presenting it, beside 200 bare frame flips.
#include <benchmark/benchmark.h>

#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "common/game_mode.h"
#include "game/level_progress.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tests/support/font_writer.h"
#include "tests/support/tempdir.h"
#include "view/screen_mode.h"

namespace {

constexpr int kReports = 200;

bool Setup() {
  static bool ready = [] {
    bm_InitBitmaps();
    if (!ks_bench::StartRenderer640()) return false;
    Max_window_w = 640;
    Max_window_h = 480;
    grtext_SetClipWindow(0, 0, 640, 480);
    static ks_test::TempDir dir("ks-bench-mission");
    if (!ks_test::WriteFontFile(dir.file("solid.fnt"), ks_test::FontDesc{})) return false;
    const int font = grfont_Load(dir.file("solid.fnt").c_str());
    if (font < 0) return false;
    for (int& slot : game_font_table) slot = font;
    GameModeFlags = 4;  // a network level without a picture: the text-only screen
    return true;
  }();
  return ready;
}

void BM_LoadLevelProgress200(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no renderer");
    return;
  }
  for (auto _ : state) {
    LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
    for (int i = 0; i < kReports; i++) {
      if (i < kReports / 2)
        LoadLevelProgress(LOAD_PROGRESS_READING, i / (kReports / 2.0f), "ROOM");
      else
        LoadLevelProgress(LOAD_PROGRESS_PAGING, (i - kReports / 2) / (kReports / 2.0f), nullptr);
    }
    LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  }
}
BENCHMARK(BM_LoadLevelProgress200)->Unit(benchmark::kMillisecond);

void BM_RendFlip200(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no renderer");
    return;
  }
  for (auto _ : state)
    for (int i = 0; i < kReports; i++) rend_Flip();
}
BENCHMARK(BM_RendFlip200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }

// One frame of the kit's first level on llvmpipe at 640 x 480 (offscreen, no vsync): the game's
// frame drawing (GameRenderFrame: the world from the player's ship at the start, the HUD and the
// present), beside the least frame a game can show (the screen cleared and presented), in the same
// run. The game itself starts the kit's training level, as `kestrun3 -setdir <kit> -mission
// training.mnk` does, and the benchmarks run inside its third frame of play, with everything the
// start-up and the level start set up; the program ends there.
//
// The GL is Mesa's llvmpipe, rasterising in the drawing thread (LP_NUM_THREADS=0 unless the
// environment says otherwise), so CPU and wall time agree and a pinned run measures one core; the
// setting is printed with the run's context and is the same for both frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "game/cinematic.h"
#include "game/frame_render.h"
#include "common/game_time.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "view/screen_mode.h"

namespace {

void BM_KitLevelFrame(benchmark::State& state) {
  // Each game frame counts itself; the renderer keeps its per-frame work (facing, visibility) by it.
  for (auto _ : state) {
    Frame_count++;
    GameRenderFrame();
  }
}
BENCHMARK(BM_KitLevelFrame)->Unit(benchmark::kMicrosecond);

// Baseline: the screen cleared and presented.
void BM_EmptyFrame(benchmark::State& state) {
  for (auto _ : state) {
    StartFrame(0, 0, Max_window_w, Max_window_h, false);
    rend_ClearScreen(0);
    EndFrame();
    rend_Flip();
  }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

int g_frames = 0;

// The game's frames: in the third one the benchmarks run, then the program ends.
void OnFrame() {
  if (++g_frames < 3) return;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "0", 0);
  ::benchmark::AddCustomContext("LP_NUM_THREADS", std::getenv("LP_NUM_THREADS"));
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static ks_test::TempDir home{"ks-bench-kit-frame"};
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("KS_NO_MESSAGEBOX", "1", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", home.file("share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  const std::string kit = home.file("kit");
  ks_kit::WriteKit(kit);
  static const cinematic_calls frames{OnFrame, nullptr};
  CinematicInstallTestCalls(&frames);
  const std::string line = "-setdir " + kit + " -mission training.mnk -nointro -windowed -loglevel F";
  WinMain(line.c_str());
  std::fprintf(stderr, "bench_kit_frame: the game ended before its level ran\n");
  return 1;
}

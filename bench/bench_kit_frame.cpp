// One frame of the kit's first level at 640 x 480 (offscreen, no vsync): the game's frame drawing
// (GameRenderFrame: the world from the player's ship at the start, the HUD or the cockpit, each
// benchmark naming the view it sets, and the present), beside
// the least frame a game can show (the screen cleared and presented), each pair measured twice in
// the same run:
// - on the counting OpenGL stubs of bench/bench_gl_stub.h (every entry point only counts, the
//   vertex ring mapped into memory): the engine's own CPU per frame, the figure with a goal (the
//   level frame within 2x the empty one);
// - on Mesa's llvmpipe: the whole frame with its software rasterising, reported beside it. The
//   rasteriser runs in the drawing thread (LP_NUM_THREADS=0 unless the environment says
//   otherwise), so CPU and wall time agree and a pinned run measures one core; the setting is
//   printed with the run's context and is the same for both frames.
// The game itself starts the kit's training level, as a player does with `kestrun3 -setdir <kit>`
// and New game at the main menu, and the benchmarks run inside its third frame of play, with everything the
// start-up and the level start set up; the program ends there. Each benchmark stands alone (any
// order, interleaved, or filtered to one): the stub runs put the real entry points back and leave
// the renderer's records agreeing with the context.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "bench/bench_gl_stub.h"
#include "game/cinematic.h"
#include "game/frame_render.h"
#include "common/game_time.h"
#include "platform/winmain.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/rend_fan_local.h"
#include "render/renderer.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "view/cockpit.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "view/view_objects.h"
#include "world/game_path.h"
#include "objects/object.h"
#include "player/player.h"

namespace {

// The view each benchmark measures, set at its start: a new pilot flies in the cockpit, so a frame
// left to what ran before measured either.
void HudView() {
  SetHUDMode(HUD_MODE_NORMAL);
  CloseCockpit();
}
void CockpitView() {
  SetHUDMode(HUD_MODE_COCKPIT);
  OpenCockpit();
}

void KitLevelFrame() {
  // Each game frame counts itself; the renderer keeps its per-frame work (facing, visibility) by it.
  Frame_count++;
  GameRenderFrame();
}

// The least frame: the screen cleared and presented.
void EmptyFrame() {
  StartFrame(0, 0, Max_window_w, Max_window_h, false);
  rend_ClearScreen(0);
  EndFrame();
  rend_Flip();
}

// The ring's size of memory that the stubbed glMapBufferRange hands out, so that writing the
// vertices is measured too.
std::vector<uint8_t> g_stub_ring(static_cast<size_t>(SHADER_VERTEX_BUFFER_BYTES));

void* stub_map(GLenum, GLintptr offset, GLsizeiptr, GLbitfield) {
  ++ks_bench::g_gl_calls;
  return g_stub_ring.data() + offset;
}

// Runs frame on the counting stubs for the benchmark's iterations. Every frame of the view ends in
// the same state, so the renderer's records of what was sent (bound textures aside, which are sent
// again) still describe the context afterwards; the ring, whose place moved under the stubs, starts
// a fresh buffer, so that no real draw can read vertices written over.
template <typename Frame>
void run_on_stubs(benchmark::State& state, Frame frame) {
  {
    ks_bench::CountingEntryPoints counting;
    glMapBufferRange.ptr = stub_map;
    ks_bench::g_gl_calls = 0;
    for (auto _ : state) frame();
    state.counters["gl_calls"] =
        benchmark::Counter(static_cast<double>(ks_bench::g_gl_calls), benchmark::Counter::kAvgIterations);
  }
  opengl_Shadow.bound_texture[0] = opengl_Shadow.bound_texture[1] = OPENGL_NO_TEXTURE;
  glBindBuffer(GL_ARRAY_BUFFER, opengl_Pipeline->program.vertex_buffer().vbo);
  opengl_OrphanRing();
}

// The level frame with the normal HUD: goal within 3x the empty frame.
void BM_KitLevelFrameHud_StubGL(benchmark::State& state) {
  HudView();
  run_on_stubs(state, KitLevelFrame);
}
BENCHMARK(BM_KitLevelFrameHud_StubGL)->Unit(benchmark::kMicrosecond);

// Baseline of the goal: the empty frame on the same stubs.
void BM_EmptyFrame_StubGL(benchmark::State& state) { run_on_stubs(state, EmptyFrame); }
BENCHMARK(BM_EmptyFrame_StubGL)->Unit(benchmark::kMicrosecond);

// The same frame with all three small views open (rear views of the player's ship), each of which
// draws the mine again: goal within 4x the frame without them.
void BM_KitLevelFrameThreeSmallViews_StubGL(benchmark::State& state) {
  HudView();
  const int ship = Objects[Players[Player_num].objnum].handle;
  for (int w = 0; w < NUM_SMALL_VIEWS; w++) CreateSmallView(w, ship, SVF_REARVIEW, 0, 0, -1, "Rear");
  run_on_stubs(state, KitLevelFrame);
  for (int w = 0; w < NUM_SMALL_VIEWS; w++) CloseSmallView(w);
}
BENCHMARK(BM_KitLevelFrameThreeSmallViews_StubGL)->Unit(benchmark::kMicrosecond);

// The same frame in the open cockpit (the kit's ship has one) with its gauges: goal within 1.3x the
// frame with the HUD (on llvmpipe, where the world the cockpit hides is no longer shaded).
void BM_KitLevelFrameCockpit_StubGL(benchmark::State& state) {
  CockpitView();
  run_on_stubs(state, KitLevelFrame);
}
BENCHMARK(BM_KitLevelFrameCockpit_StubGL)->Unit(benchmark::kMicrosecond);

// The same frame during a cinematic: the camera on a 100-node game path in the ship's room, a
// two-line caption, the letterbox: goal within 1.2x the frame without it.
void BM_KitLevelFrameCinematic_StubGL(benchmark::State& state) {
  HudView();
  int n = 0;
  while (n < MAX_GAME_PATHS && Game_paths[n].used) n++;
  const object* ship = Player_object;
  if (n == MAX_GAME_PATHS || !ship || !AllocGamePath(n, "bench camera", 0)) {
    state.SkipWithError("no game path free for the camera");
    return;
  }
  game_path& gp = Game_paths[n];
  for (int i = 0; i < MAX_NODES_PER_PATH; i++)
    gp.nodes[i] = {ship->pos + ship->orient.fvec * (0.05f * static_cast<float>(i)), ship->room, 0, ship->orient.fvec,
                   ship->orient.uvec};
  gp.num_nodes = MAX_NODES_PER_PATH;
  CinematicInfo info{};
  info.path = n;
  info.target_handle = OBJECT_HANDLE_NONE;
  info.total_time = 1000;
  info.caption_window[1] = info.camera_window[1] = 1;
  info.look_window[0] = info.look_window[1] = 1;
  info.controls_window[0] = info.controls_window[1] = 1;
  info.key_abort_window[0] = info.key_abort_window[1] = 1;
  if (!Cinematic_Start(&info, "A CINEMATIC|ON ITS PATH")) {
    state.SkipWithError("the cinematic did not start");
    FreeGamePath(n);
    return;
  }
  run_on_stubs(state, [] {
    Cinematic_Frame();
    KitLevelFrame();
  });
  Cinematic_Stop();
  FreeGamePath(n);
}
BENCHMARK(BM_KitLevelFrameCinematic_StubGL)->Unit(benchmark::kMicrosecond);

void BM_KitLevelFrameHud(benchmark::State& state) {
  HudView();
  for (auto _ : state) KitLevelFrame();
}
BENCHMARK(BM_KitLevelFrameHud)->Unit(benchmark::kMicrosecond);

void BM_KitLevelFrameCockpit(benchmark::State& state) {
  CockpitView();
  for (auto _ : state) KitLevelFrame();
}
BENCHMARK(BM_KitLevelFrameCockpit)->Unit(benchmark::kMicrosecond);

// The cockpit frame as it was drawn before the cockpit masked the world it hides: the
// rasteriser shades the whole world and the cockpit over it (the same picture).
void BM_KitLevelFrameCockpitUnmasked(benchmark::State& state) {
  CockpitView();
  Cockpit_masks_world = false;
  for (auto _ : state) KitLevelFrame();
  Cockpit_masks_world = true;
}
BENCHMARK(BM_KitLevelFrameCockpitUnmasked)->Unit(benchmark::kMicrosecond);

// Baseline on llvmpipe.
void BM_EmptyFrame(benchmark::State& state) {
  for (auto _ : state) EmptyFrame();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

int g_frames = 0;

// The game's frames: in the third one the benchmarks run, then the program ends. The observer goes
// first: the cinematic benchmark steps the cinematic, whose step calls it.
void OnFrame() {
  if (++g_frames < 3) return;
  CinematicInstallTestCalls(nullptr);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::fflush(stdout);
  ks_test::RemoveTempDirsOfThisProcess();  // the kit's copy: _exit runs no destructor
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "0", 0);
  ::benchmark::AddCustomContext("LP_NUM_THREADS", std::getenv("LP_NUM_THREADS"));
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static ks_test::TempDir home{"ks-bench-kit-frame"};
  const std::string kit = ks_kit_launch::SetUpKitRun(home);
  static const cinematic_calls frames{OnFrame, nullptr};
  CinematicInstallTestCalls(&frames);
  // The level is reached through the main menu, New game pressed as a player does.
  ks_kit_launch::InstallMenuNewGame();
  WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-windowed", "-loglevel", "F"})).c_str());
  std::fprintf(stderr, "bench_kit_frame: the game ended before its level ran\n");
  return 1;
}

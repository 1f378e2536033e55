// TelCom file speed, each beside its baseline in the same run: parsing a 10,000-line briefing
// against one cf_ReadChar pass over the same file (goal: at most 3 times), and converting a
// 640 x 480 console picture with 20 hot spots and two windows into its map against one histogram
// pass over the picture's pixels (goal: under 100 ms). And the TelCom's frame on the offscreen
// renderer (Mesa): a frame of a screen of ten effects against a frame of an empty screen (goal: at
// most 5 ms more), and the spacing of 100 paced frames (goal: at least 40 ms, at most 2 ms over).
// And an automap frame of a 20 x 20 grid of 400 visited rooms on the counting GL stubs against
// rotating the same vertices alone (goal: at most 8 ms).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/renderer.h"
#include "tables/manage.h"
#include "telcom/briefing_parse.h"
#include "telcom/effects.h"
#include "telcom/hotspot_map.h"
#include "telcom/telcom_local.h"
#include "render/g3.h"
#include "tests/support/gl_counting.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "tests/support/tga_builder.h"

namespace {

constexpr const char* BRIEFING = "bench.brf";

// Ten lines of a screen with every common item, a thousand times over.
std::string BriefingText() {
  std::string out;
  for (int i = 0; i < 1000; i++) {
    char screen[48];
    std::snprintf(screen, sizeof screen, "$screen %d desc \"Screen\" start\n", i % 20);
    out += screen;
    out += "$text font sm_brief color 10,200,30 box 10,300,20,200 effect fade_in speed 0.5 show\n";
    out += "The drone patrols the arena; fly through the door and keep to the left wall.\n";
    out += "Mind the mirror: it shows the exit room behind you.\n";
    out += "$endtext\n";
    out += "$bitmap effect Scan_in position 10,20 starttime 1.5 show \"arena.bgf\"\n";
    out += "$button 520, 420 type Next click ClickUp show \"next.bgf\" \"nextfocus.bgf\"\n";
    out += "$sound starttime 0.5 play \"Beep\"\n";
    out += "; the end of the screen\n";
    out += "$endscreen\n";
  }
  return out;
}

// The console: window 0 and window 1, and hot spots 1 to 20 in two columns of buttons.
std::vector<uint8_t> ConsoleAlpha() {
  const int w = 640, h = 480;
  std::vector<uint8_t> a(static_cast<size_t>(w) * h, 255);
  auto fill = [&](int left, int top, int right, int bottom, uint8_t code) {
    for (int y = top; y < bottom; y++)
      for (int x = left; x < right; x++) a[static_cast<size_t>(y) * w + x] = code;
  };
  fill(40, 60, 480, 450, 128);
  fill(40, 10, 480, 48, 129);
  for (int i = 0; i < 20; i++) {
    const int x = i < 10 ? 500 : 570, y = 40 + (i % 10) * 42;
    fill(x, y, x + 60, y + 30, static_cast<uint8_t>(i + 1));
  }
  return a;
}

struct Fixture {
  ks_test::TempDir dir{"ks-bench-telcom"};
  std::vector<uint8_t> tga;
  Fixture() {
    Log_threshold = KS_LOG_NONE;
    dir.write(BRIEFING, BriefingText());
    tga = ks_test::tga_from_alpha(640, 480, ConsoleAlpha(), false).data();
    dir.write(HSM_SOURCE_IMAGE, tga);
    bm_InitBitmaps();
  }
};

// The files are written once; the search path and the graphics directory are set at every
// benchmark's start (the TelCom frame's set-up replaces the search paths).
Fixture& F() {
  static Fixture f;
  std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", f.dir.path().c_str());
  if (!cf_AddSearchPath(f.dir.path())) abort();
  return f;
}

void BM_ParseBriefing10000Lines(benchmark::State& state) {
  F();
  BriefParseCallbacks cb;
  cb.LoopCallback = [] { return false; };
  for (auto _ : state) {
    CBriefParse parser;
    parser.SetCallbacks(cb);
    if (parser.ParseBriefing(BRIEFING) != 0 || parser.error()) abort();
  }
}
BENCHMARK(BM_ParseBriefing10000Lines)->Unit(benchmark::kMicrosecond);

void BM_ReadCharPass10000Lines(benchmark::State& state) {
  F();
  for (auto _ : state) {
    CFILE* f = cf_Open(BRIEFING, "rt");
    if (!f) abort();
    int lines = 0;
    for (int c; (c = cf_ReadChar(f)) != -1;) lines += c == '\n';
    cf_Close(f);
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadCharPass10000Lines)->Unit(benchmark::kMicrosecond);

// The whole conversion: reading the picture, the hot spots and windows, the crash-safe save of the
// map and the dump.
void BM_ConvertTGAtoHSM(benchmark::State& state) {
  F();
  std::vector<uint8_t> image;
  for (auto _ : state)
    if (!menutga_ConvertTGAtoHSM(&image)) abort();
}
BENCHMARK(BM_ConvertTGAtoHSM)->Unit(benchmark::kMillisecond);

// The extraction alone, from the alpha bytes.
void BM_ExtractHotSpotsAndWindows(benchmark::State& state) {
  const std::vector<uint8_t> alpha = ConsoleAlpha();
  for (auto _ : state) {
    HotSpotMap map;
    WindowMap windows;
    windows.count = CreateHotSpotMap(alpha.data(), 640, 480, &map);
    CreateWindowMap(alpha.data(), 640, 480, &windows);
    benchmark::DoNotOptimize(menutga_HotSpotMapBytes(map, windows).size());
  }
}
BENCHMARK(BM_ExtractHotSpotsAndWindows)->Unit(benchmark::kMillisecond);

// The baseline: one pass over the picture's pixels counting their alpha values.
void BM_AlphaHistogramPass(benchmark::State& state) {
  const std::vector<uint8_t>& tga = F().tga;
  for (auto _ : state) {
    uint32_t histogram[256] = {};
    for (size_t i = 18 + 3; i < tga.size(); i += 4) histogram[tga[i]]++;
    benchmark::DoNotOptimize(histogram);
  }
}
BENCHMARK(BM_AlphaHistogramPass)->Unit(benchmark::kMillisecond);

// ---- The TelCom's frame ----

// The renderer at 640 x 480 on SDL's offscreen driver, the monitor's art, screen 0 with ten effects
// (four images, three texts, two rectangles, a button) and screen 1 empty; the monitor powered on.
// Built again at every benchmark's start: the automap's benchmarks aim GL at the counting stubs and
// the parse benchmarks replace the effects, so a fixture made once drew only in the first
// repetition after them.
struct frame_fixture {
  ks_test::TempDir dir{"ks-bench-tcframe"};
  bool ready = false;
  frame_fixture() {
    std::vector<uint32_t> argb(128 * 128);
    for (size_t i = 0; i < argb.size(); i++) argb[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    dir.write("pic.tga", ks_test::tga_image(128, 128, argb, true).data());
  }
  void build() {
    ready = false;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ks_test::StopCountingRenderer();
    renderer_preferred_state pref;
    pref.width = 640;
    pref.height = 480;
    if (!OpenGL_state.initted && rend_Init(&pref) != 1) return;
    bm_InitBitmaps();
    cf_ClearSearchPaths();
    if (!cf_AddSearchPath(dir.path())) return;
    TelCom_state.windows[0] = {60, 450, 40, 480};
    TelCom_state.windows[1] = {10, 48, 40, 480};
    InitEffects();
    TelComClearEvents();
    TelComLoadMonitorArt();
    TelComStartScreen(0);
    for (int i = 0; i < 4; i++) {
      TCBMPDESC d;
      d.flags = TCBD_POSITION;
      d.x = 10 + 100 * i;
      d.y = 20;
      std::snprintf(d.image, sizeof d.image, "pic.tga");
      CreateBitmapEffect(&d, 0);
    }
    for (int i = 0; i < 3; i++) {
      TCTEXTDESC t;
      t.kind = i == 0 ? 0 : i == 1 ? 2 : 3;
      t.flags = TCTF_BOX | TCTF_SPEED;
      t.speed = 5.0f;
      t.left = 10;
      t.right = 400;
      t.top = 160 + 60 * i;
      t.bottom = 210 + 60 * i;
      CreateTextEffect(&t, "Fly through the door and the arena into the exit room.", 0, 0, EFFECT_NO_ID);
    }
    for (int w = 0; w < 2; w++) {
      TCFILLRECTDESC r;
      r.color = 0x311D96;
      CreateRectangleEffect(&r, w, 0);
    }
    TCBUTTONDESC b;
    std::snprintf(b.filename, sizeof b.filename, "pic.tga");
    std::snprintf(b.filename_focus, sizeof b.filename_focus, "pic.tga");
    b.x = 300;
    b.y = 300;
    b.button_type = TCB_NEXT;
    CreateButtonEffect(&b, 0, EFFECT_NO_ID);
    TelComEndScreen();
    TelComStartScreen(1);
    TelComEndScreen();
    TelComMonitor.power_level = 1.0f;
    ready = true;
  }
};
frame_fixture& Frames() {
  static frame_fixture f;
  f.build();
  return f;
}

// One frame of the screen, its pacing taken away (the previous frame lies a second back).
void DrawUnpaced(benchmark::State& state, int screen) {
  if (!Frames().ready) {
    state.SkipWithError("no renderer");
    return;
  }
  Log_threshold = KS_LOG_WARNING;
  TelcomRenderSetScreen(screen);
  for (auto _ : state) {
    TelComMonitor.last_frame = TelComNow() - 1.0;
    TelComDrawFrame(true, 1);
  }
}
void BM_TelComFrameTenEffects(benchmark::State& state) { DrawUnpaced(state, 0); }
BENCHMARK(BM_TelComFrameTenEffects)->Unit(benchmark::kMillisecond);
void BM_TelComFrameEmptyScreen(benchmark::State& state) { DrawUnpaced(state, 1); }
BENCHMARK(BM_TelComFrameEmptyScreen)->Unit(benchmark::kMillisecond);

// 100 frames as a TelCom screen runs them (events, then the drawing) on the steady clock: the
// smallest, the mean and the largest spacing between the frames' paced starts, in ms.
void BM_TelComFrameSpacing(benchmark::State& state) {
  if (!Frames().ready) {
    state.SkipWithError("no renderer");
    return;
  }
  Log_threshold = KS_LOG_ERROR;
  TelcomRenderSetScreen(0);
  double least = 1e9, most = 0, sum = 0;
  int count = 0;
  for (auto _ : state) {
    TelComResetEventClock();
    TelComMonitor.last_frame = TelComNow();
    TelCom_state.running = 1;
    double previous = 0;
    for (int i = 0; i < 100; i++) {
      TelComHandleAllEvents(&TelCom_state);
      TelComDrawFrame(true, 1);
      const double start = TelComMonitor.last_frame;
      if (i > 0) {
        least = std::min(least, start - previous);
        most = std::max(most, start - previous);
        sum += start - previous;
        count++;
      }
      previous = start;
    }
  }
  state.counters["least_ms"] = least * 1000.0;
  state.counters["mean_ms"] = count ? sum / count * 1000.0 : 0;
  state.counters["most_ms"] = most * 1000.0;
}
BENCHMARK(BM_TelComFrameSpacing)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Automap ----

// The grid seen from above its corner, every room visited, looking across it.
void SetupAutomapGrid() {
  static const bool done = [] {
    Log_threshold = KS_LOG_ERROR;
    ks_test::StartCountingRenderer();
    ks_test::ClearKitRooms();
    if (!ks_test::MakeRoomGrid(20)) abort();
    for (int r = 0; r < AUTOMAP_ROOMS; r++) Automap_visited[r] = 1;
    AutomapClassifyFaces();
    if (!AutomapAllocPoints()) abort();
    Automap_view_pos = {-50, 150, -50};
    vm_MatrixFromAngles(&Automap_view_orient, 0x1800, 0x2000, 0);
    return true;
  }();
  (void)done;
}

void BM_AutomapFrame400Rooms(benchmark::State& state) {
  SetupAutomapGrid();
  for (auto _ : state) {
    ks_test::StartCountingRenderer();
    g3_StartFrame(&Automap_view_pos, &Automap_view_orient, 1.0f);
    for (int r : AutomapBuildRoomList(-1)) AutomapDrawRoom(r);
  }
  state.counters["draws"] = static_cast<double>(ks_test::CountingGlStats().draws);
}
BENCHMARK(BM_AutomapFrame400Rooms)->Unit(benchmark::kMillisecond);

void BM_AutomapRotateVerticesOnly(benchmark::State& state) {
  SetupAutomapGrid();
  static g3Point points[AUTOMAP_MAX_POINTS];
  for (auto _ : state) {
    ks_test::StartCountingRenderer();
    g3_StartFrame(&Automap_view_pos, &Automap_view_orient, 1.0f);
    for (int r = 0; r <= Highest_room_index; r++) {
      const room& rm = Room_table[r];
      for (int v = 0; v < rm.num_verts; v++) g3_RotatePoint(&points[v], &rm.verts[v]);
    }
    benchmark::DoNotOptimize(points);
  }
}
BENCHMARK(BM_AutomapRotateVerticesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// TelCom file speed, each beside its baseline in the same run: parsing a 10,000-line briefing
// against one cf_ReadChar pass over the same file (goal: at most 3 times), and converting a
// 640 x 480 console picture with 20 hot spots and two windows into its map against one histogram
// pass over the picture's pixels (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/log.h"
#include "tables/manage.h"
#include "telcom/briefing_parse.h"
#include "telcom/hotspot_map.h"
#include "tests/support/tempdir.h"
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
    std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", dir.path().c_str());
    if (!cf_AddSearchPath(dir.path())) abort();
    bm_InitBitmaps();
  }
};

Fixture& F() {
  static Fixture f;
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

}  // namespace

BENCHMARK_MAIN();

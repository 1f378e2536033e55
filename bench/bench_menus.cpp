// Menu speed, each beside its baseline in the same run: saving a 1,477-byte pilot (pilot::flush,
// crash-safe) against fwrite and fsync of the same bytes into the same directory, reading it
// (pilot::read) against an fread of the file, and building and taking down the 43-row controller
// sheet of the control configuration against realising and unrealising a 43-entry sheet of plain
// buttons (every OpenGL entry point aimed at a counting stub; goal at most 3 times the buttons).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "bench/bench_ui_start.h"
#include "menus/controls_menu_local.h"
#include "menus/pilot.h"
#include "ui/newui_sheet.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "tests/support/tempdir.h"

namespace {

constexpr size_t PILOT_SIZE = 1477;

// A pilot in a private directory, its guidebot name padded so that its file has PILOT_SIZE bytes.
struct Fixture {
  ks_test::TempDir temp{"ks-bench-pilot"};
  pilot p;
  std::vector<uint8_t> bytes;

  Fixture() {
    Log_threshold = KS_LOG_NONE;
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", temp.path().c_str());
    p.filename = "bench.plt";
    p.name = "Bencher";
    p.guidebot_name.clear();
    for (auto& macro : p.macros) macro[0] = 0;
    p.write_pending = true;
    if (p.flush(false) != PLTW_OK) abort();
    // The guidebot name's flag byte is written either way; its text adds its length and a NUL.
    const size_t bare = read_back().size();
    if (bare + 2 > PILOT_SIZE) abort();
    p.guidebot_name.assign(PILOT_SIZE - bare - 1, 'g');
    p.write_pending = true;
    if (p.flush(false) != PLTW_OK) abort();
    bytes = read_back();
    if (bytes.size() != PILOT_SIZE) abort();
  }
  std::vector<uint8_t> read_back() const {
    const std::string s = ks_test::read_file(temp.file("bench.plt"));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PilotFlush(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.p.write_pending = true;
    if (f.p.flush(false) != PLTW_OK) state.SkipWithError("flush failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_PilotFlush);

// The floor of a durable save: the same bytes written over a file of the same directory and synced.
void BM_FwriteFsync(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string path = f.temp.file("plain.plt");
  for (auto _ : state) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out || fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size() || fflush(out) != 0 ||
        fsync(fileno(out)) != 0)
      state.SkipWithError("write failed");
    if (out) fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_FwriteFsync);

void BM_PilotRead(benchmark::State& state) {
  fixture();
  pilot reader;
  reader.filename = "bench.plt";
  for (auto _ : state)
    if (reader.read(true) != PLTR_OK) state.SkipWithError("read failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_PilotRead);

void BM_FreadPilotFile(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string path = f.temp.file("bench.plt");
  std::vector<uint8_t> buffer(PILOT_SIZE);
  for (auto _ : state) {
    FILE* in = fopen(path.c_str(), "rb");
    if (!in || fread(buffer.data(), 1, buffer.size(), in) != buffer.size()) state.SkipWithError("read failed");
    if (in) fclose(in);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PILOT_SIZE));
}
BENCHMARK(BM_FreadPilotFile);

// The renderer, a font for both UI slots, the skins, a large menu holding the controller sheet and
// a tiled window whose sheet holds 43 plain buttons.
struct sheet_scene {
  newuiLargeMenu menu;
  binding_cfg_screen controller{false};
  newuiTiledWindow buttons;
};

sheet_scene* scene() {
  static sheet_scene* s = []() -> sheet_scene* {
    static ks_test::TempDir dir("ks-bench-controls");
    if (!ks_bench::StartSkinnedUi640(dir.path())) return nullptr;
    auto* scene = new sheet_scene;
    scene->menu.Create();
    scene->controller.attach_menu(&scene->menu);
    scene->buttons.Create("Buttons", 0, 0, 640, 480);
    newuiSheet* sheet = scene->buttons.GetSheet();
    sheet->NewGroup(nullptr, 0, 0);
    for (int i = 0; i < NUM_JOY_LAYOUT_ROWS; i++) sheet->AddButton("Button", 100 + i);
    return scene;
  }();
  return s;
}

void BM_ControllerSheetBuild_43(benchmark::State& state) {
  sheet_scene* s = scene();
  if (!s) return state.SkipWithError("the renderer, the font or the skins did not start");
  ks_bench::CountingEntryPoints stubs;
  for (auto _ : state) {
    s->controller.build_gadgets();
    s->controller.destroy_gadgets();
  }
}
BENCHMARK(BM_ControllerSheetBuild_43)->Unit(benchmark::kMicrosecond);

// The baseline: a sheet of 43 buttons (in one group) realised and unrealised.
void BM_PlainButtonSheet_43(benchmark::State& state) {
  sheet_scene* s = scene();
  if (!s) return state.SkipWithError("the renderer, the font or the skins did not start");
  ks_bench::CountingEntryPoints stubs;
  newuiSheet* sheet = s->buttons.GetSheet();
  for (auto _ : state) {
    sheet->Realize();
    sheet->Unrealize();
  }
}
BENCHMARK(BM_PlainButtonSheet_43)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }

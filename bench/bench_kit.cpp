// The sample level load: LoadMission of the kit's training mission plus LoadAndStartLevel of its
// first level, beside reading the mission archive's bytes from its file (the floor any load pays),
// in the same run; and kitgen's work (every file of the kit built in memory). The level start runs
// as a dedicated server (nothing drawn, no texture or sound data paged in); the level end's
// clean-up between runs is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/stringtable.h"
#include "common/game_mode.h"
#include "game/level_flow.h"
#include "game/mission.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"

namespace {

// The kit written once into a private directory and the start-up's data steps run on it.
struct Kit {
  ks_test::TempDir dir{"ks-bench-kit"};
  std::string archive;
  Kit() {
    Log_threshold = KS_LOG_FATAL;  // no level module exists in the kit
    ks_kit::WriteKit(dir.path());
    archive = dir.file(ks_kit::KIT_TRAINING_ARCHIVE);
    ks_kit::StartKitData(dir.path());
    LoadGlobalStringTable();
    ks_kit::LoadKitTables();
  }
};

Kit& TheKit() {
  static Kit kit;
  return kit;
}

void BM_LoadTrainingLevel(benchmark::State& state) {
  TheKit();
  Dedicated_server = true;
  GameModeFlags = 1;
  for (auto _ : state) {
    if (!LoadMission("training.mnk")) state.SkipWithError("mission failed");
    Current_mission.cur_level = 1;
    Current_level = &Current_mission.levels[0];
    if (!LoadAndStartLevel()) state.SkipWithError("start failed");
    state.PauseTiming();
    EndLevelCleanup();
    state.ResumeTiming();
  }
  Current_level = nullptr;
  GameModeFlags = 0;
  Dedicated_server = false;
}
BENCHMARK(BM_LoadTrainingLevel)->Unit(benchmark::kMicrosecond);

// Baseline: the mission archive's bytes read from its file into a buffer.
void BM_ReadTrainingArchive(benchmark::State& state) {
  const std::string& path = TheKit().archive;
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t total = 0;
    for (size_t n; f && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) total += n;
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadTrainingArchive)->Unit(benchmark::kMicrosecond);

// kitgen's work without the writes: every file of the kit and its manifest.
void BM_BuildKitFiles(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ks_kit::KitFile> files = ks_kit::KitFiles();
    benchmark::DoNotOptimize(ks_kit::KitManifest(files));
  }
}
BENCHMARK(BM_BuildKitFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

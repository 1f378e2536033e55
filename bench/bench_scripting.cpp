// Loading a level script module: Daravu_LoadLevelModule of an extracted copy (file lookup, the
// file and header checks, MD5 of the file, dlopen, exports, string table, InitializeDLL, binding
// three triggers and the custom list) with the level end's unload, beside a bare dlopen and
// dlclose of the same copy.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/cfile.h"
#include "game/game_globals.h"
#include "platform/log.h"
#include "scripting/script_modules.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"
#include "world/trigger.h"

namespace {

namespace fs = std::filesystem;

// The extracted copy of the level probe; empty when the probe is missing.
fs::path Setup() {
  static fs::path copy = [] {
    Log_threshold = KS_LOG_ERROR;
    const fs::path probe = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "modules/ks_probe_level.so";
    std::ifstream in(probe, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return fs::path();
    static ks_test::TempDir base("ks-bench-scripts");
    snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
    fs::create_directory(base.file("tmp"));
    fs::permissions(base.file("tmp"), fs::perms::owner_all, fs::perm_options::replace);
    Temp_directory = base.file("tmp");
    InitTriggers();
    Num_triggers = 3;
    for (int i = 0; i < 3; i++) Triggers[i].room = 0, Triggers[i].face = i;
    Daravu_InitModuleLoader();
    const int hog = cf_MountLibrary(base.write("ks-win.hog", ks_test::hog2_bytes({{"level1.so", bytes}})));
    if (Daravu_ExtractScriptsFromHog(hog, false) != 1) return fs::path();
    return Daravu_ExtractedCopy("level1");
  }();
  return copy;
}

void BM_LoadLevelModule(benchmark::State& state) {
  if (Setup().empty()) {
    state.SkipWithError("no probe module");
    return;
  }
  for (auto _ : state) {
    if (Daravu_LoadLevelModule("level1.dll") < 0) {
      state.SkipWithError("load failed");
      break;
    }
    Daravu_UnloadLevelModule();
  }
}
BENCHMARK(BM_LoadLevelModule);

void BM_BareDlopen(benchmark::State& state) {
  const fs::path copy = Setup();
  if (copy.empty()) {
    state.SkipWithError("no probe module");
    return;
  }
  for (auto _ : state) {
    void* h = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    benchmark::DoNotOptimize(h);
    if (h) dlclose(h);
  }
}
BENCHMARK(BM_BareDlopen);

}  // namespace

BENCHMARK_MAIN();

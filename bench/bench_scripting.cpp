// Loading a level script module: Daravu_LoadLevelModule of an extracted copy (file lookup, the
// file and header checks, MD5 of the file, dlopen, exports, string table, InitializeDLL, binding
// three triggers and the custom list) with the level end's unload, beside a bare dlopen and
// dlclose of the same copy. Event delivery: a frame event sent to 1,500 objects with two scripts
// each, beside 3,000 direct calls of the same entry point; 64 script timers due in one frame.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/cfile.h"
#include "platform/game_globals.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "scripting/script_events.h"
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

// A level of 1,500 robots, each bound to the silent level probe's script and the silent game
// probe's default script; false when the probes are missing.
bool SetupObjects() {
  static const bool ready = [] {
    Log_threshold = KS_LOG_ERROR;
    const fs::path modules = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "modules";
    static ks_test::TempDir base("ks-bench-events");
    snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
    std::error_code error;
    fs::copy_file(modules / "ks_probe_benchlevel.so", base.file("benchlevel.so"), error);
    fs::copy_file(modules / "ks_probe_bench.so", base.file("benchgame.so"), error);
    InitTriggers();
    InitObjects();
    InitObjectInfoTable();
    Daravu_InitModuleLoader();
    if (Daravu_LoadLevelModule("benchlevel.dll") < 0) return false;
    const int kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
    if (kind < 0) return false;
    snprintf(Object_info[kind].name, sizeof Object_info[kind].name, "probe");
    snprintf(Object_info[kind].module_name, sizeof Object_info[kind].module_name, "benchgame");
    for (int i = 0; i < 1500; i++) {
      object& o = Objects[i];
      o.type = OBJ_ROBOT;
      o.id = static_cast<uint16_t>(kind);
      o.handle = static_cast<uint32_t>(i) | HANDLE_COUNT_INCREMENT;
      if (!Daravu_BindScriptsToObject(&o) || !o.scripts) return false;
    }
    Highest_object_index = 1499;
    return true;
  }();
  return ready;
}

void BM_FrameEventTo1500Objects(benchmark::State& state) {
  if (!SetupObjects()) {
    state.SkipWithError("no probe modules");
    return;
  }
  ScriptEventInfo info{};
  info.frame.frame_time = 0.016f;
  for (auto _ : state) {
    for (int i = 0; i < 1500; i++) benchmark::DoNotOptimize(Daravu_SendObjectEvent(&Objects[i], SEV_FRAME, &info));
  }
}
BENCHMARK(BM_FrameEventTo1500Objects)->Unit(benchmark::kMicrosecond);

void BM_Direct3000Calls(benchmark::State& state) {
  if (!SetupObjects()) {
    state.SkipWithError("no probe modules");
    return;
  }
  // The same instances, called straight through their module's entry point.
  std::vector<std::pair<script_CallInstanceEvent, ScriptBindingEntry>> calls;
  for (int i = 0; i < 1500; i++)
    for (const ScriptBindingEntry& e : Objects[i].scripts->entries)
      if (e.instance) calls.push_back({Script_modules[e.module].CallInstanceEvent, e});
  ScriptEventInfo info{};
  info.frame.frame_time = 0.016f;
  for (auto _ : state) {
    for (const auto& [call, e] : calls) {
      info.me_handle = static_cast<uint32_t>(e.id);
      benchmark::DoNotOptimize(call(e.id, e.instance, SEV_FRAME, &info));
    }
  }
  state.counters["calls"] = static_cast<double>(calls.size());
}
BENCHMARK(BM_Direct3000Calls)->Unit(benchmark::kMicrosecond);

void BM_64DueTimers(benchmark::State& state) {
  if (!SetupObjects()) {
    state.SkipWithError("no probe modules");
    return;
  }
  Daravu_ClearAllTimers();
  // Level-script timers that repeat every frame.
  ScriptTimerRequest request{};
  request.flags = TIMER_REQUEST_LEVEL | TIMER_REQUEST_REPEAT;
  request.repeat_count = -1;
  request.interval = 0;
  for (int i = 0; i < MAX_SCRIPT_TIMERS; i++) {
    request.id = i;
    if (Daravu_CreateTimer(&request) < 0) {
      state.SkipWithError("no timer");
      return;
    }
  }
  for (auto _ : state) Daravu_ProcessTimers();
  Daravu_ClearAllTimers();
}
BENCHMARK(BM_64DueTimers);

}  // namespace

BENCHMARK_MAIN();

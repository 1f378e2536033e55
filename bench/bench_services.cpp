// The game module's event path: raising an event into a loaded module (CallGameDLL: the checks,
// the cleared answer, the call through the looked-up export) beside calling that same export
// directly with the same record, in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/game_globals.h"
#include "platform/log.h"
#include "services/game_module.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

fs::path ModulesDirectory() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "modules"; }

// A base directory whose "netgames" holds the test game module as a loose library.
class GameScene {
 public:
  GameScene() {
    Log_threshold = KS_LOG_WARNING;
    snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    fs::create_directories(base_.file("netgames"));
    fs::copy_file(ModulesDirectory() / "ks_game_module_full.so", base_.file("netgames/Bench.ksm"),
                  fs::copy_options::overwrite_existing);
    loaded_ = LoadGameDLL("Bench", 2) == 1;
    // The same library again, for its export: the loader's own handle is not shared.
    handle_ = dlopen(base_.file("netgames/Bench.ksm").c_str(), RTLD_NOW | RTLD_LOCAL);
    call_ = handle_ ? reinterpret_cast<void (*)(int, dllinfo*)>(dlsym(handle_, "DLLGameCall")) : nullptr;
  }
  ~GameScene() {
    FreeGameDLL();
    if (handle_) dlclose(handle_);
    Base_directory[0] = 0;
  }
  bool ready() const { return loaded_ && call_; }
  void (*call_)(int, dllinfo*) = nullptr;

 private:
  ks_test::TempDir base_{"ks-bench-services"};
  bool loaded_ = false;
  void* handle_ = nullptr;
};

void BM_RaiseEvent(benchmark::State& state) {
  GameScene scene;
  if (!scene.ready()) {
    state.SkipWithError("the test game module did not load");
    return;
  }
  for (auto _ : state) {
    DLLInfo.subject_handle = 3;
    CallGameDLL(GME_FRAME, &DLLInfo);
    benchmark::DoNotOptimize(DLLInfo.result);
  }
}
BENCHMARK(BM_RaiseEvent);

void BM_DirectExportCall(benchmark::State& state) {
  GameScene scene;
  if (!scene.ready()) {
    state.SkipWithError("the test game module did not load");
    return;
  }
  void (*volatile call)(int, dllinfo*) = scene.call_;
  for (auto _ : state) {
    DLLInfo.subject_handle = 3;
    DLLInfo.result = 0;
    call(GME_FRAME, &DLLInfo);
    benchmark::DoNotOptimize(DLLInfo.result);
  }
}
BENCHMARK(BM_DirectExportCall);

}  // namespace

BENCHMARK_MAIN();

// The module paths: raising an event into a loaded module (CallGameDLL: the checks, the cleared
// answer, the call through the looked-up export) beside calling that same export directly with the
// same record, and a module's file check through its table slot beside the direct call, each pair
// in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <filesystem>
#include <string>

#include "platform/game_globals.h"
#include "platform/log.h"
#include "files/cfile.h"
#include "services/game_module.h"
#include "services/mission_download.h"
#include "files/unzip.h"
#include "tests/support/zip_writer.h"
#include "services/module_api.h"
#include "services/server.h"
#include "platform/console.h"
#include "platform/timer.h"
#include "common/dedicated.h"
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

namespace {

// A dedicated server's frame with nothing typed (the line driver reading an empty pipe, the idle
// check armed) beside an empty call through a function pointer, in the same run.
class IdleConsole {
 public:
  IdleConsole() {
    Dedicated_server = true;
    Dedicated_timeout = 30;
    Last_network_activity = timer_GetSeconds();
    saved_stdin_ = dup(STDIN_FILENO);
    if (pipe(pipe_) == 0) dup2(pipe_[0], STDIN_FILENO);
    console_DriverIndex = CONSOLE_LINE;
    console_IsOpen = console_Drivers[CONSOLE_LINE].open();
  }
  ~IdleConsole() {
    console_Drivers[CONSOLE_LINE].close();
    console_IsOpen = false;
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    close(pipe_[0]);
    close(pipe_[1]);
    Dedicated_server = false;
    Dedicated_timeout = 0;
  }

 private:
  int saved_stdin_ = -1;
  int pipe_[2] = {-1, -1};
};

void BM_DedicatedFrameNoInput(benchmark::State& state) {
  IdleConsole console;
  for (auto _ : state) DoDedicatedServerFrame();
}
BENCHMARK(BM_DedicatedFrameNoInput);

void EmptyFrame() { benchmark::ClobberMemory(); }
void (*volatile g_empty_frame)() = EmptyFrame;

void BM_EmptyFrameCall(benchmark::State& state) {
  for (auto _ : state) g_empty_frame();
}
BENCHMARK(BM_EmptyFrameCall);

}  // namespace

BENCHMARK_MAIN();

// A module's file check through its table slot (the adapter from a C text to the file layer's
// path, with its exception guard) beside the file layer's own call, in the same run.
namespace {

class FileScene {
 public:
  FileScene() {
    Log_threshold = KS_LOG_WARNING;
    base_.write("present.dat", std::string("here"));
    path_ = base_.file("present.dat");
    GetGameAPI(table_);
  }
  const char* path() const { return path_.c_str(); }
  void* slot(int n) const { return table_[n]; }

 private:
  ks_test::TempDir base_{"ks-bench-files"};
  std::string path_;
  void* table_[GAME_API_SLOTS] = {};
};

void BM_ExistsThroughTableSlot(benchmark::State& state) {
  FileScene scene;
  int (*volatile exists)(const char*) = reinterpret_cast<int (*)(const char*)>(scene.slot(GAME_API_CF_EXISTS));
  for (auto _ : state) benchmark::DoNotOptimize(exists(scene.path()));
}
BENCHMARK(BM_ExistsThroughTableSlot);

void BM_ExistsDirect(benchmark::State& state) {
  FileScene scene;
  for (auto _ : state) benchmark::DoNotOptimize(cf_Exists(scene.path()));
}
BENCHMARK(BM_ExistsDirect);

}  // namespace

// Unpacking a 20 MB stored entry of a mission package (a fresh temporary file, its CRC-32 read
// back, the rename over the file the last round left, after the question) beside copying the
// same bytes with the file layer, in the same run. The window's console and frame are left out:
// the view here only answers, so the figure is the file work alone.
namespace {

constexpr size_t PACKAGE_BYTES = 20u << 20;

class PackageScene {
 public:
  PackageScene() {
    Log_threshold = KS_LOG_WARNING;
    snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    std::vector<uint8_t> data(PACKAGE_BYTES);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    zip_ = base_.write("download/pack.zip", ks_test::BuildZip({{"level.lvl", data}}));
    plain_ = base_.write("download/level.lvl", data);
    copy_ = base_.file("copy.lvl");
    fs::create_directories(base_.file("missions"));
  }
  ~PackageScene() { Base_directory[0] = 0; }
  const std::string zip_path() const { return zip_; }
  const std::string& plain() const { return plain_; }
  const std::string& copy() const { return copy_; }

 private:
  ks_test::TempDir base_{"ks-bench-package"};
  std::string zip_, plain_, copy_;
};

// Overwrites the earlier round's file; keeps the archive.
struct overwrite_view : msn_unpack_view {
  void put(const char*) override {}
  void frame() override {}
  bool ask(const char* question) override { return strstr(question, "Overwrite?") != nullptr; }
};

void BM_UnpackStoredEntry(benchmark::State& state) {
  PackageScene scene;
  overwrite_view view;
  for (auto _ : state) {
    ZipArchive zip;
    if (!zip.Open(scene.zip_path().c_str()) || !msn_UnpackZip(zip, scene.zip_path().c_str(), "level.lvl", view)) {
      state.SkipWithError("the package did not unpack");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PACKAGE_BYTES));
}
BENCHMARK(BM_UnpackStoredEntry)->Unit(benchmark::kMillisecond);

void BM_DuplicateSameBytes(benchmark::State& state) {
  PackageScene scene;
  for (auto _ : state) {
    if (!cf_DuplicateFile(scene.copy(), scene.plain(), false)) {
      state.SkipWithError("the copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PACKAGE_BYTES));
}
BENCHMARK(BM_DuplicateSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

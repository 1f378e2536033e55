// One recorded demo frame: the positions of 300 moving robots and the end-of-frame record, written
// by the recorder as GameFrame writes them (DemoWriteChangedObjects, DemoWriteEndFrame: the records
// encoded and the frame's bytes sent to the recording's file in one write), beside a memcpy of the
// same bytes and one fwrite of them to a file in the same directory (a memory file system, /dev/shm
// when present). Goal: at most 0.3 ms a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "objects/object.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "savegame/tests/save_level_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRobots = 300;
constexpr int kFirstSlot = 100;
// A robot's position record is 55 bytes with its opcode, the end of frame 9.
constexpr size_t kFrameBytes = kRobots * 55 + 9;
// The recording starts afresh after this many frames, so the file stays small.
constexpr int kFramesPerFile = 2000;

fs::path g_dir;

void build() {
  static bool built = false;
  if (built) return;
  built = true;
  Log_threshold = KS_LOG_WARNING;
  if (!ks_save_fixture::BuildLevel(0)) abort();
  ks_save_fixture::BuildObjects(0);
  const char* shm = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  g_dir = fs::path(shm) / ("ks-bench-demo-" + std::to_string(getpid()));
  fs::create_directories(g_dir / "demo");
  atexit([] { fs::remove_all(g_dir); });
  snprintf(Base_directory, sizeof Base_directory, "%s", g_dir.c_str());
}

void place_robots() {
  for (int i = 0; i < kRobots; i++) {
    object& o = ks_save_fixture::PlaceObject(kFirstSlot + i, OBJ_ROBOT, 0, 0, {float(i), 1, 2});
    o.flags |= OF_MOVING;
  }
  Highest_object_index = kFirstSlot + kRobots - 1;
}

void BM_RecordFrame(benchmark::State& state) {
  build();
  if (!DemoStartRecording("bench")) abort();
  place_robots();
  int frames = 0;
  for (auto _ : state) {
    DemoWriteChangedObjects();
    DemoWriteEndFrame();
    if (++frames % kFramesPerFile == 0) {
      state.PauseTiming();
      DemoAbort(true);
      for (int i = 0; i < kRobots; i++) Objects[kFirstSlot + i].type = OBJ_NONE;
      Highest_object_index = kFirstSlot - 1;
      if (!DemoStartRecording("bench")) abort();
      place_robots();
      state.ResumeTiming();
    }
  }
  DemoAbort(true);
  for (int i = 0; i < kRobots; i++) Objects[kFirstSlot + i].type = OBJ_NONE;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<char> from(kFrameBytes, 1), to(kFrameBytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_FwriteFrame(benchmark::State& state) {
  build();
  const std::string path = (g_dir / "fwrite.bin").string();
  std::vector<char> frame(kFrameBytes, 1);
  FILE* f = fopen(path.c_str(), "wb");
  int frames = 0;
  for (auto _ : state) {
    fwrite(frame.data(), 1, frame.size(), f);
    fflush(f);
    if (++frames % kFramesPerFile == 0) {
      state.PauseTiming();
      fclose(f);
      f = fopen(path.c_str(), "wb");
      state.ResumeTiming();
    }
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes));
}
BENCHMARK(BM_FwriteFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// One recorded demo frame: the positions of 300 moving robots and the end-of-frame record, written
// by the recorder as GameFrame writes them (DemoWriteChangedObjects, DemoWriteEndFrame: the records
// encoded and the frame's bytes sent to the recording's file in one write), beside a memcpy of the
// same bytes and one fwrite of them to a file in the same directory (a memory file system, /dev/shm
// when present). Goal: at most 0.3 ms a frame.
//
// Playback: DemoFrame applying one recorded frame of 300 robots' positions and its end of frame on
// the kit's training level (with "-fastdemo": no wait), beside decoding the same frame's bytes from
// memory. Goal: at most 0.5 ms a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "game/game_calls.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/args.h"
#include "savegame/demo_records.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "platform/game_globals.h"
#include "player/player.h"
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
// The recorder's benchmarks build a level, tables and directory of their own: playback starts the
// kit's level again after them.
bool g_kit_level_current = false;
int g_kit_hog = 0;

// The recording's directory on a memory file system, made once.
void make_dir() {
  static const bool dir_made = [] {
    const char* shm = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // Never destroyed: removed when the program ends, by exit or by main's _exit.
    static const ks_test::TempDir* dir = new ks_test::TempDir("ks-bench-demo", shm);
    g_dir = dir->path();
    fs::create_directories(g_dir / "demo");
    return true;
  }();
  (void)dir_made;
}

// The recorder's level, set up at every recording benchmark's start: the playback benchmarks load
// the kit's level and aim the base directory at the kit.
void build() {
  make_dir();
  Log_threshold = KS_LOG_WARNING;
  if (g_kit_hog > 0) ks_kit::StopKitData(g_kit_hog);
  g_kit_hog = 0;
  g_kit_level_current = false;
  Player_num = 0;
  if (!ks_save_fixture::BuildLevel(0)) abort();
  ks_save_fixture::BuildObjects(0);
  snprintf(Base_directory, sizeof Base_directory, "%s", g_dir.c_str());
}

void place_robots() {
  for (int i = 0; i < kRobots; i++) {
    object& o = ks_save_fixture::PlaceObject(kFirstSlot + i, OBJ_ROBOT, 0, 0, {float(i), 1, 2});
    o.flags |= OF_MOVING;
  }
  Highest_object_index = kFirstSlot + kRobots - 1;
}

// ---- Playback ----

constexpr int kPlayFrames = 200;

void start_kit_level(const std::string& kit) {
  if (g_kit_hog > 0) ks_kit::StopKitData(g_kit_hog);
  // The recorder's level leaves its player flying a ship the kit does not have.
  for (player& p : Players) p = player{};
  Player_num = 0;
  g_kit_hog = ks_kit::StartKitData(kit);
  if (g_kit_hog <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables() || !LoadMission("training.mnk") ||
      !SetCurrentLevel(1) || !LoadAndStartLevel()) {
    fprintf(stderr, "bench_demo: the kit's training level does not start\n");
    abort();
  }
  g_kit_level_current = true;
}

struct played_demo {
  ks_test::TempDir dir{"ks-bench-demo-play"};
  fs::path file;
  std::vector<uint8_t> frame;  // the bytes of one recorded frame (300 positions and its end)
};

// The kit's training level with 300 robots more, recorded for kPlayFrames frames in which every
// robot moves.
played_demo& Played() {
  static played_demo* demo = [] {
    auto* d = new played_demo;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Log_threshold = KS_LOG_FATAL;
    ks_kit::WriteKit(d->dir.path());
    start_kit_level(d->dir.path());
    fs::create_directories(d->dir.file("demo"));
    object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
    if (!robot) abort();
    std::vector<int> robots;
    for (int i = 0; i < kRobots; i++) {
      vector pos = robot->pos;
      pos.x += 0.01f * static_cast<float>(i);
      const int n = ObjCreate(OBJ_ROBOT, robot->id, robot->room, &pos);
      if (n < 0) {
        fprintf(stderr, "bench_demo: robot %d cannot be made\n", i);
        abort();
      }
      robots.push_back(n);
    }
    if (!DemoStartRecording("play")) {
      fprintf(stderr, "bench_demo: the demo cannot be recorded\n");
      abort();
    }
    for (int f = 0; f < kPlayFrames; f++) {
      for (int n : robots) {
        Objects[n].pos.y += 0.001f;
        Objects[n].flags |= OF_MOVING;
      }
      for (int i = 0; i <= Highest_object_index; i++)
        if (Objects[i].type != OBJ_ROBOT) Objects[i].flags &= ~OF_MOVING;
      DemoWriteChangedObjects();
      DemoWriteEndFrame();
      Game_time += 1.0f / 60;
    }
    d->file = DemoPath;
    DemoAbort(false);
    // One frame's bytes: the last frame's positions and its end, found from the file's end.
    FILE* f = fopen(d->file.c_str(), "rb");
    std::vector<uint8_t> all;
    for (int c; (c = fgetc(f)) != EOF;) all.push_back(static_cast<uint8_t>(c));
    fclose(f);
    const size_t frame_bytes = kRobots * 55 + 9;
    if (all.size() < frame_bytes) {
      fprintf(stderr, "bench_demo: the recording holds %zu bytes\n", all.size());
      abort();
    }
    d->frame.assign(all.end() - static_cast<long>(frame_bytes), all.end());
    GatherArgs("bench_demo -fastdemo");
    return d;
  }();
  return *demo;
}

void start_playback(played_demo& d) {
  if (!g_kit_level_current) start_kit_level(d.dir.path());
  DemoPath = d.file;
  if (!DemoPlaybackFile()) {
    fprintf(stderr, "bench_demo: %s does not play\n", d.file.c_str());
    abort();
  }
  DemoFrame();  // the first frame takes the header's clock
}

void BM_PlayFrame(benchmark::State& state) {
  played_demo& d = Played();
  start_playback(d);
  for (auto _ : state) {
    DemoFrame();
    if (DemoState != DS_PLAYING) {
      state.PauseTiming();
      start_playback(d);
      state.ResumeTiming();
    }
  }
  DemoAbort(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.frame.size()));
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

bool no_player(int, void*) { return false; }

void BM_DecodeFrameFromMemory(benchmark::State& state) {
  played_demo& d = Played();
  for (auto _ : state) {
    size_t at = 0;
    while (at < d.frame.size()) {
      demo_record rec;
      const int n = DemoDecodeRecord(d.frame.data() + at, d.frame.size() - at, &rec, no_player, nullptr);
      if (n <= 0) abort();
      benchmark::DoNotOptimize(rec);
      at += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.frame.size()));
}
BENCHMARK(BM_DecodeFrameFromMemory)->Unit(benchmark::kMicrosecond);

// ---- Recording ----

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
  make_dir();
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

// The two halves leave two levels' worth of state behind (the kit's and the recorder's own): the
// program ends without tearing them down once the figures are out.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fflush(stdout);
  // _exit runs no destructor and no exit handler: the kit's copies and the recording's directory go
  // first.
  ks_test::RemoveTempDirsOfThisProcess();
  _exit(0);
}

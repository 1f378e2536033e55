// Loading a level script module: Daravu_LoadLevelModule of an extracted copy (file lookup, the
// file and header checks, MD5 of the file, dlopen, exports, string table, InitializeDLL, binding
// three triggers and the custom list) with the level end's unload, beside a bare dlopen and
// dlclose of the same copy. Event delivery: a frame event sent to 1,500 objects with two scripts
// each, beside 3,000 direct calls of the same entry point; 64 script timers due in one frame.
// The value functions: osipf_ObjValue reading a position (opcode 3) and osipf_RoomValue reading a
// face count (opcode 5), each beside the direct field read in the same run (goal: 30 ns a call).
// A script's ray (osipf_RayCast) beside the same request straight to fvi_FindIntersection (goal:
// at most 5% more).
// Every benchmark sets up the module table it needs and clears it again, so the runs may come in
// any order, interleaved (--benchmark_enable_random_interleaving) or filtered to one.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "platform/game_globals.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "ai/ai_record.h"
#include "scripting/script_ai.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_objects.h"
#include "scripting/script_timers.h"
#include "scripting/script_world.h"
#include "physics/fvi.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

namespace {

namespace fs = std::filesystem;

// Each benchmark sets the module table up at its start and clears it at its end (ScriptScene), so
// that runs in any order, interleaved or alone, never see modules or bindings another left or
// freed. Only the files are made once per process.

fs::path ModulesDirectory() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "modules"; }

// A fresh module table over a base directory of its own: no module loaded, no extracted copy, no
// timer, no object with scripts. The destructor clears it the same way.
class ScriptScene {
 public:
  explicit ScriptScene(const ks_test::TempDir& base) {
    Log_threshold = KS_LOG_ERROR;
    snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
    InitTriggers();
    InitObjects();
    Daravu_InitModuleLoader();
  }
  ~ScriptScene() {
    Daravu_ClearAllTimers();
    Daravu_CleanupLevel();
    Daravu_InitModuleLoader();
    InitObjects();
    Highest_object_index = 0;
  }
  ScriptScene(const ScriptScene&) = delete;
  ScriptScene& operator=(const ScriptScene&) = delete;
};

// The level probe packed as "level1.so" into a "ks-win.hog" of the scene's base directory; the
// scene extracts it, so the loader finds the extracted copy (Daravu_ExtractedCopy).
class LevelModuleScene : public ScriptScene {
 public:
  LevelModuleScene() : ScriptScene(Base()) {
    const ks_test::TempDir& base = Base();
    if (!fs::exists(base.file("ks-win.hog"))) return;
    Temp_directory = base.file("tmp");
    for (int i = 0; i < 3; i++) Triggers[i].room = 0, Triggers[i].face = i;
    Num_triggers = 3;
    const int hog = cf_MountLibrary(base.file("ks-win.hog"));
    if (hog <= 0) return;
    const bool extracted = Daravu_ExtractScriptsFromHog(hog, false) == 1;
    cf_UnmountLibrary(hog);
    if (extracted) copy_ = Daravu_ExtractedCopy("level1");
  }
  // The extracted copy; empty when the probe is missing.
  const fs::path& copy() const { return copy_; }

 private:
  static const ks_test::TempDir& Base() {
    static const ks_test::TempDir base("ks-bench-scripts");
    static const bool written = [] {
      std::ifstream in(ModulesDirectory() / "ks_probe_level.so", std::ios::binary);
      std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (!bytes.empty()) base.write("ks-win.hog", ks_test::hog2_bytes({{"level1.so", bytes}}));
      fs::create_directory(base.file("tmp"));
      fs::permissions(base.file("tmp"), fs::perms::owner_all, fs::perm_options::replace);
      return true;
    }();
    (void)written;
    return base;
  }
  fs::path copy_;
};

void BM_LoadLevelModule(benchmark::State& state) {
  LevelModuleScene scene;
  if (scene.copy().empty()) {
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
  LevelModuleScene scene;
  if (scene.copy().empty()) {
    state.SkipWithError("no probe module");
    return;
  }
  for (auto _ : state) {
    void* h = dlopen(scene.copy().c_str(), RTLD_NOW | RTLD_LOCAL);
    benchmark::DoNotOptimize(h);
    if (h) dlclose(h);
  }
}
BENCHMARK(BM_BareDlopen);

// A level of 1,500 robots, each bound to the silent level probe's script and the silent game
// probe's default script; ready() is false when the probes are missing.
class ObjectScene : public ScriptScene {
 public:
  ObjectScene() : ScriptScene(Base()) { ready_ = Bind(); }
  bool ready() const { return ready_; }

 private:
  static const ks_test::TempDir& Base() {
    static const ks_test::TempDir base("ks-bench-events");
    static const bool copied = [] {
      std::error_code error;
      fs::copy_file(ModulesDirectory() / "ks_probe_benchlevel.so", base.file("benchlevel.so"), error);
      fs::copy_file(ModulesDirectory() / "ks_probe_bench.so", base.file("benchgame.so"), error);
      return true;
    }();
    (void)copied;
    return base;
  }
  static bool Bind() {
    InitObjectInfoTable();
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
      Highest_object_index = i;
      if (!Daravu_BindScriptsToObject(&o) || !o.scripts) return false;
    }
    return true;
  }
  bool ready_ = false;
};

void BM_FrameEventTo1500Objects(benchmark::State& state) {
  ObjectScene scene;
  if (!scene.ready()) {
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
  ObjectScene scene;
  if (!scene.ready()) {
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
  ObjectScene scene;
  if (!scene.ready()) {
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

// Two rooms and 64 cameras for the value functions; cleared at the end.
class ValueScene {
 public:
  ValueScene() {
    ks_test::ClearKitRooms();
    ready_ = ks_test::MakeTwoRoomsWithPortal(0, 1);
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjects();
    for (int i = 0; ready_ && i < kObjects; i++) {
      const vector at{1.0f + static_cast<float>(i) * 0.25f, 5, 5};
      const int n = ObjCreate(OBJ_CAMERA, 0, 0, &at);
      ready_ = n >= 0;
      if (ready_) handles_[i] = Objects[n].handle;
    }
  }
  ~ValueScene() {
    FreeAllObjects();
    ks_test::ClearKitRooms();
  }
  bool ready() const { return ready_; }
  uint32_t handle(int i) const { return handles_[i & (kObjects - 1)]; }
  static constexpr int kObjects = 64;

 private:
  bool ready_ = false;
  uint32_t handles_[kObjects] = {};
};

void BM_ObjValuePosition(benchmark::State& state) {
  ValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  float pos[3];
  int i = 0;
  for (auto _ : state) {
    osipf_ObjValue(scene.handle(i++), 1, 3, pos, 0);
    benchmark::DoNotOptimize(pos);
  }
}
BENCHMARK(BM_ObjValuePosition);

void BM_DirectPositionRead(benchmark::State& state) {
  ValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  vector pos;
  int i = 0;
  for (auto _ : state) {
    const uint32_t h = scene.handle(i++);
    benchmark::DoNotOptimize(h);
    pos = Objects[h & HANDLE_OBJNUM_MASK].pos;
    benchmark::DoNotOptimize(pos);
  }
}
BENCHMARK(BM_DirectPositionRead);

// The AI value function against the field read it wraps: the cameras borrow AI records for the run.
class AIValueScene : public ValueScene {
 public:
  AIValueScene() {
    for (int i = 0; ready() && i < kObjects; i++) {
      object& o = Objects[handle(i) & HANDLE_OBJNUM_MASK];
      records_[i].max_velocity = static_cast<float>(i);
      o.ai = &records_[i];
      o.control_type = CT_AI;
    }
  }
  ~AIValueScene() {
    for (int i = 0; ready() && i < kObjects; i++) {
      object& o = Objects[handle(i) & HANDLE_OBJNUM_MASK];
      o.ai = nullptr;
      o.control_type = CT_NONE;
    }
  }

 private:
  ai_record records_[kObjects] = {};
};

void BM_AIValueMaxVelocity(benchmark::State& state) {
  AIValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  float v = 0;
  int i = 0;
  for (auto _ : state) {
    osipf_AIValue(scene.handle(i++), 1, 0, &v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_AIValueMaxVelocity);

void BM_DirectMaxVelocityRead(benchmark::State& state) {
  AIValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  float v = 0;
  int i = 0;
  for (auto _ : state) {
    const uint32_t h = scene.handle(i++);
    benchmark::DoNotOptimize(h);
    v = Objects[h & HANDLE_OBJNUM_MASK].ai->max_velocity;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DirectMaxVelocityRead);

void BM_RoomValueFaceCount(benchmark::State& state) {
  ValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  int32_t count = 0;
  int i = 0;
  for (auto _ : state) {
    osipf_RoomValue(i++ & 1, 1, 5, &count, 0);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_RoomValueFaceCount);

void BM_DirectFaceCountRead(benchmark::State& state) {
  ValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  int32_t count = 0;
  int i = 0;
  for (auto _ : state) {
    int r = i++ & 1;
    benchmark::DoNotOptimize(r);
    count = Room_table[r].num_faces;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_DirectFaceCountRead);

// The ray of both: from room 0 through the portal to the far end of room 1, objects counted.
constexpr vector kRayStart{0.5f, 5.2f, 5.1f}, kRayEnd{39.0f, 5.3f, 5.4f};

void BM_ScriptRayCast(benchmark::State& state) {
  ValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  msafe_vector a{kRayStart.x, kRayStart.y, kRayStart.z}, b{kRayEnd.x, kRayEnd.y, kRayEnd.z};
  ScriptRayResult r{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(osipf_RayCast(OBJECT_HANDLE_NONE, &a, &b, 0, 0, FVIQ_OBJECTS, &r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ScriptRayCast);

void BM_DirectRayCast(benchmark::State& state) {
  ValueScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    fvi_request req{};
    req.p0 = &kRayStart;
    req.p1 = &kRayEnd;
    req.start_room = 0;
    req.this_object = -1;
    req.flags = FVIQ_OBJECTS;
    fvi_result r{};
    benchmark::DoNotOptimize(fvi_FindIntersection(&req, &r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DirectRayCast);

}  // namespace

BENCHMARK_MAIN();

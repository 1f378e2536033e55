// Object-table speed, each beside a fair baseline in the same run: creating and deleting objects
// (64 at a time, in a table already holding 1,000) against a std::vector used as the same free
// stack over the same slot numbers; and moving an object between two rooms and between two
// terrain cells against moving it inside one room (the same position and box work without the
// relink and the room-change notices).
#include <benchmark/benchmark.h>

#include <vector>

#include "objects/object.h"
#include "objects/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int RESIDENT = 1000;
constexpr int BATCH = 64;

void setup_world() {
  Log_threshold = KS_LOG_WARNING;
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  InitObjects();
}

void BM_ObjCreateDelete_Churn(benchmark::State& state) {
  setup_world();
  vector pos = {5, 5, 5};
  for (int i = 0; i < RESIDENT; i++) ObjCreate(OBJ_CAMERA, 0, 0, &pos);
  int made[BATCH];
  for (auto _ : state) {
    for (int i = 0; i < BATCH; i++) made[i] = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
    for (int i = BATCH - 1; i >= 0; i--) ObjDelete(made[i]);
    benchmark::DoNotOptimize(made);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  FreeAllObjects();
}
BENCHMARK(BM_ObjCreateDelete_Churn);

// Baseline: the same slot numbers popped from and pushed back onto a std::vector free stack.
void BM_VectorPushPop_SameIndices(benchmark::State& state) {
  std::vector<int> free_stack;
  for (int i = MAX_OBJECTS - 1; i >= RESIDENT; i--) free_stack.push_back(i);
  int made[BATCH];
  for (auto _ : state) {
    for (int i = 0; i < BATCH; i++) {
      made[i] = free_stack.back();
      free_stack.pop_back();
    }
    for (int i = BATCH - 1; i >= 0; i--) free_stack.push_back(made[i]);
    benchmark::DoNotOptimize(made);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_VectorPushPop_SameIndices);

// One object among 200 others in its room moves back and forth.
void set_pos_bench(benchmark::State& state, int room_a, int room_b, vector a, vector b) {
  setup_world();
  for (int i = 0; i < 200; i++) ObjCreate(OBJ_CAMERA, 0, room_a, &a);
  int mover = ObjCreate(OBJ_CAMERA, 0, room_a, &a);
  object* obj = &Objects[mover];
  for (auto _ : state) {
    ObjSetPos(obj, &b, room_b);
    ObjSetPos(obj, &a, room_a);
    benchmark::DoNotOptimize(obj->room);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  FreeAllObjects();
}

void BM_ObjSetPos_SameRoom(benchmark::State& state) { set_pos_bench(state, 0, 0, {5, 5, 5}, {6, 5, 5}); }
BENCHMARK(BM_ObjSetPos_SameRoom);

void BM_ObjSetPos_AcrossRooms(benchmark::State& state) { set_pos_bench(state, 0, 1, {5, 5, 5}, {25, 5, 5}); }
BENCHMARK(BM_ObjSetPos_AcrossRooms);

void BM_ObjSetPos_AcrossCells(benchmark::State& state) {
  set_pos_bench(state, MAKE_ROOMNUM(10 * 256 + 10), MAKE_ROOMNUM(10 * 256 + 11), {165, 20, 165}, {181, 20, 165});
}
BENCHMARK(BM_ObjSetPos_AcrossCells);

}  // namespace

BENCHMARK_MAIN();

// Object-table speed, each beside a fair baseline in the same run: creating and deleting objects
// (64 at a time, in a table already holding 1,000) against a bare loop that takes the same slot
// numbers from a free stack and writes each record as a creation must (cleared, then identity,
// position, orientation, box and room link), and undoes the link on deletion (a std::vector used
// as the free stack alone stays for reference); and moving an object between two rooms and between two
// terrain cells against moving it inside one room (the same position and box work without the
// relink and the room-change notices); and the whole per-object pass over a full table of 1,500
// mixed objects at rest (controllers answered by empty fakes, the movement simulations real) against
// an empty loop over the same table (the pass's own cost is the difference; its budget is 1 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "objects/effect_calls.h"
#include "objects/object.h"
#include "objects/object_frame.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "ai/ai_record.h"
#include "bench/bench_object_world.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int RESIDENT = 1000;
constexpr int BATCH = 64;

void setup_world() { ks_bench::SetupObjectWorld(); }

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

// Baseline: the same slot numbers popped from and pushed back onto a free stack, each record of a
// table of its own cleared and written with what every creation sets (type, id, a fresh handle,
// position and last position, creation time, parent, orientation, size, box, the contained type
// and the room link at the head of the room's list), and on deletion unlinked from the room and
// marked free.
void BM_WriteRecords_SameIndices(benchmark::State& state) {
  static std::vector<object> records(MAX_OBJECTS);
  int16_t free_stack[MAX_OBJECTS];
  int free_count = 0;
  for (int i = MAX_OBJECTS - 1; i >= RESIDENT; i--) free_stack[free_count++] = static_cast<int16_t>(i);
  int16_t room_head = -1;
  const vector pos = {5, 5, 5};
  const matrix identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int made[BATCH];
  for (auto _ : state) {
    for (int i = 0; i < BATCH; i++) {
      const int n = free_stack[--free_count];
      object& o = records[n];
      const uint32_t handle = o.handle + HANDLE_COUNT_INCREMENT;
      memset(&o, 0, sizeof o);
      o.type = OBJ_CAMERA;
      o.id = 0;
      o.handle = handle;
      o.pos = o.last_pos = pos;
      o.creation_time = 0;
      o.parent = 0;
      o.orient = identity;
      o.contains_type = 255;
      o.saved_type = OBJ_NONE;
      o.size = 0.5f;
      const vector half = {o.size, o.size, o.size};
      o.aabb_min = o.pos - half;
      o.aabb_max = o.pos + half;
      o.room = 0;
      o.next = room_head;
      o.prev = -1;
      if (room_head >= 0) records[room_head].prev = static_cast<int16_t>(n);
      room_head = static_cast<int16_t>(n);
      made[i] = n;
    }
    for (int i = BATCH - 1; i >= 0; i--) {
      object& o = records[made[i]];
      if (room_head == made[i]) room_head = o.next;
      if (o.prev >= 0) records[o.prev].next = o.next;
      if (o.next >= 0) records[o.next].prev = o.prev;
      o.next = o.prev = -1;
      o.room = -1;
      o.type = OBJ_NONE;
      free_stack[free_count++] = static_cast<int16_t>(made[i]);
    }
    benchmark::DoNotOptimize(made);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_WriteRecords_SameIndices);

// For reference: the free stack alone (no record written), as a std::vector.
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

// A full table of mixed objects: control types none, AI, weapon, fireball and debris; movement
// none, physics and walking (at rest, so the simulations run their real rest check; a link to
// nothing would end its object on the first frame); every third one with an effects record with
// running timers.
void fill_mixed_table() {
  setup_world();
  static const uint8_t controls[] = {CT_NONE, CT_AI, CT_WEAPON, CT_FIREBALL, CT_DEBRIS};
  static const uint8_t movements[] = {MT_NONE, MT_PHYSICS, MT_WALKING};
  vector pos = {5, 5, 5};
  for (int i = 0; i < MAX_OBJECTS; i++) {
    int n = ObjCreate(OBJ_CAMERA, 0, i % 2, &pos);
    if (n < 0) break;
    object& o = Objects[n];
    o.control_type = controls[i % 5];
    o.movement_type = movements[i % 3];
    if (i % 3 == 0 && !o.effects) o.effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
  }
}

// Gives the effects records fresh timers, so that every frame runs the same timed effects.
void rearm_effects() {
  for (int i = 0; i <= Highest_object_index; i++) {
    object_effects* fx = Objects[i].effects;
    if (!fx) continue;
    fx->flags = EF_ROOM_CHANGED | EF_DEFORM | EF_SLOWED;
    fx->room_change_time = fx->deform_time = 100;
    fx->slow_scale = 0.1f;
  }
}

void BM_ObjDoFrameAll_1500Mixed(benchmark::State& state) {
  fill_mixed_table();
  for (auto _ : state) {
    state.PauseTiming();
    rearm_effects();
    state.ResumeTiming();
    ObjDoFrameAll();
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_ObjDoFrameAll_1500Mixed)->Unit(benchmark::kMicrosecond);

// Baseline: the same walk over the same table, touching each live object and doing nothing.
void BM_EmptyLoop_1500Mixed(benchmark::State& state) {
  fill_mixed_table();
  for (auto _ : state) {
    state.PauseTiming();
    rearm_effects();
    state.ResumeTiming();
    for (int i = 0; i <= Highest_object_index; i++) {
      object* obj = &Objects[i];
      if (obj->type != OBJ_NONE && !(obj->flags & OF_DEAD)) benchmark::DoNotOptimize(obj);
    }
  }
  state.SetItemsProcessed(state.iterations() * (Highest_object_index + 1));
  FreeAllObjects();
}
BENCHMARK(BM_EmptyLoop_1500Mixed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

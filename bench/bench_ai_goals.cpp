// The AI's goal upkeep and movement for 100 robots in the 50-room mine of the physics benchmarks
// (bench/bench_mine.h): a quarter each going to an object ten rooms on, patrolling a game path
// through every room, wandering and flocking, all keeping off walls and friends, each frame
// running AIScanNeighbours, GoalDoFrame and ai_move. Baseline: a per-robot step over the same
// records (goals, the room's objects, the way to the goal's place, velocity and heading written);
// the same robots each calling AIMoveToPos towards their goal's place once a frame for reference.
// Goal: at most 1 ms a frame, within 5 times.
// This program answers every ray itself with a counting stub that reports the way clear (it
// defines the movement query's symbols, so the engine's query is not linked in): the figures are
// the goal and movement steps, not the world's rays; the rays a frame are reported.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/ai_goal_frame.h"
#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "ai/ai_steer.h"
#include "bench/bench_ai_mine.h"
#include "bench/bench_mine.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "platform/vecmat.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"
#include "world/game_path.h"
#include "world/room.h"

// ---- The counting ray stub ----

fvi_face_room Fvi_crossed_faces[MAX_FVI_CROSSED_FACES];
int32_t Fvi_num_crossed_faces = 0;
int32_t Fvi_num_calls = 0;
int32_t Fvi_num_room_calls = 0;
bool Fvi_track_queries = false;

int fvi_FindIntersection(const fvi_request* req, fvi_result* res, int) {
  Fvi_num_calls++;
  res->hit_point = *req->p1;
  res->end_room = req->start_room;
  const vector d = *req->p1 - *req->p0;
  res->hit_distance = std::sqrt(d * d);
  res->num_hits = 0;
  res->hit_kind[0] = HK_NONE;
  return HK_NONE;
}

namespace {

constexpr int ROBOTS = 100;

std::vector<object*> g_robots;
std::vector<vector> g_places;  // where each robot's goal leads (the baseline's target)

void setup() {
  bench_mine::build_ai_mine();
  ResetGamePaths();
  Game_time = 10;
  Frametime = 1.0f / 60;
  auto centre = [](int room) {
    return vector{room * bench_mine::kLen + bench_mine::kLen / 2, bench_mine::kHigh / 2, bench_mine::kWide / 2};
  };
  // The patrol route: every room's centre, end to end.
  AllocGamePath(0, "mine", 0);
  for (int r = 0; r < bench_mine::kRooms; r++) Game_paths[0].nodes[r] = {centre(r), r, 0, {1, 0, 0}, {0, 1, 0}};
  Game_paths[0].num_nodes = bench_mine::kRooms;

  g_robots.clear();
  g_places.clear();
  for (int i = 0; i < ROBOTS; i++) {
    const int room = i / 2;
    const vector pos{room * bench_mine::kLen + 10 + 20 * (i % 2), 15, 20};
    object& r = Objects[ObjCreate(OBJ_VIEWER, 0, room, &pos)];
    r.type = OBJ_ROBOT;
    r.id = 5;
    ObjSetControlType(&r, CT_AI);
    r.movement_type = MT_PHYSICS;
    r.size = 2;
    r.phys.velocity = {3, 0, 1};
    ai_record& ai = *r.ai;
    ai.max_velocity = 20;
    ai.max_delta_velocity = 40;
    ai.max_turn_rate = 8000;
    ai.speed_fraction_1 = 0.5f;
    ai.circle_distance = 3;
    ai.awareness = 100;
    ai.fov = -1;
    ai.flags = AIF_AVOID_WALLS | AIF_AUTO_AVOID_FRIENDS | AIF_PERSISTENT;
    ai.vision_params[0] = 6;
    ai.target_handle = OBJECT_HANDLE_NONE;
    g_robots.push_back(&r);
  }
  for (int i = 0; i < ROBOTS; i++) {
    object* r = g_robots[i];
    vector place = centre(i / 2);
    switch (i % 4) {
      case 0: {
        const int32_t h = static_cast<int32_t>(g_robots[(i + 20) % ROBOTS]->handle);
        GoalAddGoal(r, AIG_GET_TO_OBJ, &h, 3, 1, 0, -1, 0);
        place = g_robots[(i + 20) % ROBOTS]->pos;
        break;
      }
      case 1: {
        const int32_t block[4] = {0, 0, i / 2, bench_mine::kRooms - 1};
        GoalAddGoal(r, AIG_FOLLOW_PATH, block, 3, 1, GF_END_REVERSE, -1, 0);
        place = centre(std::min(i / 2 + 1, bench_mine::kRooms - 1));
        break;
      }
      case 2: {
        const int32_t room = i / 2;
        GoalAddGoal(r, AIG_WANDER_AROUND, &room, 1, 1, GF_PERMANENT | GF_KEEP_ON_COMPLETE, -1, 0);
        break;
      }
      default: r->ai->ai_type = AIT_BIRD_FLOCK1; break;
    }
    g_places.push_back(place);
  }
  // Settle: first paths built and wander rooms chosen.
  for (int f = 0; f < 5; f++) {
    for (object* r : g_robots) {
      AIScanNeighbours(r);
      GoalDoFrame(r);
      ai_move(r);
    }
    Game_time += Frametime;
  }
}

void teardown() {
  FreeAllObjects();
  AIDynamicPathsReset();
  ResetGamePaths();
  ks_test::ClearKitRooms();
  GameModeFlags = 0;
}

void BM_GoalsAndMovement100Robots(benchmark::State& state) {
  setup();
  const int32_t rays = Fvi_num_calls;
  for (auto _ : state) {
    for (object* r : g_robots) {
      AIScanNeighbours(r);
      GoalDoFrame(r);
      ai_move(r);
    }
    Game_time += Frametime;
    benchmark::ClobberMemory();
  }
  state.counters["rays_a_frame"] =
      static_cast<double>(Fvi_num_calls - rays) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  int with_goal = 0;
  for (object* r : g_robots)
    for (const ai_goal& g : r->ai->goals) with_goal += g.used != 0;
  if (with_goal < ROBOTS * 3 / 4 - 5) state.SkipWithError("robots lost their goals");
  teardown();
}

void BM_MoveToPos100Robots(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int i = 0; i < ROBOTS; i++) {
      vector dir;
      bool done;
      AIMoveToPos(g_robots[i], &g_places[i], 1.0f, false, &dir, &done);
      benchmark::DoNotOptimize(dir);
    }
    Game_time += Frametime;
    benchmark::ClobberMemory();
  }
  teardown();
}

// The floor: a per-robot step over the same records the frame reads and writes: the robot's goals
// (the highest influence of those in use and its target's object), the objects of its room (a push
// away from each one near), the way to its goal's place, and the velocity written back at its
// speed, turned toward the way at its turn rate. Left out: the goals' own upkeep (paths, wander
// rooms, flocking), the relations between objects and the rays.
void BM_RobotRecordStep100Robots(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    for (int i = 0; i < ROBOTS; i++) {
      object& r = *g_robots[i];
      const ai_record& ai = *r.ai;
      const ai_goal* best = nullptr;
      for (const ai_goal& g : ai.goals)
        if (g.used && (!best || g.influence > best->influence)) best = &g;
      vector place = g_places[i];
      if (best) {
        const object* target = ObjGet(best->target);
        if (target) place = target->pos;
      }
      vector push{0, 0, 0};
      for (int n = Room_table[r.room].objects; n >= 0; n = Objects[n].next) {
        if (&Objects[n] == &r) continue;
        vector away = r.pos - Objects[n].pos;
        const float d = vm_LengthApprox(&away);
        if (d > 0 && d < ai.circle_distance + r.size + Objects[n].size) push += away / d;
      }
      vector way = place - r.pos;
      vm_Normalize(&way);
      way += push;
      vm_Normalize(&way);
      vector velocity = r.phys.velocity + way * (ai.max_delta_velocity * Frametime);
      const float speed = vm_Length(&velocity);
      if (speed > ai.max_velocity) velocity *= ai.max_velocity / speed;
      r.phys.velocity = velocity;
      vector heading = r.orient.fvec + way * (static_cast<float>(ai.max_turn_rate) / 65536.0f * Frametime);
      vm_Normalize(&heading);
      r.orient.fvec = heading;
    }
    Game_time += Frametime;
    benchmark::ClobberMemory();
  }
  teardown();
}

BENCHMARK(BM_GoalsAndMovement100Robots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RobotRecordStep100Robots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveToPos100Robots)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// One frame of the flying simulation for 300 and 1,500 movers in the synthetic mine (robots under
// thrust and turning, bouncing weapons, falling clutter), against the same movers with
// PF_NO_COLLIDE, which integrate and move without casting. Budget: 300 movers within 10% of a
// 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_mine.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/physics_sim.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "world/aabb.h"
#include "world/room.h"

namespace {

using bench_mine::kHigh;
using bench_mine::kLen;
using bench_mine::kRooms;
using bench_mine::kWide;

std::vector<int> g_movers;

// The mine and n movers spread over its rooms; extra phys flags on every mover.
void build(int n, uint32_t extra) {
  static bool mine_built = false;
  if (!mine_built) {
    ks_test::ClearKitRooms();
    for (int r = 0; r < kRooms; r++) bench_mine::make_room(r);
    ComputeAABB(true);
    angle_InitTables();
    collide_init_table();
    mine_built = true;
  }
  // The object table's reset leaves the rooms' lists: the previous run's objects go with them.
  fvi_kit::ResetObjects();
  for (int r = 0; r < kRooms; r++) Room_table[r].objects = -1;
  g_movers.clear();
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> u(0, 1), dir(-1, 1);
  for (int i = 0; i < n; i++) {
    const int r = static_cast<int>(u(rng) * kRooms) % kRooms;
    const int kind = i % 3;
    const uint8_t type = kind == 0 ? OBJ_ROBOT : (kind == 1 ? OBJ_WEAPON : OBJ_CLUTTER);
    const float size = kind == 1 ? 0.5f : 1.5f;
    const vector pos{r * kLen + 2 + (kLen - 4) * u(rng), 2 + (kHigh - 4) * u(rng), 2 + (kWide - 4) * u(rng)};
    const int on = fvi_kit::PlaceObject(type, pos, size, r);
    object& o = Objects[on];
    o.movement_type = MT_PHYSICS;
    phys_state& p = o.phys;
    p.mass = 1;
    p.bounces_left = -1;
    p.restitution = 1;
    vector v{dir(rng), dir(rng) * 0.3f, dir(rng)};
    vm_Normalize(&v);
    if (kind == 0) {  // a robot flying under thrust, turning, drag
      p.drag = 0.5f;
      p.rot_drag = 1;
      p.thrust = v * 20.0f;
      p.rotvel = {0, 3000, 0};
      p.rot_thrust = {0, 1000, 0};
      p.phys_flags = PF_USES_THRUST | PF_LEVELING;
      p.velocity = v * 30.0f;
    } else if (kind == 1) {  // a fast bouncing shot
      p.phys_flags = PF_BOUNCE | PF_FIXED_VELOCITY;
      p.velocity = v * 120.0f;
    } else {  // falling, bouncing clutter
      p.drag = 0.1f;
      p.phys_flags = PF_GRAVITY | PF_BOUNCE;
      p.velocity = v * 15.0f;
    }
    p.phys_flags |= extra;
    g_movers.push_back(on);
  }
}

void frame_of_movers(benchmark::State& state, uint32_t extra) {
  build(static_cast<int>(state.range(0)), extra);
  Frametime = 1.0f / 60;
  Game_time = 5;
  for (auto _ : state) {
    for (int on : g_movers) do_physics_sim(&Objects[on]);
    Game_time += Frametime;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_movers.size()));
  fvi_kit::ResetObjects();
}

void BM_PhysicsFrame(benchmark::State& state) { frame_of_movers(state, 0); }
void BM_PhysicsFrameNoCollide(benchmark::State& state) { frame_of_movers(state, PF_NO_COLLIDE); }
BENCHMARK(BM_PhysicsFrame)->Arg(300)->Arg(1500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsFrameNoCollide)->Arg(300)->Arg(1500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

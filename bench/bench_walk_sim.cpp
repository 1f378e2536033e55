// One frame of the walking simulation for 100 walkers standing on three feet, in the synthetic mine
// and on bumpy terrain, against the flying simulation of the same objects moving the same way.
// Budget: 100 walkers within 10% of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_mine.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/physics_sim.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "world/aabb.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using bench_mine::kHigh;
using bench_mine::kLen;
using bench_mine::kRooms;
using bench_mine::kWide;

constexpr int kWalkers = 100;
constexpr float kSpeed = 20;

struct World {
  int model = -1;
  std::vector<int> objects;
  std::vector<vector> velocities;
};
World g_world;

// A walker's model: a small cube with five ground points, the first three its feet a unit below.
int walker_model() {
  static int model = -1;
  if (model >= 0) return model;
  static ks_test::TempDir dir{"ks-bench-walk"};
  const ks_test::BofModel m = fvi_kit::WalkerModel(true);
  const std::string path = dir.file("walker.bof");
  ks_test::WriteBofFile(path, m);
  model = LoadPolyModel(path.c_str(), 0);
  return model;
}

void setup_world() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_test::ClearKitRooms();
  for (int r = 0; r < kRooms; r++) bench_mine::make_room(r);
  ComputeAABB(true);
  angle_InitTables();
  collide_init_table();
  InitTextures();
  InitPolyModels();
  Dedicated_server = true;
  AllocTerrainTables();
  Dedicated_server = false;
  fvi_kit::BuildTerrain(fvi_kit::Shape::Bumps);
}

// Places the walkers standing on their feet (in the mine's rooms, or on the terrain) with the
// movement type, all walking at kSpeed in directions of the plane.
void place(bool terrain, uint8_t movement) {
  setup_world();
  const int model = walker_model();
  fvi_kit::ResetObjects();
  for (int r = 0; r < kRooms; r++) Room_table[r].objects = -1;
  g_world.objects.clear();
  g_world.velocities.clear();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < kWalkers; i++) {
    vector pos;
    int room;
    if (terrain) {
      const int cx = 40 + static_cast<int>(u(rng) * 170), cz = 40 + static_cast<int>(u(rng) * 170);
      pos = {cx * 16.0f + 8, 0, cz * 16.0f + 8};
      room = MAKE_ROOMNUM(cz * TERRAIN_SIZE + cx);
      // Stand over the higher corner of the cell.
      float top = 0;
      for (int dz = 0; dz < 2; dz++)
        for (int dx = 0; dx < 2; dx++) top = std::fmax(top, fvi_kit::CornerY(cx + dx, cz + dz));
      pos.y = top + 1.5f;
    } else {
      room = i % kRooms;
      pos = {room * kLen + 4 + (kLen - 8) * u(rng), 1, 4 + (kWide - 8) * u(rng)};
    }
    // Flyers keep clear of the floor their sphere would touch; over the terrain they fly above the
    // highest bump.
    if (movement == MT_PHYSICS) pos.y = terrain ? 160 : pos.y + 2;
    const int on = fvi_kit::PlaceObject(OBJ_ROBOT, pos, 2, room);
    fvi_kit::GiveModel(on, model, 3);
    object& o = Objects[on];
    o.size = 2;
    o.render_type = RT_POLYOBJ;
    o.movement_type = movement;
    o.phys = {};
    o.phys.mass = 1;
    o.phys.bounces_left = -1;
    o.phys.restitution = 1;
    const float a = u(rng) * 6.2831853f;
    const vector v{std::cos(a) * kSpeed, 0, std::sin(a) * kSpeed};
    o.phys.velocity = v;
    g_world.objects.push_back(on);
    g_world.velocities.push_back(v);
  }
  (void)kHigh;
}

void run_frames(benchmark::State& state, bool terrain, bool walking) {
  place(terrain, walking ? MT_WALKING : MT_PHYSICS);
  Frametime = 1.0f / 60;
  Game_time = 5;
  for (auto _ : state) {
    for (size_t i = 0; i < g_world.objects.size(); i++) {
      object& o = Objects[g_world.objects[i]];
      // An object stopped (or slowed to a crawl) by a wall, a bump or a steep cell turns back and
      // moves on at its speed.
      if (o.phys.velocity * o.phys.velocity < 1) {
        g_world.velocities[i] = -g_world.velocities[i];
        o.phys.velocity = g_world.velocities[i];
      }
      if (walking)
        do_walking_sim(&o);
      else
        do_physics_sim(&o);
    }
    Game_time += Frametime;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_world.objects.size()));
  // How many are still moving at the end (dead or resting objects cost nothing).
  int moving = 0, dead = 0;
  for (int on : g_world.objects) {
    moving += !(Objects[on].flags & OF_DEAD) && (Objects[on].flags & OF_MOVING);
    dead += (Objects[on].flags & OF_DEAD) != 0;
  }
  state.counters["moving"] = moving;
  state.counters["dead"] = dead;
}

void BM_WalkRooms(benchmark::State& state) { run_frames(state, false, true); }
void BM_FlyRooms(benchmark::State& state) { run_frames(state, false, false); }
void BM_WalkTerrain(benchmark::State& state) { run_frames(state, true, true); }
void BM_FlyTerrain(benchmark::State& state) { run_frames(state, true, false); }
BENCHMARK(BM_WalkRooms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlyRooms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkTerrain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlyTerrain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

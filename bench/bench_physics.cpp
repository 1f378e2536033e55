// Movement-query benchmarks over a synthetic mine of 50 rooms in a row, each joined to the next by
// a portal and lined with 4 x 4 grids of wall, floor and ceiling quads: fvi_FindIntersection
// against a brute-force baseline that tests every face of the same rooms with the same face test.
// A frame's budget is 2,000 casts (300 movers x 5 passes plus AI rays) in 10% of 16.7 ms.
// Then terrain casts against every triangle of their bounding box, the neighbourhood lists at
// their callers' maxima against linear scans, and a model-face test against the sphere test of
// the same object. Last, one blast's doors-only rays among 1,500 objects against the same rays
// meeting walls alone, and 300 homing missiles searching among 1,500 objects in a grid of rooms
// against the cone dots of every missile and object.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "files/texture.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/fvi_list.h"
#include "physics/fvi_local.h"
#include "bench/bench_mine.h"
#include "bench/bench_object_world.h"
#include "physics/tests/fvi_test_kit.h"
#include "player/weapon_flight.h"
#include "platform/fix.h"
#include "common/dedicated.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"

namespace {

using bench_mine::kGrid;
using bench_mine::kHigh;
using bench_mine::kLen;
using bench_mine::kRooms;
using bench_mine::kWide;
using bench_mine::make_room;
constexpr int kCasts = 2000;

struct Mine {
  std::vector<fvi_request> reqs;
  std::vector<vector> p0, p1;
  Mine() {
    ks_test::ClearKitRooms();
    InitObjects();
    for (int r = 0; r < kRooms; r++) make_room(r);
    ComputeAABB(true);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0, 1), dir(-1, 1);
    p0.resize(kCasts);
    p1.resize(kCasts);
    reqs.resize(kCasts);
    for (int i = 0; i < kCasts; i++) {
      int r = static_cast<int>(u(rng) * kRooms) % kRooms;
      bool mover = i < 1500;
      float rad = mover ? 1 + 3 * u(rng) : 0;
      p0[i] = {r * kLen + rad + (kLen - 2 * rad) * u(rng), rad + (kHigh - 2 * rad) * u(rng),
               rad + (kWide - 2 * rad) * u(rng)};
      vector d{dir(rng), dir(rng) * 0.3f, dir(rng)};
      vm_Normalize(&d);
      // A frame's movement for movers, a vision ray for the AI.
      p1[i] = p0[i] + d * (mover ? 2 + 8 * u(rng) : 60 + 100 * u(rng));
      fvi_request& q = reqs[i];
      q = {};
      q.p0 = &p0[i];
      q.p1 = &p1[i];
      q.start_room = r;
      q.radius = rad;
      q.this_object = -1;
      q.flags = mover ? FVIQ_RECORD_TRIGGER_FACES | FVIQ_RESET_TRIGGER_FACES : 0;
    }
  }
};

Mine& mine() {
  static Mine m;
  return m;
}

void BM_FviFindIntersection(benchmark::State& state) {
  Mine& m = mine();
  long hits = 0;
  for (auto _ : state) {
    for (const fvi_request& q : m.reqs) {
      fvi_result res;
      hits += fvi_FindIntersection(&q, &res) != HK_NONE;
    }
  }
  benchmark::DoNotOptimize(hits);
  // One iteration is one frame's 2,000 casts; its time against 1.67 ms is the budget check.
  state.SetItemsProcessed(state.iterations() * kCasts);
}

// The same casts, each face of every room the movement spans tested with the same face test and no
// boxes, sectors or portal walk: what the query's rejections save.
void BM_BruteForceEveryFace(benchmark::State& state) {
  Mine& m = mine();
  long hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCasts; i++) {
      const vector& a = m.p0[i];
      vector end = m.p1[i];
      float rad = m.reqs[i].radius;
      float lo = std::min(a.x, end.x) - rad, hi = std::max(a.x, end.x) + rad;
      int r0 = std::max(0, static_cast<int>(std::floor(lo / kLen)));
      int r1 = std::min(kRooms - 1, static_cast<int>(std::floor(hi / kLen)));
      bool hit = false;
      for (int r = r0; r <= r1; r++) {
        const room& rp = Room_table[r];
        for (int fn = 0; fn < rp.num_faces; fn++) {
          const face& fc = rp.faces[fn];
          if (fc.portal != FACE_NO_PORTAL) continue;
          const vector* verts[4];
          for (int k = 0; k < fc.num_verts; k++) verts[k] = &rp.verts[fc.vert_indices[k]];
          vector cc, fp, n;
          float d;
          if (fvi_SphereFaceHit(&cc, &fp, &d, &n, &a, &end, &fc.normal, verts, fc.num_verts, rad)) {
            end = cc;
            hit = true;
          }
        }
      }
      hits += hit;
    }
  }
  benchmark::DoNotOptimize(hits);
  // One iteration is one frame's 2,000 casts; its time against 1.67 ms is the budget check.
  state.SetItemsProcessed(state.iterations() * kCasts);
}

BENCHMARK(BM_FviFindIntersection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForceEveryFace)->Unit(benchmark::kMicrosecond);

// ---- Terrain ----

struct Terrain {
  Terrain() {
    Dedicated_server = true;
    AllocTerrainTables();
    Dedicated_server = false;
    fvi_kit::BuildTerrain(fvi_kit::Shape::Bumps);
  }
};
void terrain() { static Terrain t; }

// A ray of 4,000 units across the grid just above the bumps, and a sphere of radius 4 cast 1,000
// units; neither meets the ground.
const vector kRayP0{30.5f, 150, 1000.5f}, kRayP1{4030.5f, 145, 1300.5f};
const vector kSphereP0{500.5f, 160, 800.5f}, kSphereP1{1480.5f, 150, 1000.5f};
constexpr float kSphereRadius = 4;

void terrain_cast(benchmark::State& state, const vector& p0, const vector& p1, float rad) {
  terrain();
  long hits = 0;
  for (auto _ : state) {
    fvi_request req{};
    req.p0 = &p0;
    req.p1 = &p1;
    req.start_room = fvi_CellRoomUnder(p0);
    req.radius = rad;
    req.this_object = -1;
    fvi_result res;
    hits += fvi_FindIntersection(&req, &res) != HK_NONE;
  }
  benchmark::DoNotOptimize(hits);
}

// The same cast tested with the same face test on both triangles of every cell of its bounding box
// (grown by the radius): what the line-and-band walk saves.
void terrain_brute(benchmark::State& state, const vector& p0, const vector& p1, float rad) {
  terrain();
  long hits = 0;
  for (auto _ : state) {
    vector end = p1;
    const int x0 = std::max(0, static_cast<int>((std::min(p0.x, p1.x) - rad) / 16));
    const int x1 = std::min(255, static_cast<int>((std::max(p0.x, p1.x) + rad) / 16));
    const int z0 = std::max(0, static_cast<int>((std::min(p0.z, p1.z) - rad) / 16));
    const int z1 = std::min(255, static_cast<int>((std::max(p0.z, p1.z) + rad) / 16));
    bool hit = false;
    for (int z = z0; z <= z1; z++)
      for (int x = x0; x <= x1; x++)
        for (int t = 0; t < 2; t++) {
          vector c[3], n;
          fvi_TerrainTriangle(x + z * TERRAIN_SIZE, t, c, &n);
          const vector* v[3] = {&c[0], &c[1], &c[2]};
          vector cc, fp, nn;
          float d;
          if (fvi_SphereFaceHit(&cc, &fp, &d, &nn, &p0, &end, &n, v, 3, rad)) {
            end = cc;
            hit = true;
          }
        }
    hits += hit;
  }
  benchmark::DoNotOptimize(hits);
}

void BM_TerrainRay4000(benchmark::State& state) { terrain_cast(state, kRayP0, kRayP1, 0); }
void BM_TerrainRay4000BruteForce(benchmark::State& state) { terrain_brute(state, kRayP0, kRayP1, 0); }
void BM_TerrainSphere1000(benchmark::State& state) { terrain_cast(state, kSphereP0, kSphereP1, kSphereRadius); }
void BM_TerrainSphere1000BruteForce(benchmark::State& state) {
  terrain_brute(state, kSphereP0, kSphereP1, kSphereRadius);
}
BENCHMARK(BM_TerrainRay4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainRay4000BruteForce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainSphere1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainSphere1000BruteForce)->Unit(benchmark::kMicrosecond);

// ---- Neighbourhood lists at the callers' maxima ----

constexpr int kListMax = 2000;
constexpr int kCellMax = 1500;
constexpr int kMineObjects = 1200;

bool box_meets(const vector& mn, const vector& mx, const vector& p, float r) {
  return mn.x <= p.x + r && mx.x >= p.x - r && mn.y <= p.y + r && mx.y >= p.y - r && mn.z <= p.z + r && mx.z >= p.z - r;
}

// The mine with 1,200 objects spread over its rooms.
void mine_objects() {
  static bool done = false;
  if (done) return;
  done = true;
  mine();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < kMineObjects; i++) {
    const int r = static_cast<int>(u(rng) * kRooms) % kRooms;
    fvi_kit::PlaceObject(
        OBJ_ROBOT, {r * kLen + 1 + (kLen - 2) * u(rng), 1 + (kHigh - 2) * u(rng), 1 + (kWide - 2) * u(rng)}, 1, r);
  }
}

const vector kListPoint{25 * kLen + 20, 15, 20};
constexpr float kListRadius = 80;

void BM_ListFacesNearPoint(benchmark::State& state) {
  mine();
  static fvi_face_room out[kListMax];
  long n = 0;
  for (auto _ : state) n += fvi_ListFacesNearPoint(25, &kListPoint, kListRadius, out, kListMax);
  benchmark::DoNotOptimize(n);
  state.counters["listed"] = static_cast<double>(fvi_ListFacesNearPoint(25, &kListPoint, kListRadius, out, kListMax));
}

// Every face of every room, each box tested.
void BM_ListFacesLinearScan(benchmark::State& state) {
  mine();
  static fvi_face_room out[kListMax];
  long n = 0;
  for (auto _ : state) {
    int count = 0;
    for (int r = 0; r < kRooms; r++)
      for (int f = 0; f < Room_table[r].num_faces && count < kListMax; f++)
        if (box_meets(Room_table[r].faces[f].box_min, Room_table[r].faces[f].box_max, kListPoint, kListRadius))
          out[count++] = {static_cast<uint16_t>(f), static_cast<uint16_t>(r)};
    benchmark::DoNotOptimize(out);
    n += count;
  }
  benchmark::DoNotOptimize(n);
}

void BM_ListObjectsNearPoint(benchmark::State& state) {
  mine_objects();
  static int16_t out[kListMax];
  long n = 0;
  for (auto _ : state) n += fvi_ListObjectsNearPoint(&kListPoint, 25, kListRadius, out, kListMax, 0, 0, 1, 0);
  benchmark::DoNotOptimize(n);
  state.counters["listed"] =
      static_cast<double>(fvi_ListObjectsNearPoint(&kListPoint, 25, kListRadius, out, kListMax, 0, 0, 1, 0));
}

// Every object slot, each box tested.
void BM_ListObjectsLinearScan(benchmark::State& state) {
  mine_objects();
  static int16_t out[kListMax];
  long n = 0;
  for (auto _ : state) {
    int count = 0;
    for (int i = 0; i <= Highest_object_index && count < kListMax; i++)
      if (Objects[i].type != OBJ_NONE && box_meets(Objects[i].aabb_min, Objects[i].aabb_max, kListPoint, kListRadius))
        out[count++] = static_cast<int16_t>(i);
    benchmark::DoNotOptimize(out);
    n += count;
  }
  benchmark::DoNotOptimize(n);
}

// A light 300 units wide over the middle of the grid: 39 x 39 cells to look at.
const vector kCellPoint{2048.5f, 120, 2048.5f};
constexpr float kCellRadius = 300;

void BM_ListCellsNearPoint(benchmark::State& state) {
  terrain();
  static int32_t out[kCellMax];
  long n = 0;
  const int cell = 128 + 128 * TERRAIN_SIZE;
  for (auto _ : state) n += fvi_ListCellsNearPoint(cell, &kCellPoint, kCellRadius, out, kCellMax);
  benchmark::DoNotOptimize(n);
  state.counters["listed"] = static_cast<double>(fvi_ListCellsNearPoint(cell, &kCellPoint, kCellRadius, out, kCellMax));
}

// Every cell of the grid, its distance in cells and its four corners tested.
void BM_ListCellsLinearScan(benchmark::State& state) {
  terrain();
  static int32_t out[kCellMax];
  long n = 0;
  const int h = static_cast<int>(kCellRadius / 16 + 1);
  for (auto _ : state) {
    int count = 0;
    for (int c = 0; c < TERRAIN_CELL_COUNT && count < kCellMax; c++) {
      if (std::abs(c % 256 - 128) > h || std::abs(c / 256 - 128) > h) continue;
      bool reach = false;
      for (int d : {0, 1, 256, 257})
        reach |= (c + d < TERRAIN_CELL_COUNT ? Terrain_cells[c + d].height : 0) >= kCellPoint.y - kCellRadius;
      if (reach) out[count++] = c;
    }
    benchmark::DoNotOptimize(out);
    n += count;
  }
  benchmark::DoNotOptimize(n);
}

BENCHMARK(BM_ListFacesNearPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFacesLinearScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListObjectsNearPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListObjectsLinearScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListCellsNearPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListCellsLinearScan)->Unit(benchmark::kMicrosecond);

// ---- A model-face test against the sphere test of the same object ----

struct ModelScene {
  int robot = -1;
  ks_test::TempDir dir{"ks-bench-fvi"};
  ModelScene() {
    angle_InitTables();
    InitTextures();
    InitPolyModels();
    ks_test::ClearKitRooms();
    fvi_kit::ResetObjects();
    collide_init_table();
    ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
    ks_test::BuildKitBoxes();
    ks_test::WriteBofFile(dir.file("two.bof"), fvi_kit::TwoCubeModel());
    const int model = LoadPolyModel(dir.file("two.bof").c_str(), 0);
    robot = fvi_kit::PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
    fvi_kit::GiveModel(robot, model, 8);
  }
};

void model_or_sphere(benchmark::State& state, uint32_t extra) {
  // Built last: it replaces the mine's rooms and objects.
  static ModelScene scene;
  const vector p0{20, 50.5f, 50.5f}, p1{80, 50.5f, 50.5f};
  long hits = 0;
  for (auto _ : state) {
    fvi_request req{};
    req.p0 = &p0;
    req.p1 = &p1;
    req.start_room = 0;
    req.this_object = -1;
    req.flags = FVIQ_OBJECTS | FVIQ_NO_END_ROOM | extra;
    fvi_result res;
    hits += fvi_FindIntersection(&req, &res) != HK_NONE;
  }
  benchmark::DoNotOptimize(hits);
}

void BM_RayAgainstModelFaces(benchmark::State& state) { model_or_sphere(state, 0); }
void BM_RayAgainstSameObjectsSphere(benchmark::State& state) { model_or_sphere(state, FVIQ_ROBOTS_AS_SPHERES); }
BENCHMARK(BM_RayAgainstModelFaces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayAgainstSameObjectsSphere)->Unit(benchmark::kMicrosecond);

// ---- One blast's doors-only rays, and the homing search in a grid of rooms ----

// From the blast to every other object of the table, one ray each with the flags; how many met
// nothing.
long CastBlastRays(object* blast, uint32_t flags) {
  long clear = 0;
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& o = Objects[i];
    if (o.type == OBJ_NONE || &o == blast) continue;
    fvi_request req{};
    req.p0 = &blast->pos;
    req.p1 = &o.pos;
    req.start_room = blast->room;
    req.this_object = static_cast<int16_t>(OBJNUM(blast));
    req.flags = flags;
    fvi_result res;
    clear += fvi_FindIntersection(&req, &res) == HK_NONE;
  }
  return clear;
}

// The rays of one blast among 1,500 objects (the blast table of bench_damage): from the blast to
// every object, doors only, as DoConcussiveForce casts them. Goal: the 1,500 rays in 0.5 ms.
void BM_DoorsOnlyBlastRays_1500Objects(benchmark::State& state) {
  object* blast = ks_bench::FillBlastTable();
  long clear = 0;
  for (auto _ : state)
    clear += CastBlastRays(blast, FVIQ_OBJECTS | FVIQ_BACKFACES_INSIDE | FVIQ_ONLY_DOORS | FVIQ_NO_END_ROOM);
  benchmark::DoNotOptimize(clear);
  state.counters["clear"] = static_cast<double>(clear) / static_cast<double>(state.iterations());
  FreeAllObjects();
}

// Baseline: the same rays against the walls alone (no object tested).
void BM_BlastRaysWallsOnly_1500Objects(benchmark::State& state) {
  object* blast = ks_bench::FillBlastTable();
  long clear = 0;
  for (auto _ : state) clear += CastBlastRays(blast, FVIQ_BACKFACES_INSIDE | FVIQ_NO_END_ROOM);
  benchmark::DoNotOptimize(clear);
  FreeAllObjects();
}
BENCHMARK(BM_DoorsOnlyBlastRays_1500Objects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlastRaysWallsOnly_1500Objects)->Unit(benchmark::kMicrosecond);

// 300 homing missiles among 1,500 objects spread over the kit's grid of 20 x 20 rooms, every
// missile's search due in the same frame (bench_weapons has the same frame in one large room,
// where no room can be left out). Goal: 2 ms.
void BM_HomingSearch_300Missiles_1500Objects_RoomGrid(benchmark::State& state) {
  const std::vector<int> missiles = ks_bench::SetupHomingWorld(ks_bench::HomingLayout::RoomGrid);
  long found = 0;
  for (auto _ : state) {
    Game_time += 1;  // every missile's search is due
    for (int n : missiles) {
      Objects[n].type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
      found += HomingFindTarget(&Objects[n]) != nullptr;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  ks_bench::TeardownHomingWorld();
}

// The same frame with robots that are no one's enemies: every candidate in a cone is turned down,
// each after its side is asked (no ray is cast). Goal: 2 ms as well.
void BM_HomingSearchNoEnemies_300Missiles_1500Objects_RoomGrid(benchmark::State& state) {
  const std::vector<int> missiles = ks_bench::SetupHomingWorld(ks_bench::HomingLayout::RoomGrid, false);
  long found = 0;
  for (auto _ : state) {
    Game_time += 1;
    for (int n : missiles) {
      Objects[n].type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
      found += HomingFindTarget(&Objects[n]) != nullptr;
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  ks_bench::TeardownHomingWorld();
}

// Baseline: only the cone dot of every missile against every live object of the same table.
void BM_ConeDotsOnly_300Missiles_1500Objects_RoomGrid(benchmark::State& state) {
  const std::vector<int> missiles = ks_bench::SetupHomingWorld(ks_bench::HomingLayout::RoomGrid);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ks_bench::ConeDotsOfEveryPair(missiles));
  }
  ks_bench::TeardownHomingWorld();
}
BENCHMARK(BM_HomingSearch_300Missiles_1500Objects_RoomGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomingSearchNoEnemies_300Missiles_1500Objects_RoomGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConeDotsOnly_300Missiles_1500Objects_RoomGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Movement-query benchmarks over a synthetic mine of 50 rooms in a row, each joined to the next by
// a portal and lined with 4 x 4 grids of wall, floor and ceiling quads: fvi_FindIntersection
// against a brute-force baseline that tests every face of the same rooms with the same face test.
// A frame's budget is 2,000 casts (300 movers x 5 passes plus AI rays) in 10% of 16.7 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"

namespace {

constexpr int kRooms = 50;
constexpr float kLen = 40, kHigh = 30, kWide = 40;  // room size along x, y, z
constexpr int kGrid = 4;
constexpr int kCasts = 2000;

// One room: x from x0 to x0 + kLen; floor, ceiling and the two z walls split into kGrid^2 quads,
// the x walls whole (portal faces where a neighbour is).
bool make_room(int r) {
  float x0 = r * kLen;
  std::vector<vector> v;
  std::vector<ks_test::KitFace> f;
  // A grid on the plane where axis `fixed` has value c, spanning the other two axes.
  auto grid = [&](int fixed, float c, vector facing) {
    int a = fixed == 1 ? 0 : (fixed == 2 ? 0 : 1), b = fixed == 1 ? 2 : (fixed == 2 ? 1 : 2);
    float lo[3] = {x0, 0, 0}, hi[3] = {x0 + kLen, kHigh, kWide};
    int base = static_cast<int>(v.size());
    for (int j = 0; j <= kGrid; j++)
      for (int i = 0; i <= kGrid; i++) {
        float p[3];
        p[fixed] = c;
        p[a] = lo[a] + (hi[a] - lo[a]) * i / kGrid;
        p[b] = lo[b] + (hi[b] - lo[b]) * j / kGrid;
        v.push_back({p[0], p[1], p[2]});
      }
    for (int j = 0; j < kGrid; j++)
      for (int i = 0; i < kGrid; i++) {
        int k = base + j * (kGrid + 1) + i;
        f.push_back({{k, k + 1, k + kGrid + 2, k + kGrid + 1}, facing});
      }
  };
  grid(1, 0, {0, 1, 0});
  grid(1, kHigh, {0, -1, 0});
  grid(2, 0, {0, 0, 1});
  grid(2, kWide, {0, 0, -1});
  // The x walls use the grid corners already made (floor grid row ends).
  int c = static_cast<int>(v.size());
  for (float x : {x0, x0 + kLen})
    for (float y : {0.0f, kHigh})
      for (float z : {0.0f, kWide}) v.push_back({x, y, z});
  f.push_back({{c + 0, c + 1, c + 3, c + 2}, {1, 0, 0}});   // min x
  f.push_back({{c + 4, c + 5, c + 7, c + 6}, {-1, 0, 0}});  // max x
  int min_x = static_cast<int>(f.size()) - 2, max_x = min_x + 1;
  std::vector<ks_test::KitPortal> portals;
  if (r > 0) portals.push_back({min_x, r - 1, r - 1 > 0 ? 1 : 0});
  if (r < kRooms - 1) portals.push_back({max_x, r + 1, 0});
  return ks_test::BuildKitRoom(r, v, f, portals);
}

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

}  // namespace

BENCHMARK_MAIN();

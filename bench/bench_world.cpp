// World speed, each beside a baseline in the same run: building the connectivity tables of a
// 400-room mine (a 20 x 20 grid of rooms) against all-pairs Dijkstra over the same graph writing the
// same next rooms and flag bits; next-room and path-distance lookups against a bare index into the
// table; and the full box and sector computation of 400 rooms of 60 faces against the same passes
// done plainly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int GRID = 20;  // GRID x GRID rooms

// Rooms 20 units wide in the x-z plane, each opening into its 4 neighbours through whole faces.
void MakeGridMine() {
  ks_test::ClearKitRooms();
  InitObjects();
  memset(Terrain_cells, 0, sizeof Terrain_cells);
  // Portal numbers by direction: in the order -x, +x, -z, +z of the neighbours a room has.
  auto portal_of = [](int i, int k, int dir) {
    int n = 0;
    const bool has[4] = {i > 0, i<GRID - 1, k> 0, k < GRID - 1};
    for (int d = 0; d < dir; d++) n += has[d];
    return n;
  };
  for (int k = 0; k < GRID; k++)
    for (int i = 0; i < GRID; i++) {
      std::vector<ks_test::KitPortal> p;
      const int r = i + k * GRID;
      if (i > 0) p.push_back({ks_test::KIT_BOX_MIN_X, r - 1, portal_of(i - 1, k, 1)});
      if (i < GRID - 1) p.push_back({ks_test::KIT_BOX_MAX_X, r + 1, portal_of(i + 1, k, 0)});
      if (k > 0) p.push_back({ks_test::KIT_BOX_MIN_Z, r - GRID, portal_of(i, k - 1, 3)});
      if (k < GRID - 1) p.push_back({ks_test::KIT_BOX_MAX_Z, r + GRID, portal_of(i, k + 1, 2)});
      const float x = 20.0f * static_cast<float>(i), z = 20.0f * static_cast<float>(k);
      ks_test::MakeBoxRoomWithPortals(r, {x, 0, z}, {x + 20, 20, z + 20}, p);
    }
  ComputeAABB(true);
}

struct Quiet {
  Quiet() {
    Log_threshold = KS_LOG_FATAL;
    angle_InitTables();
  }
} g_quiet;

void BM_MakeBOA_400Rooms(benchmark::State& state) {
  MakeGridMine();
  for (auto _ : state) {
    BOA_mine_checksum = 0;
    MakeBOA();
    benchmark::DoNotOptimize(BOA_next_room_table[0][GRID * GRID - 1]);
  }
  state.counters["rooms"] = GRID * GRID;
}
BENCHMARK(BM_MakeBOA_400Rooms)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: Dijkstra with a binary heap from every room over the same portal graph and costs,
// writing what the build writes for every pair: the first room on the way and the blockage (a door
// room on the way or a portal blocked at run time), sound (way no longer than 400) and robot
// (a small portal on the way) bits, each carried down the search tree from the parent.
void BM_Baseline_AllPairsDijkstra(benchmark::State& state) {
  MakeGridMine();
  BOA_mine_checksum = 0;
  MakeBOA();
  const int n = GRID * GRID;
  std::vector<uint16_t> table(static_cast<size_t>(n) * n);
  std::vector<float> dist(n);
  std::vector<int> first(n), order;
  std::vector<uint16_t> bits(n);
  order.reserve(n);
  for (auto _ : state) {
    for (int s = 0; s < n; s++) {
      std::fill(dist.begin(), dist.end(), 1e30f);
      std::fill(first.begin(), first.end(), -1);
      std::fill(bits.begin(), bits.end(), 0);
      order.clear();
      using Item = std::pair<float, int>;
      std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
      dist[s] = 0;
      q.push({0, s});
      while (!q.empty()) {
        auto [d, u] = q.top();
        q.pop();
        if (d > dist[u]) continue;
        order.push_back(u);
        const room& r = Room_table[u];
        const uint16_t through = static_cast<uint16_t>(bits[u] | ((r.flags & RF_DOOR) ? BOAF_BLOCKAGE : 0));
        for (int p = 0; p < r.num_portals; p++) {
          const portal& pp = r.portals[p];
          const int v = pp.connect_room;
          const float nd = d + BOA_cost_table[u][p] + BOA_cost_table[v][pp.connect_portal];
          if (nd < dist[v]) {
            dist[v] = nd;
            first[v] = u == s ? v : first[u];
            bits[v] = static_cast<uint16_t>(through | ((pp.flags & PF_BLOCKED) ? BOAF_BLOCKAGE : 0) |
                                            ((pp.flags & PF_SMALL) ? BOAF_TOO_SMALL_FOR_ROBOT : 0));
            q.push({nd, v});
          }
        }
      }
      uint16_t* row = &table[static_cast<size_t>(s) * n];
      for (int t = 0; t < n; t++) row[t] = static_cast<uint16_t>(first[t] < 0 ? s : first[t]);
      for (const int t : order)
        row[t] |= static_cast<uint16_t>(bits[t] | (dist[t] <= BOA_SOUND_DISTANCE ? BOAF_SOUND_PROP : 0));
    }
    benchmark::DoNotOptimize(table.data());
  }
}
BENCHMARK(BM_Baseline_AllPairsDijkstra)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<std::pair<int, int>> RandomPairs() {
  std::vector<std::pair<int, int>> pairs;
  uint32_t x = 99;
  for (int i = 0; i < 4096; i++) {
    x = x * 1103515245u + 12345u;
    const int a = static_cast<int>((x >> 8) % (GRID * GRID));
    x = x * 1103515245u + 12345u;
    pairs.push_back({a, static_cast<int>((x >> 8) % (GRID * GRID))});
  }
  return pairs;
}

struct BuiltMine {
  BuiltMine() {
    MakeGridMine();
    BOA_mine_checksum = 0;
    MakeBOA();
  }
};

void BM_BOAGetNextRoom(benchmark::State& state) {
  static BuiltMine mine;
  const auto pairs = RandomPairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(BOAGetNextRoom(p.first, p.second));
  }
}
BENCHMARK(BM_BOAGetNextRoom);

void BM_Baseline_TableIndex(benchmark::State& state) {
  static BuiltMine mine;
  const auto pairs = RandomPairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    benchmark::DoNotOptimize(BOA_next_room_table[p.first][p.second] & BOA_ROOM_MASK);
  }
}
BENCHMARK(BM_Baseline_TableIndex);

void BM_BOAGetPathDistance(benchmark::State& state) {
  static BuiltMine mine;
  const auto pairs = RandomPairs();
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = pairs[i++ & 4095];
    float d;
    benchmark::DoNotOptimize(BOAGetPathDistance(p.first, p.second, 0, &d));
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_BOAGetPathDistance);

void MakeSixtyFaceRooms() {
  ks_test::ClearKitRooms();
  InitObjects();
  for (int r = 0; r < 400; r++) {
    const float x = 100.0f * static_cast<float>(r % 20), z = 100.0f * static_cast<float>(r / 20);
    ks_test::MakeGridFloorRoom(r, {x, 0, z}, {x + 90, 40, z + 90}, 11, 5);  // 55 floor cells + 5 walls
  }
}

void BM_ComputeAABB_Full_400x60(benchmark::State& state) {
  MakeSixtyFaceRooms();
  for (auto _ : state) {
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    ComputeAABB(true);
    benchmark::DoNotOptimize(Room_table[399].num_sectors);
  }
  state.counters["faces"] = 400.0 * Room_table[0].num_faces;
}
BENCHMARK(BM_ComputeAABB_Full_400x60)->Unit(benchmark::kMillisecond);

// Baseline: the same passes done plainly over the same 24,000 faces: face and room boxes, the
// faces' connected groups (faces sharing a vertex), the central box, each face's side code against
// it, the face list and box of each of the 27 sectors.
void BM_Baseline_BoxesAndSectors_400x60(benchmark::State& state) {
  MakeSixtyFaceRooms();
  std::vector<int> vert_start, vert_faces, group, stack, fill;
  std::vector<int16_t> lists[27];
  vector smin[27], smax[27];
  for (auto _ : state) {
    for (int r = 0; r < 400; r++) {
      room& rp = Room_table[r];
      const int nf = rp.num_faces, nv = rp.num_verts;
      vector rmin{1e30f, 1e30f, 1e30f}, rmax{-1e30f, -1e30f, -1e30f};
      for (int f = 0; f < nf; f++) {
        face& fp = rp.faces[f];
        vector mn = rp.verts[fp.vert_indices[0]], mx = mn;
        for (int v = 1; v < fp.num_verts; v++) {
          const vector& p = rp.verts[fp.vert_indices[v]];
          mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
          mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
        }
        fp.box_min = mn;
        fp.box_max = mx;
        rmin = {std::min(rmin.x, mn.x), std::min(rmin.y, mn.y), std::min(rmin.z, mn.z)};
        rmax = {std::max(rmax.x, mx.x), std::max(rmax.y, mx.y), std::max(rmax.z, mx.z)};
      }
      vert_start.assign(static_cast<size_t>(nv) + 1, 0);
      for (int f = 0; f < nf; f++)
        for (int v = 0; v < rp.faces[f].num_verts; v++) vert_start[rp.faces[f].vert_indices[v] + 1]++;
      for (int v = 0; v < nv; v++) vert_start[v + 1] += vert_start[v];
      vert_faces.resize(static_cast<size_t>(vert_start[nv]));
      fill.assign(vert_start.begin(), vert_start.end() - 1);
      for (int f = 0; f < nf; f++)
        for (int v = 0; v < rp.faces[f].num_verts; v++) vert_faces[fill[rp.faces[f].vert_indices[v]]++] = f;
      group.assign(static_cast<size_t>(nf), -1);
      for (int g = 0, start = 0; start < nf; start++) {
        if (group[start] >= 0) continue;
        group[start] = g;
        stack.assign(1, start);
        while (!stack.empty()) {
          const int f = stack.back();
          stack.pop_back();
          for (int v = 0; v < rp.faces[f].num_verts; v++) {
            const int vi = rp.faces[f].vert_indices[v];
            for (int k = vert_start[vi]; k < vert_start[vi + 1]; k++)
              if (group[vert_faces[k]] < 0) {
                group[vert_faces[k]] = g;
                stack.push_back(vert_faces[k]);
              }
          }
        }
        g++;
      }
      const float lo[3] = {(rmin.x + rmax.x) / 2 - 15, (rmin.y + rmax.y) / 2 - 15, (rmin.z + rmax.z) / 2 - 15};
      const float hi[3] = {lo[0] + 30, lo[1] + 30, lo[2] + 30};
      for (int k = 0; k < 27; k++) {
        lists[k].clear();
        smin[k] = {1e30f, 1e30f, 1e30f};
        smax[k] = {-1e30f, -1e30f, -1e30f};
      }
      for (int f = 0; f < nf; f++) {
        const face& fp = rp.faces[f];
        const float bmin[3] = {fp.box_min.x, fp.box_min.y, fp.box_min.z};
        const float bmax[3] = {fp.box_max.x, fp.box_max.y, fp.box_max.z};
        int sector = 0;
        for (int a = 0; a < 3; a++) sector = sector * 3 + (bmax[a] < lo[a] ? 1 : bmin[a] > hi[a] ? 2 : 0);
        lists[sector].push_back(static_cast<int16_t>(f));
        smin[sector] = {std::min(smin[sector].x, fp.box_min.x), std::min(smin[sector].y, fp.box_min.y),
                        std::min(smin[sector].z, fp.box_min.z)};
        smax[sector] = {std::max(smax[sector].x, fp.box_max.x), std::max(smax[sector].y, fp.box_max.y),
                        std::max(smax[sector].z, fp.box_max.z)};
      }
      rp.bbox_min = rmin;
      rp.bbox_max = rmax;
      Room_boxes_epoch++;
      benchmark::DoNotOptimize(lists[0].data());
      benchmark::DoNotOptimize(smax);
    }
    benchmark::DoNotOptimize(Room_table[399].faces[0].box_max);
  }
}
BENCHMARK(BM_Baseline_BoxesAndSectors_400x60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// World speed, each beside a baseline in the same run: building the connectivity tables of a
// 400-room mine (a 20 x 20 grid of rooms) against all-pairs Dijkstra over the same graph and the
// level-load budget; next-room and path-distance lookups against a bare index into the table; and
// the full box and sector computation of 400 rooms of 60 faces against computing the face boxes.
#include <benchmark/benchmark.h>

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

// Baseline: Dijkstra with a binary heap from every room over the same portal graph and costs.
void BM_Baseline_AllPairsDijkstra(benchmark::State& state) {
  MakeGridMine();
  BOA_mine_checksum = 0;
  MakeBOA();
  const int n = GRID * GRID;
  std::vector<uint16_t> next(static_cast<size_t>(n) * n);
  for (auto _ : state) {
    for (int s = 0; s < n; s++) {
      std::vector<float> dist(n, 1e30f);
      std::vector<int> first(n, -1);
      using Item = std::pair<float, int>;
      std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
      dist[s] = 0;
      q.push({0, s});
      while (!q.empty()) {
        auto [d, u] = q.top();
        q.pop();
        if (d > dist[u]) continue;
        const room& r = Room_table[u];
        for (int p = 0; p < r.num_portals; p++) {
          const int v = r.portals[p].connect_room;
          const float nd = d + BOA_cost_table[u][p] + BOA_cost_table[v][r.portals[p].connect_portal];
          if (nd < dist[v]) {
            dist[v] = nd;
            first[v] = u == s ? v : first[u];
            q.push({nd, v});
          }
        }
      }
      for (int t = 0; t < n; t++) next[static_cast<size_t>(s) * n + t] = static_cast<uint16_t>(first[t]);
    }
    benchmark::DoNotOptimize(next.data());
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

// Baseline: only the face boxes of the same 24000 faces.
void BM_Baseline_FaceBoxes_400x60(benchmark::State& state) {
  MakeSixtyFaceRooms();
  for (auto _ : state) {
    for (int r = 0; r < 400; r++) {
      room& rp = Room_table[r];
      for (int f = 0; f < rp.num_faces; f++) {
        face& fp = rp.faces[f];
        vector mn = rp.verts[fp.vert_indices[0]], mx = mn;
        for (int v = 1; v < fp.num_verts; v++) {
          const vector& p = rp.verts[fp.vert_indices[v]];
          mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
          mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
        }
        fp.box_min = mn;
        fp.box_max = mx;
      }
    }
    benchmark::DoNotOptimize(Room_table[399].faces[0].box_max);
  }
}
BENCHMARK(BM_Baseline_FaceBoxes_400x60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

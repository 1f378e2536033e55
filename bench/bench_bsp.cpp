// The mine BSP builder on one room of n x n coplanar floor quads (n = 10, 20, 40 and 134, the last
// about 18,000 polygons: every quad becomes a node of one chain), and the largest floor closed by
// walls and a ceiling, beside a baseline in the same run that builds and frees as many
// pointer-list nodes.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/fix.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/bsp.h"
#include "world/room.h"

namespace {

struct Quiet {
  Quiet() {
    Log_threshold = KS_LOG_FATAL;
    angle_InitTables();
  }
} g_quiet;

// Room 0: n x n quads of side 10 on the plane y = 0, all facing up, and nothing else.
void MakeCoplanarRoom(int n) {
  ks_test::ClearKitRooms();
  std::vector<vector> verts;
  for (int k = 0; k <= n; k++)
    for (int i = 0; i <= n; i++) verts.push_back({10.0f * static_cast<float>(i), 0, 10.0f * static_cast<float>(k)});
  std::vector<ks_test::KitFace> faces;
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++) {
      const int a = i + k * (n + 1);
      faces.push_back({{a, a + 1, a + n + 2, a + n + 1}, {0, 1, 0}});
    }
  if (!ks_test::BuildKitRoom(0, verts, faces)) abort();
}

// Builds the tree of the rooms made, once per iteration, with the forced rebuild and the teardown
// left out of the time.
void TimeTreeBuilds(benchmark::State& state) {
  Use_BSP = true;
  for (auto _ : state) {
    BSP_checksum = -1;
    BuildBSPTree();
    benchmark::DoNotOptimize(Mine_BSP.root);
    state.PauseTiming();
    DestroyBSPTree();
    state.ResumeTiming();
  }
  Use_BSP = false;
}

void BM_BuildBSPTree_CoplanarQuads(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeCoplanarRoom(n);
  TimeTreeBuilds(state);
  state.counters["polygons"] = n * n;
  ks_test::ClearKitRooms();
}
BENCHMARK(BM_BuildBSPTree_CoplanarQuads)->Arg(10)->Arg(20)->Arg(40)->Arg(134)->Unit(benchmark::kMillisecond);

// The same floor closed by four walls and a ceiling: every floor quad then leaves five polygons in
// front, so each node weighs the full 300 candidates before it takes the first.
void BM_BuildBSPTree_GridFloorRoom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ks_test::ClearKitRooms();
  const float side = 10.0f * static_cast<float>(n);
  if (!ks_test::MakeGridFloorRoom(0, {0, 0, 0}, {side, 50, side}, n, n)) abort();
  TimeTreeBuilds(state);
  state.counters["polygons"] = n * n + 5;
  ks_test::ClearKitRooms();
}
BENCHMARK(BM_BuildBSPTree_GridFloorRoom)->Arg(134)->Unit(benchmark::kMillisecond);

// Baseline: as many list nodes appended at a kept tail and freed again.
void BM_Baseline_ListNodes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int item = 0;
  for (auto _ : state) {
    list_node* head = nullptr;
    list_node* tail = nullptr;
    for (int i = 0; i < n * n; i++) {
      list_node* node = NewListNode();
      node->item = &item;
      node->prev = tail;
      (tail ? tail->next : head) = node;
      tail = node;
    }
    benchmark::DoNotOptimize(head);
    DestroyList(&head);
  }
  state.counters["nodes"] = n * n;
}
BENCHMARK(BM_Baseline_ListNodes)->Arg(10)->Arg(20)->Arg(40)->Arg(134)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The connectivity build against a reference: a straightforward copy of the build as it stood
// before it searched once per source room (one search per room pair, every way walked step by
// step) is kept here, and both must give the same next-room table, byte for byte, on a grid of
// rooms full of equal-cost ties, a long chain, kit rooms with door rooms, blocked portals and a
// terrain region, levels without door rooms whose ways are blocked by their steps alone (small
// openings, a portal closed at run time, a way passing from region 0 into another region), and
// random graphs (some large enough for the open set to outgrow its sorted array).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/world_fvi.h"

namespace {

using namespace ks_test;

// ---- The reference build: next rooms, blockage, sound and robot paths as first written ----

namespace ref {

int H() { return Highest_room_index; }
bool IsRoom(int node) { return node >= 0 && node <= H(); }
bool IsUsedRoom(int node) { return IsRoom(node) && node < MAX_ROOMS && Room_table[node].used; }
bool IsRegion(int node) { return node > H() && node <= H() + BOA_num_terrain_regions; }
bool IsExternalRoom(int node) { return IsUsedRoom(node) && (Room_table[node].flags & RF_EXTERNAL); }
int RegionNode(int region) { return H() + 1 + region; }
bool InTable(int node) { return node >= 0 && node < MAX_BOA_NODES; }
int NextNode(int from, int to) { return BOA_next_room_table[from][to] & BOA_ROOM_MASK; }

int RegionNodeUnder(const vector& p) {
  const int x = static_cast<int>(p.x * 0.0625f), z = static_cast<int>(p.z * 0.0625f);
  if (x < 0 || x >= TERRAIN_SIZE || z < 0 || z >= TERRAIN_SIZE) return -1;
  return RegionNode(Terrain_cells[x + z * TERRAIN_SIZE].flags >> 5);
}

int NumExits(int node) {
  if (IsUsedRoom(node)) return std::min(Room_table[node].num_portals, MAX_BOA_EXITS);
  if (IsRegion(node)) return BOA_region_portals[node - H() - 1].num_portals;
  return 0;
}

struct PathRecord {
  int node;
  int parent;
  float cost;
  bool taken;
};

struct OpenEntry {
  float cost;
  int record;
};

bool OpenAfter(const OpenEntry& a, const OpenEntry& b) {
  if (a.cost != b.cost) return a.cost > b.cost;
  return a.record < b.record;
}

void StoreWay(const PathRecord* records, const int* by_node, int g) {
  int chain[MAX_BOA_NODES];
  int len = 0;
  for (int x = g; x != -1 && len < MAX_BOA_NODES; x = records[by_node[x]].parent) chain[len++] = x;
  for (int i = len - 1; i > 0; i--)
    for (int j = i - 1; j >= 0; j--) BOA_next_room_table[chain[i]][chain[j]] = static_cast<boa_entry>(chain[i - 1]);
}

struct Edges {
  int count;
  int to[MAX_BOA_EXITS];
  float cost[MAX_BOA_EXITS];
  float back_cost[MAX_BOA_EXITS];
};
Edges g_edges[MAX_BOA_NODES];

void ComputeEdges() {
  for (int node = 0; node < MAX_BOA_NODES; node++) {
    Edges& edges = g_edges[node];
    edges.count = 0;
    const int exits = NumExits(node);
    for (int e = 0; e < exits; e++) {
      if (!BOAIsPortalPassable(node, e, false, false)) continue;
      int n;
      if (IsRoom(node)) {
        const portal& pp = Room_table[node].portals[e];
        n = pp.connect_room;
        if (n < 0 || n == BOA_NO_PATH()) continue;
        if (IsExternalRoom(n)) n = RegionNodeUnder(pp.path_point);
      } else {
        n = BOA_region_portals[node - H() - 1].portals[e].room;
      }
      if (n < 0 || n >= MAX_BOA_NODES || n == BOA_NO_PATH()) continue;
      const int b = BOAFindConnectingPortal(n, node, false, false);
      edges.to[edges.count] = n;
      edges.cost[edges.count] = BOA_cost_table[node][e];
      edges.back_cost[edges.count++] = b >= 0 ? BOA_cost_table[n][b] : 0.0f;
    }
  }
}

void FindPath(int s, int g) {
  if (s == -1 || g == -1) return;
  static PathRecord records[MAX_BOA_NODES];
  static int by_node[MAX_BOA_NODES];
  static std::vector<OpenEntry> open;
  for (int& r : by_node) r = -1;
  open.clear();
  int used = 0;
  records[used] = {s, -1, 0, false};
  by_node[s] = used;
  open.push_back({0, used++});
  while (!open.empty()) {
    std::pop_heap(open.begin(), open.end(), OpenAfter);
    const OpenEntry top = open.back();
    open.pop_back();
    PathRecord& cur = records[top.record];
    if (cur.taken || top.cost != cur.cost) continue;
    cur.taken = true;
    const int node = cur.node;
    if (node == g) return StoreWay(records, by_node, g);
    const Edges& edges = g_edges[node];
    for (int k = 0; k < edges.count; k++) {
      const int n = edges.to[k];
      const float cost = cur.cost + edges.cost[k] + edges.back_cost[k];
      if (by_node[n] >= 0) {
        PathRecord& known = records[by_node[n]];
        if (cost < known.cost) {
          known.cost = cost;
          known.parent = node;
          if (!known.taken) {
            open.push_back({cost, by_node[n]});
            std::push_heap(open.begin(), open.end(), OpenAfter);
          }
        }
        continue;
      }
      records[used] = {n, node, cost, false};
      by_node[n] = used;
      open.push_back({cost, used++});
      std::push_heap(open.begin(), open.end(), OpenAfter);
    }
  }
  BOA_next_room_table[s][g] = static_cast<boa_entry>(BOA_NO_PATH());
}

bool BuildNode(int node) {
  if (IsRoom(node)) return IsUsedRoom(node) && !(Room_table[node].flags & RF_EXTERNAL);
  return IsRegion(node);
}

void ComputeNextRooms() {
  ComputeEdges();
  const int last = H() + MAX_BOA_TERRAIN_REGIONS;
  const int region0 = RegionNode(0);
  for (int from = 0; from <= last; from++) {
    if (!BuildNode(from)) continue;
    for (int to = last; to >= 0; to--) {
      if (!BuildNode(to)) continue;
      if ((from == region0 && IsRegion(to)) || (to == region0 && IsRegion(from))) {
        BOA_next_room_table[from][to] = static_cast<boa_entry>(to);
        BOA_next_room_table[to][from] = static_cast<boa_entry>(from);
        continue;
      }
      if (from == to) continue;
      if (NextNode(from, to) == from) FindPath(from, to);
      if (NextNode(to, from) == to) FindPath(to, from);
    }
  }
}

bool Region0Pair(int a, int b) {
  const int region0 = RegionNode(0);
  return (a == region0 && IsRegion(b)) || (b == region0 && IsRegion(a));
}

void MarkWays(boa_entry bit, bool door_rooms_block, const std::function<bool(int, int)>& step_blocked) {
  const int last = H() + BOA_num_terrain_regions;
  for (int from = 0; from <= last; from++) {
    if (!BuildNode(from)) continue;
    for (int to = 0; to <= last; to++) {
      if (!BuildNode(to) || from == to || Region0Pair(from, to)) continue;
      const int first = NextNode(from, to);
      if (first == BOA_NO_PATH() || first == from) continue;
      int c = from;
      for (int steps = 0; steps < MAX_BOA_NODES; steps++) {
        if (door_rooms_block && IsRoom(c) && (Room_table[c].flags & RF_DOOR)) {
          BOA_next_room_table[from][to] |= bit;
          break;
        }
        const int x = NextNode(c, to);
        if (x == c || !InTable(x)) break;
        if (step_blocked(c, x)) {
          BOA_next_room_table[from][to] |= bit;
          break;
        }
        if (x == to) break;
        c = x;
      }
    }
  }
}

void ComputeSound() {
  const int last = H() + MAX_BOA_TERRAIN_REGIONS;
  for (int i = 0; i <= last; i++)
    for (int j = 0; j <= last; j++) {
      if ((i > H() || j > H()) && i != j)
        BOA_next_room_table[i][j] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
      else
        BOA_next_room_table[i][j] |= BOAF_SOUND_PROP;
    }
  for (int i = 0; i <= H(); i++)
    for (int j = 0; j < i; j++) {
      float d;
      if (!BOAGetPathDistance(i, j, BOA_SOUND_DISTANCE, &d) || d > BOA_SOUND_DISTANCE) {
        BOA_next_room_table[i][j] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
        BOA_next_room_table[j][i] &= static_cast<boa_entry>(~BOAF_SOUND_PROP);
      }
    }
  for (int r = 0; r < BOA_num_terrain_regions; r++) {
    const int rn = RegionNode(r);
    for (int k = 0; k < BOA_region_portals[r].num_portals; k++) {
      const int er = BOA_region_portals[r].portals[k].room;
      if (!InTable(er) || er < 0) continue;
      for (int n = 0; n <= last; n++)
        if (BOA_next_room_table[er][n] & BOAF_SOUND_PROP) {
          BOA_next_room_table[rn][n] |= BOAF_SOUND_PROP;
          BOA_next_room_table[n][rn] |= BOAF_SOUND_PROP;
        }
    }
  }
}

// Terrain regions as first filled: the region number of every cell (0 for none) and the count.
int RegionsOfCells(uint8_t* region_of) {
  static uint8_t taken[TERRAIN_CELL_COUNT], queued[TERRAIN_CELL_COUNT];
  static int stack[TERRAIN_CELL_COUNT];
  memset(region_of, 0, TERRAIN_CELL_COUNT);
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++) taken[i] = Terrain_cells[i].height > 344.0f;
  int r = 1, next = 0;
  for (; r < MAX_BOA_TERRAIN_REGIONS; r++) {
    while (next < TERRAIN_CELL_COUNT && taken[next]) next++;
    if (next == TERRAIN_CELL_COUNT) break;
    memset(queued, 0, sizeof queued);
    int top = 0;
    stack[top++] = next;
    queued[next] = 1;
    while (top > 0) {
      const int cell = stack[--top];
      region_of[cell] = static_cast<uint8_t>(r);
      taken[cell] = 1;
      const int cx = cell % TERRAIN_SIZE, cz = cell / TERRAIN_SIZE;
      for (int z = std::max(cz - 1, 0); z <= std::min(cz + 1, TERRAIN_SIZE - 1); z++)
        for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, TERRAIN_SIZE - 1); x++) {
          const int n = x + z * TERRAIN_SIZE;
          if (queued[n] || taken[n] || !(Terrain_cells[n].height < 350.0f)) continue;
          queued[n] = 1;
          stack[top++] = n;
        }
    }
  }
  return r;
}

// The table stages of the build, run on the costs, mines, regions and path points the build under
// test left behind (those stages are unchanged and shared).
void BuildTables() {
  const int last = H() + MAX_BOA_TERRAIN_REGIONS;
  for (int i = 0; i <= last; i++)
    for (int j = 0; j <= last; j++) BOA_next_room_table[i][j] = static_cast<boa_entry>(i);
  BOA_building = true;
  ComputeNextRooms();
  MarkWays(BOAF_BLOCKAGE, true, [](int from, int to) {
    BOA_building = false;
    const bool none = BOAFindConnectingPortal(from, to, true, false) == -1;
    BOA_building = true;
    return none;
  });
  ComputeSound();
  MarkWays(BOAF_TOO_SMALL_FOR_ROBOT, false,
           [](int from, int to) { return BOAFindConnectingPortal(from, to, false, true) == -1; });
  BOA_building = false;
}

}  // namespace ref

// ---- Levels ----

vector At(float x, float z) { return {x, 0, z}; }

// A grid of w x d rooms opening into their 4 neighbours; with `varied` the rooms differ in size
// (so costs differ and some openings are small), every seventh room is a door room and some
// portals are blocked, blockably or not.
void MakeGrid(int w, int d, bool varied) {
  auto portal_of = [w, d](int i, int k, int dir) {
    const bool has[4] = {i > 0, i<w - 1, k> 0, k < d - 1};
    int n = 0;
    for (int x = 0; x < dir; x++) n += has[x];
    return n;
  };
  for (int k = 0; k < d; k++)
    for (int i = 0; i < w; i++) {
      std::vector<KitPortal> p;
      const int r = i + k * w;
      if (i > 0) p.push_back({KIT_BOX_MIN_X, r - 1, portal_of(i - 1, k, 1)});
      if (i < w - 1) p.push_back({KIT_BOX_MAX_X, r + 1, portal_of(i + 1, k, 0)});
      if (k > 0) p.push_back({KIT_BOX_MIN_Z, r - w, portal_of(i, k - 1, 3)});
      if (k < d - 1) p.push_back({KIT_BOX_MAX_Z, r + w, portal_of(i, k + 1, 2)});
      const float x = 20.0f * static_cast<float>(i), z = 20.0f * static_cast<float>(k);
      const float h = varied ? static_cast<float>(3 + (r * 7) % 19) : 20.0f;
      ASSERT_TRUE(MakeBoxRoomWithPortals(r, At(x, z), {x + 20, h, z + 20}, p));
    }
  if (!varied) return;
  for (int r = 0; r < w * d; r++) {
    if (r % 7 == 3) Room_table[r].flags |= RF_DOOR;
    room& rm = Room_table[r];
    if (r % 11 == 5 && rm.num_portals > 1) rm.portals[1].flags |= PF_BLOCKED | PF_BLOCKABLE;
    if (r % 17 == 9) rm.portals[0].flags |= PF_BLOCKED;
  }
}

// Ground of random heights around the region limits (344 and 350), with some cells not a number,
// so regions meet diagonally, stop at near-limit cells and leave cells outside any region.
void MakeRoughGround(unsigned seed) {
  std::mt19937 rng(seed);
  const float heights[] = {0, 100, 343.9f, 344, 344.5f, 349.9f, 350, 400, std::nanf("")};
  for (terrain_cell& c : Terrain_cells) c.height = heights[rng() % 9 < 2 ? rng() % 9 : (rng() % 2 ? 7 : 1)];
}

void MakeChain(int n) {
  for (int i = 0; i < n; i++) {
    std::vector<KitPortal> p;
    if (i > 0) p.push_back({KIT_BOX_MIN_X, i - 1, i == 1 ? 0 : 1});
    if (i < n - 1) p.push_back({KIT_BOX_MAX_X, i + 1, 0});
    const float x = 20.0f * static_cast<float>(i);
    ASSERT_TRUE(MakeBoxRoomWithPortals(i, At(x, 0), {x + 20, 20, 20}, p));
  }
}

// Two chains woven through one range of room numbers (even rooms one, odd rooms the other) and
// rooms left alone every tenth number, which also cut the chains: groups of rooms with ways of
// their own, numbered among each other.
void MakeWovenChains(int n) {
  auto alone = [](int r) { return r % 10 == 9; };
  auto has_prev = [&](int r) { return r >= 2 && !alone(r) && !alone(r - 2); };
  auto has_next = [&](int r) { return r + 2 < n && !alone(r) && !alone(r + 2); };
  for (int r = 0; r < n; r++) {
    std::vector<KitPortal> p;
    if (has_prev(r)) p.push_back({KIT_BOX_MIN_X, r - 2, has_prev(r - 2) ? 1 : 0});
    if (has_next(r)) p.push_back({KIT_BOX_MAX_X, r + 2, 0});
    const float x = 20.0f * static_cast<float>(r);
    ASSERT_TRUE(MakeBoxRoomWithPortals(r, At(x, 0), {x + 20, 10.0f + static_cast<float>(r % 3), 20}, p));
  }
}

// Kit rooms: a room and its door room, a row with a door room in it and blocked portals, and an
// inner room opening onto an external room over two low terrain areas.
void MakeKitRooms() {
  ASSERT_TRUE(MakeDoorRoom(0, 1));
  ASSERT_TRUE(MakeBoxRoomWithPortals(2, At(100, 0), {120, 20, 20}, {{KIT_BOX_MAX_X, 3, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(3, At(120, 0), {140, 20, 20}, {{KIT_BOX_MIN_X, 2, 0}, {KIT_BOX_MAX_X, 4, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(4, At(140, 0), {160, 20, 20}, {{KIT_BOX_MIN_X, 3, 1}, {KIT_BOX_MAX_X, 5, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(5, At(160, 0), {180, 20, 20}, {{KIT_BOX_MIN_X, 4, 1}}));
  Room_table[4].flags |= RF_DOOR;
  Room_table[2].portals[0].flags |= PF_BLOCKED | PF_BLOCKABLE;
  for (terrain_cell& c : Terrain_cells) c.height = 400;
  for (int z = 0; z < 4; z++)
    for (int x = 0; x < 4; x++) Terrain_cells[x + z * TERRAIN_SIZE].height = 344.0f;
  for (int z = 100; z < 102; z++)
    for (int x = 100; x < 102; x++) Terrain_cells[x + z * TERRAIN_SIZE].height = 10;
  ASSERT_TRUE(MakeBoxRoomWithPortals(6, At(0, 0), {20, 20, 20}, {{KIT_BOX_MAX_X, 7, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(7, At(20, 0), {40, 20, 20}, {{KIT_BOX_MIN_X, 6, 0}}));
  Room_table[7].flags |= RF_EXTERNAL;
}

// Without door rooms, ways are blocked only by their steps. Grids of rooms of varied heights,
// stripped of door rooms and blocked portals (small openings alone), or with one portal closed
// at run time (open while building).
void MakeGridWithoutDoors(int w, int d, bool one_blockable) {
  MakeGrid(w, d, true);
  for (int r = 0; r < w * d; r++) {
    Room_table[r].flags &= ~RF_DOOR;
    for (int p = 0; p < Room_table[r].num_portals; p++) Room_table[r].portals[p].flags &= ~PF_BLOCKED;
  }
  if (one_blockable) Room_table[w + 1].portals[0].flags |= PF_BLOCKED | PF_BLOCKABLE;
}

// A row of inner rooms 0 and 2 and external rooms 1 and 3, without door rooms: room 1 stands on
// high ground (region 0), room 3 on a low area (region 1), so the way from room 0 into region 1
// passes region 0 and then room 2, while region 0's own next node towards region 1 is region 1.
void MakeWayThroughRegion0() {
  for (terrain_cell& c : Terrain_cells) c.height = 400;
  for (int z = 0; z < 2; z++)
    for (int x = 3; x < 5; x++) Terrain_cells[x + z * TERRAIN_SIZE].height = 10;
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, At(0, 0), {20, 20, 20}, {{KIT_BOX_MAX_X, 1, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, At(20, 0), {40, 20, 20}, {{KIT_BOX_MIN_X, 0, 0}, {KIT_BOX_MAX_X, 2, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(2, At(40, 0), {60, 20, 20}, {{KIT_BOX_MIN_X, 1, 1}, {KIT_BOX_MAX_X, 3, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(3, At(60, 0), {80, 20, 20}, {{KIT_BOX_MIN_X, 2, 1}}));
  Room_table[1].flags |= RF_EXTERNAL;
  Room_table[3].flags |= RF_EXTERNAL;
}

// Two low areas (regions 1 and 2) joined only through high ground (region 0): external room 0
// over region 1, inner room 1, external room 2 over high ground, inner room 3, external room 4
// over region 2, in a row. The ways between regions 1 and 2 pass region 0, so storing them
// rewrites region 0's next nodes towards both, which the region pairs then set again.
void MakeRegionsJoinedThroughRegion0() {
  for (terrain_cell& c : Terrain_cells) c.height = 400;
  for (int z = 0; z < 2; z++) {
    Terrain_cells[1 + z * TERRAIN_SIZE].height = 10;
    Terrain_cells[5 + z * TERRAIN_SIZE].height = 10;
  }
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, At(0, 0), {20, 20, 20}, {{KIT_BOX_MAX_X, 1, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, At(20, 0), {40, 20, 20}, {{KIT_BOX_MIN_X, 0, 0}, {KIT_BOX_MAX_X, 2, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(2, At(40, 0), {60, 20, 20}, {{KIT_BOX_MIN_X, 1, 1}, {KIT_BOX_MAX_X, 3, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(3, At(60, 0), {80, 20, 20}, {{KIT_BOX_MIN_X, 2, 1}, {KIT_BOX_MAX_X, 4, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(4, At(80, 0), {100, 20, 20}, {{KIT_BOX_MIN_X, 3, 1}}));
  for (const int r : {0, 2, 4}) Room_table[r].flags |= RF_EXTERNAL;
}

// n rooms of random sizes joined at random through free box faces (up to six portals a room),
// some pairs joined twice, some rooms doors, some portals blocked; rooms of numbers that are
// multiples of 9 are left unused, so the graph falls apart into several mines.
void MakeRandomGraph(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::vector<std::vector<KitPortal>> portals(n);
  auto usable = [](int r) { return r % 9 != 0; };
  for (int e = 0; e < n * 2; e++) {
    const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
    if (a == b || !usable(a) || !usable(b) || portals[a].size() >= 6 || portals[b].size() >= 6) continue;
    const int pa = static_cast<int>(portals[a].size()), pb = static_cast<int>(portals[b].size());
    portals[a].push_back({pa, b, pb});
    portals[b].push_back({pb, a, pa});
  }
  for (int r = 0; r < n; r++) {
    if (!usable(r)) continue;
    const float x = 50.0f * static_cast<float>(r);
    const vector size = {static_cast<float>(4 + rng() % 30), static_cast<float>(4 + rng() % 30),
                         static_cast<float>(4 + rng() % 30)};
    ASSERT_TRUE(MakeBoxRoomWithPortals(r, At(x, 0), {x + size.x, size.y, size.z}, portals[r]));
    if (rng() % 8 == 0) Room_table[r].flags |= RF_DOOR;
    for (int p = 0; p < Room_table[r].num_portals; p++) {
      const unsigned roll = rng() % 16;
      if (roll == 0) Room_table[r].portals[p].flags |= PF_BLOCKED | PF_BLOCKABLE;
      if (roll == 1) Room_table[r].portals[p].flags |= PF_BLOCKED;
    }
  }
}

class BoaBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    Log_threshold = KS_LOG_FATAL;
    ClearKitRooms();
    InitObjects();
    memset(Terrain_cells, 0, sizeof Terrain_cells);
    BOA_mine_checksum = 0;
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    WorldInstallCollisionQueries(nullptr);
  }
  void TearDown() override {
    ClearKitRooms();
    Log_threshold = KS_LOG_INFO;
  }
};

struct Level {
  std::string name;
  std::function<void()> make;
};

TEST_F(BoaBuild, TablesMatchTheReferenceBuildByteForByte) {
  const Level levels[] = {
      {"20 x 20 grid", [] { MakeGrid(20, 20, false); }},
      {"16 x 9 grid with doors, small and blocked portals", [] { MakeGrid(16, 9, true); }},
      {"400-room chain", [] { MakeChain(MAX_ROOMS); }},
      {"two chains woven through each other, cut by rooms alone", [] { MakeWovenChains(120); }},
      {"kit rooms", [] { MakeKitRooms(); }},
      {"16 x 9 grid without door rooms, small openings alone", [] { MakeGridWithoutDoors(16, 9, false); }},
      {"16 x 9 grid without door rooms, one portal closed at run time", [] { MakeGridWithoutDoors(16, 9, true); }},
      {"a way through region 0 into region 1, without door rooms", [] { MakeWayThroughRegion0(); }},
      {"two regions joined through region 0", [] { MakeRegionsJoinedThroughRegion0(); }},
      {"20 x 20 grid with one door room",
       [] {
         MakeGrid(20, 20, false);
         Room_table[147].flags |= RF_DOOR;
       }},
      {"20 x 20 grid with one portal closed at run time",
       [] {
         MakeGrid(20, 20, false);
         Room_table[210].portals[2].flags |= PF_BLOCKED | PF_BLOCKABLE;
       }},
      {"random graph 1", [] { MakeRandomGraph(1, 120); }},
      {"random graph 2", [] { MakeRandomGraph(2, 300); }},
      {"random graph 3", [] { MakeRandomGraph(3, 40); }},
      {"random graph 4", [] { MakeRandomGraph(4, 400); }},
      {"rooms apart",
       [] {
         for (int i = 0; i < 60; i++)
           ASSERT_TRUE(
               MakeBoxRoom(i, At(30.0f * static_cast<float>(i), 0), {30.0f * static_cast<float>(i) + 20, 20, 20}));
       }},
      // Costs not a number order no heap by their bits: the search keeps the float order.
      {"chain with a room whose corner is not a number",
       [] {
         MakeChain(12);
         Room_table[5].verts[0].x = std::nanf("");
       }},
      // Columns 1 and 2 of a grid flattened onto the faces they share: the steps between them
      // cost nothing, so searches reach nodes at the very cost of the one they take, among
      // others of that cost, whose order then decides the ways.
      {"8 x 8 grid with doors and steps of no cost",
       [] {
         MakeGrid(8, 8, true);
         for (int r = 1; r < 64; r += 8)
           for (const int c : {r, r + 1})
             for (int v = 0; v < Room_table[c].num_verts; v++) Room_table[c].verts[v].x = 40;
       }},
      {"rough ground under a row of rooms",
       [] {
         MakeChain(12);
         MakeRoughGround(5);
       }},
  };
  static uint8_t region_of[TERRAIN_CELL_COUNT];
  static boa_entry built[MAX_BOA_NODES][MAX_BOA_NODES];
  for (const Level& level : levels) {
    SCOPED_TRACE(level.name);
    ClearKitRooms();
    memset(Terrain_cells, 0, sizeof Terrain_cells);
    level.make();
    ASSERT_FALSE(HasFatalFailure());
    ComputeAABB(true);
    BOA_mine_checksum = 0;
    MakeBOA();
    memcpy(built, BOA_next_room_table, sizeof built);
    EXPECT_EQ(BOA_num_terrain_regions, ref::RegionsOfCells(region_of));
    int cells_differing = 0;
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++)
      if ((Terrain_cells[i].flags >> 5) != region_of[i] && cells_differing++ < 3)
        ADD_FAILURE() << "cell " << i << " in region " << (Terrain_cells[i].flags >> 5) << ", reference "
                      << int{region_of[i]};
    EXPECT_EQ(cells_differing, 0);
    ref::BuildTables();
    int differing = 0;
    for (int i = 0; i < MAX_BOA_NODES; i++)
      for (int j = 0; j < MAX_BOA_NODES; j++)
        if (built[i][j] != BOA_next_room_table[i][j] && differing++ < 5)
          ADD_FAILURE() << "[" << i << "][" << j << "] is " << built[i][j] << ", reference "
                        << BOA_next_room_table[i][j];
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace

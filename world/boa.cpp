// Room connectivity tables: the mine checksum that decides whether stored tables still fit, the
// build (costs, mines, terrain regions, cheapest ways, blockage, sound, robot paths) and the
// constant-time lookups the AI, sound and scripts ask many times a frame.
#include "world/boa.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "files/texture.h"
#include "objects/object.h"
#include "platform/log.h"
#include "world/aabb.h"
#include "world/doorway.h"
#include "world/terrain.h"
#include "world/world_fvi.h"
#include "world/world_local.h"

boa_entry BOA_next_room_table[MAX_BOA_NODES][MAX_BOA_NODES];
float BOA_cost_table[MAX_BOA_NODES][MAX_BOA_EXITS];
boa_region BOA_region_portals[MAX_BOA_TERRAIN_REGIONS];
int32_t BOA_mine_checksum = 0;
int32_t BOA_vis_checksum = 0;
bool BOA_vis_valid = false;
bool BOA_building = false;
int32_t BOA_num_mines = 0;
int32_t BOA_num_terrain_regions = 0;

namespace {

constexpr float REGION_HIGH_CELL = 344.0f;   // cells above this take part in no region
constexpr float REGION_FILL_LIMIT = 350.0f;  // a region spreads only into cells below this
constexpr float PATH_POINT_RADIUS = 5.0f;
constexpr int PATH_POINT_QUERY_FLAGS = 0x4020;

int H() { return Highest_room_index; }
bool IsRoom(int node) { return node >= 0 && node <= H(); }
bool IsUsedRoom(int node) { return IsRoom(node) && node < MAX_ROOMS && Room_table[node].used; }
bool IsRegion(int node) { return node > H() && node <= H() + BOA_num_terrain_regions; }
bool IsExternalRoom(int node) { return IsUsedRoom(node) && (Room_table[node].flags & RF_EXTERNAL); }
int RegionNode(int region) { return H() + 1 + region; }

// The node of a terrain cell: its region's node; -1 for a cell outside the grid.
int CellNode(int roomnum) {
  if (!TerrainRoomIsValid(roomnum)) return -1;
  return RegionNode(Terrain_cells[CELLNUM(roomnum)].flags >> 5);
}

// Maps a terrain cell to its region node; other numbers pass unchanged (-1 stays -1).
int MapNode(int n) {
  if (n == -1 || !ROOMNUM_OUTSIDE(n)) return n;
  return CellNode(n);
}

// A node number the tables hold a row for. Numbers past them (a damaged table or caller) are
// treated as no way, with a warning.
bool InTable(int node) {
  if (node >= 0 && node < MAX_BOA_NODES) return true;
  if (node >= MAX_BOA_NODES) LOG_WARNING("BOA node %d is beyond the tables; treated as impassable", node);
  return false;
}

// A node the lookups answer for: -1 and rooms not in use are not.
bool LookupNode(int node) { return node != -1 && !(IsRoom(node) && !IsUsedRoom(node)) && InTable(node); }

int NextNode(int from, int to) { return BOA_next_room_table[from][to] & BOA_ROOM_MASK; }

// The region node of the terrain cell under a point; -1 when the point is off the grid.
int RegionNodeUnder(const vector& p) {
  const int x = static_cast<int>(p.x * 0.0625f), z = static_cast<int>(p.z * 0.0625f);
  if (x < 0 || x >= TERRAIN_SIZE || z < 0 || z >= TERRAIN_SIZE) return -1;
  return RegionNode(Terrain_cells[x + z * TERRAIN_SIZE].flags >> 5);
}

bool TextureLetsThrough(int texture) {
  if (texture < 0 || texture >= MAX_TEXTURES) return false;
  return (Textures[texture].flags & (TXF_FORCEFIELD | TXF_BREAKABLE_GLASS)) != 0;
}

// Nodes a node's exits lead to and how many exits it has.
int NumExits(int node) {
  if (IsUsedRoom(node)) return std::min(Room_table[node].num_portals, MAX_BOA_EXITS);
  if (IsRegion(node)) return BOA_region_portals[node - H() - 1].num_portals;
  return 0;
}

// ---- Small portals and path points ----

int g_small_portals = 0;

void ComputeCosts() {
  for (int n = 0; n <= H() && n < MAX_ROOMS; n++) {
    room& r = Room_table[n];
    const int np = std::min(r.num_portals, MAX_BOA_EXITS);
    if (!r.used) {
      for (int p = 0; p < np; p++) BOA_cost_table[n][p] = -1;
      continue;
    }
    if (r.num_portals > MAX_BOA_EXITS)
      LOG_WARNING("Room %d has %d portals; those past %d are impassable to the connectivity tables", n, r.num_portals,
                  MAX_BOA_EXITS);
    vector centre;
    CalcRoomCenter(&centre, &r);
    for (int p = 0; p < np; p++) {
      if (!BOAIsPortalPassable(n, p, false, false)) {
        BOA_cost_table[n][p] = -1;
        continue;
      }
      vector pc;
      CalcPortalCenter(&pc, &r, p);
      BOA_cost_table[n][p] = vm_Distance(&centre, &pc);
    }
  }
}

void ComputeMines() {
  static bool seen[MAX_ROOMS];
  static int stack[MAX_ROOMS];
  memset(seen, 0, sizeof seen);
  for (int n = 0; n <= H() && n < MAX_ROOMS; n++)
    if (Room_table[n].used) Room_table[n].flags &= ~RF_MINE_MASK;
  bool warned = false;
  for (int start = 0; start <= H() && start < MAX_ROOMS; start++) {
    if (!Room_table[start].used || seen[start]) continue;
    int u = BOA_num_mines++;
    if (u > MAX_BOA_MINE_NUMBER) {
      if (!warned)
        LOG_WARNING("More than %d separate mines; the rest share mine number %d", MAX_BOA_MINE_NUMBER + 1,
                    MAX_BOA_MINE_NUMBER);
      warned = true;
      u = MAX_BOA_MINE_NUMBER;
    }
    const uint32_t bits = static_cast<uint32_t>(u) << RF_MINE_SHIFT;
    int top = 0;
    seen[start] = true;
    stack[top++] = start;
    while (top > 0) {
      room& r = Room_table[stack[--top]];
      r.flags |= bits;
      for (int p = 0; p < r.num_portals; p++) {
        const int c = r.portals[p].connect_room;
        if (c < 0 || c >= MAX_ROOMS || seen[c] || !Room_table[c].used) continue;
        seen[c] = true;
        stack[top++] = c;
      }
    }
  }
}

// ---- Terrain regions ----

// A cell's state while regions are filled, as bits: taken (in a region already, or above
// REGION_HIGH_CELL) and low (below REGION_FILL_LIMIT). The heights are read once into these bytes
// and the regions written back in one pass, so the fill does not walk the 20-byte cells.
constexpr uint8_t CELL_TAKEN = 1, CELL_LOW = 2;

// Spreads region `region` from `start` over the 8-connected cells below the fill limit not yet
// taken (the start itself is taken whatever its height). The filled set does not depend on the
// order cells are visited in, so whole runs of a row are taken at once: each run found queues, in
// the rows above and below, the runs that touch it (diagonals included).
void FillTerrainRegion(int start, int region, uint8_t* cell, uint8_t* region_of) {
  static int stack[TERRAIN_CELL_COUNT];
  auto open = [cell](int n) { return cell[n] == CELL_LOW; };
  auto fill = [&](int n) {
    cell[n] |= CELL_TAKEN;
    region_of[n] = static_cast<uint8_t>(region);
  };
  int top = 0;
  fill(start);
  stack[top++] = start;
  while (top > 0) {
    const int seed = stack[--top];
    const int z = seed / TERRAIN_SIZE, row = z * TERRAIN_SIZE;
    // The run through the seed (already taken), grown both ways.
    int lo = seed % TERRAIN_SIZE, hi = lo;
    while (lo > 0 && open(row + lo - 1)) fill(row + --lo);
    while (hi < TERRAIN_SIZE - 1 && open(row + hi + 1)) fill(row + ++hi);
    const int from = std::max(lo - 1, 0), to = std::min(hi + 1, TERRAIN_SIZE - 1);
    for (const int nz : {z - 1, z + 1}) {
      if (nz < 0 || nz >= TERRAIN_SIZE) continue;
      const int nrow = nz * TERRAIN_SIZE;
      for (int x = from; x <= to; x++) {
        if (!open(nrow + x)) continue;
        fill(nrow + x);
        stack[top++] = nrow + x;
        // The rest of this run is taken when the seed just queued grows its run.
        while (x < to && open(nrow + x + 1)) x++;
      }
    }
  }
}

void ComputeTerrainRegions() {
  static uint8_t cell[TERRAIN_CELL_COUNT];
  static uint8_t region_of[TERRAIN_CELL_COUNT];
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
    const float h = Terrain_cells[i].height;
    cell[i] = static_cast<uint8_t>((h > REGION_HIGH_CELL ? CELL_TAKEN : 0) | (h < REGION_FILL_LIMIT ? CELL_LOW : 0));
  }
  memset(region_of, 0, sizeof region_of);
  int r = 1;
  int next = 0;
  for (; r < MAX_BOA_TERRAIN_REGIONS; r++) {
    while (next < TERRAIN_CELL_COUNT && (cell[next] & CELL_TAKEN)) next++;
    if (next == TERRAIN_CELL_COUNT) break;
    FillTerrainRegion(next, r, cell, region_of);
  }
  BOA_num_terrain_regions = r;
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
    uint8_t& flags = Terrain_cells[i].flags;
    flags = static_cast<uint8_t>((flags & ~TCF_REGION_MASK) | region_of[i] << 5);
  }

  for (boa_region& region : BOA_region_portals) region.num_portals = 0;
  for (int n = 0; n <= H() && n < MAX_ROOMS; n++) {
    const room& r_ext = Room_table[n];
    if (!r_ext.used || !(r_ext.flags & RF_EXTERNAL)) continue;
    for (int p = 0; p < r_ext.num_portals; p++) {
      const portal& pp = r_ext.portals[p];
      const int node = RegionNodeUnder(pp.path_point);
      if (node < 0) continue;  // off the grid: the portal belongs to no region
      boa_region& region = BOA_region_portals[node - H() - 1];
      if (region.num_portals >= MAX_BOA_EXITS) break;
      if (IsExternalRoom(pp.connect_room) || !BOAIsPortalPassable(n, p, false, false)) continue;
      region.portals[region.num_portals++] = {pp.connect_room, pp.connect_portal};
    }
  }
  for (int region = 0; region < MAX_BOA_TERRAIN_REGIONS; region++)
    for (int k = 0; k < BOA_region_portals[region].num_portals; k++)
      BOA_cost_table[RegionNode(region)][k] = BOA_REGION_ENTRANCE_COST;
}

// ---- Cheapest ways ----

// An open entry: a record, its node and the cost it had when pushed (older entries of a record
// whose cost fell since are stale and skipped).
struct OpenEntry {
  float cost;
  int record;
  int node;
};

// Order of the open set: the cheapest first; among equal costs the newest record, as a list that
// takes new records at its head and is scanned from there for a strictly cheaper one would pick.
struct OpenAfter {
  bool operator()(const OpenEntry& a, const OpenEntry& b) const {
    if (a.cost != b.cost) return a.cost > b.cost;
    return a.record < b.record;
  }
};

// Whether any other node may have a next node towards the goal: set for every goal a stored way
// leads to (every node of a chain but its first, both nodes of a region-0 pair). Entries nothing
// stored are their own node or BOA_NO_PATH, so a goal without the mark needs no walks.
bool g_goal_has_ways[MAX_BOA_NODES];

// Stores the way that ends at g, following parent(node) back to the start (-1): every ancestor gets
// its next node towards every descendant, and every node but the start is marked as a goal a way
// leads to.
template <typename Parent>
void StoreChain(int g, Parent parent) {
  int chain[MAX_BOA_NODES];
  int len = 0;
  for (int x = g; x != -1 && len < MAX_BOA_NODES; x = parent(x)) chain[len++] = x;
  for (int j = 0; j + 1 < len; j++) g_goal_has_ways[chain[j]] = true;
  // chain runs g .. s.
  for (int i = len - 1; i > 0; i--) {
    boa_entry* row = BOA_next_room_table[chain[i]];
    const boa_entry next = static_cast<boa_entry>(chain[i - 1]);
    // Most of the build's table writes land here; unrolled, the loop stores about once a cycle.
#pragma GCC unroll 4
    for (int j = i - 1; j >= 0; j--) row[chain[j]] = next;
  }
}

// The exits of a node that searches may take, with the node each leads to and its cost (the exit's
// own cost plus the cost of the neighbour's exit back). Nothing they depend on changes while the
// tables are built, so they are worked out once per build instead of once per search. A node's
// edges are g_edges[g_first_edge[n]] up to g_first_edge[n + 1], packed one after another so its
// few edges share a cache line or two.
struct Edge {
  int to;
  float cost;       // the exit's own cost
  float back_cost;  // the cost of the neighbour's exit back
};
Edge g_edges[MAX_BOA_NODES * MAX_BOA_EXITS];
int g_first_edge[MAX_BOA_NODES + 1];

// Whether every edge cost is a float whose bits order as its value (sign clear, not NaN), so
// that the open set can order whole 64-bit keys: the cost's bits above the record (KeyOpenSet).
// Sums of such costs keep the property (a sum of non-negative floats is never -0 or NaN).
bool g_costs_ordered_as_bits = false;

void ComputeEdges() {
  int at = 0;
  for (int node = 0; node < MAX_BOA_NODES; node++) {
    g_first_edge[node] = at;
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
      // With no exit back into this node the back cost counts as 0.
      g_edges[at++] = {n, BOA_cost_table[node][e], b >= 0 ? BOA_cost_table[n][b] : 0.0f};
    }
  }
  g_first_edge[MAX_BOA_NODES] = at;
  g_costs_ordered_as_bits = true;
  for (int k = 0; k < at; k++)
    for (const float c : {g_edges[k].cost, g_edges[k].back_cost})
      if (std::signbit(c) || std::isnan(c)) g_costs_ordered_as_bits = false;
}

// Uniform-cost search from s to g; stores the way found (every ancestor to every descendant on
// it) or BOA_NO_PATH in [s][g]. Searches from s to any goal run the same steps up to the goal's
// turn, so one search from s run to the end answers every goal: `take_parent` keeps the parent
// each node had when it was taken, which is the way a search stopping there would store. Only a
// taken node whose parent changes afterwards (a negative cost could do it) breaks that; such a
// source falls back to a search per goal.
struct SourceSearch {
  bool done[MAX_BOA_NODES];
  bool stable[MAX_BOA_NODES];
  int16_t take_parent[MAX_BOA_NODES][MAX_BOA_NODES];  // -2: not taken
};
SourceSearch g_search;
bool g_every_search_stable = true;  // no source of this build has fallen back to searches per goal

// The open set as a heap of entries in the order of OpenAfter.
class FloatOpenSet {
 public:
  void clear() { open_.clear(); }
  bool empty() const { return open_.empty(); }
  void push(float cost, int record, int node) {
    open_.push_back({cost, record, node});
    std::push_heap(open_.begin(), open_.end(), OpenAfter{});
  }
  OpenEntry pop() {
    std::pop_heap(open_.begin(), open_.end(), OpenAfter{});
    const OpenEntry top = open_.back();
    open_.pop_back();
    return top;
  }

 private:
  std::vector<OpenEntry> open_;
};

// The same order as whole-number keys, when the costs allow it (g_costs_ordered_as_bits): the
// cost's bits, then the record's distance below 0xffff, then the node (carried along, it never
// decides: records and nodes go one to one). The smallest key is the cheapest entry and, among
// equal costs, the newest record. Keys are never equal (a record is pushed again only at a lower
// cost), so any structure that always pops the smallest key pops them in the one order the float
// entries take.
// While the open set is small it is kept sorted in two arrays, largest key first, every key of
// `near_` below every key of `far_`: `near_` holds the group of equal cost being taken, `far_` the
// rest. A pop takes the last entry of `near_`; when `near_` runs empty, the trailing group of
// equal cost moves over from `far_` in one block. A new entry costs at least the last one taken
// and, among equal costs, is the newest record, so it is usually the smallest key of `far_` and
// lands at its end without moving anything (one sorted array would shift the whole group being
// taken up by one for every push). Past kSortedLimit entries both arrays, reversed into one
// ascending array (a valid heap), become a plain binary heap for the rest of the search: one
// integer compare per step, the smaller child chosen by a select rather than a branch.
class KeyOpenSet {
 public:
  void clear() {
    near_.clear();
    far_.clear();
    heap_ = false;
  }
  bool empty() const { return near_.empty() && far_.empty(); }
  void push(float cost, int record, int node) {
    uint32_t bits;
    memcpy(&bits, &cost, sizeof bits);
    const uint64_t key =
        uint64_t{bits} << 32 | uint64_t{0xffffu - static_cast<uint32_t>(record)} << 16 | static_cast<uint32_t>(node);
    if (!heap_) {
      if (near_.size() + far_.size() < kSortedLimit) {
        if (!near_.empty() && key < near_.front()) return SortedPush(near_, key);
        return SortedPush(far_, key);
      }
      MakeHeap();
    }
    HeapPush(key);
  }
  OpenEntry pop() {
    const uint64_t top = heap_ ? HeapPop() : SortedPop();
    const uint32_t bits = static_cast<uint32_t>(top >> 32);
    float cost;
    memcpy(&cost, &bits, sizeof cost);
    return {cost, static_cast<int>(0xffffu - (static_cast<uint32_t>(top) >> 16)), static_cast<int>(top & 0xffff)};
  }

 private:
  static constexpr size_t kSortedLimit = 64;

  static void SortedPush(std::vector<uint64_t>& keys, uint64_t key) {
    size_t i = keys.size();
    keys.push_back(key);
    uint64_t* k = keys.data();
    while (i > 0 && k[i - 1] < key) {
      k[i] = k[i - 1];
      i--;
    }
    k[i] = key;
  }
  uint64_t SortedPop() {
    if (near_.empty()) {
      // The trailing keys of the smallest cost (the high half of the key) move over in order.
      const uint64_t* k = far_.data();
      const uint64_t cost = k[far_.size() - 1] >> 32;
      size_t from = far_.size() - 1;
      while (from > 0 && k[from - 1] >> 32 == cost) from--;
      near_.assign(far_.begin() + static_cast<ptrdiff_t>(from), far_.end());
      far_.resize(from);
    }
    const uint64_t top = near_.back();
    near_.pop_back();
    return top;
  }
  // Both arrays in ascending order, `near_` first (its keys are the smaller), as the heap.
  void MakeHeap() {
    std::reverse(far_.begin(), far_.end());
    far_.insert(far_.begin(), near_.rbegin(), near_.rend());
    near_.clear();
    heap_ = true;
  }
  void HeapPush(uint64_t key) {
    size_t i = far_.size();
    far_.push_back(key);
    uint64_t* h = far_.data();
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (h[parent] < key) break;
      h[i] = h[parent];
      i = parent;
    }
    h[i] = key;
  }
  uint64_t HeapPop() {
    uint64_t* h = far_.data();
    const uint64_t top = h[0];
    const uint64_t last = far_.back();
    far_.pop_back();
    const size_t n = far_.size();
    size_t i = 0;
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n) child += h[child + 1] < h[child];
      if (last < h[child]) break;
      h[i] = h[child];
      i = child;
    }
    if (n > 0) h[i] = last;
    return top;
  }

  std::vector<uint64_t> near_;
  std::vector<uint64_t> far_;  // the heap once heap_ is set
  bool heap_ = false;
};

// Runs the search from s. With goal g >= 0 it stops there and stores the way (the per-pair
// search); with g == -1 it runs to the end, filling take_parent[s] and stable[s]. Records are
// numbered in the order nodes are first reached (the open set's tie order) and kept by node.
template <typename OpenSet>
void SearchWith(int s, int g) {
  static float cost_of[MAX_BOA_NODES];
  static int parent_of[MAX_BOA_NODES];
  static int record_of[MAX_BOA_NODES];  // -1: not reached yet
  static bool taken[MAX_BOA_NODES];
  static OpenSet open;
  const bool whole = g == -1;
  int16_t* take_parent = g_search.take_parent[s];
  if (whole) {
    for (int n = 0; n < MAX_BOA_NODES; n++) take_parent[n] = -2;
    g_search.stable[s] = true;
  }
  memset(record_of, -1, sizeof record_of);
  memset(taken, 0, sizeof taken);
  open.clear();
  int used = 0;
  record_of[s] = used;
  cost_of[s] = 0;
  parent_of[s] = -1;
  open.push(0, used++, s);

  while (!open.empty()) {
    const OpenEntry top = open.pop();
    const int node = top.node;
    if (taken[node] || top.cost != cost_of[node]) continue;
    taken[node] = true;
    const float node_cost = cost_of[node];
    if (whole) take_parent[node] = static_cast<int16_t>(parent_of[node]);
    if (node == g) return StoreChain(g, [](int x) { return parent_of[x]; });
    const Edge* const end = g_edges + g_first_edge[node + 1];
    for (const Edge* edge = g_edges + g_first_edge[node]; edge != end; edge++) {
      const int n = edge->to;
      // Summed in this order, as stored tables were made.
      const float cost = node_cost + edge->cost + edge->back_cost;
      const int record = record_of[n];
      if (record >= 0) {
        if (cost < cost_of[n]) {
          cost_of[n] = cost;
          parent_of[n] = node;
          // A record already taken is not opened again.
          if (!taken[n]) {
            open.push(cost, record, n);
          } else if (whole) {
            g_search.stable[s] = false;
            g_every_search_stable = false;
          }
        }
        continue;
      }
      record_of[n] = used;
      cost_of[n] = cost;
      parent_of[n] = node;
      open.push(cost, used++, n);
    }
  }
  if (!whole) BOA_next_room_table[s][g] = static_cast<boa_entry>(BOA_NO_PATH());
}

void Search(int s, int g) {
  if (g_costs_ordered_as_bits)
    SearchWith<KeyOpenSet>(s, g);
  else
    SearchWith<FloatOpenSet>(s, g);
}

// Stores the way from s to g that s's whole search found (g was taken).
void StoreTakenWay(const int16_t* take_parent, int g) {
  StoreChain(g, [take_parent](int x) { return static_cast<int>(take_parent[x]); });
}

// The way from s to g as a search from s to g alone would store it.
inline void FindPath(int s, int g) {
  if (s == -1 || g == -1) return;
  if (!g_search.done[s]) {
    Search(s, -1);
    g_search.done[s] = true;
  }
  if (!g_search.stable[s]) return Search(s, g);
  const int16_t* take_parent = g_search.take_parent[s];
  if (take_parent[g] == -2)
    BOA_next_room_table[s][g] = static_cast<boa_entry>(BOA_NO_PATH());
  else
    StoreTakenWay(take_parent, g);
}

// Nodes the build walks: used inner rooms and the regions found.
bool BuildNode(int node) {
  if (IsRoom(node)) return IsUsedRoom(node) && !(Room_table[node].flags & RF_EXTERNAL);
  return IsRegion(node);
}

// The build nodes up to `last`, in ascending order.
std::vector<int>& BuildNodes(int last) {
  static std::vector<int> nodes;
  nodes.clear();
  for (int n = 0; n <= last; n++)
    if (BuildNode(n)) nodes.push_back(n);
  return nodes;
}

// Groups of nodes joined by edges in either direction: a way (and so every next node a stored way
// writes) lies within one group. Regions form one group with region 0, whose pairs with every other
// region the build sets directly.
int g_group[MAX_BOA_NODES];

int GroupOf(int n) {
  while (g_group[n] != n) n = g_group[n] = g_group[g_group[n]];
  return n;
}

void ComputeGroups() {
  for (int n = 0; n < MAX_BOA_NODES; n++) g_group[n] = n;
  auto join = [](int a, int b) {
    a = GroupOf(a);
    b = GroupOf(b);
    if (a != b) g_group[std::max(a, b)] = std::min(a, b);
  };
  for (int n = 0; n < MAX_BOA_NODES; n++)
    for (int k = g_first_edge[n]; k < g_first_edge[n + 1]; k++) join(n, g_edges[k].to);
  for (int r = 1; r < BOA_num_terrain_regions; r++)
    if (RegionNode(r) < MAX_BOA_NODES) join(RegionNode(0), RegionNode(r));
  for (int n = 0; n < MAX_BOA_NODES; n++) g_group[n] = GroupOf(n);
}

// Every pair of build nodes is visited in one order: sources ascending, goals descending, both
// ways of a pair in turn; a pair whose next node is still unset gets its way (which also sets the
// next nodes of the pairs along it). Pairs in different groups have no way, and nothing else
// writes their entries, so they are set to BOA_NO_PATH apart; the pairs of one group keep their
// order among themselves, which is all the stored ways depend on.
// While every search is stable, a pair whose goal is below its source was visited both ways when
// the goal was the source, and each way found then set its entry for good (a stored next node is
// never the node itself): the visit does nothing but rewrite a region-0 pair, so the rest of the
// source's goals come down to that.
void ComputeNextRooms() {
  ComputeEdges();
  ComputeGroups();
  g_every_search_stable = true;
  memset(g_search.done, 0, sizeof g_search.done);
  memset(g_goal_has_ways, 0, sizeof g_goal_has_ways);
  const int region0 = RegionNode(0);
  const std::vector<int> nodes = BuildNodes(H() + MAX_BOA_TERRAIN_REGIONS);
  static std::vector<int> members[MAX_BOA_NODES];  // the build nodes of each group, ascending
  for (std::vector<int>& m : members) m.clear();
  for (const int n : nodes) members[g_group[n]].push_back(n);
  const boa_entry none = static_cast<boa_entry>(BOA_NO_PATH());
  for (const int from : nodes) {
    const int group = g_group[from];
    boa_entry* row = BOA_next_room_table[from];
    const std::vector<int>& same = members[group];
    if (same.size() != nodes.size())  // some build nodes lie in other groups
      for (const int to : nodes)
        if (g_group[to] != group) row[to] = none;
    auto region0_pair = [&](int to) {
      BOA_next_room_table[from][to] = static_cast<boa_entry>(to);
      g_goal_has_ways[to] = g_goal_has_ways[from] = true;
      BOA_next_room_table[to][from] = static_cast<boa_entry>(from);
    };
    for (auto t = same.rbegin(); t != same.rend(); ++t) {
      const int to = *t;
      if ((from == region0 && IsRegion(to)) || (to == region0 && IsRegion(from))) {
        region0_pair(to);
        continue;
      }
      if (to < from && g_every_search_stable) {
        if (IsRegion(from) && from != region0 && g_group[region0] == group) region0_pair(region0);
        break;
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

// The next-node part of the table by goal: g_next_by_goal[to][from] is the next node from `from`
// towards `to`. The walks towards one goal read a column of the table; this copy keeps a column
// in one row. Made once the next nodes are final (later passes change only flag bits).
boa_entry g_next_by_goal[MAX_BOA_NODES][MAX_BOA_NODES];
void CopyNextNodesByGoal() {
  int goals = 0;
  for (const bool ways : g_goal_has_ways) goals += ways;
  if (goals * 8 < MAX_BOA_NODES) {  // few goals: their columns alone
    for (int j = 0; j < MAX_BOA_NODES; j++)
      if (g_goal_has_ways[j])
        for (int i = 0; i < MAX_BOA_NODES; i++)
          g_next_by_goal[j][i] = static_cast<boa_entry>(BOA_next_room_table[i][j] & BOA_ROOM_MASK);
    return;
  }
  constexpr int B = 16;
  for (int i0 = 0; i0 < MAX_BOA_NODES; i0 += B)
    for (int j0 = 0; j0 < MAX_BOA_NODES; j0 += B)
      for (int i = i0; i < std::min(i0 + B, MAX_BOA_NODES); i++)
        for (int j = j0; j < std::min(j0 + B, MAX_BOA_NODES); j++)
          g_next_by_goal[j][i] = static_cast<boa_entry>(BOA_next_room_table[i][j] & BOA_ROOM_MASK);
}

// What stops a way, as bits: a door room or a portal closed at run time (BOAF_BLOCKAGE), a
// portal robots cannot use (BOAF_TOO_SMALL_FOR_ROBOT).
constexpr uint8_t WAY_BLOCKED = 1, WAY_TOO_SMALL = 2;

// Whether a step between two nodes is blocked, as WAY_ bits, worked out once per pair: what a step
// depends on does not change while the bits are marked.
int8_t g_step_memo[MAX_BOA_NODES][MAX_BOA_NODES];  // -1 unknown

uint8_t StepBits(int from, int to) {
  int8_t& memo = g_step_memo[from][to];
  if (memo < 0) {
    BOA_building = false;
    const bool closed = BOAFindConnectingPortal(from, to, true, false) == -1;
    BOA_building = true;
    const bool too_small = BOAFindConnectingPortal(from, to, false, true) == -1;
    memo = static_cast<int8_t>((closed ? WAY_BLOCKED : 0) | (too_small ? WAY_TOO_SMALL : 0));
  }
  return static_cast<uint8_t>(memo);
}

// Whether no walk below can meet a blocked node or step, so that every walk's answer is 0 and the
// walks would set nothing: no room is a door room, no edge's step is closed or too small, and no
// walk towards a region passes a node whose pair with it is a region-0 pair (the next node there is
// the goal itself, a step through no portal). Every other step a walk takes is an edge: with costs
// ordered by their bits (none negative or not a number) and every search stable, an entry is set
// by a stored way (an edge step), then rewritten only by stored ways or a region-0 pair; and a way
// through a node means the node's own search reached the goal, so no walk meets "no way" halfway.
// Clears the step memo.
bool NoStepIsBlocked(const std::vector<int>& nodes) {
  memset(g_step_memo, -1, sizeof g_step_memo);
  if (!g_costs_ordered_as_bits || !g_every_search_stable) return false;
  const int rooms = std::min(H(), MAX_BOA_NODES - 1);
  for (int c = 0; c <= rooms; c++)
    if (Room_table[c].flags & RF_DOOR) return false;
  for (int c = 0; c < MAX_BOA_NODES; c++)
    for (int k = g_first_edge[c]; k < g_first_edge[c + 1]; k++)
      if (StepBits(c, g_edges[k].to) != 0) return false;
  const int last = std::min(H() + MAX_BOA_TERRAIN_REGIONS, MAX_BOA_NODES - 1);
  for (const int to : nodes) {
    if (!g_goal_has_ways[to] || !IsRegion(to)) continue;  // a region-0 pair joins two regions
    const boa_entry* towards = g_next_by_goal[to];
    for (int c = 0; c <= last; c++) {
      const int x = towards[c];
      if (x != c && x != to && Region0Pair(x, to)) return false;
    }
  }
  return true;
}

// Sets BOAF_BLOCKAGE on [from][to] when the way from from to to passes a door room (the one it
// starts in included, the goal not) or a step that is closed at run time, and
// BOAF_TOO_SMALL_FOR_ROBOT when it passes a step robots cannot take. A way's answer is its first
// node's own bits, or'ed with the answer of the rest of the way unless the way ends there (the
// goal next, or no way on). Ways towards one goal share their tails, so per goal each node's
// answer is worked out once: a walk follows the next nodes until a node already answered, a node
// with no way on, the goal, or a node already on this walk (a loop: its nodes share the or of its
// own bits). Both bits follow the same walks, so they are marked together.
void MarkBlockedWays() {
  const int last = H() + BOA_num_terrain_regions;
  static uint8_t state[MAX_BOA_NODES];  // 0 not seen, 1 on the current walk, 2 answered
  static uint8_t answer[MAX_BOA_NODES];
  static int walk[MAX_BOA_NODES];
  static uint8_t own[MAX_BOA_NODES];   // the node's own door or step bits
  static bool ends[MAX_BOA_NODES];     // the way ends at the node
  static int position[MAX_BOA_NODES];  // index on the current walk
  const std::vector<int> nodes = BuildNodes(last);
  if (NoStepIsBlocked(nodes)) return;  // clears the step memo either way
  for (const int to : nodes) {
    if (!g_goal_has_ways[to]) continue;
    memset(state, 0, sizeof state);
    const boa_entry* towards = g_next_by_goal[to];
    boa_entry* column_entry = &BOA_next_room_table[0][to];
    for (const int from : nodes) {
      if (from == to || Region0Pair(from, to)) continue;
      const int first = towards[from];
      if (first == BOA_NO_PATH() || first == from) continue;
      int len = 0;
      uint8_t tail = 0;
      for (int c = from;;) {
        if (state[c] == 2) {
          tail = answer[c];
          break;
        }
        if (state[c] == 1) {
          const int k = position[c];
          uint8_t loop = 0;
          for (int i = k; i < len; i++) loop |= own[i];
          for (int i = k; i < len; i++) {
            answer[walk[i]] = loop;
            state[walk[i]] = 2;
          }
          len = k;
          tail = loop;
          break;
        }
        state[c] = 1;
        position[c] = len;
        walk[len] = c;
        // c is a build node or a table entry that passed InTable: never negative.
        uint8_t bits = c <= H() && (Room_table[c].flags & RF_DOOR) ? WAY_BLOCKED : 0;
        const int x = towards[c];
        bool stop = true;
        if (x != c && InTable(x)) {
          bits |= StepBits(c, x);
          stop = x == to;
        }
        own[len] = bits;
        ends[len++] = stop;
        if (stop) break;
        c = x;
      }
      for (int i = len - 1; i >= 0; i--) {
        tail = static_cast<uint8_t>(own[i] | (ends[i] ? 0 : tail));
        answer[walk[i]] = tail;
        state[walk[i]] = 2;
      }
      const uint8_t bits = answer[from];
      if (bits) {
        boa_entry& entry = column_entry[from * MAX_BOA_NODES];
        if (bits & WAY_BLOCKED) entry |= BOAF_BLOCKAGE;
        if (bits & WAY_TOO_SMALL) entry |= BOAF_TOO_SMALL_FOR_ROBOT;
      }
    }
  }
}

// The portal from one node into a neighbour, worked out once per pair during the sound pass.
int16_t g_portal_memo[MAX_BOA_NODES][MAX_BOA_NODES];  // -2 unknown

int ConnectingPortal(int from, int to) {
  int16_t& memo = g_portal_memo[from][to];
  if (memo == -2) memo = static_cast<int16_t>(BOAFindConnectingPortal(from, to, false, false));
  return memo;
}

// Sound walks towards room i: BOAGetPathDistance(i, j) walks from j along the next nodes towards
// i, adding each step's portal costs in walk order. A node's step towards i is the same on every
// walk through it, so per column it is worked out once: its next node and the cost it adds when a
// walk starts there (`first`) or passes it (`rest`).
struct SoundStep {
  int next;
  bool broken;  // no way on from here: the walk ends without reaching i
  bool has_first, has_rest;
  float first, rest;
};

class SoundColumn {
 public:
  void Start(int i) {
    i_ = i;
    stamp_++;
  }

  // Whether a walk from j reaches i within BOA_SOUND_DISTANCE, as BOAGetPathDistance answers.
  bool Hears(int j) {
    const SoundStep& s = Step(j);
    if (s.broken) return false;
    if (s.next == i_) return true;  // nothing is added on a single step
    // Summed in double, the rest of the way bounds the float sum closely (all costs finite and
    // not negative: float rounding moves it by far less than a thousandth); near the limit, or
    // with any other cost, the walk is summed exactly as the lookup sums it.
    Suffix(s.next);
    const double first = s.has_first ? s.first : 0.0;
    if (reach_[s.next] && clean_[s.next] && std::isfinite(first) && first >= 0) {
      const double total = first + sum_[s.next];
      if (total < BOA_SOUND_DISTANCE * 0.999) return true;
      if (total > BOA_SOUND_DISTANCE * 1.001) return false;
    }
    return Walk(j);
  }

 private:
  const SoundStep& Step(int c) {
    SoundStep& s = steps_[c];
    if (step_stamp_[c] == stamp_) return s;
    step_stamp_[c] = stamp_;
    s = {};
    s.next = g_next_by_goal[i_][c];
    const int x = s.next;
    s.broken = x == c || x == BOA_NO_PATH() || !InTable(x);
    if (s.broken) return s;
    const int a = ConnectingPortal(c, x);
    const int b = ConnectingPortal(x, c);
    if (x != i_ && b != -1) {
      s.has_first = true;
      s.first = BOA_cost_table[x][b];
    }
    if (x == i_) {
      s.has_rest = a != -1;
      if (s.has_rest) s.rest = BOA_cost_table[c][a];
    } else if (a != -1 && b != -1) {
      s.has_rest = true;
      s.rest = BOA_cost_table[x][b] + BOA_cost_table[c][a];
    }
    return s;
  }

  // The double sum of the `rest` costs from c to i, whether the way gets there and whether every
  // cost on it is finite and not negative; each node once per column.
  void Suffix(int c) {
    int len = 0;
    for (;;) {
      if (suffix_stamp_[c] == stamp_) break;
      if (on_walk_[c] == stamp_) {  // a loop: nothing on it or before it reaches i
        for (int k = 0; k < len; k++) {
          reach_[walk_[k]] = false;
          suffix_stamp_[walk_[k]] = stamp_;
        }
        return;
      }
      on_walk_[c] = stamp_;
      walk_[len++] = c;
      const SoundStep& s = Step(c);
      if (s.broken || s.next == i_) break;
      c = s.next;
    }
    for (int k = len - 1; k >= 0; k--) {
      const int n = walk_[k];
      const SoundStep& s = Step(n);
      const bool term_clean = !s.has_rest || (std::isfinite(s.rest) && s.rest >= 0);
      const double term = s.has_rest ? s.rest : 0.0;
      if (s.broken) {
        reach_[n] = false;
      } else if (s.next == i_) {
        reach_[n] = true;
        sum_[n] = term;
        clean_[n] = term_clean;
      } else {
        reach_[n] = reach_[s.next];
        sum_[n] = term + sum_[s.next];
        clean_[n] = term_clean && clean_[s.next];
      }
      suffix_stamp_[n] = stamp_;
    }
  }

  // The lookup's own sum, step by step.
  bool Walk(int j) {
    float d = 0;
    int c = j;
    for (int steps = 0; steps < MAX_BOA_NODES; steps++) {
      const SoundStep& s = Step(c);
      if (s.broken) return false;
      if (c == j) {
        if (s.has_first) d += s.first;
      } else if (s.has_rest) {
        d += s.rest;
      }
      if (d > BOA_SOUND_DISTANCE) return false;
      if (s.next == i_) return true;
      c = s.next;
    }
    return false;
  }

  int i_ = 0;
  uint32_t stamp_ = 0;
  SoundStep steps_[MAX_BOA_NODES];
  uint32_t step_stamp_[MAX_BOA_NODES] = {};
  uint32_t suffix_stamp_[MAX_BOA_NODES] = {};
  uint32_t on_walk_[MAX_BOA_NODES] = {};
  bool reach_[MAX_BOA_NODES];
  bool clean_[MAX_BOA_NODES];
  double sum_[MAX_BOA_NODES];
  int walk_[MAX_BOA_NODES];
};

// Two different rooms i > j hear each other when both are used, ways lead to i (with none, every
// walk towards i ends at once) and the walk from j reaches i within BOA_SOUND_DISTANCE; a node
// hears itself; regions hear nothing but what their entrances hear (below). One pass over the rows
// sets every bit but the walks' answers, then the walks clear the pairs they refuse.
void ComputeSound() {
  const int last = H() + MAX_BOA_TERRAIN_REGIONS;
  static uint8_t room[MAX_BOA_NODES];       // a used room
  static uint8_t room_ways[MAX_BOA_NODES];  // a used room ways lead to
  for (int n = 0; n <= last; n++) {
    room[n] = n <= H() && IsUsedRoom(n);
    room_ways[n] = room[n] && g_goal_has_ways[n];
  }
  constexpr boa_entry keep = static_cast<boa_entry>(~BOAF_SOUND_PROP);
  for (int i = 0; i <= last; i++) {
    boa_entry* row = BOA_next_room_table[i];
    // Below the diagonal the pair's higher room is i, above it j.
    const boa_entry below = room_ways[i] ? BOAF_SOUND_PROP : 0;
    for (int j = 0; j < i; j++) row[j] = static_cast<boa_entry>((row[j] & keep) | (room[j] ? below : 0));
    row[i] |= BOAF_SOUND_PROP;
    const boa_entry above = room[i] ? BOAF_SOUND_PROP : 0;
    for (int j = i + 1; j <= last; j++) row[j] = static_cast<boa_entry>((row[j] & keep) | (room_ways[j] ? above : 0));
  }
  bool memo_clear = false;
  static SoundColumn column;
  for (int i = 0; i <= H(); i++) {
    if (!room_ways[i]) continue;
    column.Start(i);
    if (!memo_clear) {
      for (auto& row : g_portal_memo)
        for (int16_t& p : row) p = -2;
      memo_clear = true;
    }
    for (int j = 0; j < i; j++) {
      if (room[j] && !column.Hears(j)) {
        BOA_next_room_table[i][j] &= keep;
        BOA_next_room_table[j][i] &= keep;
      }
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

// A point is good for a room when a sphere cast from each passable portal's path point reaches it.
bool PointSeesPortals(int roomnum, const vector& p) {
  const room& r = Room_table[roomnum];
  if ((r.flags & RF_EXTERNAL) || r.num_portals == 0) return true;
  for (int i = 0; i < r.num_portals; i++) {
    if (!BOAIsPortalPassable(roomnum, i, false, false)) continue;
    world_ray_query q{r.portals[i].path_point, p, roomnum, PATH_POINT_RADIUS, PATH_POINT_QUERY_FLAGS};
    if (World_collision_queries.find_intersection(&q) != 0) return false;
  }
  return true;
}

}  // namespace

// ---- Checksum ----

int32_t BOAGetMineChecksum() {
  uint32_t sum = 0;
  for (int n = 0; n <= Highest_room_index && n < MAX_ROOMS; n++) {
    const room& r = Room_table[n];
    if (!r.used) continue;
    for (int i = 0; i < r.num_faces; i++) {
      const face& f = r.faces[i];
      for (int v = 0; v < f.num_verts; v++) {
        const vector& p = r.verts[f.vert_indices[v]];
        sum += static_cast<uint32_t>(world_TruncToInt32(std::floor(p.x)));
        sum += static_cast<uint32_t>(world_TruncToInt32(std::floor(p.y)));
        sum += static_cast<uint32_t>(world_TruncToInt32(std::floor(p.z)));
      }
      sum += static_cast<uint32_t>(f.num_verts) * 16u;
      const int8_t portal = static_cast<int8_t>(f.portal);
      if (portal != -1) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(portal));
        if (portal >= 0 && portal < r.num_portals) sum += static_cast<uint32_t>(r.portals[portal].flags & 0x62);
      }
    }
    sum += static_cast<uint32_t>(r.num_faces) * 256u;
    sum += static_cast<uint32_t>(r.num_portals) << (n % 16);
    sum += static_cast<uint32_t>(n);
  }
  for (const terrain_cell& c : Terrain_cells) sum += c.ypos;
  sum += 0x19000000u;
  const int32_t checksum = static_cast<int32_t>(sum);
  LOG_INFO("Computed Checksum is %d", checksum);
  return checksum;
}

// ---- Build ----

void BOAGetFaceExtents(int roomnum, int facenum, float* width, float* height) {
  *width = *height = 0;
  if (!IsUsedRoom(roomnum) || facenum < 0 || facenum >= Room_table[roomnum].num_faces) return;
  const room& r = Room_table[roomnum];
  const face& f = r.faces[facenum];
  vector centre;
  CalcRoomFaceCenter(&centre, &r, facenum);
  vector forward = -f.normal;
  matrix m;
  vm_MatrixFromForward(&m, &forward);
  euler_angles a;
  vm_AnglesFromMatrix(&a, &m);
  vm_MatrixFromAngles(&m, a.p, a.h, a.b);
  float minx = 900000, maxx = -900000, miny = 900000, maxy = -900000;
  for (int v = 0; v < f.num_verts; v++) {
    const vector d = r.verts[f.vert_indices[v]] - centre;
    const float x = d * m.rvec, y = d * m.uvec;
    if (x < minx) minx = x;
    if (x > maxx) maxx = x;
    if (y < miny) miny = y;
    if (y > maxy) maxy = y;
  }
  *width = maxx - minx;
  *height = maxy - miny;
}

void find_small_portals() {
  g_small_portals = 0;
  for (int n = 0; n <= Highest_room_index && n < MAX_ROOMS; n++) {
    room& r = Room_table[n];
    if (!r.used) continue;
    for (int p = 0; p < r.num_portals; p++) {
      float w, h;
      BOAGetFaceExtents(n, r.portals[p].face, &w, &h);
      if (w < BOA_SMALL_PORTAL_SIZE || h < BOA_SMALL_PORTAL_SIZE) {
        r.portals[p].flags |= PF_SMALL;
        g_small_portals++;
      } else {
        r.portals[p].flags &= ~PF_SMALL;
      }
    }
  }
  LOG_DEBUG("   Found %d small portals...  :)\n", g_small_portals);
}

void ValidateRoomPathPoint(int roomnum) {
  if (!IsUsedRoom(roomnum)) return;
  room& r = Room_table[roomnum];
  if (PointSeesPortals(roomnum, r.path_point)) return;
  const vector step = (r.bbox_max - r.bbox_min) / 12.0f;
  for (int i = 1; i <= 10; i++)
    for (int j = 1; j <= 10; j++)
      for (int k = 1; k <= 10; k++) {
        const vector p = {r.bbox_min.x + static_cast<float>(i) * step.x, r.bbox_min.y + static_cast<float>(j) * step.y,
                          r.bbox_min.z + static_cast<float>(k) * step.z};
        if (PointSeesPortals(roomnum, p)) {
          r.path_point = p;
          return;
        }
      }
  LOG_WARNING("Room %d has a bad center point", roomnum);
}

void MakeBOA() {
  const int32_t c = BOAGetMineChecksum();
  BOA_vis_valid = c == BOA_vis_checksum;
  if (c == BOA_mine_checksum) return;
  BOA_mine_checksum = c;
  BOA_building = true;
  LOG_INFO("Making BOA and friends");
  LOG_DEBUG("Finding small portals");
  find_small_portals();
  LOG_DEBUG("Done Finding small portals");
  LOG_DEBUG("  Start computing path points.");
  for (int n = 0; n <= H() && n < MAX_ROOMS; n++) {
    room& r = Room_table[n];
    if (!r.used) continue;
    for (int p = 0; p < r.num_portals; p++) CalcPortalCenter(&r.portals[p].path_point, &r, p);
    if (r.flags & RF_MANUAL_PATH_POINT) continue;
    r.path_point = (r.bbox_min + r.bbox_max) / 2.0f;
    ValidateRoomPathPoint(n);
  }
  LOG_DEBUG("  Done computing path points.");

  const int last = H() + MAX_BOA_TERRAIN_REGIONS;
  for (int i = 0; i <= last; i++)
    for (int j = 0; j <= last; j++) BOA_next_room_table[i][j] = static_cast<boa_entry>(i);
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  BOA_num_mines = 0;
  BOA_num_terrain_regions = 0;

  ComputeCosts();
  LOG_DEBUG("  Start computing mines.");
  ComputeMines();
  LOG_DEBUG("  Done computing %d mines.", BOA_num_mines);
  LOG_DEBUG("  Start computing terrain regions.");
  ComputeTerrainRegions();
  LOG_DEBUG("  Done computing %d terrain regions.", BOA_num_terrain_regions);
  LOG_DEBUG("  Start computing next rooms.");
  ComputeNextRooms();
  CopyNextNodesByGoal();
  LOG_DEBUG("  Done computing next rooms.");
  LOG_DEBUG("  Start computing blockage and invalid robot path info.");
  MarkBlockedWays();
  LOG_DEBUG("  Done computing blockage and invalid robot path info.");
  LOG_DEBUG("  Start computing sound prop.");
  ComputeSound();
  LOG_DEBUG("  Done computing sound prop.");
  LOG_DEBUG("  Verifying connections");
  LOG_DEBUG("  Done with verification");
  BOA_building = false;
  LOG_INFO("BOA is done");
}

// ---- Queries ----

bool BOAIsPortalPassable(int node, int exit, bool allow_small, bool forbid_small_while_building) {
  if (node == -1) return false;
  node = MapNode(node);
  int roomnum, portalnum;
  if (IsRegion(node)) {
    const boa_region& region = BOA_region_portals[node - H() - 1];
    if (exit < 0 || exit >= region.num_portals) return false;
    const boa_region_entrance& e = region.portals[exit];
    if (!IsUsedRoom(e.room) || e.portal < 0 || e.portal >= Room_table[e.room].num_portals) return false;
    const portal& inner = Room_table[e.room].portals[e.portal];
    roomnum = inner.connect_room;
    portalnum = inner.connect_portal;
  } else {
    roomnum = node;
    portalnum = exit;
  }
  if (!IsUsedRoom(roomnum) || portalnum < 0 || portalnum >= Room_table[roomnum].num_portals ||
      portalnum >= MAX_BOA_EXITS)
    return false;
  const room& r = Room_table[roomnum];
  const portal& pp = r.portals[portalnum];
  if (pp.connect_room < 0) return false;
  if (BOA_building) {
    if (forbid_small_while_building && (pp.flags & PF_SMALL)) return false;
    if ((pp.flags & PF_BLOCKED) && !(pp.flags & PF_BLOCKABLE)) return false;
    if ((pp.flags & (PF_FACE_DRAWN | PF_FLY_THROUGH)) == PF_FACE_DRAWN) {
      if (pp.face < 0 || pp.face >= r.num_faces) return false;
      return TextureLetsThrough(r.faces[pp.face].texture);
    }
    return true;
  }
  if (BOA_cost_table[roomnum][portalnum] < 0 && !(r.flags & RF_EXTERNAL)) return false;
  if (!allow_small && (pp.flags & PF_SMALL)) return false;
  if ((pp.flags & (PF_FACE_DRAWN | PF_FLY_THROUGH)) == PF_FACE_DRAWN) return false;
  if (pp.flags & PF_BLOCKED) return false;
  return true;
}

int BOAFindConnectingPortal(int from, int to, bool allow_small, bool forbid_small_while_building) {
  if (from > H() && to > H()) return -1;
  from = MapNode(from);
  to = MapNode(to);
  if (to < 0) return -1;
  if (IsUsedRoom(from)) {
    const room& r = Room_table[from];
    const int np = std::min(r.num_portals, MAX_BOA_EXITS);
    for (int p = 0; p < np; p++) {
      if (!BOAIsPortalPassable(from, p, allow_small, forbid_small_while_building)) continue;
      const int c = r.portals[p].connect_room;
      if (IsRoom(to)) {
        if (c == to) return p;
      } else if (IsExternalRoom(c) && RegionNodeUnder(r.portals[p].path_point) == to) {
        return p;
      }
    }
    return -1;
  }
  if (IsRegion(from)) {
    const boa_region& region = BOA_region_portals[from - H() - 1];
    for (int k = 0; k < region.num_portals; k++)
      if (region.portals[k].room == to && BOAIsPortalPassable(from, k, allow_small, forbid_small_while_building))
        return k;
  }
  return -1;
}

int BOAGetNextRoom(int from, int to) {
  from = MapNode(from);
  to = MapNode(to);
  if (!LookupNode(from) || !LookupNode(to)) return 0;
  return NextNode(from, to);
}

bool BOACanSeeRoom(int from, int to) {
  if (!BOA_vis_valid || from == to) return true;
  from = MapNode(from);
  to = MapNode(to);
  if (!LookupNode(from) || !LookupNode(to)) return false;
  return (BOA_next_room_table[from][to] & BOAF_VIS) != 0;
}

bool BOACanHearRoom(int from, int to) {
  from = MapNode(from);
  to = MapNode(to);
  if (!LookupNode(from) || !LookupNode(to)) return false;
  return (BOA_next_room_table[from][to] & BOAF_SOUND_PROP) != 0;
}

bool BOAHasBlockage(int from, int to) {
  from = MapNode(from);
  to = MapNode(to);
  if (!LookupNode(from) || !LookupNode(to)) return false;
  return (BOA_next_room_table[from][to] & BOAF_BLOCKAGE) != 0;
}

bool BOAGetPathDistance(int from, int to, float maximum, float* distance) {
  float d = 0;
  *distance = 0;
  from = MapNode(from);
  to = MapNode(to);
  if (from == to) return true;
  if (Region0Pair(from, to)) return true;
  const int last = H() + BOA_num_terrain_regions;
  if (from < 0 || to < 0 || from > last || to > last || (IsRoom(from) && !IsUsedRoom(from)) ||
      (IsRoom(to) && !IsUsedRoom(to)) || !InTable(from) || !InTable(to))
    return false;
  int c = to;
  for (int steps = 0; steps < MAX_BOA_NODES; steps++) {
    const int x = NextNode(c, from);
    if (x == c || x == BOA_NO_PATH() || !InTable(x)) {
      *distance = d;
      return false;
    }
    const int a = BOAFindConnectingPortal(c, x, false, false);
    if (c == to) {
      if (x != from) {
        const int b = BOAFindConnectingPortal(x, c, false, false);
        if (b != -1) d += BOA_cost_table[x][b];
      }
    } else if (x == from) {
      if (a != -1) d += BOA_cost_table[c][a];
    } else {
      const int b = BOAFindConnectingPortal(x, c, false, false);
      if (a != -1 && b != -1) d += BOA_cost_table[x][b] + BOA_cost_table[c][a];
    }
    *distance = d;
    if (maximum > 0 && d > maximum) return false;
    if (x == from) return true;
    c = x;
  }
  return false;
}

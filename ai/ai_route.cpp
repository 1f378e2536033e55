// The AI's own route search over rooms and terrain regions, used when the connectivity table's way
// is unusable or blocked, and the searches within one node graph. Both keep their records in fixed
// pools: a search never allocates.
#include "ai/ai_route.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_local.h"
#include "ai/room_node_lists.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "platform/gamerand.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

int32_t AI_route[AI_MAX_ROUTE];
int32_t AI_route_count = 0;
int32_t AI_node_route[AI_MAX_NODE_ROUTE];
int32_t AI_node_route_count = 0;

namespace {

// A best-first search over at most N indices. The open set is kept in the order its records were
// made, costs beside indices so that finding the cheapest is a scan of one array: scanning from
// the newest, the first minimum wins, so among equal costs the most recently reached is taken.
// Records are only re-parented while open, so the parents of expanded records form a tree and
// walking back always ends at the start.
template <int N>
class Search {
 public:
  void Start(int index) {
    for (int i = 0; i < touched_count_; i++) state_[touched_[i]] = kNone;
    touched_count_ = 0;
    open_count_ = 0;
    Reach(index, -1, 0.0f);
  }
  // Takes out the open index of lowest cost, or -1 when none is open.
  int Next() {
    if (open_count_ == 0) return -1;
    int best = open_count_ - 1;
    for (int i = open_count_ - 2; i >= 0; i--)
      if (open_cost_[i] < open_cost_[best]) best = i;
    const int index = open_index_[best];
    std::copy(open_index_ + best + 1, open_index_ + open_count_, open_index_ + best);
    std::copy(open_cost_ + best + 1, open_cost_ + open_count_, open_cost_ + best);
    open_count_--;
    state_[index] = kExpanded;
    return index;
  }
  float Cost(int index) const { return cost_[index]; }
  // Offers index a way from parent at cost: a new record, or a better (or equal) one for an open
  // record. An expanded record keeps its way.
  void Reach(int index, int parent, float cost) {
    if (state_[index] == kExpanded) return;
    if (state_[index] == kOpen) {
      if (cost > cost_[index]) return;
      cost_[index] = cost;
      parent_[index] = parent;
      for (int i = 0; i < open_count_; i++)
        if (open_index_[i] == index) open_cost_[i] = cost;
      return;
    }
    state_[index] = kOpen;
    touched_[touched_count_++] = index;
    cost_[index] = cost;
    parent_[index] = parent;
    open_index_[open_count_] = index;
    open_cost_[open_count_++] = cost;
  }
  // The chain from the start to index into out (at most capacity entries); -1 when it is longer.
  int Chain(int index, int32_t* out, int capacity) const {
    int32_t back[N];
    int n = 0;
    for (int at = index; at != -1 && n < N; at = parent_[at]) back[n++] = at;
    if (n > capacity) return -1;
    for (int i = 0; i < n; i++) out[i] = back[n - 1 - i];
    return n;
  }

 private:
  static constexpr uint8_t kNone = 0, kOpen = 1, kExpanded = 2;
  uint8_t state_[N] = {};
  float cost_[N];
  int32_t parent_[N];
  int touched_[N];
  int touched_count_ = 0;
  int open_index_[N];
  float open_cost_[N];
  int open_count_ = 0;
};

Search<MAX_BOA_NODES> g_rooms;
Search<AI_MAX_NODES_PER_LIST> g_nodes;
uint8_t g_visible[AI_MAX_NODES_PER_LIST];  // nodes the last start-node search could see

int H() { return Highest_room_index; }
bool UsedRoom(int n) { return n >= 0 && n <= H() && n < MAX_ROOMS && Room_table[n].used; }
bool Region(int n) { return n > H() && n <= H() + MAX_BOA_TERRAIN_REGIONS && n < MAX_BOA_NODES; }

}  // namespace

int AIBoaIndex(int n) {
  if (n == -1) return -1;
  if (ROOMNUM_OUTSIDE(n)) {
    if (!TerrainRoomIsValid(n)) return -1;
    return Highest_room_index + 1 + (Terrain_cells[CELLNUM(n)].flags >> 5);
  }
  return UsedRoom(n) || Region(n) ? n : -1;
}

int AIRegionUnder(const vector& p) {
  if (!(p.x >= 0.0f && p.z >= 0.0f)) return -1;
  const float x = std::floor(p.x / TERRAIN_CELL_SIZE), z = std::floor(p.z / TERRAIN_CELL_SIZE);
  if (x >= TERRAIN_SIZE || z >= TERRAIN_SIZE) return -1;
  return Highest_room_index + 1 + (Terrain_cells[static_cast<int>(x) + static_cast<int>(z) * TERRAIN_SIZE].flags >> 5);
}

namespace {

int BoaIndex(int n) { return AIBoaIndex(n); }
int RegionUnder(const vector& p) { return AIRegionUnder(p); }

int Exits(int index) {
  if (UsedRoom(index)) return std::clamp(Room_table[index].num_portals, 0, MAX_BOA_EXITS);
  if (Region(index)) return std::clamp(BOA_region_portals[index - H() - 1].num_portals, 0, MAX_BOA_EXITS);
  return 0;
}

// Whether the door of room n lets the object (or, with none, anyone) through now.
bool DoorPassable(object* obj, int n) {
  const room& r = Room_table[n];
  if (!(r.flags & RF_DOOR)) return true;
  if (obj) {
    const object* door_obj = FindRoomDoorObject(n);
    if (!door_obj || DoorwayCanOpen(door_obj->handle, obj->handle)) return true;
  } else if (!DoorwayLocked(n)) {
    return true;
  }
  return DoorwayPosition(n) >= 0.5f;
}

// The portal of room or region n that leads back to `to` (BOAFindConnectingPortal without small
// portals), -1 when none. Between two rooms only the portals naming `to` are tested for passing,
// which keeps the search's inner loop short.
int ConnectingPortal(int n, int to) {
  if (!UsedRoom(n) || !UsedRoom(to)) return BOAFindConnectingPortal(n, to, false, false);
  const room& r = Room_table[n];
  const int exits = std::min(r.num_portals, MAX_BOA_EXITS);
  for (int p = 0; p < exits; p++)
    if (r.portals[p].connect_room == to && BOAIsPortalPassable(n, p, false, false)) return p;
  return -1;
}

// The sum of both sides' exit costs along the route, without variation.
float PlainCost(const int32_t* route, int count) {
  float total = 0.0f;
  for (int i = 0; i + 1 < count; i++) {
    const int a = route[i], b = route[i + 1];
    const int pa = BOAFindConnectingPortal(a, b, false, false);
    const int pb = BOAFindConnectingPortal(b, a, false, false);
    if (pa >= 0) total += BOA_cost_table[a][pa];
    if (pb >= 0) total += BOA_cost_table[b][pb];
  }
  return total;
}

}  // namespace

bool AIPathFindRoute(object* obj, int from, int to, float* cost) {
  from = BoaIndex(from);
  to = BoaIndex(to);
  if (from < 0 || to < 0) return false;
  g_rooms.Start(from);
  for (int at = g_rooms.Next(); at >= 0; at = g_rooms.Next()) {
    if (at == to) {
      int32_t route[AI_MAX_ROUTE];
      const int n = g_rooms.Chain(at, route, AI_MAX_ROUTE);
      if (n < 0) return false;
      std::copy(route, route + n, AI_route);
      AI_route_count = n;
      if (cost) *cost = PlainCost(AI_route, n);
      return true;
    }
    const int exits = Exits(at);
    for (int p = 0; p < exits; p++) {
      if (!BOAIsPortalPassable(at, p, false, false)) continue;
      int n;
      if (UsedRoom(at)) {
        n = Room_table[at].portals[p].connect_room;
        if (UsedRoom(n) && (Room_table[n].flags & RF_EXTERNAL)) {
          const int back = BOAFindConnectingPortal(n, at, false, false);
          n = back < 0 ? -1 : RegionUnder(Room_table[n].portals[back].path_point);
        }
      } else {
        n = BOA_region_portals[at - H() - 1].portals[p].room;
      }
      // Rooms out of use and regions past the eight are no way, as is "no way" itself.
      if (!UsedRoom(n) && !Region(n)) continue;
      if (UsedRoom(n) && !DoorPassable(obj, n)) continue;
      const int q = n == at ? 0 : ConnectingPortal(n, at);
      if (q < 0 || q >= MAX_BOA_EXITS) continue;
      const float out = BOA_cost_table[at][p];
      if (!(out >= 0.0f)) continue;
      const float vary = 1.0f + (static_cast<float>(game_rand()) - 16383.5f) * 0.1f / 16383.5f;
      const float step = (out + BOA_cost_table[n][q]) * vary;
      // A negative or unreadable cost from the level would pull the walk backwards.
      if (!(step >= 0.0f) || !std::isfinite(step)) continue;
      g_rooms.Reach(n, at, g_rooms.Cost(at) + step);
    }
  }
  return false;
}

bool AINodeFindRoute(int room, int from_node, int to_node) {
  if (ROOMNUM_OUTSIDE(room)) {
    room = BoaIndex(room);
    if (room < 0) return false;
  }
  const room_node_list_ref list = GetRoomNodeList(room);
  if (!list || !*list.nodes) return false;
  const int count = std::min(*list.num_nodes, AI_MAX_NODES_PER_LIST);
  if (from_node < 0 || from_node >= count || to_node < 0 || to_node >= count) return false;
  const room_node* nodes = *list.nodes;
  g_nodes.Start(from_node);
  for (int at = g_nodes.Next(); at >= 0; at = g_nodes.Next()) {
    if (at == to_node) {
      int32_t route[AI_MAX_NODE_ROUTE];
      const int n = g_nodes.Chain(at, route, AI_MAX_NODE_ROUTE);
      if (n < 0) return false;
      std::copy(route, route + n, AI_node_route);
      AI_node_route_count = n;
      return true;
    }
    const room_node& node = nodes[at];
    if (!node.edges) continue;
    for (int e = 0; e < node.num_edges; e++) {
      const room_node_edge& edge = node.edges[e];
      if (edge.end_room != room) continue;
      if (edge.end_node < 0 || edge.end_node >= count || edge.cost < 0) continue;
      g_nodes.Reach(edge.end_node, at, g_nodes.Cost(at) + static_cast<float>(edge.cost));
    }
  }
  return false;
}

namespace {

// The room a node ray starts in: a terrain region stands for the cell under the position.
int RayRoom(int room, const vector& pos) {
  if (!Region(room)) return room;
  if (!(pos.x >= 0.0f && pos.z >= 0.0f)) return -1;
  const float x = std::floor(pos.x / TERRAIN_CELL_SIZE), z = std::floor(pos.z / TERRAIN_CELL_SIZE);
  if (x >= TERRAIN_SIZE || z >= TERRAIN_SIZE) return -1;
  return MAKE_ROOMNUM(static_cast<int>(x) + static_cast<int>(z) * TERRAIN_SIZE);
}

bool RayClear(const vector& from, const vector& to, int start_room, float radius, uint32_t flags) {
  fvi_request req{};
  fvi_result res{};
  req.p0 = &from;
  req.p1 = &to;
  req.start_room = start_room;
  req.radius = radius;
  req.this_object = -1;
  req.ignore_list = nullptr;
  req.flags = flags;
  return fvi_FindIntersection(&req, &res) == HK_NONE;
}

// The nodes of a room's graph and their count; count 0 when there is none.
const room_node* NodesOf(int room, int* count) {
  const room_node_list_ref list = GetRoomNodeList(room);
  *count = list && *list.nodes ? std::clamp(*list.num_nodes, 0, AI_MAX_NODES_PER_LIST) : 0;
  return *count ? *list.nodes : nullptr;
}

constexpr float kNodeReach = 800.0f;
constexpr uint32_t kStartRayFlags = FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS | FVIQ_NO_END_ROOM;

}  // namespace

int AINodeFindNearestVisible(int room, const vector* pos, const vector* dir, float radius) {
  int count;
  const room_node* nodes = NodesOf(room, &count);
  if (!nodes) return -1;
  const float r = std::min(radius * 0.25f, 20.0f);
  const int ray_room = RayRoom(room, *pos);
  std::fill(g_visible, g_visible + count, 0);
  int found = -1;
  for (int pass = 0; pass < 2 && found < 0; pass++) {
    for (int i = 0; i < count; i++) {
      const vector to = nodes[i].pos - *pos;
      const float dist = vm_Length(&to);
      if (!(dist < kNodeReach)) continue;
      if (pass == 0) {
        const vector unit = dist > 0.0f ? to / dist : vector{1.0f, 0.0f, 0.0f};
        if (!(unit * *dir > 0.0f)) continue;
      }
      if (!RayClear(*pos, nodes[i].pos, ray_room, r, kStartRayFlags)) continue;
      g_visible[i] = 1;
      found = i;
    }
  }
  return found >= 0 ? found : game_rand() % count;
}

int AINodeFindNearestTo(int room, const vector* pos, float radius) {
  int count;
  const room_node* nodes = NodesOf(room, &count);
  if (!nodes) return -1;
  const float r = std::min(radius * 0.25f, 20.0f);
  const int ray_room = RayRoom(room, *pos);
  auto manhattan = [&](int i) {
    return std::fabs(nodes[i].pos.x - pos->x) + std::fabs(nodes[i].pos.y - pos->y) + std::fabs(nodes[i].pos.z - pos->z);
  };
  int found = -1;
  float best = kNodeReach;
  for (int i = 0; i < count; i++) {
    const float d = manhattan(i);
    if (!(d < best)) continue;
    float widest = 0.0f;
    if (nodes[i].edges)
      for (int e = 0; e < nodes[i].num_edges; e++) widest = std::max(widest, nodes[i].edges[e].max_radius);
    if (r > widest || !RayClear(*pos, nodes[i].pos, ray_room, r, 0)) continue;
    found = i;
    best = d;
  }
  if (found >= 0) return found;
  best = kNodeReach;
  for (int i = 0; i < count; i++) {
    const float d = manhattan(i);
    if (d < best) {
      found = i;
      best = d;
    }
  }
  return found >= 0 ? found : game_rand() % count;
}

// The AI's route searches: over rooms, doors and terrain regions (checked against a Dijkstra
// search written here on the plain costs), faulty level costs, and the searches within one node
// graph (routes against Dijkstra, start and end nodes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include "ai/ai_route.h"
#include "ai/room_node_lists.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// The test's own shortest-path oracle: a binary-heap Dijkstra over n vertices, where
// neighbours(at, step) calls step(next, cost) for each edge leaving `at`; infinity when `to` cannot
// be reached.
template <typename Neighbours>
double ShortestPath(int n, int from, int to, Neighbours&& neighbours) {
  std::vector<double> dist(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  dist[from] = 0;
  heap.push({0, from});
  while (!heap.empty()) {
    const double d = heap.top().first;  // plain names: a lambda cannot capture structured bindings
    const int at = heap.top().second;
    heap.pop();
    if (d > dist[at]) continue;
    neighbours(at, [&](int next, double cost) {
      if (d + cost >= dist[next]) return;
      dist[next] = d + cost;
      heap.push({dist[next], next});
    });
  }
  return dist[to];
}

// A portal between two rooms with the cost of each side.
struct Link {
  int a, b;
  float cost_a, cost_b;
};

// Rooms 0..n-1 joined by links (portal k of a room is its k-th link), with the connectivity costs
// filled in; no faces, so every portal may be flown through.
class RouteGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRooms();
    ResetDoorTable();
    BOA_building = false;
    BOA_num_terrain_regions = 0;
    for (auto& region : BOA_region_portals) region.num_portals = 0;
    game_srand(7);
  }
  void TearDown() override {
    for (int r = 0; r < MAX_ROOMS; r++)
      if (Room_table[r].used) {
        Room_table[r].nodes = nullptr;
        Room_table[r].num_nodes = 0;
        FreeRoom(&Room_table[r]);
      }
    for (auto& list : AI_region_node_lists) list = {};
    for (int c : touched_cells_) Terrain_cells[c].flags = 0;
    BOA_num_terrain_regions = 0;
    for (auto& region : BOA_region_portals) region.num_portals = 0;
  }

  void Build(int rooms, const std::vector<Link>& links) {
    std::vector<int> count(rooms, 0);
    for (const Link& l : links) count[l.a]++, count[l.b]++;
    for (int r = 0; r < rooms; r++) ASSERT_TRUE(InitRoom(&Room_table[r], 0, 0, count[r]));
    std::fill(count.begin(), count.end(), 0);
    for (const Link& l : links) {
      const int pa = count[l.a]++, pb = count[l.b]++;
      Room_table[l.a].portals[pa] = Portal(l.b, pb);
      Room_table[l.b].portals[pb] = Portal(l.a, pa);
      BOA_cost_table[l.a][pa] = l.cost_a;
      BOA_cost_table[l.b][pb] = l.cost_b;
    }
    links_ = links;
  }
  static portal Portal(int to, int back) {
    portal p{};
    p.connect_room = static_cast<int16_t>(to);
    p.connect_portal = static_cast<int16_t>(back);
    p.extra_word = -1;
    return p;
  }
  // Puts terrain cell (x, z) into region r and returns the centre of the cell.
  vector Cell(int x, int z, int r) {
    const int c = x + z * TERRAIN_SIZE;
    Terrain_cells[c].flags = static_cast<uint8_t>(r << 5);
    touched_cells_.push_back(c);
    return {x * 16.0f + 8.0f, 0.0f, z * 16.0f + 8.0f};
  }

  // The plain cost of the cheapest way between two rooms along the links, infinity for none.
  double Dijkstra(int from, int to) const {
    return ShortestPath(Highest_room_index + 1, from, to, [&](int at, auto&& step) {
      for (const Link& l : links_) {
        if (l.cost_a < 0 || l.cost_b < 0) continue;
        if (l.a == at) step(l.b, static_cast<double>(l.cost_a) + l.cost_b);
        if (l.b == at) step(l.a, static_cast<double>(l.cost_a) + l.cost_b);
      }
    });
  }
  // Whether the route is a chain of linked rooms from `from` to `to`.
  bool ValidChain(int from, int to) const {
    if (AI_route_count < 1 || AI_route[0] != from || AI_route[AI_route_count - 1] != to) return false;
    for (int i = 0; i + 1 < AI_route_count; i++) {
      bool linked = false;
      for (const Link& l : links_)
        linked |= (l.a == AI_route[i] && l.b == AI_route[i + 1]) || (l.b == AI_route[i] && l.a == AI_route[i + 1]);
      if (!linked) return false;
    }
    return true;
  }
  std::vector<int> Route() const { return {AI_route, AI_route + AI_route_count}; }

  std::vector<Link> links_;
  std::vector<int> touched_cells_;
};

TEST_F(RouteGraph, RoutesThroughDoorsAndBadRooms) {
  // 0 - 1 - 2 is cheap, 0 - 3 - 2 dear; room 1 is a door room, room 5 is left unused.
  Build(7, {{0, 1, 1, 1}, {1, 2, 1, 1}, {0, 3, 10, 10}, {3, 2, 10, 10}, {4, 6, 1, 1}});
  FreeRoom(&Room_table[5]);
  ASSERT_EQ(Highest_room_index, 6);
  const int kind = AllocDoor();
  ASSERT_TRUE(DoorwayAttach(1, kind));
  doorway* dw = RoomDoorway(1);
  object robot{};
  robot.handle = 0x800;

  const std::vector<int> cheap{0, 1, 2}, dear{0, 3, 2};
  struct Case {
    const char* what;
    bool locked;
    float position;
    object* obj;
    int from, to;
    bool found;
    std::vector<int> route;
  } cases[] = {
      {"closed unlocked door", false, 0.0f, nullptr, 0, 2, true, cheap},
      {"locked closed door, no object", true, 0.0f, nullptr, 0, 2, true, dear},
      {"locked door half open", true, 0.5f, nullptr, 0, 2, true, cheap},
      {"locked door nearly half open", true, 0.49f, nullptr, 0, 2, true, dear},
      {"locked door, object, no door object", true, 0.0f, &robot, 0, 2, true, cheap},
      {"start is the end", false, 0.0f, nullptr, 3, 3, true, {3}},
      {"into the locked door room itself", true, 0.0f, nullptr, 0, 1, false, {}},
      {"no way to another group", false, 0.0f, nullptr, 0, 6, false, {}},
      {"unused room", false, 0.0f, nullptr, 0, 5, false, {}},
      {"unused start", false, 0.0f, nullptr, 5, 0, false, {}},
      {"no room", false, 0.0f, nullptr, -1, 2, false, {}},
      {"no-way index", false, 0.0f, nullptr, 0, Highest_room_index + 9, false, {}},
      {"past the tables", false, 0.0f, nullptr, 0, MAX_BOA_NODES + 3, false, {}},
      {"cell off the grid", false, 0.0f, nullptr, 0, MAKE_ROOMNUM(TERRAIN_CELL_COUNT), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dw->flags = c.locked ? DWF_LOCKED : 0;
    dw->position = c.position;
    AI_route_count = -7;
    float cost = -1.0f;
    EXPECT_EQ(AIPathFindRoute(c.obj, c.from, c.to, &cost), c.found);
    if (c.found) {
      EXPECT_EQ(Route(), c.route);
      EXPECT_FLOAT_EQ(cost, c.route == dear ? 40.0f : 2.0f * static_cast<float>(c.route.size() - 1));
    } else {
      EXPECT_EQ(AI_route_count, -7);  // a failed search leaves the last route
    }
  }
}

TEST_F(RouteGraph, TerrainRegionsJoinInsideRooms) {
  // Rooms 0 and 2 open onto the outside room 1, standing on region 2; room 3 on region 5 is
  // reachable only through its own outside room 4.
  Build(5, {{0, 1, 3, 0}, {2, 1, 4, 0}, {3, 4, 1, 0}});
  Room_table[1].flags |= RF_EXTERNAL;
  Room_table[4].flags |= RF_EXTERNAL;
  const vector on2 = Cell(10, 10, 2), on5 = Cell(40, 3, 5);
  for (int p = 0; p < 2; p++) Room_table[1].portals[p].path_point = on2;
  Room_table[0].portals[0].path_point = Room_table[2].portals[0].path_point = on2;
  Room_table[4].portals[0].path_point = Room_table[3].portals[0].path_point = on5;
  BOA_num_terrain_regions = 6;
  const int h = Highest_room_index, r2 = h + 3, r5 = h + 6;
  BOA_region_portals[2] = {};
  BOA_region_portals[2].num_portals = 2;
  BOA_region_portals[2].portals[0] = {0, 0};
  BOA_region_portals[2].portals[1] = {2, 0};
  BOA_cost_table[r2][0] = 20;
  BOA_cost_table[r2][1] = 30;

  float cost = 0;
  ASSERT_TRUE(AIPathFindRoute(nullptr, 0, 2, &cost));
  EXPECT_EQ(Route(), (std::vector<int>{0, r2, 2}));
  EXPECT_FLOAT_EQ(cost, 3 + 20 + 30 + 4);
  // A cell stands for its region, both as start and as destination.
  ASSERT_TRUE(AIPathFindRoute(nullptr, 2, MAKE_ROOMNUM(10 + 10 * TERRAIN_SIZE), &cost));
  EXPECT_EQ(Route(), (std::vector<int>{2, r2}));
  ASSERT_TRUE(AIPathFindRoute(nullptr, r2, 0, nullptr));
  EXPECT_EQ(Route(), (std::vector<int>{r2, 0}));
  // Region 5 has no entrance list: with no exit of the region leading back, room 3 does not
  // reach it either.
  EXPECT_FALSE(AIPathFindRoute(nullptr, 3, r5, nullptr));
  EXPECT_FALSE(AIPathFindRoute(nullptr, r5, 3, nullptr));
  EXPECT_FALSE(AIPathFindRoute(nullptr, 0, 3, nullptr));
}

TEST_F(RouteGraph, RoutesLongerThanTheListFail) {
  // Inside rooms 0..397 and the outside rooms A and B on three regions: the way 0, 1, ..., 395,
  // region 0, 396, region 1, 397, region 2 has 401 entries, one more than the route list holds.
  const int a = 398, b = 399;
  std::vector<Link> links;
  for (int r = 0; r < 395; r++) links.push_back({r, r + 1, 1, 1});
  const int outside[][3] = {{395, a, 0}, {396, a, 0}, {396, b, 1}, {397, b, 1}, {397, a, 2}};
  for (const auto& o : outside) links.push_back({o[0], o[1], 1, 1});
  Build(MAX_ROOMS, links);
  Room_table[a].flags |= RF_EXTERNAL;
  Room_table[b].flags |= RF_EXTERNAL;
  const int h = Highest_room_index;
  BOA_num_terrain_regions = 3;
  for (int k = 0; k < 5; k++) {
    const int in = outside[k][0], out = outside[k][1], region = outside[k][2];
    const vector point = Cell(k, 0, region);
    for (int p = 0; p < Room_table[in].num_portals; p++) {
      portal& pp = Room_table[in].portals[p];
      if (pp.connect_room != out) continue;
      pp.path_point = Room_table[out].portals[pp.connect_portal].path_point = point;
      boa_region& entrances = BOA_region_portals[region];
      entrances.portals[entrances.num_portals] = {in, p};
      BOA_cost_table[h + 1 + region][entrances.num_portals++] = 1;
    }
  }
  ASSERT_TRUE(AIPathFindRoute(nullptr, 0, 397, nullptr));
  EXPECT_EQ(AI_route_count, AI_MAX_ROUTE);
  EXPECT_EQ(AI_route[396], h + 1);
  EXPECT_EQ(AI_route[398], h + 2);
  AI_route[0] = -5;
  EXPECT_FALSE(AIPathFindRoute(nullptr, 0, h + 3, nullptr));
  EXPECT_EQ(AI_route[0], -5);
  // From region 0 the same way fits.
  ASSERT_TRUE(AIPathFindRoute(nullptr, h + 1, h + 3, nullptr));
  EXPECT_EQ(AI_route_count, 5);
}

TEST_F(RouteGraph, FoundRoutesAreValidAndNearlyOptimal) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; trial++) {
    SCOPED_TRACE(trial);
    TearDown();
    SetUp();
    const int rooms = 4 + static_cast<int>(rng() % 30);
    std::vector<Link> links;
    std::vector<std::vector<bool>> joined(rooms, std::vector<bool>(rooms));
    const int tries = rooms * 2;
    for (int k = 0; k < tries; k++) {
      const int a = static_cast<int>(rng() % rooms), b = static_cast<int>(rng() % rooms);
      if (a == b || joined[a][b] || links.size() >= 60) continue;
      joined[a][b] = joined[b][a] = true;
      links.push_back({a, b, static_cast<float>(1 + rng() % 50), static_cast<float>(1 + rng() % 50)});
    }
    // Rooms with more links than a room takes portals would change the graph: keep under 40.
    Build(rooms, links);
    for (int from = 0; from < rooms; from += 3)
      for (int to = 0; to < rooms; to++) {
        const double best = Dijkstra(from, to);
        float cost = -1;
        const bool found = AIPathFindRoute(nullptr, from, to, &cost);
        ASSERT_EQ(found, std::isfinite(best)) << from << " -> " << to;
        if (!found) continue;
        ASSERT_TRUE(ValidChain(from, to)) << from << " -> " << to;
        EXPECT_GE(cost, best * 0.999);
        EXPECT_LE(cost, best * 1.1 / 0.9 + 1e-3);
      }
  }
}

TEST_F(RouteGraph, FaultyCostsEndPromptly) {
  // Zero costs everywhere, a ring of negative entering costs, unreadable costs: each search must
  // end quickly with a valid route or none.
  std::vector<Link> ring;
  const int rooms = 60;
  for (int r = 0; r < rooms; r++) ring.push_back({r, (r + 1) % rooms, 0, 0});
  struct Case {
    const char* what;
    float cost_a, cost_b;
    bool found;
  } cases[] = {
      {"zero", 0.0f, 0.0f, true},
      {"negative entering", 1.0f, -5.0f, false},
      {"negative leaving", -1.0f, 2.0f, false},
      {"not a number", std::nanf(""), 1.0f, false},
      {"infinite", std::numeric_limits<float>::infinity(), 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (Link& l : ring) l.cost_a = c.cost_a, l.cost_b = c.cost_b;
    Build(rooms, ring);
    for (int to = 1; to < rooms; to++) {
      const bool found = AIPathFindRoute(nullptr, 0, to, nullptr);
      EXPECT_EQ(found, c.found) << to;
      if (found) {
        EXPECT_TRUE(ValidChain(0, to)) << to;
      }
    }
  }
}

// ---- Node graphs ----

struct Edge {
  int from, to, cost;
  float radius = 100.0f;
  int room = 0;  // room the edge leads into
};

class NodeGraph : public RouteGraph {
 protected:
  // Gives room 0 (or a region list) these nodes and edges.
  void Nodes(int count, const std::vector<Edge>& edges, room_node_list_ref list) {
    nodes_.assign(count, room_node{});
    edges_.assign(count, {});
    for (const Edge& e : edges)
      edges_[e.from].push_back(
          {static_cast<int16_t>(e.room), static_cast<int8_t>(e.to), 0, static_cast<int16_t>(e.cost), e.radius});
    for (int i = 0; i < count; i++) {
      nodes_[i].pos = {static_cast<float>(i) * 10.0f, 0.0f, 0.0f};
      nodes_[i].num_edges = static_cast<int32_t>(edges_[i].size());
      nodes_[i].edges = edges_[i].empty() ? nullptr : edges_[i].data();
    }
    *list.num_nodes = count;
    *list.nodes = nodes_.data();
  }
  double NodeDijkstra(int from, int to) const {
    return ShortestPath(static_cast<int>(nodes_.size()), from, to, [&](int at, auto&& step) {
      for (const room_node_edge& e : edges_[at])
        if (e.end_room == 0) step(e.end_node, e.cost);
    });
  }
  // The cost of AI_node_route along the cheapest edges between its nodes, -1 when two are not joined.
  double NodeRouteCost() const {
    double total = 0;
    for (int i = 0; i + 1 < AI_node_route_count; i++) {
      double step = -1;
      for (const room_node_edge& e : edges_[AI_node_route[i]])
        if (e.end_room == 0 && e.end_node == AI_node_route[i + 1] && (step < 0 || e.cost < step)) step = e.cost;
      if (step < 0) return -1;
      total += step;
    }
    return total;
  }

  std::vector<room_node> nodes_;
  std::vector<std::vector<room_node_edge>> edges_;
};

TEST_F(NodeGraph, NodeRoutesEqualDijkstra) {
  Build(1, {});
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; trial++) {
    SCOPED_TRACE(trial);
    const int count = 2 + static_cast<int>(rng() % 40);
    std::vector<Edge> edges;
    for (int k = 0; k < count * 3; k++) {
      Edge e{static_cast<int>(rng() % count), static_cast<int>(rng() % count), 1 + static_cast<int>(rng() % 30)};
      if (rng() % 8 == 0) e.room = 3;  // an edge into another room is not followed
      edges.push_back(e);
    }
    Nodes(count, edges, GetRoomNodeList(0));
    for (int from = 0; from < count; from++) {
      const int to = static_cast<int>(rng() % count);
      const double best = NodeDijkstra(from, to);
      const bool found = AINodeFindRoute(0, from, to);
      ASSERT_EQ(found, std::isfinite(best));
      if (!found) continue;
      ASSERT_GE(AI_node_route_count, 1);
      EXPECT_EQ(AI_node_route[0], from);
      EXPECT_EQ(AI_node_route[AI_node_route_count - 1], to);
      EXPECT_EQ(NodeRouteCost(), best);
    }
  }
}

TEST_F(NodeGraph, NodeRouteFaultsAndLimits) {
  Build(2, {});
  // A chain 0 -> 1 -> ... -> 127, with a zero-cost pair and a negative edge back to the start.
  std::vector<Edge> chain;
  for (int i = 0; i + 1 < AI_MAX_NODES_PER_LIST; i++) chain.push_back({i, i + 1, i == 5 ? 0 : 1});
  chain.push_back({9, 0, -4});
  chain.push_back({3, 120, 1, 100.0f, 1});  // into room 1: not followed
  Nodes(AI_MAX_NODES_PER_LIST, chain, GetRoomNodeList(0));
  struct Case {
    int room, from, to;
    bool found;
    int count;
  } cases[] = {
      {0, 4, 4, true, 1},    {0, 0, 126, true, 127},  // the longest route that fits
      {0, 0, 127, false, 0},                          // one node too many
      {0, 10, 2, false, 0},                           // only the negative edge leads back
      {0, -1, 3, false, 0},                           // bad nodes
      {0, 0, 128, false, 0}, {1, 0, 0, false, 0},     // room 1 has no nodes
      {-1, 0, 1, false, 0},  {MAKE_ROOMNUM(TERRAIN_CELL_COUNT), 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.room << ": " << c.from << " -> " << c.to);
    AI_node_route_count = -3;
    EXPECT_EQ(AINodeFindRoute(c.room, c.from, c.to), c.found);
    EXPECT_EQ(AI_node_route_count, c.found ? c.count : -3);
  }
  // Edges naming missing nodes are no way.
  Nodes(3, {{0, 1, 1}, {1, 100, 1}, {1, -3, 1}, {1, 2, 1}}, GetRoomNodeList(0));
  ASSERT_TRUE(AINodeFindRoute(0, 0, 2));
  EXPECT_EQ(AI_node_route_count, 3);
}

TEST_F(NodeGraph, StartAndEndNodes) {
  // A region list searched from off the terrain grid: every ray is clear, so only the order,
  // the direction, the reach and the edges' radii decide.
  Build(1, {});
  const int region = Highest_room_index + 1;
  Nodes(5, {{2, 0, 1, 3.0f}, {3, 0, 1, 15.0f}}, GetRoomNodeList(region));
  // Nodes at x = 0, 10, 20, 30, 40.
  const vector pos{-15.0f, 0.0f, 0.0f}, ahead{1.0f, 0.0f, 0.0f}, behind{-1.0f, 0.0f, 0.0f};
  EXPECT_EQ(AINodeFindNearestVisible(region, &pos, &ahead, 10.0f), 4);   // the last ahead, not the nearest
  EXPECT_EQ(AINodeFindNearestVisible(region, &pos, &behind, 10.0f), 4);  // none ahead: the second pass
  // Radius 40 gives r = 10: node 2's widest edge is 3, node 3's 15; nodes 0, 1, 4 have none.
  EXPECT_EQ(AINodeFindNearestTo(region, &pos, 40.0f), 3);
  EXPECT_EQ(AINodeFindNearestTo(region, &pos, 4.0f), 2);  // r = 1 fits node 2's edge
  // r = 20 (capped) fits no edge: the nearest node within reach.
  EXPECT_EQ(AINodeFindNearestTo(region, &pos, 1000.0f), 0);
  // Nothing within 800: a random node.
  const vector far{5000.0f, 0.0f, -5000.0f};
  for (int i = 0; i < 10; i++) {
    const int a = AINodeFindNearestVisible(region, &far, &ahead, 10.0f);
    const int b = AINodeFindNearestTo(region, &far, 10.0f);
    EXPECT_TRUE(a >= 0 && a < 5 && b >= 0 && b < 5) << a << " " << b;
  }
  // A single node without edges always falls back to the nearest.
  Nodes(1, {}, GetRoomNodeList(region));
  EXPECT_EQ(AINodeFindNearestTo(region, &pos, 0.0f), 0);
  // No list, an empty list.
  EXPECT_EQ(AINodeFindNearestTo(region + 1, &pos, 1.0f), -1);
  EXPECT_EQ(AINodeFindNearestVisible(-1, &pos, &ahead, 1.0f), -1);
}

}  // namespace

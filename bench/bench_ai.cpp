// AI speed beside fair baselines in the same run. Notification: one shot of the player notifying
// the 150 robots drawn in the last frame (each alert, able to dodge and seeing the shot, so each
// draws, aims and tries a dodge goal, is told through its scripts' event and hears the shot's
// noise), against the same shot with notification bit 8 clear on every robot (no dodge test).
// Goal: at most 50 µs a shot, and within 4 times the baseline. Walls: the wall push of a robot
// moving through a corridor corner against the bare neighbourhood query at the same point and
// reach (goal: within 2 times). Animation: one animation step of 1,500 looping robots against a
// loop reading the same table rows and advancing the same frames (reported). Routes: the route
// search corner to corner over a 20 x 20 grid of rooms against the open-list search it is built
// on over the same portals and costs (a binary-heap Dijkstra for reference) (goal: at most 0.5 ms a
// search, within 3 times, and no allocation).
// Paths: building a path across a ring of eight rooms through their 32-node graphs (goal: at most
// 1 ms a path, and no allocation). Frame: the AI frame of N = 10, 50, 100 and 300 awake robots
// hunting the player through the 50-room mine of the physics benchmarks (bench/bench_mine.h) with
// the real rays and physics between frames, over the same 20 s of game time, against the same N
// asleep in the same run (goal: at
// N = 100 at most 2 ms a frame, N = 300 within 3.5 times N = 100); the robots that fill 16.7 ms
// follow from the per-robot time. Vision: rays a robot's vision check casts a second while its
// target is in view (limit 1 / 0.135).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <queue>
#include <vector>

#include "ai/ai_anim.h"
#include "ai/ai_frame.h"
#include "ai/ai_record.h"
#include "ai/ai_path.h"
#include "ai/ai_route.h"
#include "ai/room_node_lists.h"
#include "ai/ai_steer.h"
#include "common/game_time.h"
#include "physics/fvi.h"
#include "physics/fvi_list.h"
#include "physics/physics_sim.h"
#include "tables/object_info.h"
#include "world/world_fvi.h"
#include "common/game_mode.h"
#include "objects/object.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "bench/bench_ai_mine.h"
#include "bench/bench_mine.h"
#include "bench/bench_new_count.h"
#include "tests/support/world_kit.h"
#include "view/view_objects.h"
#include "world/boa.h"
#include "world/room.h"

namespace {

constexpr int ROBOTS = 150;

struct Scene {
  object* ship = nullptr;
  object* shot = nullptr;
};

Scene setup(bool dodge_bit) {
  Log_threshold = KS_LOG_WARNING;
  GameModeFlags = 1;
  // A dodge chance of 1 still misses on the one roll of 32767: start from a known seed, so whether
  // every robot dodges does not hang on what ran before.
  game_srand(1);
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {400, 100, 400});
  collide_init_table();
  InitObjects();
  Scene s;
  const vector centre{200, 50, 200};
  s.ship = &Objects[ObjCreate(OBJ_VIEWER, 0, 0, &centre)];
  s.ship->type = OBJ_PLAYER;
  s.shot = &Objects[ObjCreate(OBJ_VIEWER, 0, 0, &centre)];
  s.shot->parent = s.ship->handle;
  Num_rendered_ai = 0;
  for (int i = 0; i < ROBOTS; i++) {
    const vector pos{10.0f + (i % 15) * 25.0f, 50, 10.0f + (i / 15) * 38.0f};
    object& r = Objects[ObjCreate(OBJ_VIEWER, 0, 0, &pos)];
    r.type = OBJ_ROBOT;
    ObjSetControlType(&r, CT_AI);
    ai_record& ai = *r.ai;
    ai.flags = AIF_DODGE;
    ai.dodge_chance = 1.0f;
    ai.fov = -1.0f;
    ai.awareness = 20;
    ai.behaviour_params[7] = 1.0f;
    ai.target_handle = OBJECT_HANDLE_NONE;
    ai.vec_to_target = {0, 0, 1};
    ai.notify_flags = dodge_bit ? 0xffffffffu : ~(1u << AIN_WEAPON_FIRED);
    Rendered_ai_list[Num_rendered_ai++] = OBJNUM(&r);
  }
  return s;
}

void teardown() {
  FreeAllObjects();
  Num_rendered_ai = 0;
  ks_test::ClearKitRooms();
  GameModeFlags = 0;
}

void run(benchmark::State& state, bool dodge_bit) {
  Scene s = setup(dodge_bit);
  for (auto _ : state) {
    AINotify(s.shot, AIN_WEAPON_FIRED, s.ship);
    benchmark::ClobberMemory();
  }
  int dodging = 0;
  for (int i = 0; i < Num_rendered_ai; i++) dodging += Objects[Rendered_ai_list[i]].ai->memory[0].shots_noticed > 0;
  if (dodge_bit && dodging != ROBOTS) state.SkipWithError("not every robot took the dodge test");
  if (!dodge_bit && dodging != 0) state.SkipWithError("a robot took the dodge test with its bit clear");
  teardown();
}

void BM_ShotNotifies150RenderedRobots(benchmark::State& state) { run(state, true); }
void BM_ShotNotifies150RobotsWithoutDodgeBit(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_ShotNotifies150RenderedRobots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotNotifies150RobotsWithoutDodgeBit)->Unit(benchmark::kMicrosecond);

// ---- Walls ----

// A robot of size 1 (no model: its reach is 3.2) in a corner of a corridor 10 high and 8 wide.
object* corridor_robot() {
  Log_threshold = KS_LOG_WARNING;
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {200, 10, 8});
  ks_test::BuildKitBoxes();
  InitObjects();
  const vector pos{100, 1.5f, 2};
  object* r = &Objects[ObjCreate(OBJ_VIEWER, 0, 0, &pos)];
  r->size = 1;
  r->phys.velocity = {5, 0, 0};
  return r;
}

void BM_AvoidWallsInACorridorCorner(benchmark::State& state) {
  object* r = corridor_robot();
  int pushed = 0;
  for (auto _ : state) {
    vector m{0, 0, 0};
    pushed += goal_do_avoid_walls(r, &m);
    benchmark::DoNotOptimize(m);
  }
  if (pushed == 0) state.SkipWithError("no wall was near");
  teardown();
}

void BM_ListFacesNearTheSamePoint(benchmark::State& state) {
  object* r = corridor_robot();
  fvi_face_room list[200];
  int listed = 0;
  for (auto _ : state) {
    listed += fvi_ListFacesNearPoint(r->room, &r->pos, 3.2f, list, 200);
    benchmark::ClobberMemory();
  }
  if (listed == 0) state.SkipWithError("no face was listed");
  state.counters["faces"] = static_cast<double>(listed) / static_cast<double>(state.iterations());
  teardown();
}

BENCHMARK(BM_AvoidWallsInACorridorCorner)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ListFacesNearTheSamePoint)->Unit(benchmark::kNanosecond);

// ---- Animation ----

constexpr int ANIMATED = MAX_OBJECTS;

// Fills the object table with robots of one animated kind, each looping its alert state of class
// 1 (frames 0 to 24 over 2 s) from its own frame.
int animated_kind() {
  Log_threshold = KS_LOG_WARNING;
  GameModeFlags = 1;
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {400, 100, 400});
  InitObjectInfoTable();
  InitObjects();
  const int k = AllocObjectInfo(OBJ_ROBOT, true, false, true);
  for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
    for (int n = 0; n < NUM_ANIMS_PER_CLASS; n++) Object_info[k].anim[c][n] = {0, 24, 2.0f, 0, 0};
  for (int i = 0; i < ANIMATED; i++) {
    const vector pos{1.0f + (i % 40) * 9.0f, 50, 1.0f + (i / 40) * 9.0f};
    object& r = Objects[ObjCreate(OBJ_VIEWER, 0, 0, &pos)];
    r.type = OBJ_ROBOT;
    r.id = static_cast<uint16_t>(k);
    ObjSetControlType(&r, CT_AI);
    r.movement_type = MT_PHYSICS;
    r.ai->movement_class = 1;
    r.ai->anim_state = AS_ALERT;
    r.ai->next_anim_state = -1;
    r.anim_start_frame = 0;
    r.anim_end_frame = 24;
    r.anim_time = 2.0f;
    r.anim_flags = 1;
    r.anim_frame = static_cast<float>(i % 24);
  }
  return k;
}

void animation_teardown() {
  teardown();
  FreeAllObjectInfo();
}

void BM_AiDoAnimation1500Robots(benchmark::State& state) {
  animated_kind();
  Frametime = 0.05f;
  for (auto _ : state) {
    for (int i = 0; i < ANIMATED; i++) ai_do_animation(&Objects[i], Frametime);
    benchmark::ClobberMemory();
  }
  if (Objects[0].anim_frame < 0 || Objects[0].anim_frame > 24) state.SkipWithError("a frame left its range");
  state.SetItemsProcessed(state.iterations() * ANIMATED);
  animation_teardown();
}

void BM_TableRowLoop1500Robots(benchmark::State& state) {
  const int k = animated_kind();
  Frametime = 0.05f;
  for (auto _ : state) {
    for (int i = 0; i < ANIMATED; i++) {
      object& r = Objects[i];
      const anim_entry& e = Object_info[k].anim[r.ai->movement_class][r.ai->anim_state];
      const float span = static_cast<float>(e.to - e.from);
      float f = r.anim_frame + span / e.time * Frametime;
      if (f >= e.to) f -= span;
      r.anim_frame = f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ANIMATED);
  animation_teardown();
}

BENCHMARK(BM_AiDoAnimation1500Robots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableRowLoop1500Robots)->Unit(benchmark::kMicrosecond);

// ---- Routes ----

using ks_bench::g_news;

constexpr int GRID = 20;

// Rooms 0..399 in a 20 x 20 grid, each joined to its right and lower neighbours, every side of a
// portal costing 1 to 20.
void route_grid() {
  Log_threshold = KS_LOG_WARNING;
  ks_test::ClearKitRooms();
  BOA_building = false;
  BOA_num_terrain_regions = 0;
  srand(5);
  for (int r = 0; r < GRID * GRID; r++) {
    const int x = r % GRID, y = r / GRID;
    const int n = (x > 0) + (x < GRID - 1) + (y > 0) + (y < GRID - 1);
    InitRoom(&Room_table[r], 0, 0, n);
    Room_table[r].num_portals = 0;
  }
  auto join = [](int a, int b) {
    const int pa = Room_table[a].num_portals++, pb = Room_table[b].num_portals++;
    Room_table[a].portals[pa].connect_room = static_cast<int16_t>(b);
    Room_table[a].portals[pa].connect_portal = static_cast<int16_t>(pb);
    Room_table[b].portals[pb].connect_room = static_cast<int16_t>(a);
    Room_table[b].portals[pb].connect_portal = static_cast<int16_t>(pa);
    BOA_cost_table[a][pa] = static_cast<float>(1 + rand() % 20);
    BOA_cost_table[b][pb] = static_cast<float>(1 + rand() % 20);
  };
  for (int r = 0; r < GRID * GRID; r++) {
    if (r % GRID < GRID - 1) join(r, r + 1);
    if (r / GRID < GRID - 1) join(r, r + GRID);
  }
}

void BM_AiRouteSearchGrid(benchmark::State& state) {
  route_grid();
  const long before = g_news.load();
  for (auto _ : state) {
    const bool found = AIPathFindRoute(nullptr, 0, GRID * GRID - 1, nullptr);
    benchmark::DoNotOptimize(found);
  }
  if (g_news.load() != before) state.SkipWithError("the route search allocated");
  if (AI_route_count < 2 * GRID - 1) state.SkipWithError("no route across the grid");
  ks_test::ClearKitRooms();
}

// The floor: the search the route finder is built on, over the same rooms, portals and costs: an
// open list scanned from its head for the lowest cost (the first minimum kept, new records pushed
// at the head), each step's cost varied by up to 10 % by the next random number, a record met
// again taking the lower cost, then the route read back through the parents. Left out: the
// passability and door tests and the search for the way back into the neighbour (the grid's
// portals name it).
void BM_OpenListSearchGrid(benchmark::State& state) {
  route_grid();
  const int n = GRID * GRID;
  struct record {
    float cost;
    int16_t parent;
    bool expanded;
  };
  std::vector<record> records(n, record{0.0f, -2, false});  // parent -2: no record
  std::vector<int16_t> seen, open, route;
  seen.reserve(n);
  open.reserve(n);
  route.reserve(n);
  uint32_t random = 5;
  for (auto _ : state) {
    for (int16_t at : seen) records[at].parent = -2;
    seen.clear();
    open.clear();
    route.clear();
    records[0] = {0.0f, -1, false};
    seen.push_back(0);
    open.push_back(0);
    bool found = false;
    while (!open.empty()) {
      // The head is the vector's back.
      size_t best = open.size() - 1;
      for (size_t i = open.size() - 1; i-- > 0;)
        if (records[open[i]].cost < records[open[best]].cost) best = i;
      const int at = open[best];
      open.erase(open.begin() + static_cast<long>(best));
      records[at].expanded = true;
      if (at == n - 1) {
        found = true;
        break;
      }
      const room& r = Room_table[at];
      for (int p = 0; p < r.num_portals; p++) {
        const portal& pp = r.portals[p];
        const int to = pp.connect_room;
        if (BOA_cost_table[at][p] < 0) continue;
        random = random * 1103515245u + 12345u;
        const float rand15 = static_cast<float>((random >> 16) & 0x7FFF);
        const float step = (BOA_cost_table[at][p] + BOA_cost_table[to][pp.connect_portal]) *
                           (1.0f + (rand15 - 16383.5f) * 0.1f / 16383.5f);
        const float cost = records[at].cost + step;
        record& rec = records[to];
        if (rec.parent != -2) {
          if (cost <= rec.cost) {
            rec.cost = cost;
            rec.parent = static_cast<int16_t>(at);
          }
        } else {
          rec = {cost, static_cast<int16_t>(at), false};
          seen.push_back(static_cast<int16_t>(to));
          open.push_back(static_cast<int16_t>(to));
        }
      }
    }
    if (found)
      for (int at = n - 1; at >= 0; at = records[at].parent) route.push_back(static_cast<int16_t>(at));
    std::reverse(route.begin(), route.end());
    benchmark::DoNotOptimize(route.data());
  }
  if (route.size() < 2 * GRID - 1) state.SkipWithError("no route across the grid");
  ks_test::ClearKitRooms();
}

// Dijkstra with a binary heap over the same rooms, portals and costs (for reference).
void BM_HeapDijkstraGrid(benchmark::State& state) {
  route_grid();
  const int n = GRID * GRID;
  std::vector<float> dist(n);
  using Item = std::pair<float, int>;
  std::vector<Item> storage;
  storage.reserve(4 * n);
  for (auto _ : state) {
    std::fill(dist.begin(), dist.end(), 1e30f);
    storage.clear();
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap(std::greater<>{}, std::move(storage));
    dist[0] = 0;
    heap.push({0.0f, 0});
    while (!heap.empty()) {
      const auto [d, at] = heap.top();
      heap.pop();
      if (at == n - 1) break;
      if (d > dist[at]) continue;
      const room& r = Room_table[at];
      for (int p = 0; p < r.num_portals; p++) {
        const portal& pp = r.portals[p];
        const float nd = d + BOA_cost_table[at][p] + BOA_cost_table[pp.connect_room][pp.connect_portal];
        if (nd < dist[pp.connect_room]) {
          dist[pp.connect_room] = nd;
          heap.push({nd, pp.connect_room});
        }
      }
    }
    benchmark::DoNotOptimize(dist[n - 1]);
  }
  ks_test::ClearKitRooms();
}

BENCHMARK(BM_AiRouteSearchGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenListSearchGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeapDijkstraGrid)->Unit(benchmark::kMicrosecond);

// ---- Path building ----

// The ring of eight rooms round a solid middle, each with a 32-node graph: the centre (node 0),
// one node inside each portal (1, 2; the portals name them) and 29 more on a grid, each joined to
// the centre and to the next. A robot in room 0 gets a path to the centre of room 4, on the far
// side of the middle: the line is blocked, so the path follows the connectivity table's chain
// through the graphs of the five rooms on the way.
constexpr int GRAPH_NODES = 32;
room_node g_graph_nodes[8][GRAPH_NODES];
room_node_edge g_graph_edges[8][GRAPH_NODES][3];

object* path_scene() {
  Log_threshold = KS_LOG_WARNING;
  GameModeFlags = 1;
  angle_InitTables();  // the small-portal test measures the faces with them
  ks_test::ClearKitRooms();
  ks_test::MakeRoomRing();
  ks_test::BuildKitBoxes();
  BOA_mine_checksum = 0;
  MakeBOA();
  for (int r = 0; r < 8; r++) {
    room_node* nodes = g_graph_nodes[r];
    const vector c = ks_test::RingRoomCentre(r);
    nodes[0].pos = c;
    for (int p = 0; p < Room_table[r].num_portals; p++) {
      const vector pp = Room_table[r].portals[p].path_point;
      nodes[1 + p].pos = pp + (c - pp) * 0.1f;
      Room_table[r].portals[p].extra_word = static_cast<int16_t>(1 + p);
    }
    for (int i = 3; i < GRAPH_NODES; i++)
      nodes[i].pos = c + vector{static_cast<float>(i % 6) * 2.0f - 5.0f, 0, static_cast<float>(i / 6) * 2.0f - 5.0f};
    for (int i = 0; i < GRAPH_NODES; i++) {
      room_node_edge* e = g_graph_edges[r][i];
      int n = 0;
      auto join = [&](int to) {
        if (to < 0 || to >= GRAPH_NODES || to == i) return;
        e[n++] = {static_cast<int16_t>(r), static_cast<int8_t>(to), 0,
                  static_cast<int16_t>(1 + vm_Distance(&nodes[i].pos, &nodes[to].pos)), 5.0f};
      };
      join(0);
      join(i + 1);
      join(i - 1);
      nodes[i].num_edges = n;
      nodes[i].edges = e;
    }
    Room_table[r].nodes = nodes;
    Room_table[r].num_nodes = GRAPH_NODES;
  }
  AI_node_graphs_loaded = AI_node_graphs_usable = 1;
  InitObjects();
  const vector start{10, 10, 10};
  object& bot = Objects[ObjCreate(OBJ_VIEWER, 0, 0, &start)];
  bot.type = OBJ_ROBOT;
  bot.size = 2.0f;
  ObjSetControlType(&bot, CT_AI);
  AIDynamicPathsReset();
  return &bot;
}

void BM_AiPathAllocPathRing32NodeGraphs(benchmark::State& state) {
  object* bot = path_scene();
  ai_goal* goal = &bot->ai->goals[3];
  goal->uid = 1;
  const vector end = ks_test::RingRoomCentre(4);
  bool built = false;
  const long before = g_news.load();
  for (auto _ : state) {
    built = AIPathAllocPath(bot, bot->ai, goal, 0, &bot->pos, 4, &end, bot->handle, -1);
    benchmark::DoNotOptimize(built);
  }
  if (g_news.load() != before) state.SkipWithError("building the path allocated");
  state.counters["nodes"] = AI_dynamic_paths[bot->ai->path.path_id[0]].num_nodes;
  if (!built || bot->ai->path.num_paths != 1 || AI_dynamic_paths[bot->ai->path.path_id[0]].num_nodes < 10)
    state.SkipWithError("no path through the graphs");
  AIPathFree(&bot->ai->path);
  for (int r = 0; r < 8; r++) Room_table[r].nodes = nullptr, Room_table[r].num_nodes = 0;
  AI_node_graphs_loaded = AI_node_graphs_usable = 0;
  FreeAllObjects();
  ks_test::ClearKitRooms();
  GameModeFlags = 0;
}

BENCHMARK(BM_AiPathAllocPathRing32NodeGraphs)->Unit(benchmark::kMicrosecond);

// ---- The AI frame in the mine ----

struct Hunt {
  object* player = nullptr;
  std::vector<object*> robots;
};

vector mine_centre(int room) {
  return {room * bench_mine::kLen + bench_mine::kLen / 2, bench_mine::kHigh / 2, bench_mine::kWide / 2};
}

// The mine, the player's ship in its middle room and n robots (at most 300) spread over the rooms
// around it, ten to a room:
// awake ones search, see, hunt and aim at the player (evader goals, their target search, vision and
// aiming); asleep ones have nothing to sense.
Hunt hunt_scene(int n, bool awake) {
  bench_mine::build_ai_mine();
  game_srand(5);
  Game_time = 10;
  Frametime = 1.0f / 60;
  Hunt h;
  const int middle = bench_mine::kRooms / 2;
  const vector at = mine_centre(middle);
  h.player = &Objects[ObjCreate(OBJ_VIEWER, 0, middle, &at)];
  h.player->type = OBJ_PLAYER;
  h.player->id = 0;
  h.player->size = 2;
  Player_num = 0;
  Players[0].objnum = OBJNUM(h.player);
  Player_object = h.player;
  for (int i = 0; i < n; i++) {
    // Ten robots to a room in the rooms around the player's (within sight of it), each at its own
    // point of a room's 5 x 2 grid: the same crowding for every n.
    const int rooms = std::clamp((n + 9) / 10, 1, 30);
    const int room = middle - rooms / 2 + i % rooms;
    const int k = i / rooms;
    const vector pos = mine_centre(room) + vector{-14.0f + 7 * (k % 5), -5.0f + 10 * ((k / 5) % 2), 0};
    object& r = Objects[ObjCreate(OBJ_VIEWER, 0, room, &pos)];
    r.type = OBJ_ROBOT;
    r.id = 5;
    ObjSetControlType(&r, CT_AI);
    r.movement_type = MT_PHYSICS;
    r.size = 2;
    r.phys.mass = 1;
    r.phys.drag = 0.5f;
    ai_record& ai = *r.ai;
    ai.ai_class = AIC_AIS_FULL;
    ai.movement_class = MC_FLYING;
    ai.max_velocity = 15;
    ai.max_delta_velocity = 30;
    ai.max_turn_rate = 8000;
    ai.speed_fraction_1 = ai.speed_fraction_2 = ai.speed_fraction_3 = 1;
    ai.circle_distance = 20;
    // Sharp-eyed, all round: the vision ray passes moving objects, so the crowd does not hide the
    // player, and a robot sees it whichever way it faces.
    ai.fov = -1;
    ai.vision_params[4] = 0.8f;
    ai.think_interval = 3.0f * static_cast<float>(i % 10) / 10;
    ai.target_handle = OBJECT_HANDLE_NONE;
    ai.anim_state = AS_ALERT;
    ai.next_anim_state = -1;
    if (awake) {
      ai.flags = AIF_AIM_AT_TARGET | AIF_TARGET_BY_HIT | AIF_AVOID_WALLS;
      ai.notify_flags = (1u << AIN_SEE_TARGET) | (1u << AIN_NEAR_TARGET) | AI_NOTIFY_ALWAYS;
      ai.awareness = 100;
      AISetType(&r, AIT_EVADER1);
    } else {
      ai.flags = 0;
      ai.notify_flags = 0;
      ai.awareness = 0;
    }
    h.robots.push_back(&r);
  }
  return h;
}

void hunt_teardown() {
  Player_object = nullptr;
  FreeAllObjects();
  AIDynamicPathsReset();
  ks_test::ClearKitRooms();
  GameModeFlags = 0;
}

// One game frame's AI for every robot (timed), then the physics that moves them (not timed).
void BM_AiRunObjectFrameHunting(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool awake = state.range(1) != 0;
  Hunt h = hunt_scene(n, awake);
  int32_t rays = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const int32_t before = Fvi_num_calls;
    for (object* r : h.robots) AIRunObjectFrame(r);
    rays += Fvi_num_calls - before;
    state.PauseTiming();
    for (object* r : h.robots) do_physics_sim(r);
    Game_time += Frametime;
    frames++;
    state.ResumeTiming();
  }
  // Hunting: alert, after the player, and it saw the player within the last 5 s.
  int engaged = 0;
  for (object* r : h.robots)
    engaged += r->ai->target_handle == h.player->handle && r->ai->awareness > 15 &&
               Game_time - r->ai->last_see_target_time < 5;
  state.counters["rays_a_frame"] = static_cast<double>(rays) / static_cast<double>(std::max<int64_t>(1, frames));
  state.counters["hunting"] = engaged;

  if (awake && engaged < n * 3 / 4) state.SkipWithError("the robots are not hunting the player");
  if (!awake && engaged > 0) state.SkipWithError("a sleeping robot woke");
  hunt_teardown();
}

// The vision check of robots whose target is in view, 60 times a game second for 20 s: the rays a
// robot casts a second.
void BM_AiVisionRaysWhileTheTargetIsSeen(benchmark::State& state) {
  Hunt h = hunt_scene(30, true);
  for (object* r : h.robots) {
    r->ai->target_handle = h.player->handle;
    r->ai->fov = -1;  // all round: the target is always in view
  }
  double per_robot_second = 0;
  for (auto _ : state) {
    const int32_t before = Fvi_num_calls;
    for (int f = 0; f < 60 * 20; f++) {
      for (object* r : h.robots) AICheckTargetVis(r);
      Game_time += Frametime;
    }
    per_robot_second = static_cast<double>(Fvi_num_calls - before) / (30.0 * 20.0);
  }
  int seen = 0;
  for (object* r : h.robots) seen += (r->ai->status & AIS_TARGET_VISIBLE) != 0;
  state.counters["rays_per_robot_second"] = per_robot_second;
  state.counters["limit"] = 1 / 0.135;
  state.counters["seeing"] = seen;
  if (per_robot_second > 1 / 0.135) state.SkipWithError("more vision rays than the limit");
  hunt_teardown();
}

// Each run is the same 20 s of game time (1,200 frames): the hunters converge on the player as the
// game goes on, so a run of its own length would measure a different crowd.
BENCHMARK(BM_AiRunObjectFrameHunting)
    ->ArgsProduct({{10, 50, 100, 300}, {1, 0}})
    ->ArgNames({"robots", "awake"})
    ->Iterations(1200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AiVisionRaysWhileTheTargetIsSeen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

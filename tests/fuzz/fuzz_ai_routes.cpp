// Fuzz target of the AI's route searches and path building over level data. Most inputs describe a
// room graph (portals, their connectivity costs as raw floats, outside rooms standing on terrain
// regions, a door, the regions' entrance lists) and a node graph with raw edges, then name searches
// to run: every search must end, and whatever it finds must be a chain of existing rooms or joined
// nodes. Inputs starting with 'P' overwrite the connectivity tables, portal nodes, doors and node
// graphs of a ring of real rooms and build paths through them: every build must end with a path
// that ends at its end point in at most five pieces, or with none and the pool untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/ai_path.h"
#include "ai/ai_route.h"
#include "ai/ai_search.h"
#include "ai/room_node_lists.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  int16_t i16() {
    const uint8_t lo = u8(), hi = u8();
    return static_cast<int16_t>(lo | hi << 8);
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) v |= static_cast<uint32_t>(u8()) << shift;
    return static_cast<int32_t>(v);
  }
  float f32() {
    const uint32_t bits = static_cast<uint32_t>(i32());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

// A room number as a script or a damaged file may give it: mostly a room or region, sometimes a
// terrain cell or anything at all.
int AnyRoom(Reader& in) {
  switch (in.u8() % 4) {
    case 0: return in.i32();
    case 1: return MAKE_ROOMNUM(in.i32() & 0x1ffff);
    default: return in.u8() % (Highest_room_index + 12);
  }
}

bool InGraph(int n) {
  if (n >= 0 && n <= Highest_room_index) return Room_table[n].used;
  return n > Highest_room_index && n <= Highest_room_index + MAX_BOA_TERRAIN_REGIONS;
}

std::vector<room_node> g_nodes;
std::vector<std::vector<room_node_edge>> g_edges;
std::vector<int> g_cells;

void Reset() {
  for (int r = 0; r < MAX_ROOMS; r++)
    if (Room_table[r].used) {
      Room_table[r].nodes = nullptr;
      Room_table[r].num_nodes = 0;
      FreeRoom(&Room_table[r]);
    }
  for (int c : g_cells) Terrain_cells[c].flags = 0;
  g_cells.clear();
  for (auto& region : BOA_region_portals) region.num_portals = 0;
  BOA_num_terrain_regions = 0;
}

int SlotsInUse() {
  int n = 0;
  for (const dynamic_path& d : AI_dynamic_paths) n += d.use_count != 0;
  return n;
}

// The ring of rooms with the input's tables, doors and graphs, and paths built through it.
void Paths(Reader& in) {
  ks_test::ClearKitRooms();
  if (!ks_test::MakeRoomRing()) abort();
  ks_test::BuildKitBoxes();
  BOA_mine_checksum = 0;
  MakeBOA();
  const int h = Highest_room_index;
  // Table entries, costs and portal nodes as a damaged or hostile file may give them.
  const int edits = in.u8();
  for (int k = 0; k < edits; k++) {
    const int a = in.u8() % (h + 10), b = in.u8() % (h + 10);
    switch (in.u8() % 3) {
      case 0: BOA_next_room_table[a][b] = static_cast<boa_entry>(in.i16()); break;
      case 1:
        BOA_cost_table[a][b % MAX_BOA_EXITS] = (in.u8() & 1) ? in.f32() : static_cast<float>(in.u8()) - 8.0f;
        break;
      default:
        if (a <= h) Room_table[a].portals[b % Room_table[a].num_portals].extra_word = in.i16();
        break;
    }
  }
  const uint8_t door = in.u8();
  if ((door & 1) && DoorwayAttach(door % 8, 0)) {
    Room_table[door % 8].flags |= RF_DOOR;
    Room_table[door % 8].doorway->flags = (door & 2) ? DWF_LOCKED : 0;
  }
  // Node graphs for every room from the same raw nodes.
  const int count = in.u8() % 40;
  g_nodes.assign(count, room_node{});
  g_edges.assign(count, {});
  for (int i = 0; i < count; i++) {
    g_nodes[i].pos = {static_cast<float>(in.u8() % 64), 10.0f, static_cast<float>(in.u8() % 64)};
    const int edges = in.u8() % 4;
    for (int e = 0; e < edges; e++)
      g_edges[i].push_back({static_cast<int16_t>(in.u8() % (h + 2)), static_cast<int8_t>(in.u8()), 0, in.i16(),
                            static_cast<float>(in.u8())});
    g_nodes[i].num_edges = static_cast<int32_t>(g_edges[i].size());
    g_nodes[i].edges = g_edges[i].empty() ? nullptr : g_edges[i].data();
  }
  for (int r = 0; r <= h; r++) {
    Room_table[r].num_nodes = count;
    Room_table[r].nodes = count ? g_nodes.data() : nullptr;
  }
  AI_node_graphs_loaded = AI_node_graphs_usable = in.u8() & 1;

  static ai_record ai;
  object& bot = Objects[0];
  bot.type = OBJ_ROBOT;
  bot.handle = 0x800;
  bot.size = static_cast<float>(in.u8() % 8);
  vm_SetIdentity(&bot.orient);
  bot.room = 0;
  bot.pos = {10, 10, 10};
  bot.ai = &ai;
  ai_goal* goal = &ai.goals[in.u8() % MAX_GOALS];
  AIPathInit(&ai.path);
  AIDynamicPathsReset();
  while (in.at < in.size) {
    const int from = AnyRoom(in), to = AnyRoom(in);
    const vector p0{static_cast<float>(in.u8() % 64), 10.0f, static_cast<float>(in.u8() % 64)};
    const vector p1{static_cast<float>(in.u8() % 64), 10.0f, static_cast<float>(in.u8() % 64)};
    if (AIPathAllocPath(&bot, &ai, goal, from, &p0, to, &p1, bot.handle, -1)) {
      const ai_path& p = ai.path;
      if (p.num_paths < 1 || p.num_paths > MAX_JOINED_PATHS) abort();
      for (int i = 0; i < p.num_paths; i++)
        if (p.path_type[i] != AIP_DYNAMIC_PATH || p.path_id[i] >= MAX_DYNAMIC_PATHS ||
            AI_dynamic_paths[p.path_id[i]].use_count != 1)
          abort();
      const dynamic_path& last = AI_dynamic_paths[p.path_id[p.num_paths - 1]];
      const vector end = last.pos[p.last_node[p.num_paths - 1]];
      if (end.x != p1.x || end.y != p1.y || end.z != p1.z || SlotsInUse() != p.num_paths) abort();
    } else if (ai.path.num_paths != 0 || SlotsInUse() != 0) {
      abort();
    }
    int out[AI_MAX_ADJACENT_ROOMS];
    const int capacity = in.u8() % 4;
    const int n = AIGetAdjacentRooms(AnyRoom(in), out, capacity);
    if (n < 0 || n > capacity) abort();
    const int centre = AIFindEnergyCenter(&bot, 0);
    if (centre != -1 && (centre < 0 || centre > h)) abort();
  }
  AIPathFree(&ai.path);
  bot.ai = nullptr;
  bot.type = OBJ_NONE;
  for (int r = 0; r <= h; r++) {
    Room_table[r].nodes = nullptr;
    Room_table[r].num_nodes = 0;
  }
  AI_node_graphs_loaded = AI_node_graphs_usable = 0;
  ks_test::ClearKitRooms();
  ResetDoorTable();
  AllocDoor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    ks_fuzz::work_dir();
    InitRooms();
    InitObjects();
    angle_InitTables();
    ResetDoorTable();
    AllocDoor();  // door kind 0, for the door rooms
    return true;
  }();
  (void)started;
  if (size > 4096) return 0;
  Reader in{data, size};
  if (size > 0 && data[0] == 'P') {
    in.at = 1;
    Paths(in);
    return 0;
  }
  BOA_building = false;
  game_srand(in.u8());

  const int rooms = 1 + in.u8() % 40;
  std::vector<int> portals(rooms);
  for (int r = 0; r < rooms; r++) portals[r] = in.u8() % 48;  // rooms may have more portals than take part
  for (int r = 0; r < rooms; r++)
    if (!InitRoom(&Room_table[r], 0, 0, portals[r])) abort();
  for (int r = 0; r < rooms; r++) {
    room& rp = Room_table[r];
    const uint8_t kind = in.u8();
    if (kind & 1) rp.flags |= RF_EXTERNAL;
    if ((kind & 2) && DoorwayAttach(r, 0)) {
      rp.doorway->flags = (kind & 4) ? DWF_LOCKED : 0;
      rp.doorway->position = (kind & 8) ? 0.6f : 0.0f;
    }
    for (int p = 0; p < rp.num_portals; p++) {
      portal& pp = rp.portals[p];
      pp.connect_room = static_cast<int16_t>(in.u8() % (rooms + 2) - 1);  // -1 and a room past the used ones
      pp.connect_portal = static_cast<int16_t>(in.u8() % 48);
      pp.flags = (in.u8() & 1) ? PF_BLOCKED : 0;
      const int low = in.u8();
      const int cell = low | (in.u8() & 3) << 8;
      Terrain_cells[cell].flags = static_cast<uint8_t>(in.u8() << 5);
      g_cells.push_back(cell);
      pp.path_point = {static_cast<float>(cell % TERRAIN_SIZE) * 16.0f + 1.0f, 0.0f,
                       static_cast<float>(cell / TERRAIN_SIZE) * 16.0f + 1.0f};
      if (p < MAX_BOA_EXITS) BOA_cost_table[r][p] = (in.u8() & 3) ? static_cast<float>(in.u8()) - 8.0f : in.f32();
    }
  }
  BOA_num_terrain_regions = in.u8() % 9;
  for (int g = 0; g < MAX_BOA_TERRAIN_REGIONS; g++) {
    boa_region& region = BOA_region_portals[g];
    region.num_portals = in.u8() % (MAX_BOA_EXITS + 1);
    for (int k = 0; k < region.num_portals; k++) {
      const int room_of = in.u8() % (rooms + 2) - 1;
      region.portals[k] = {room_of, in.u8() % 48};
      BOA_cost_table[Highest_room_index + 1 + g][k] = static_cast<float>(in.u8()) - 8.0f;
    }
  }

  // Room 0's node graph: raw edges, naming missing nodes and other rooms too.
  const int count = in.u8() % (AI_MAX_NODES_PER_LIST + 1);
  g_nodes.assign(count, room_node{});
  g_edges.assign(count, {});
  for (int i = 0; i < count; i++) {
    g_nodes[i].pos = {static_cast<float>(in.i16()), static_cast<float>(in.i16()), static_cast<float>(in.i16())};
    const int edges = in.u8() % 6;
    for (int e = 0; e < edges; e++)
      g_edges[i].push_back({static_cast<int16_t>(in.u8() % 3 == 0 ? 1 : 0), static_cast<int8_t>(in.u8()), 0, in.i16(),
                            static_cast<float>(in.u8())});
    g_nodes[i].num_edges = static_cast<int32_t>(g_edges[i].size());
    g_nodes[i].edges = g_edges[i].empty() ? nullptr : g_edges[i].data();
  }
  Room_table[0].num_nodes = count;
  Room_table[0].nodes = count ? g_nodes.data() : nullptr;

  while (in.at < in.size) {
    const int from = AnyRoom(in), to = AnyRoom(in);
    float cost = -1.0f;
    AI_route_count = -1;
    if (AIPathFindRoute(nullptr, from, to, &cost)) {
      if (AI_route_count < 1 || AI_route_count > AI_MAX_ROUTE) abort();
      for (int i = 0; i < AI_route_count; i++)
        if (!InGraph(AI_route[i])) abort();
      if (AI_route_count == 1 && cost != 0.0f) abort();
    } else if (AI_route_count != -1) {
      abort();
    }
    const int a = in.u8() % (count + 2) - 1, b = in.u8() % (count + 2) - 1;
    AI_node_route_count = -1;
    if (AINodeFindRoute(0, a, b)) {
      if (AI_node_route_count < 1 || AI_node_route_count > AI_MAX_NODE_ROUTE) abort();
      if (AI_node_route[0] != a || AI_node_route[AI_node_route_count - 1] != b) abort();
      for (int i = 0; i + 1 < AI_node_route_count; i++) {
        bool joined = false;
        for (const room_node_edge& e : g_edges[AI_node_route[i]])
          joined |= e.end_room == 0 && e.end_node == AI_node_route[i + 1] && e.cost >= 0;
        if (!joined) abort();
      }
    }
    const vector pos{static_cast<float>(in.i16()), static_cast<float>(in.i16()), static_cast<float>(in.i16())};
    const vector dir{1.0f, 0.0f, 0.0f};
    const int start = AINodeFindNearestVisible(0, &pos, &dir, in.u8());
    const int end = AINodeFindNearestTo(0, &pos, in.u8());
    if (start < -1 || start >= count || end < -1 || end >= count || (count > 0) != (start >= 0)) abort();
  }
  Reset();
  return 0;
}

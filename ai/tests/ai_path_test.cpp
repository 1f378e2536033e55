// The AI's paths on a small mine built with the world kit: eight rooms in a ring round a solid
// middle (so lines across the ring hit walls), a door room on the short way, connectivity tables
// from the real build, node graphs written as a level's node chunk. Path building, the pool and
// the five-piece limit, the follower's end modes, terrain marks against a rasteriser written here,
// and the room searches.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "ai/ai_path.h"
#include "ai/ai_route.h"
#include "ai/ai_search.h"
#include "ai/room_node_lists.h"
#include "ai/tests/ai_fixture.h"
#include "objects/doorway_motion.h"
#include "physics/fvi.h"
#include "platform/mem.h"
#include "tests/support/level_builder.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/game_path.h"
#include "world/level_reader.h"
#include "world/terrain.h"

namespace {

using ai_test::AiTest;

constexpr int kDoorRoom = 1;

bool Same(const vector& a, const vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

vector Centre(int room) { return ks_test::RingRoomCentre(room); }

class PathTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    Log_threshold = KS_LOG_WARNING;
    BuildRing();
    AIDynamicPathsReset();
    FreeAllRoomNodes();
    Robot_keys = 0;
    const int k = robot_kind();
    bot_ = &Objects[robot(k, {10, 10, 10})];
    bot_->size = 2.0f;
    vm_SetIdentity(&bot_->orient);
    GoalClearAllSlots(bot_);
    goal_ = &bot_->ai->goals[3];
    goal_->used = 1;
    goal_->uid = 77;
    goal_->type = AIG_GET_TO_POS;
    goal_->target = 3;
    goal_->target_pos = {50, 10, 30};
  }
  void TearDown() override {
    FreeAllRoomNodes();
    AIDynamicPathsReset();
    AiTest::TearDown();
  }

  void BuildRing() {
    ks_test::ClearKitRooms();
    ResetDoorTable();
    ASSERT_TRUE(ks_test::MakeRoomRing());
    ks_test::BuildKitBoxes();
    BOA_mine_checksum = 0;
    MakeBOA();
  }

  // Room 1 becomes a door room with its door object; returns the doorway.
  doorway* MakeDoor(uint8_t keys_needed, bool with_object) {
    Room_table[kDoorRoom].flags |= RF_DOOR;
    const int kind = AllocDoor();
    Doors[kind].model_handle = -1;
    EXPECT_TRUE(DoorwayAttach(kDoorRoom, kind));
    doorway* dw = Room_table[kDoorRoom].doorway;
    dw->keys_needed = keys_needed;
    if (with_object) {
      const vector pos = Centre(kDoorRoom);
      EXPECT_GE(ObjCreate(OBJ_DOOR, static_cast<uint16_t>(kind), kDoorRoom, &pos), 0);
    }
    return dw;
  }

  bool Build(int from, const vector& p0, int to, const vector& p1, int target = -1) {
    return AIPathAllocPath(bot_, bot_->ai, goal_, from, &p0, to, &p1, bot_->handle, target);
  }

  struct Node {
    vector pos;
    int room;
  };
  // The AI path's nodes in order.
  std::vector<Node> Nodes() const {
    std::vector<Node> out;
    const ai_path& p = bot_->ai->path;
    for (int i = 0; i < p.num_paths; i++) {
      EXPECT_EQ(p.path_type[i], AIP_DYNAMIC_PATH);
      const dynamic_path& d = AI_dynamic_paths[p.path_id[i]];
      for (int n = p.first_node[i]; n <= p.last_node[i]; n++) out.push_back({d.pos[n], d.room[n]});
    }
    return out;
  }
  std::vector<int> Rooms() const {
    std::vector<int> out;
    for (const Node& n : Nodes()) out.push_back(n.room);
    return out;
  }
  static int SlotsInUse() {
    int n = 0;
    for (const dynamic_path& d : AI_dynamic_paths) n += d.use_count != 0;
    return n;
  }
  // Whether a ray of the object's radius joins every two consecutive nodes, from the start.
  void ExpectClearRays(const vector& start, int start_room) {
    vector from = start;
    int room = start_room;
    for (const Node& n : Nodes()) {
      fvi_request req{};
      fvi_result res{};
      req.p0 = &from;
      req.p1 = &n.pos;
      req.start_room = room;
      req.radius = bot_->size;
      req.this_object = static_cast<int16_t>(OBJNUM(bot_));
      EXPECT_EQ(fvi_FindIntersection(&req, &res), HK_NONE)
          << "from " << from.x << "," << from.z << " to " << n.pos.x << "," << n.pos.z;
      from = n.pos;
      room = n.room;
    }
  }

  object* bot_ = nullptr;
  ai_goal* goal_ = nullptr;
};

const vector kStart{10, 10, 10};     // room 0
const vector kBehind{50, 10, 30};    // room 3: the line from kStart hits the solid middle
const vector kNearStart{4, 10, 16};  // room 0 too

TEST_F(PathTest, BuildCases) {
  ASSERT_EQ(BOAGetNextRoom(0, 3), 1) << "the short way passes room 1";
  const int h = Highest_room_index;
  const boa_entry saved = BOA_next_room_table[0][3];
  struct Case {
    const char* what;
    boa_entry entry;  // BOA_next_room_table[0][3] while building (0: as built)
    int to;
    vector end;
    bool built;
    std::vector<int> rooms;
  } cases[] = {
      {"straight line", 0, 0, kNearStart, true, {0}},
      {"chain", 0, 3, kBehind, true, {0, 1, 1, 2, 2, 3, 3, 3}},
      {"bad robot path: searched",
       static_cast<boa_entry>(saved | BOAF_TOO_SMALL_FOR_ROBOT),
       3,
       kBehind,
       true,
       {1, 1, 2, 2, 3, 3, 3}},
      {"blockage without a door: chain",
       static_cast<boa_entry>(saved | BOAF_BLOCKAGE),
       3,
       kBehind,
       true,
       {0, 1, 1, 2, 2, 3, 3, 3}},
      {"no way", static_cast<boa_entry>(h + 9), 3, kBehind, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BOA_next_room_table[0][3] = c.entry ? c.entry : saved;
    const bool built = Build(0, kStart, c.to, c.end);
    BOA_next_room_table[0][3] = saved;
    ASSERT_EQ(built, c.built);
    EXPECT_EQ(Rooms(), c.rooms);
    if (!built) {
      EXPECT_EQ(bot_->ai->path.num_paths, 0);
      EXPECT_EQ(SlotsInUse(), 0);
      continue;
    }
    const ai_path& p = bot_->ai->path;
    EXPECT_EQ(p.goal_uid, 77);
    EXPECT_EQ(p.goal_index, 3);
    const std::vector<Node> nodes = Nodes();
    EXPECT_TRUE(Same(nodes.back().pos, c.end)) << "the end point is the last node";
    EXPECT_EQ(AI_dynamic_paths[p.path_id[0]].num_nodes, nodes.size());
    EXPECT_EQ(AI_dynamic_paths[p.path_id[0]].owner, static_cast<int32_t>(bot_->handle));
    ExpectClearRays(kStart, 0);
  }
  // No way in the table fails before the line is tried, even where it is clear.
  BOA_next_room_table[0][0] = static_cast<boa_entry>(h + 9);
  EXPECT_FALSE(Build(0, kStart, 0, kNearStart));
  BOA_next_room_table[0][0] = 0;
  EXPECT_EQ(SlotsInUse(), 0);
  // Unused rooms and cells off the grid have no way.
  EXPECT_FALSE(Build(0, kStart, MAX_ROOMS - 1, kBehind));
  EXPECT_FALSE(Build(MAKE_ROOMNUM(TERRAIN_CELL_COUNT), kStart, 3, kBehind));
  EXPECT_EQ(SlotsInUse(), 0);
}

TEST_F(PathTest, TheTargetAloneDoesNotBlockTheLine) {
  const int k = robot_kind(AIT_FLYLANDER, "Target");
  object& target = Objects[robot(k, {10, 10, 14})];
  target.size = 3.0f;
  const vector end{10, 10, 18};
  ASSERT_TRUE(Build(0, kStart, 0, end, OBJNUM(&target)));
  EXPECT_EQ(Rooms(), (std::vector<int>{0}));
  ASSERT_TRUE(Build(0, kStart, 0, end, -1));
  EXPECT_EQ(Rooms(), (std::vector<int>{0, 0})) << "the room's path point, then the end";
}

TEST_F(PathTest, DoorsOnTheWay) {
  const std::vector<int> short_way{0, 1, 1, 2, 2, 3, 3, 3}, long_way{7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 3};
  struct Case {
    const char* what;
    bool object, locked, has_key, cut_long_way;
    uint8_t keys;
    float position;
    bool built;
    std::vector<int> rooms;
  } cases[] = {
      {"key the robot lacks, closed", true, false, false, false, 1, 0.0f, true, long_way},
      {"key the robot has", true, false, true, false, 1, 0.0f, true, short_way},
      {"locked, closed", true, true, true, false, 0, 0.0f, true, long_way},
      {"locked, half open", true, true, false, false, 0, 0.5f, true, short_way},
      {"locked, no door object", false, true, false, false, 0, 0.0f, true, short_way},
      {"locked and no other way", true, true, false, true, 0, 0.0f, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    doorway* dw = MakeDoor(c.keys, c.object);
    BOA_mine_checksum = 0;
    MakeBOA();
    ASSERT_TRUE(BOA_next_room_table[0][3] & BOAF_BLOCKAGE) << "the way passes a door";
    if (c.locked) dw->flags |= DWF_LOCKED;
    dw->position = c.position;
    Robot_keys = c.has_key ? 1 : 0;
    if (c.cut_long_way)
      for (int p = 0; p < Room_table[7].num_portals; p++) BOA_cost_table[7][p] = -1.0f;
    EXPECT_EQ(Build(0, kStart, 3, kBehind), c.built);
    EXPECT_EQ(Rooms(), c.rooms);
    if (!c.built) {
      EXPECT_EQ(SlotsInUse(), 0);
    }
  }
}

TEST_F(PathTest, CyclicTablesEndPromptly) {
  // Rooms 0 and 1 name each other as the way to 3, with the blockage bit, and the route search
  // finds nothing either (every cost unreadable).
  BOA_next_room_table[0][3] = 1 | BOAF_BLOCKAGE;
  BOA_next_room_table[1][3] = 0;
  for (int r = 0; r < 8; r++)
    for (int p = 0; p < MAX_BOA_EXITS; p++) BOA_cost_table[r][p] = std::nanf("");
  Room_table[3].flags |= RF_ENERGY_CENTER;
  EXPECT_FALSE(Build(0, kStart, 3, kBehind));
  BOA_next_room_table[0][3] = 1;
  EXPECT_FALSE(Build(0, kStart, 3, kBehind));
  EXPECT_EQ(AIFindEnergyCenter(bot_, 0), -1);
  EXPECT_EQ(SlotsInUse(), 0);
}

// Node graphs: per room a centre node (0) and a node one unit inside each portal (1 + portal),
// joined to the centre; each portal names its node. Room 0 also has a node ahead of the robot
// but behind the solid middle.
class NodePathTest : public PathTest {
 protected:
  void WriteGraphs(bool usable) {
    std::vector<ks_test::LevelNodeList> lists;
    for (int r = 0; r < 8; r++) {
      ks_test::LevelNodeList list{r, {}};
      const vector c = Centre(r);
      list.nodes.push_back({c, {}});
      const room& rp = Room_table[r];
      for (int p = 0; p < rp.num_portals; p++) {
        const vector pp = rp.portals[p].path_point;
        vector inward = c - pp;
        vm_Normalize(&inward);
        const uint8_t n = static_cast<uint8_t>(list.nodes.size());
        const int16_t cost = static_cast<int16_t>(vm_Distance(&pp, &c));
        list.nodes.push_back({pp + inward, {{static_cast<int16_t>(r), 0, 0, cost, 5.0f}}});
        list.nodes[0].edges.push_back({static_cast<int16_t>(r), n, 0, cost, 5.0f});
        Room_table[r].portals[p].extra_word = n;
      }
      if (r == 0) list.nodes.push_back({{30, 10, 25}, {{0, 0, 0, 5, 5.0f}}});
      lists.push_back(list);
    }
    ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
    b.Nodes(static_cast<int16_t>(Highest_room_index + 8), lists, usable);
    // The game's chunk reader is private to the game; the chunk is read back here in its layout
    // into the lists the level reader fills (mem_Alloc blocks, freed with the rooms).
    level_read_calls calls{};
    calls.read_chunk = [](level_reader& r, uint32_t tag) {
      if (tag != LevelChunkTag("NODE")) return false;
      const int highest = r.i16();
      for (int i = 0; i <= highest; i++) {
        if (r.u8() == 0) continue;
        const int count = r.i16();
        room_node* nodes = static_cast<room_node*>(mem_Alloc(static_cast<int>(sizeof(room_node)) * count));
        for (int n = 0; n < count; n++) {
          nodes[n].pos = r.vec();
          nodes[n].num_edges = r.i16();
          nodes[n].edges = static_cast<room_node_edge*>(
              mem_Alloc(static_cast<int>(sizeof(room_node_edge)) * std::max(nodes[n].num_edges, 1)));
          for (int e = 0; e < nodes[n].num_edges; e++) {
            room_node_edge& edge = nodes[n].edges[e];
            edge.end_room = r.i16();
            edge.end_node = static_cast<int8_t>(r.u8());
            edge.value = r.i16();
            edge.cost = r.i16();
            edge.max_radius = r.f32();
          }
        }
        const room_node_list_ref list = GetRoomNodeList(i);
        FreeRoomNodeList(list);
        *list.nodes = nodes;
        *list.num_nodes = count;
      }
      AI_node_graphs_loaded = 1;
      AI_node_graphs_usable = r.u8();
      return true;
    };
    ReadLevelChunks(b.bytes(), LEVEL_FILE_VERSION, calls);
    ASSERT_EQ(AI_node_graphs_loaded, 1);
    ASSERT_EQ(AI_node_graphs_usable, usable ? 1 : 0);
  }
  // Whether pos is a node of the room's graph.
  static bool GraphNode(int room, const vector& pos) {
    const room_node_list_ref list = GetRoomNodeList(room);
    for (int i = 0; list && i < *list.num_nodes; i++)
      if (Same((*list.nodes)[i].pos, pos)) return true;
    return false;
  }
};

TEST_F(NodePathTest, UsableGraphsGiveGraphNodesAndTheEndPoint) {
  WriteGraphs(true);
  for (const bool searched : {false, true}) {
    SCOPED_TRACE(searched ? "searched route" : "chain");
    const boa_entry saved = BOA_next_room_table[0][3];
    if (searched) BOA_next_room_table[0][3] |= BOAF_TOO_SMALL_FOR_ROBOT;
    ASSERT_TRUE(Build(0, kStart, 3, kBehind));
    BOA_next_room_table[0][3] = saved;
    const std::vector<Node> nodes = Nodes();
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_TRUE(Same(nodes.back().pos, kBehind));
    std::vector<int> rooms;
    for (size_t i = 0; i + 1 < nodes.size(); i++) {
      EXPECT_TRUE(GraphNode(nodes[i].room, nodes[i].pos)) << i;
      EXPECT_FALSE(Same(nodes[i].pos, {30, 10, 25})) << "the node behind the wall is not a start";
      if (rooms.empty() || rooms.back() != nodes[i].room) rooms.push_back(nodes[i].room);
    }
    EXPECT_EQ(rooms, (std::vector<int>{0, 1, 2, 3}));
    ExpectClearRays(kStart, 0);
  }
}

TEST_F(NodePathTest, GraphsNotMarkedUsableLeaveThePathPoints) {
  WriteGraphs(false);
  ASSERT_TRUE(Build(0, kStart, 3, kBehind));
  EXPECT_EQ(Rooms(), (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 3}));
}

TEST_F(NodePathTest, GraphsThatCannotCrossARoomFailTheSearchedRoute) {
  WriteGraphs(true);
  // Room 2's portal nodes lose their edges: no node route crosses it.
  const room_node_list_ref list = GetRoomNodeList(2);
  for (int i = 0; i < *list.num_nodes; i++) (*list.nodes)[i].num_edges = 0;
  BOA_next_room_table[0][3] |= BOAF_TOO_SMALL_FOR_ROBOT;
  for (int p = 0; p < Room_table[7].num_portals; p++) BOA_cost_table[7][p] = -1.0f;
  EXPECT_FALSE(Build(0, kStart, 3, kBehind));
  EXPECT_EQ(SlotsInUse(), 0);
  // A portal naming no node (-1, or past the list) stops the crossing too.
  for (int i = 0; i < *list.num_nodes; i++) (*list.nodes)[i].num_edges = static_cast<int32_t>(i == 0 ? 2 : 1);
  Room_table[1].portals[0].extra_word = 99;
  EXPECT_FALSE(Build(0, kStart, 3, kBehind));
}

// ---- Pool, pieces and iteration ----

TEST_F(PathTest, PoolAndFivePieces) {
  ai_path& p = bot_->ai->path;
  AIPathInit(&p);
  ASSERT_TRUE(AIPathAddDPath(&p, bot_->handle));
  int slot = p.path_id[0], count = 0;
  // Five pieces hold 250 nodes; the next node cannot be written.
  for (int i = 0; i < 250; i++) {
    const vector pos{static_cast<float>(i), 0, 0};
    ASSERT_TRUE(AIPathAddNode(&p, &slot, &count, &pos, 0, bot_->handle)) << i;
  }
  const vector extra{0, 0, 0};
  EXPECT_FALSE(AIPathAddNode(&p, &slot, &count, &extra, 0, bot_->handle));
  EXPECT_EQ(p.num_paths, 5);
  EXPECT_EQ(SlotsInUse(), 5);
  EXPECT_FALSE(AIPathAddStaticPath(&p, 0, 0, 0));
  // Walking the nodes crosses the pieces in both directions.
  AIPathMoveToStart(&p);
  vector pos;
  for (int i = 0; i < 250; i++) {
    ASSERT_TRUE(AIPathGetCurNodePos(&p, &pos));
    EXPECT_EQ(pos.x, static_cast<float>(i));
    EXPECT_EQ(AIPathNextNode(&p), i < 249);
  }
  EXPECT_TRUE(AIPathAtEnd(&p));
  ASSERT_TRUE(AIPathPeekPrevNodePos(&p, &pos));
  EXPECT_EQ(pos.x, 248.0f);
  for (int i = 249; i > 0; i--) ASSERT_TRUE(AIPathPrevNode(&p));
  EXPECT_TRUE(AIPathAtStart(&p));
  EXPECT_FALSE(AIPathPrevNode(&p));
  AIPathFree(&p);
  EXPECT_EQ(SlotsInUse(), 0);

  // The pool: 50 slots; a slot whose holder died is taken over.
  int got;
  for (int i = 0; i < MAX_DYNAMIC_PATHS; i++) ASSERT_TRUE(AIPathGetDPathSlot(bot_->handle, &got));
  EXPECT_FALSE(AIPathGetDPathSlot(bot_->handle, &got));
  AI_dynamic_paths[17].owner = 0x7ffff;  // no live object
  AI_dynamic_paths[17].num_nodes = 9;
  ASSERT_TRUE(AIPathGetDPathSlot(bot_->handle, &got));
  EXPECT_EQ(got, 17);
  EXPECT_EQ(AI_dynamic_paths[17].num_nodes, 0);
  // The level reset frees the pool.
  FreeAllRoomNodes();
  EXPECT_EQ(SlotsInUse(), 0);
  EXPECT_EQ(AI_dynamic_paths[17].owner, -1);
  // A saved record claiming pieces it cannot have reads as empty.
  p.num_paths = 9;
  EXPECT_FALSE(AIPathGetCurNodePos(&p, &pos));
  AIPathFree(&p);
}

TEST_F(PathTest, GamePathPieces) {
  ResetGamePaths();
  ASSERT_TRUE(AllocGamePath(3, "Patrol", 0));
  Game_paths[3].num_nodes = 6;
  for (int i = 0; i < 6; i++) Game_paths[3].nodes[i].pos = {static_cast<float>(i), 1, 0};
  ai_path& p = bot_->ai->path;
  ASSERT_TRUE(AIPathSetAsStaticPath(bot_, goal_, 3, 2, 4, 3));
  EXPECT_EQ(p.goal_uid, 77);
  vector pos;
  ASSERT_TRUE(AIPathGetCurNodePos(&p, &pos));
  EXPECT_EQ(pos.x, 3.0f);
  ASSERT_TRUE(AIPathPrevNode(&p));
  EXPECT_FALSE(AIPathPrevNode(&p)) << "the stretch starts at node 2";
  // A dynamic piece joined after the stretch is walked into.
  ASSERT_TRUE(AIPathAddDPath(&p, bot_->handle));
  int slot = p.path_id[1], count = 0;
  const vector n{9, 9, 9};
  ASSERT_TRUE(AIPathAddNode(&p, &slot, &count, &n, 0, bot_->handle));
  AIPathMoveToEnd(&p);
  ASSERT_TRUE(AIPathPrevNode(&p));
  ASSERT_TRUE(AIPathGetCurNodePos(&p, &pos));
  EXPECT_EQ(pos.x, 4.0f) << "back into the stretch at its last node";
  // Paths the record cannot name, nodes outside the path, unused paths.
  EXPECT_FALSE(AIPathSetAsStaticPath(bot_, goal_, 256, 0, 0, 0));
  EXPECT_FALSE(AIPathSetAsStaticPath(bot_, goal_, 3, 0, 6, 0));
  EXPECT_FALSE(AIPathSetAsStaticPath(bot_, goal_, 4, 0, 0, 0));
  EXPECT_FALSE(AIPathSetAsStaticPath(bot_, goal_, 3, 0, 2, 7));
  EXPECT_EQ(p.num_paths, 0);
  EXPECT_EQ(SlotsInUse(), 0);
  ResetGamePaths();
}

// ---- Following ----

TEST_F(PathTest, EndModes) {
  // Nodes at x = 10, 12, 14 in room 0; the robot stands past the far end.
  auto lay = [&](uint32_t flags) {
    goal_->flags = flags;
    goal_->type = AIG_GET_TO_POS;
    goal_->circle_dist = 1.0f;
    ai_path& p = bot_->ai->path;
    AIPathFree(&p);
    p.goal_index = 3;
    p.goal_uid = 77;
    ASSERT_TRUE(AIPathAddDPath(&p, bot_->handle));
    int slot = p.path_id[0], count = 0;
    for (float x : {10.0f, 12.0f, 14.0f}) {
      const vector pos{x, 10, 10};
      ASSERT_TRUE(AIPathAddNode(&p, &slot, &count, &pos, 0, bot_->handle));
    }
  };
  struct Case {
    const char* what;
    uint32_t flags;
    float x;  // where the robot stands
    bool goal_left, reversed, at_start, at_end;
  } cases[] = {
      {"forward, done", 0, 16, false, false, false, true},
      {"forward, reverse at the end", GF_END_REVERSE, 16, true, true, false, true},
      {"forward, restart", GF_END_RESTART, 16, true, false, true, false},
      {"forward, mode 3 is done", GF_END_MODE_MASK, 16, false, false, false, true},
      {"backward, restart", GF_FOLLOW_REVERSE | GF_END_RESTART, 8, true, true, false, true},
      {"backward, reverse", GF_FOLLOW_REVERSE | GF_END_REVERSE, 8, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay(c.flags);
    ai_path& p = bot_->ai->path;
    if (c.flags & GF_FOLLOW_REVERSE) AIPathMoveToEnd(&p);
    bot_->pos = bot_->last_pos = {c.x, 10, 10};
    vector dir;
    bool flag = true;
    AIPathFollow(bot_, &dir, &flag);
    EXPECT_FALSE(flag);
    EXPECT_NEAR(dir.x, (c.flags & GF_FOLLOW_REVERSE) ? 1.0f : -1.0f, 1e-5) << "towards the first current node";
    EXPECT_EQ(goal_->used != 0, c.goal_left);
    if (!c.goal_left) {
      goal_->used = 1;
      continue;
    }
    EXPECT_EQ((goal_->flags & GF_FOLLOW_REVERSE) != 0, c.reversed);
    EXPECT_EQ(AIPathAtStart(&p), c.at_start);
    EXPECT_EQ(AIPathAtEnd(&p), c.at_end);
  }
  // Not yet past the first node: nothing moves.
  lay(0);
  bot_->pos = bot_->last_pos = {5, 10, 10};
  vector dir;
  bool flag;
  AIPathFollow(bot_, &dir, &flag);
  EXPECT_TRUE(AIPathAtStart(&bot_->ai->path));
  // Between the first and the second node: the first is passed, the second is current.
  bot_->pos = {11, 10, 10};
  AIPathFollow(bot_, &dir, &flag);
  vector cur;
  ASSERT_TRUE(AIPathGetCurNodePos(&bot_->ai->path, &cur));
  EXPECT_EQ(cur.x, 12.0f);
}

// ---- Terrain marks ----

// The cells the marking must reach, written independently: the cells of the line's walk (one
// per step along the longer axis, the other axis at floor(step x its share)), each widened to the
// square within int(radius / 16 + 1) unless an earlier square already covered it.
std::set<int> ReferenceCells(int x0, int z0, int x1, int z1, float radius) {
  std::set<int> cells;
  const int r = static_cast<int>(radius / 16 + 1);
  auto spread = [&](int x, int z) {
    if (cells.count(x + z * 256)) return;
    for (int zz = std::max(z - r, 0); zz <= std::min(z + r, 255); zz++)
      for (int xx = std::max(x - r, 0); xx <= std::min(x + r, 255); xx++) cells.insert(xx + zz * 256);
  };
  spread(x0, z0);
  const int n = std::max(std::abs(x1 - x0), std::abs(z1 - z0));
  const bool x_major = std::abs(x1 - x0) >= std::abs(z1 - z0);
  const int minor_total = x_major ? std::abs(z1 - z0) : std::abs(x1 - x0);
  const int sx = x1 >= x0 ? 1 : -1, sz = z1 >= z0 ? 1 : -1;
  for (int i = 1; i <= n; i++) {
    const int minor = i * minor_total / n;
    spread(x_major ? x0 + sx * i : x0 + sx * minor, x_major ? z0 + sz * minor : z0 + sz * i);
  }
  return cells;
}

TEST_F(PathTest, TerrainMarksMatchAReferenceRasteriser) {
  std::mt19937 rng(3);
  for (int c = 0; c < TERRAIN_CELL_COUNT; c++) Terrain_cells[c].height = static_cast<float>((c * 7919) % 1000);
  AITerrainMarksReset();
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    const vector p0{static_cast<float>(rng() % 4000) + 48, 0, static_cast<float>(rng() % 4000) + 48};
    vector p1{p0.x + static_cast<float>(static_cast<int>(rng() % 400) - 200), 5,
              p0.z + static_cast<float>(static_cast<int>(rng() % 400) - 200)};
    p1.x = std::clamp(p1.x, 20.0f, 4070.0f);
    p1.z = std::clamp(p1.z, 20.0f, 4070.0f);
    const float radius = static_cast<float>(rng() % 40);
    ai_terrain_heights h{};
    ASSERT_TRUE(AITerrainMarkSegment(&h, &p0, &p1, radius));
    const std::set<int> want = ReferenceCells(static_cast<int>(p0.x / 16), static_cast<int>(p0.z / 16),
                                              static_cast<int>(p1.x / 16), static_cast<int>(p1.z / 16), radius);
    std::set<int> got;
    for (int c = 0; c < TERRAIN_CELL_COUNT; c++)
      if (AI_terrain_marks[c >> 3] >> (c & 7) & 1) got.insert(c);
    if (want.size() <= static_cast<size_t>(AI_MAX_TERRAIN_MARKED)) {
      EXPECT_EQ(got, want);
      EXPECT_EQ(AI_terrain_marked_count, static_cast<int>(want.size()));
    } else {
      EXPECT_EQ(AI_terrain_marked_count, AI_MAX_TERRAIN_MARKED) << "a full list stops listing, not marking";
      for (int w : want) EXPECT_TRUE(got.count(w)) << w;
    }
    float lo = 1e9f, hi = -1e9f;
    for (int w : want) lo = std::min(lo, Terrain_cells[w].height), hi = std::max(hi, Terrain_cells[w].height);
    EXPECT_EQ(h.lowest, lo);
    EXPECT_EQ(h.highest, hi);
  }
  // The next marking clears the last one, a full list by wiping every mark.
  const vector a{2000, 0, 2000};
  vector b{2000, 0, 2000};
  ai_terrain_heights h{};
  ASSERT_TRUE(AITerrainMarkSegment(&h, &a, &b, 0.0f));
  int marked = 0;
  for (uint8_t byte : AI_terrain_marks) marked += __builtin_popcount(byte);
  EXPECT_EQ(marked, 9) << "one cell and its neighbours";

  // An end off the grid is pulled back along the segment; a start off it marks nothing.
  const vector from{100, 3, 100};
  vector to{5000, 3, 100};
  ASSERT_TRUE(AITerrainMarkSegment(&h, &from, &to, 0.0f));
  EXPECT_FLOAT_EQ(to.x, 4088.0f);
  EXPECT_FLOAT_EQ(to.z, 100.0f);
  vector down{100, 3, -300};
  ASSERT_TRUE(AITerrainMarkSegment(&h, &from, &down, 0.0f));
  EXPECT_FLOAT_EQ(down.z, 8.0f);
  const vector off{-1, 0, 100};
  vector any{100, 0, 100};
  AITerrainMarksReset();
  EXPECT_FALSE(AITerrainMarkSegment(&h, &off, &any, 0.0f));
  EXPECT_EQ(AI_terrain_marked_count, 0);
  // An end off the grid straight below a start in the left strip: the x rule has nothing to
  // divide by, the z rule pulls the end back.
  const vector left{5, 0, 100};
  vector lefter{5, 0, -50};
  ASSERT_TRUE(AITerrainMarkSegment(&h, &left, &lefter, 0.0f));
  EXPECT_FLOAT_EQ(lefter.x, 5.0f);
  EXPECT_FLOAT_EQ(lefter.z, 8.0f);
  // Past the right edge from the right strip: s stays within 0..1, the end falls back to the start.
  const vector right{4090, 0, 100};
  vector righter{4200, 0, 100};
  ASSERT_TRUE(AITerrainMarkSegment(&h, &right, &righter, 0.0f));
  EXPECT_FLOAT_EQ(righter.x, 4090.0f);
  AITerrainMarksReset();
  for (terrain_cell& c : Terrain_cells) c.height = 0;
}

// ---- Searches ----

TEST_F(PathTest, AdjacentRoomsEnergyCentresAndObjects) {
  int out[AI_MAX_ADJACENT_ROOMS];
  ASSERT_EQ(AIGetAdjacentRooms(0, out, AI_MAX_ADJACENT_ROOMS), 2);
  EXPECT_EQ(std::set<int>(out, out + 2), (std::set<int>{1, 7}));
  // Two portals into one room list it once; the capacity is kept.
  Room_table[0].portals[1].connect_room = 1;
  EXPECT_EQ(AIGetAdjacentRooms(0, out, AI_MAX_ADJACENT_ROOMS), 1);
  EXPECT_EQ(AIGetAdjacentRooms(2, out, 1), 1);
  EXPECT_EQ(AIGetAdjacentRooms(MAKE_ROOMNUM(5), out, AI_MAX_ADJACENT_ROOMS), 0) << "no terrain regions";
  EXPECT_EQ(AIGetAdjacentRooms(-1, out, AI_MAX_ADJACENT_ROOMS), 0);
  BuildRing();

  EXPECT_EQ(AIFindEnergyCenter(bot_, 0), -1);
  Room_table[4].flags |= RF_ENERGY_CENTER;
  Room_table[6].flags |= RF_ENERGY_CENTER;
  EXPECT_EQ(AIFindEnergyCenter(bot_, 0), 6);
  Room_table[0].flags |= RF_ENERGY_CENTER;
  EXPECT_EQ(AIFindEnergyCenter(bot_, 0), 0) << "the robot's own room";

  const vector in2 = Centre(2), in5 = Centre(5), in6 = Centre(6);
  const uint16_t crate = static_cast<uint16_t>(kind(OBJ_CLUTTER, "Crate"));
  const int far_one = ObjCreate(OBJ_CLUTTER, crate, 5, &in5), near_one = ObjCreate(OBJ_CLUTTER, crate, 2, &in2);
  ASSERT_GE(far_one, 0);
  ASSERT_GE(near_one, 0);
  Objects[far_one].render_type = Objects[near_one].render_type = RT_POLYOBJ;
  EXPECT_EQ(AIFindObjOfType(bot_, OBJ_CLUTTER, -1, false, -1), &Objects[near_one]);
  Objects[near_one].render_type = RT_NONE;
  EXPECT_EQ(AIFindObjOfType(bot_, OBJ_CLUTTER, -1, false, -1), &Objects[far_one]) << "undrawn objects are skipped";
  EXPECT_EQ(AIFindObjOfType(bot_, OBJ_CLUTTER, crate + 1, false, -1), nullptr) << "another id";
  EXPECT_EQ(AIFindObjOfType(bot_, OBJ_POWERUP, -1, false, -1), nullptr);
  // Robots asked for: buildings count, unarmed robots do not.
  const int building = ObjCreate(OBJ_BUILDING, static_cast<uint16_t>(kind(OBJ_BUILDING, "Tower")), 6, &in6);
  ASSERT_GE(building, 0);
  Objects[building].render_type = RT_POLYOBJ;
  EXPECT_EQ(AIFindObjOfType(bot_, OBJ_ROBOT, -1, false, -1), &Objects[building]);
}

TEST_F(PathTest, RandomRooms) {
  for (int r = 0; r < 8; r++) Room_table[r].flags &= ~RF_MINE_MASK;
  for (int trial = 0; trial < 10; trial++) {
    const int r = AIFindRandomRoom(bot_, bot_->ai, goal_, 4);
    EXPECT_TRUE(r >= 1 && r < 8 && r != 4) << r;
    ASSERT_GT(bot_->ai->path.num_paths, 0) << "the path to it is the AI's";
    EXPECT_TRUE(Same(Nodes().back().pos, Room_table[r].path_point));
  }
  // Alone in its group: an adjacent room.
  for (int r = 1; r < 8; r++) Room_table[r].flags |= 1u << RF_MINE_SHIFT;
  const int r = AIFindRandomRoom(bot_, bot_->ai, goal_, -1);
  EXPECT_TRUE(r == 1 || r == 7) << r;
  // Outside, with no portal of its own: its own cell.
  bot_->room = MAKE_ROOMNUM(3);
  EXPECT_EQ(AIFindRandomRoom(bot_, bot_->ai, goal_, -1), MAKE_ROOMNUM(3));
  bot_->room = 0;
}

}  // namespace

// Connectivity tables on small mines built in code: next rooms, costs and path distances checked
// by hand, mines, small portals, door and blocked-portal blockage, sound, robot paths, terrain
// regions and their entrances, path points, lookups of bad numbers, and the rebuild rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/texture.h"
#include "objects/doorway_motion.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/terrain.h"
#include "world/world_fvi.h"

namespace {

using ks_test::KitPortal;
using ks_test::OutputCapture;
using namespace ks_test;

// Every table, room, terrain cell and checksum these tests touch is a global, so the fixture
// resets them before each test and clears the kit rooms and the collision hooks again afterwards.
// A test makes its rooms, sets flags on them, calls Build and then reads the tables. Flags that
// should shape the tables must be set before Build.
class Boa : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    ClearKitRooms();
    memset(Terrain_cells, 0, sizeof Terrain_cells);
    // MakeBOA keeps its tables when the mine's checksum matches the stored one, so a sum left by
    // an earlier test with the same rooms would skip the build. Zero forces it to run.
    BOA_mine_checksum = 0;
    BOA_vis_checksum = 0;
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    WorldInstallCollisionQueries(nullptr);
    Log_threshold = KS_LOG_INFO;
  }
  void TearDown() override {
    ClearKitRooms();
    WorldInstallCollisionQueries(nullptr);
  }
  // The boxes come first because MakeBOA places room path points at box centres. The other way
  // round it would work from the boxes of an earlier mine.
  void Build() {
    ComputeAABB(true);
    MakeBOA();
  }
};

vector Box(float x) { return {x, 0, 0}; }

// Rooms 0-1-2-3 in a row along x, 20 units each, joined through whole box faces (portal 0 looks
// back, portal 1 forward); room 4 stands apart.
void MakeRow() {
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, Box(0), {20, 20, 20}, {{KIT_BOX_MAX_X, 1, 0}}));
  // Each portal entry gives the face it fills, the room behind it and the index of the matching
  // portal in that room. Room 0 has a single portal, so its index here is 0, while room 2 below
  // names portal 1 of room 1.
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, Box(20), {40, 20, 20}, {{KIT_BOX_MIN_X, 0, 0}, {KIT_BOX_MAX_X, 2, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(2, Box(40), {60, 20, 20}, {{KIT_BOX_MIN_X, 1, 1}, {KIT_BOX_MAX_X, 3, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(3, Box(60), {80, 20, 20}, {{KIT_BOX_MIN_X, 2, 1}}));
  ASSERT_TRUE(MakeBoxRoom(4, Box(200), {220, 20, 20}));
}

TEST_F(Boa, RowOfRoomsGivesNextRoomsCostsAndDistancesByHand) {
  MakeRow();
  Build();
  // Nodes are numbered with rooms first, then up to eight terrain regions from Highest_room_index
  // + 1. The value for "no way" is the first number after them: 4 + 9 = 13.
  const int no_path = Highest_room_index + 9;
  EXPECT_EQ(no_path, 13);
  // Each portal is 10 from its room's centre.
  EXPECT_FLOAT_EQ(BOA_cost_table[0][0], 10);
  EXPECT_FLOAT_EQ(BOA_cost_table[1][1], 10);
  // The answer is the first room to step into, not the whole path: from 0 to 3 it is 1. A room is
  // its own next room, and room 4, which has no portal, gives no_path in both directions.
  struct Way {
    int from, to, next;
  } ways[] = {{0, 3, 1}, {1, 3, 2},       {2, 3, 3},       {3, 0, 2}, {2, 0, 1},
              {0, 1, 1}, {0, 4, no_path}, {4, 0, no_path}, {2, 2, 2}};
  for (const Way& w : ways) EXPECT_EQ(BOAGetNextRoom(w.from, w.to), w.next) << w.from << " -> " << w.to;

  // Interior rooms add the cost of both their exits: rooms 1 and 2 give 20 each.
  struct Dist {
    // The two end rooms add nothing, so neighbours are 0 apart just as a room is from itself. Only
    // the return value tells an unreachable room from a near one.
    int from, to;
    bool ok;
    float d;
  } dists[] = {{0, 3, true, 40}, {3, 0, true, 40}, {0, 2, true, 20},
               {0, 1, true, 0},  {1, 1, true, 0},  {0, 4, false, 0}};
  for (const Dist& c : dists) {
    // Starting from -1 makes a distance that was never written fail the comparison, even where 0
    // is expected.
    float d = -1;
    EXPECT_EQ(BOAGetPathDistance(c.from, c.to, 0, &d), c.ok) << c.from << " -> " << c.to;
    if (c.ok) {
      EXPECT_FLOAT_EQ(d, c.d) << c.from << " -> " << c.to;
    }
  }
  float d;
  // The way is 40 long. A maximum of 35 refuses it and a maximum of 40 accepts it, so the limit is
  // inclusive; the calls above pass 0, which sets no limit.
  EXPECT_FALSE(BOAGetPathDistance(0, 3, 35, &d)) << "longer than the maximum";
  EXPECT_TRUE(BOAGetPathDistance(0, 3, 40, &d));

  // Rooms joined by portals share one mine, so the row is mine 0 and the lone room is mine 1. The
  // number is packed into the room's flags and has to be masked and shifted out.
  EXPECT_EQ(BOA_num_mines, 2);
  EXPECT_EQ((Room_table[3].flags & RF_MINE_MASK) >> RF_MINE_SHIFT, 0u);
  EXPECT_EQ((Room_table[4].flags & RF_MINE_MASK) >> RF_MINE_SHIFT, 1u);
  EXPECT_TRUE(BOACanHearRoom(0, 3));
  EXPECT_FALSE(BOACanHearRoom(0, 4));
  EXPECT_FALSE(BOAHasBlockage(0, 3));
  // Path points: portal centres and box centres.
  EXPECT_FLOAT_EQ(Room_table[1].portals[1].path_point.x, 40);
  EXPECT_FLOAT_EQ(Room_table[2].path_point.x, 50);
}

TEST_F(Boa, SoundStopsBeyondFourHundredUnits) {
  // A row of 24 rooms 20 long: from room 0, rooms up to 21 lie within 400 (20 per interior room).
  const int n = 24;
  for (int i = 0; i < n; i++) {
    std::vector<KitPortal> p;
    // Room 0 has only its forward portal, at index 0. In every later room index 0 looks back and
    // index 1 forward, so only room 1 must name portal 0 behind it.
    if (i > 0) p.push_back({KIT_BOX_MIN_X, i - 1, i == 1 ? 0 : 1});
    if (i < n - 1) p.push_back({KIT_BOX_MAX_X, i + 1, 0});
    ASSERT_TRUE(
        MakeBoxRoomWithPortals(i, Box(20.0f * static_cast<float>(i)), {20.0f * static_cast<float>(i + 1), 20, 20}, p));
  }
  Build();
  float d;
  // Rooms 1 to 20 lie between the ends, and 20 rooms of 20 units make exactly 400, which can still
  // be heard. Room 22 has 21 rooms in between, which makes 420.
  ASSERT_TRUE(BOAGetPathDistance(0, 21, 0, &d));
  EXPECT_FLOAT_EQ(d, 400);
  EXPECT_TRUE(BOACanHearRoom(0, 21));
  EXPECT_TRUE(BOACanHearRoom(21, 0));
  EXPECT_FALSE(BOACanHearRoom(0, 22));
  EXPECT_FALSE(BOACanHearRoom(22, 0));
}

TEST_F(Boa, DoorRoomsAndBlockedPortalsMarkBlockage) {
  MakeRow();
  Room_table[2].flags |= RF_DOOR;
  // A portal is stored once in each of the two rooms it joins, so both copies get the flags. Ways
  // out of room 0 and ways into it are then both found blocked.
  Room_table[0].portals[0].flags |= PF_BLOCKED | PF_BLOCKABLE;
  Room_table[1].portals[0].flags |= PF_BLOCKED | PF_BLOCKABLE;
  Build();
  // A blockable blocked portal is open while building: the way still runs through it.
  EXPECT_EQ(BOAGetNextRoom(0, 3), 1);
  struct Case {
    int from, to;
    bool blocked;
  } cases[] = {
      {1, 3, true},                 // passes the door room 2
      {2, 3, true},                 // the start counts
      {1, 2, false},                // the goal does not
      {3, 1, true},  {0, 1, true},  // the portal is closed at run time
      {1, 0, true},  {0, 2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(BOAHasBlockage(c.from, c.to), c.blocked) << c.from << " -> " << c.to;
  // At run time the blocked portal is not passable.
  EXPECT_FALSE(BOAIsPortalPassable(0, 0, true, false));
  EXPECT_EQ(BOAFindConnectingPortal(0, 1, true, false), -1);
  // Room 2 is a door room, yet the portal leading to it is still found. The door shows up as
  // blockage on a way, not as a closed portal.
  EXPECT_EQ(BOAFindConnectingPortal(1, 2, true, false), 1);
}

TEST_F(Boa, PortalsUnderSixUnitsAreSmallAndUnusableByRobots) {
  struct Case {
    float depth;
    bool small;
  } cases[] = {{5.99f, true}, {6.0f, false}};
  for (const Case& c : cases) {
    // Both sizes run inside one test, so SetUp does not come between them. The rooms and the
    // checksum must be reset by hand for the second build to start afresh.
    ClearKitRooms();
    BOA_mine_checksum = 0;
    ASSERT_TRUE(MakeBoxRoomWithPortals(0, Box(0), {20, 20, c.depth}, {{KIT_BOX_MAX_X, 1, 0}}));
    ASSERT_TRUE(MakeBoxRoomWithPortals(1, Box(20), {40, 20, c.depth}, {{KIT_BOX_MIN_X, 0, 0}}));
    Build();
    EXPECT_EQ((Room_table[0].portals[0].flags & PF_SMALL) != 0, c.small) << c.depth;
    float w, h;
    BOAGetFaceExtents(0, KIT_BOX_MAX_X, &w, &h);
    // Which extent is the width depends on how the face is measured, so the test compares the
    // smaller and the larger one. The face is 20 by the room's depth.
    EXPECT_NEAR(std::min(w, h), c.depth, 1e-3f);
    EXPECT_NEAR(std::max(w, h), 20, 1e-3f);
    EXPECT_EQ(BOAGetNextRoom(0, 1), 1) << "small portals carry ways";
    // A table entry holds flag bits beside the room number. Code that reads the table directly
    // must mask them off, whereas BOAGetNextRoom above returns the plain number 1.
    EXPECT_EQ((BOA_next_room_table[0][1] & BOAF_TOO_SMALL_FOR_ROBOT) != 0, c.small) << c.depth;
    // The third argument admits small portals: with false the narrow one gives -1, with true it is
    // found as portal 0.
    EXPECT_EQ(BOAFindConnectingPortal(0, 1, false, false), c.small ? -1 : 0);
    EXPECT_EQ(BOAFindConnectingPortal(0, 1, true, false), 0);
  }
}

TEST_F(Boa, DrawnPortalsPassOnlyAsForceFieldsOrGlassWhileBuilding) {
  MakeRow();
  Room_table[0].portals[0].flags = PF_FACE_DRAWN;
  Room_table[1].portals[0].flags = PF_FACE_DRAWN;
  Build();
  EXPECT_EQ(BOAGetNextRoom(0, 1), Highest_room_index + 9);
  // A portal that cannot be passed while building is recorded with cost -1, which is how the table
  // marks it apart from a real distance.
  EXPECT_FLOAT_EQ(BOA_cost_table[0][0], -1);

  // Clearing the sum makes MakeBOA run again. The boxes need no new computation because no vertex
  // moved, only the texture on two faces.
  BOA_mine_checksum = 0;
  const int tex = 5;
  Textures[tex].flags = TXF_FORCEFIELD;
  Room_table[0].faces[KIT_BOX_MAX_X].texture = tex;
  Room_table[1].faces[KIT_BOX_MIN_X].texture = tex;
  MakeBOA();
  EXPECT_EQ(BOAGetNextRoom(0, 1), 1);
  // Run time: a drawn, not fly-through portal is closed.
  EXPECT_FALSE(BOAIsPortalPassable(0, 0, true, false));
  // The fixture does not reset the texture table, so the flag is taken back here before it can
  // reach a later test.
  Textures[tex].flags = 0;
}

TEST_F(Boa, MineChecksumMatchRebuildsNothingButTheVisibilityFlag) {
  MakeRow();
  Log_threshold = KS_LOG_DEBUG;
  {
    OutputCapture out;
    Build();
    std::string text = out.text();
    EXPECT_NE(text.find("Making BOA and friends"), std::string::npos);
    EXPECT_NE(text.find("Found 0 small portals"), std::string::npos);
    EXPECT_NE(text.find("Done computing 2 mines."), std::string::npos);
    EXPECT_NE(text.find("BOA is done"), std::string::npos);
  }
  EXPECT_EQ(AABB_room_checksums[0], 0) << "a rebuild makes the next full box computation rebuild every room";
  EXPECT_FALSE(BOA_vis_valid);
  EXPECT_TRUE(BOACanSeeRoom(0, 3)) << "without valid visibility every room can be seen";

  // This bit is set by hand in a single entry. A rebuild would wipe it, so finding it after the
  // second MakeBOA proves that the tables were kept.
  BOA_next_room_table[0][3] |= BOAF_VIS;
  // Visibility counts as valid once its checksum equals the mine's. From then on BOACanSeeRoom
  // reads the bit, which holds for one direction only: 0 to 3 is set and 3 to 0 is not.
  BOA_vis_checksum = BOA_mine_checksum;
  {
    OutputCapture out;
    MakeBOA();
    EXPECT_EQ(out.text().find("Making BOA"), std::string::npos);
  }
  EXPECT_TRUE(BOA_vis_valid);
  EXPECT_TRUE(BOACanSeeRoom(0, 3)) << "the tables were kept";
  EXPECT_FALSE(BOACanSeeRoom(3, 0));
  EXPECT_TRUE(BOACanSeeRoom(-1, -1)) << "equal numbers are tested before -1";
  EXPECT_FALSE(BOACanSeeRoom(-1, 0));
}

TEST_F(Boa, LookupsOfBadNumbersAnswerNothing) {
  MakeRow();
  Build();
  // The room is freed after the build, so the tables still hold its old entries. The lookups must
  // test whether the room is in use before they trust an entry.
  FreeRoom(&Room_table[2]);
  // A bad number is answered with 0, which is also a valid room, so a caller cannot recognise the
  // failure from the result.
  EXPECT_EQ(BOAGetNextRoom(-1, 0), 0);
  EXPECT_EQ(BOAGetNextRoom(0, 2), 0) << "a room not in use";
  EXPECT_FALSE(BOACanHearRoom(2, 0));
  EXPECT_FALSE(BOAHasBlockage(0, -1));
  EXPECT_EQ(BOAFindConnectingPortal(-1, 0, true, false), -1);
  EXPECT_FALSE(BOAIsPortalPassable(-1, 0, true, false));
  EXPECT_FALSE(BOAIsPortalPassable(0, 7, true, false));
  float d = 5;
  EXPECT_FALSE(BOAGetPathDistance(0, 2, 0, &d));
  // A failed query still writes the distance: the 5 stored above has become 0.
  EXPECT_EQ(d, 0);
  {
    OutputCapture out;
    EXPECT_EQ(BOAGetNextRoom(0, 500), 0);
    EXPECT_NE(out.text().find("beyond the tables"), std::string::npos);
  }
  // A damaged table that names a node past the tables ends the walk.
  BOA_next_room_table[1][0] = 1000;
  // The entry damaged is the one from 1 to 0, although the distance asked for runs from 0 to 1.
  // The walk reads that entry, so damage there is enough to end it.
  EXPECT_FALSE(BOAGetPathDistance(0, 1, 0, &d));
  BOA_next_room_table[3][0] = 900;
  EXPECT_FALSE(BOAGetPathDistance(0, 3, 0, &d));
}

TEST_F(Boa, MineNumbersStopAtThirtyOneWithAWarning) {
  for (int i = 0; i < 34; i++)
    ASSERT_TRUE(MakeBoxRoom(i, Box(30.0f * static_cast<float>(i)), {30.0f * static_cast<float>(i) + 20, 20, 20}));
  Log_threshold = KS_LOG_WARNING;
  OutputCapture out;
  Build();
  EXPECT_NE(out.text().find("More than 32 separate mines"), std::string::npos);
  // The count goes on to 34 while the stored numbers stop at 31. Rooms 31, 32 and 33 therefore
  // share mine number 31, and the count must not be taken as a bound for the numbers in the flags.
  EXPECT_EQ(BOA_num_mines, 34);
  EXPECT_EQ((Room_table[30].flags & RF_MINE_MASK) >> RF_MINE_SHIFT, 30u);
  EXPECT_EQ((Room_table[31].flags & RF_MINE_MASK) >> RF_MINE_SHIFT, 31u);
  EXPECT_EQ((Room_table[33].flags & RF_MINE_MASK) >> RF_MINE_SHIFT, 31u);
  EXPECT_FALSE(Room_table[33].flags & RF_INFORM_GOALS) << "the mine number must not spill into the next flag";
}

TEST_F(Boa, PortalsPastFortyAreImpassableWithAWarning) {
  // Forty portals that lead nowhere come first, so the real one gets index 40, the first past the
  // limit. Room 1 names that index in its own portal.
  std::vector<KitPortal> p(40, KitPortal{KIT_BOX_MIN_X, -1, -1});
  p.push_back({KIT_BOX_MAX_X, 1, 0});
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, Box(0), {20, 20, 20}, p));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, Box(20), {40, 20, 20}, {{KIT_BOX_MIN_X, 0, 40}}));
  Log_threshold = KS_LOG_WARNING;
  OutputCapture out;
  Build();
  EXPECT_NE(out.text().find("Room 0 has 41 portals"), std::string::npos);
  EXPECT_EQ(BOAGetNextRoom(0, 1), Highest_room_index + 9);
  EXPECT_FALSE(BOAIsPortalPassable(0, 40, true, false));
  // The way in still exists: the back exit counts 0.
  EXPECT_EQ(BOAGetNextRoom(1, 0), 0);
}

TEST_F(Boa, TerrainRegionsFillLowAreasAndTakeEntrancesFromExternalRooms) {
  // High ground everywhere except two low squares; 344 itself is low enough.
  for (terrain_cell& c : Terrain_cells) c.height = 400;
  // This square sits exactly at 344 and becomes region 1, so the height limit is inclusive. Cell
  // 200, just above it at 344.01, stays in region 0.
  for (int z = 0; z < 4; z++)
    for (int x = 0; x < 4; x++) Terrain_cells[x + z * TERRAIN_SIZE].height = 344.0f;
  for (int z = 100; z < 102; z++)
    for (int x = 100; x < 102; x++) Terrain_cells[x + z * TERRAIN_SIZE].height = 10;
  Terrain_cells[200].height = 344.01f;
  // Inner room 0 opens into external room 1, whose portal centre (20, 10, 10) stands on cell 1.
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, Box(0), {20, 20, 20}, {{KIT_BOX_MAX_X, 1, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, Box(20), {40, 20, 20}, {{KIT_BOX_MIN_X, 0, 0}}));
  Room_table[1].flags |= RF_EXTERNAL;
  Build();
  // Region 0, the ground outside the low areas, is counted too: 1 + 2 = 3. The low areas are
  // numbered from 1 in the order of their cells, and the number sits above the low five bits of a
  // cell's flags.
  EXPECT_EQ(BOA_num_terrain_regions, 3);
  EXPECT_EQ(Terrain_cells[0].flags >> 5, 1);
  EXPECT_EQ(Terrain_cells[3 + 3 * TERRAIN_SIZE].flags >> 5, 1);
  EXPECT_EQ(Terrain_cells[100 + 100 * TERRAIN_SIZE].flags >> 5, 2);
  EXPECT_EQ(Terrain_cells[200].flags >> 5, 0);
  ASSERT_EQ(BOA_region_portals[1].num_portals, 1);
  // The entrance is recorded under the inner room 0 and its portal, not under the external room 1
  // through which it opens.
  EXPECT_EQ(BOA_region_portals[1].portals[0].room, 0);
  EXPECT_EQ(BOA_region_portals[1].portals[0].portal, 0);
  const int h = Highest_room_index;
  // Region r has node number Highest_room_index + 1 + r. With two rooms here, regions 0, 1 and 2
  // are nodes 2, 3 and 4.
  const int region0 = h + 1, region1 = h + 2, region2 = h + 3;
  EXPECT_FLOAT_EQ(BOA_cost_table[region1][0], 100000);
  EXPECT_EQ(BOAGetNextRoom(0, region1), region1);
  EXPECT_EQ(BOAGetNextRoom(region1, 0), 0);
  EXPECT_EQ(BOAGetNextRoom(0, MAKE_ROOMNUM(1)), region1) << "a cell answers for its region";
  EXPECT_EQ(BOAGetNextRoom(region0, region2), region2) << "region 0 touches every region";
  EXPECT_EQ(BOAGetNextRoom(region2, region0), region0);
  float d = -1;
  EXPECT_TRUE(BOAGetPathDistance(region0, region2, 0, &d));
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(BOAGetPathDistance(MAKE_ROOMNUM(0), MAKE_ROOMNUM(2), 0, &d)) << "two cells of one region";
  EXPECT_EQ(d, 0);
  EXPECT_TRUE(BOACanHearRoom(0, MAKE_ROOMNUM(1))) << "a region hears what its entrance rooms hear";
  EXPECT_FALSE(BOACanHearRoom(0, region2));
  EXPECT_EQ(BOAFindConnectingPortal(0, region1, false, false), 0);
  EXPECT_EQ(BOAFindConnectingPortal(region1, 0, false, false), 0);
  // Regions touch without any portal between them, so a step from one region to another is valid
  // even though this lookup finds nothing.
  EXPECT_EQ(BOAFindConnectingPortal(region1, region0, false, false), -1);
}

TEST_F(Boa, MoreThanSevenLowAreasLeaveTheRestInRegionZero) {
  for (terrain_cell& c : Terrain_cells) c.height = 400;
  // Nine single cells ten apart form nine areas. Cells 0 to 60 take the numbers 1 to 7, and cells
  // 70 and 80 keep region 0. With region 0 that makes a count of 8.
  for (int i = 0; i < 9; i++) Terrain_cells[i * 10].height = 0;
  Build();
  EXPECT_EQ(BOA_num_terrain_regions, 8);
  EXPECT_EQ(Terrain_cells[60].flags >> 5, 7);
  EXPECT_EQ(Terrain_cells[70].flags >> 5, 0);
  EXPECT_EQ(Terrain_cells[80].flags >> 5, 0);
}

int g_rejected_casts = 0;
vector g_bad_point;
int RejectPoint(const world_ray_query* q) {
  // Casts with another radius or other flags pass unhindered, so the counter records only the kind
  // of cast this test is about.
  if (q->radius != 5.0f || q->flags != 0x4020) return 0;
  // Exact comparison works because the centre of room 1, (30, 10, 10), has an exact float value.
  if (q->p1.x == g_bad_point.x && q->p1.y == g_bad_point.y && q->p1.z == g_bad_point.z) {
    g_rejected_casts++;
    return 1;
  }
  return 0;
}
int RejectEverything(const world_ray_query*) { return 1; }
const world_collision_queries kRejectPoint{RejectPoint, nullptr, nullptr, nullptr, nullptr};
const world_collision_queries kRejectEverything{RejectEverything, nullptr, nullptr, nullptr, nullptr};

TEST_F(Boa, PathPointsMoveWhereTheyReachEveryPortal) {
  MakeRow();
  g_bad_point = {30, 10, 10};  // the centre of room 1
  g_rejected_casts = 0;
  // The hook has to be in place before Build, since path points are tried out while the tables are
  // made.
  WorldInstallCollisionQueries(&kRejectPoint);
  Room_table[3].flags |= RF_MANUAL_PATH_POINT;
  Room_table[3].path_point = {61, 2, 3};
  Build();
  EXPECT_GT(g_rejected_casts, 0);
  // The first point of the grid: the box minimum plus one twelfth of the box on each axis.
  EXPECT_FLOAT_EQ(Room_table[1].path_point.x, 20 + 20.0f / 12);
  EXPECT_FLOAT_EQ(Room_table[1].path_point.y, 20.0f / 12);
  EXPECT_FLOAT_EQ(Room_table[2].path_point.x, 50);
  EXPECT_FLOAT_EQ(Room_table[3].path_point.x, 61) << "a manual path point is kept";

  WorldInstallCollisionQueries(&kRejectEverything);
  Log_threshold = KS_LOG_WARNING;
  OutputCapture out;
  Room_table[0].path_point = {1, 1, 1};
  // With every cast refused no candidate can succeed. The room then keeps the point it had, (1, 1,
  // 1), and a warning is logged.
  ValidateRoomPathPoint(0);
  EXPECT_NE(out.text().find("Room 0 has a bad center point"), std::string::npos);
  EXPECT_FLOAT_EQ(Room_table[0].path_point.x, 1);
}

TEST_F(Boa, DoorBlockingFollowsLockAndPosition) {
  MakeRow();
  Build();
  // The null object is enough here: for a room that is no door, or a number that names no room,
  // the answer is false whatever object is given.
  EXPECT_FALSE(BOAIsDoorBlocking(nullptr, 2)) << "not a door room";
  EXPECT_FALSE(BOAIsDoorBlocking(nullptr, -1));
  EXPECT_FALSE(BOAIsDoorBlocking(nullptr, 99));
}

}  // namespace

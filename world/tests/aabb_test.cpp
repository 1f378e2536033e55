// Room and face boxes and face sectors: the room checksum's single-precision sum, the central box
// and its clamps, spatial and detached-group sectors, the split of crowded sectors, partial and
// full computation, and the object boxes with the big-object list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/terrain.h"

namespace {

using ks_test::OutputCapture;

class Aabb : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    memset(Terrain_cells, 0, sizeof Terrain_cells);
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    InitObjects();
    // InitObjects keeps the slots' flags: a level an earlier test loaded may have left an object
    // flagged big, and a flagged object is never listed again.
    for (object& obj : Objects) obj.flags = 0;
  }
  void TearDown() override {
    ks_test::ClearKitRooms();
    InitObjects();
  }
};

struct SectorView {
  uint8_t code;
  std::vector<int> faces;
};

std::vector<SectorView> Sectors(const room& r) {
  std::vector<SectorView> out;
  for (int s = 0; s < r.num_sectors; s++) {
    SectorView v{r.sector_codes[s], {}};
    for (int i = 0; i < r.sector_num_faces[s]; i++) v.faces.push_back(r.sector_faces[s][i]);
    out.push_back(v);
  }
  return out;
}

void ExpectVec(const vector& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(Aabb, RoomChecksumIsASinglePrecisionSumAndZeroForUnusedRooms) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  // Vertices 720, 6 faces x 4 x 16 = 384, 6 x 256 = 1536: 2640 on top of 419430400. In single
  // precision the step there is 32, so the sum rounds (ties to even) to 419433024; a double sum
  // would give 419433040.
  EXPECT_EQ(BOAGetRoomChecksum(0), 419433024);
  EXPECT_EQ(BOAGetRoomChecksum(1), 0);
  EXPECT_EQ(BOAGetRoomChecksum(-1), 0);
  EXPECT_EQ(BOAGetRoomChecksum(MAX_ROOMS), 0);
}

TEST_F(Aabb, MineChecksumSumsFlooredVerticesCountsPortalsAndTerrainAndLogsIt) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Log_threshold = KS_LOG_INFO;
  {
    OutputCapture out;
    EXPECT_EQ(BOAGetMineChecksum(), 0x19000000 + 2640);
    EXPECT_NE(out.text().find("Computed Checksum is 419433040"), std::string::npos);
  }
  // Coordinates are floored: a box from -0.5 to 19.5 counts as -1 .. 19 on each axis.
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {-0.5f, -0.5f, -0.5f}, {19.5f, 19.5f, 19.5f}));
  EXPECT_EQ(BOAGetMineChecksum(), 0x19000000 + 2640 - 6 * 4 * 3);
  Terrain_cells[100].ypos = 7;
  Terrain_cells[65535].ypos = 255;
  EXPECT_EQ(BOAGetMineChecksum(), 0x19000000 + 2640 - 72 + 262);

  // Two rooms with a portal each: portal number 0 and flags & 0x62 per portal face, and the
  // portal count shifted by the room number (1 << 0 and 1 << 1).
  ks_test::ClearKitRooms();
  memset(Terrain_cells, 0, sizeof Terrain_cells);
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  Room_table[0].portals[0].flags = PF_FACE_DRAWN | PF_BLOCKED | PF_BLOCKABLE | PF_SMALL;
  // Room 0: 720 + 384 + 1536 + 1 + 0 (portal 0) + 0x60; room 1 (x 20..40): 720 + 6*4*20 more.
  const int room0 = 2640 + 0x60 + 1;
  const int room1 = 2640 + 480 + (1 << 1) + 1;
  EXPECT_EQ(BOAGetMineChecksum(), 0x19000000 + room0 + room1);
}

TEST_F(Aabb, BoxRoomGetsFaceBoxesRoomBoxAndOneSectorPerWall) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ComputeAABB(true);
  const room& r = Room_table[0];
  ExpectVec(r.bbox_min, 0, 0, 0);
  ExpectVec(r.bbox_max, 100, 100, 100);
  ExpectVec(r.faces[ks_test::KIT_BOX_MAX_X].box_min, 100, 0, 0);
  ExpectVec(r.faces[ks_test::KIT_BOX_MAX_X].box_max, 100, 100, 100);
  ExpectVec(r.sector_split_lo, 35, 35, 35);
  ExpectVec(r.sector_split_hi, 65, 65, 65);
  std::vector<SectorView> s = Sectors(r);
  ASSERT_EQ(s.size(), 6u);
  // Spatial order 0x01, 0x02, 0x04, 0x08, 0x10, 0x20: min x, floor, min z, max x, ceiling, max z.
  const uint8_t codes[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
  const int faces[6] = {0, 2, 4, 1, 3, 5};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(s[i].code, codes[i]) << i;
    EXPECT_EQ(s[i].faces, std::vector<int>{faces[i]}) << i;
    EXPECT_EQ(r.sector_min[i].x, r.faces[faces[i]].box_min.x);
  }
  EXPECT_EQ(AABB_room_checksums[0], BOAGetRoomChecksum(0));
  EXPECT_EQ(AABB_mine_checksum, BOAGetMineChecksum());
}

TEST_F(Aabb, CentralBoxIsClampedInsideNarrowRoomsAndSpansTinyOnes) {
  struct Case {
    float size;
    float lo, hi;
  } cases[] = {
      {100, 35, 65},                 // 15 either side of the middle
      {30, 2.5f, 27.5f},             // 15 either side reaches the walls: 2.5 inside them
      {20, 2.5f, 17.5f}, {5, 0, 5},  // 2.5 inside meets in the middle: the whole room
      {4, 0, 4},
  };
  for (const Case& c : cases) {
    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {c.size, 100, 100}));
    ComputeAABB(true);
    EXPECT_FLOAT_EQ(Room_table[0].sector_split_lo.x, c.lo) << c.size;
    EXPECT_FLOAT_EQ(Room_table[0].sector_split_hi.x, c.hi) << c.size;
    EXPECT_FLOAT_EQ(Room_table[0].sector_split_lo.y, 35) << c.size;
  }
}

TEST_F(Aabb, DetachedQuadGetsItsOwnGroupSectorWithCodeZero) {
  ASSERT_TRUE(ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {100, 100, 100}));
  ComputeAABB(true);
  std::vector<SectorView> s = Sectors(Room_table[0]);
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[6].faces, std::vector<int>{6});
  EXPECT_EQ(s[6].code, 0);  // the quad crosses the central box
  ExpectVec(Room_table[0].sector_min[6], 25, 25, 50);
  ExpectVec(Room_table[0].sector_max[6], 75, 75, 50);
}

TEST_F(Aabb, DetachedPieceOutsideTheCentralBoxKeepsTheCommonCode) {
  // A quad near the min-x wall (x 5..10 < lo 35) and below the middle in y: code 0x01 | 0x02.
  std::vector<vector> v;
  for (int i = 0; i < 8; i++) v.push_back({(i & 1) ? 100.0f : 0.0f, (i & 2) ? 100.0f : 0.0f, (i & 4) ? 100.0f : 0.0f});
  v.push_back({5, 5, 50});
  v.push_back({10, 5, 50});
  v.push_back({10, 10, 50});
  v.push_back({5, 10, 50});
  std::vector<ks_test::KitFace> f = {
      {{0, 2, 6, 4}, {1, 0, 0}}, {{1, 3, 7, 5}, {-1, 0, 0}}, {{0, 1, 5, 4}, {0, 1, 0}},    {{2, 3, 7, 6}, {0, -1, 0}},
      {{0, 1, 3, 2}, {0, 0, 1}}, {{4, 5, 7, 6}, {0, 0, -1}}, {{8, 9, 10, 11}, {0, 0, -1}},
  };
  ASSERT_TRUE(ks_test::BuildKitRoom(0, v, f));
  ComputeAABB(true);
  std::vector<SectorView> s = Sectors(Room_table[0]);
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[6].faces, std::vector<int>{6});
  EXPECT_EQ(s[6].code, 0x03);
}

TEST_F(Aabb, LargestGroupBecomesTheShellWhateverItsFaceNumbers) {
  // The detached quad is face 0; the box walls (faces 1..6) are still group 0 and go by position.
  std::vector<vector> v = {{40, 40, 50}, {60, 40, 50}, {60, 60, 50}, {40, 60, 50}};
  for (int i = 0; i < 8; i++) v.push_back({(i & 1) ? 100.0f : 0.0f, (i & 2) ? 100.0f : 0.0f, (i & 4) ? 100.0f : 0.0f});
  std::vector<ks_test::KitFace> f = {
      {{0, 1, 2, 3}, {0, 0, -1}},   {{4, 6, 10, 8}, {1, 0, 0}}, {{5, 7, 11, 9}, {-1, 0, 0}},  {{4, 5, 9, 8}, {0, 1, 0}},
      {{6, 7, 11, 10}, {0, -1, 0}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{8, 9, 11, 10}, {0, 0, -1}},
  };
  ASSERT_TRUE(ks_test::BuildKitRoom(0, v, f));
  ComputeAABB(true);
  std::vector<SectorView> s = Sectors(Room_table[0]);
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0].faces, std::vector<int>{1});
  EXPECT_EQ(s[6].faces, std::vector<int>{0});
}

TEST_F(Aabb, SectorOfSixteenFacesIsSplitAndOneOfFifteenIsNot) {
  // 16 floor cells in a 4 x 4 grid of a room 30 wide, whose central box spans x and z 2.5 .. 27.5:
  // all code 0x02; split along x (y gives no balance, z ties x).
  ASSERT_TRUE(ks_test::MakeGridFloorRoom(0, {0, 0, 0}, {30, 100, 30}, 4, 4));
  ComputeAABB(true);
  std::vector<SectorView> s = Sectors(Room_table[0]);
  // Walls 0x01 (min x), 0x04, 0x08, 0x10, 0x20; the floor's sector became empty and was removed;
  // its halves came last.
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0].code, 0x01);
  EXPECT_EQ(s[1].code, 0x04);
  ASSERT_EQ(s[5].faces.size(), 8u);
  ASSERT_EQ(s[6].faces.size(), 8u);
  EXPECT_EQ(s[5].code, 0x02);
  EXPECT_EQ(s[6].code, 0x02);
  for (int f : s[5].faces) EXPECT_LE(Room_table[0].faces[f].box_max.x, 15.0f);
  for (int f : s[6].faces) EXPECT_GE(Room_table[0].faces[f].box_min.x, 15.0f);
  ExpectVec(Room_table[0].sector_min[5], 0, 0, 0);
  ExpectVec(Room_table[0].sector_max[5], 15, 0, 30);

  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeGridFloorRoom(0, {0, 0, 0}, {30, 100, 30}, 3, 5));
  ComputeAABB(true);
  s = Sectors(Room_table[0]);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[1].code, 0x02);
  EXPECT_EQ(s[1].faces.size(), 15u);
}

TEST_F(Aabb, FacesAcrossTheSplitStayInTheOldSector) {
  // 5 x 4 cells: the middle of x (15) cuts the middle column of cells, which stay behind.
  ASSERT_TRUE(ks_test::MakeGridFloorRoom(0, {0, 0, 0}, {30, 100, 30}, 5, 4));
  ComputeAABB(true);
  std::vector<SectorView> s = Sectors(Room_table[0]);
  // x: below 8, across 4, above 8: imbalance 4; z (4 rows cut at 15): 10 / 0 / 10: imbalance 10.
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[1].code, 0x02);
  EXPECT_EQ(s[1].faces, (std::vector<int>{2, 7, 12, 17}));
  EXPECT_EQ(s[6].faces.size(), 8u);
  EXPECT_EQ(s[7].faces.size(), 8u);
}

TEST_F(Aabb, PartialModeKeepsSectorsAndFullModeRebuildsOnlyChangedRooms) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {200, 0, 0}, {300, 100, 100}));
  Log_threshold = KS_LOG_DEBUG;
  {
    OutputCapture out;
    ComputeAABB(false);  // mine checksum 0 differs: a full computation
    std::string text = out.text();
    EXPECT_NE(text.find("Computing AABB's (full)!"), std::string::npos);
    EXPECT_NE(text.find("Done Computing AABB's."), std::string::npos);
  }
  {
    OutputCapture out;
    ComputeAABB(false);
    EXPECT_NE(out.text().find("Computing AABB's (partial)!"), std::string::npos);
  }
  // Move room 0's geometry: partial mode refreshes the room box from the (stale) face boxes only.
  for (int v = 0; v < Room_table[0].num_verts; v++) Room_table[0].verts[v].y += 1000;
  const uint8_t* room1_sectors = Room_table[1].sector_codes;
  ComputeAABB(true);
  EXPECT_FLOAT_EQ(Room_table[0].bbox_min.y, 1000);
  EXPECT_EQ(Room_table[1].sector_codes, room1_sectors) << "an unchanged room keeps its sectors";
  EXPECT_EQ(AABB_room_checksums[0], BOAGetRoomChecksum(0));

  // Stored checksums that match are trusted even when the mine checksum differs.
  AABB_mine_checksum = 12345;
  Room_table[1].sector_codes[0] = 0x3f;
  ComputeAABB(false);
  EXPECT_EQ(Room_table[1].sector_codes[0], 0x3f);
  AABB_room_checksums[1] = 0;
  ComputeAABB(true);
  EXPECT_EQ(Room_table[1].sector_codes[0], 0x01);
}

TEST_F(Aabb, ObjectsGetBoxesAndSizeSixteenMakesABigObject) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  Objects[0].type = OBJ_CLUTTER;
  Objects[0].size = 16;
  Objects[0].pos = {50, 50, 50};
  Objects[0].room = 0;
  Objects[1].type = OBJ_CLUTTER;
  Objects[1].size = 15.9f;
  Objects[1].pos = {10, 10, 10};
  Objects[2].type = OBJ_ROOM;
  Objects[2].id = 0;
  Highest_object_index = 2;
  ComputeAABB(true);
  EXPECT_TRUE(Objects[0].flags & OF_BIG_OBJECT);
  EXPECT_FALSE(Objects[1].flags & OF_BIG_OBJECT);
  ASSERT_EQ(Num_big_objects, 1);
  EXPECT_EQ(Big_object_list[0], 0);
  ExpectVec(Objects[0].aabb_min, 34, 34, 34);
  ExpectVec(Objects[1].aabb_max, 25.9f, 25.9f, 25.9f);
  ExpectVec(Objects[2].aabb_max, 100, 100, 100);
  ComputeAABB(false);
  EXPECT_EQ(Num_big_objects, 1) << "an object already flagged is not listed twice";
}

TEST_F(Aabb, MoreDetachedPiecesThanSectorsStopAtTheCap) {
  // A box plus 250 separate triangles: 26 + 251 groups would pass 200 sectors.
  std::vector<vector> v;
  for (int i = 0; i < 8; i++)
    v.push_back({(i & 1) ? 1000.0f : 0.0f, (i & 2) ? 1000.0f : 0.0f, (i & 4) ? 1000.0f : 0.0f});
  std::vector<ks_test::KitFace> f = {
      {{0, 2, 6, 4}, {1, 0, 0}},  {{1, 3, 7, 5}, {-1, 0, 0}}, {{0, 1, 5, 4}, {0, 1, 0}},
      {{2, 3, 7, 6}, {0, -1, 0}}, {{0, 1, 3, 2}, {0, 0, 1}},  {{4, 5, 7, 6}, {0, 0, -1}},
  };
  for (int t = 0; t < 250; t++) {
    float x = 10.0f + static_cast<float>(t) * 3.0f;
    int base = static_cast<int>(v.size());
    v.push_back({x, 10, 10});
    v.push_back({x + 1, 10, 10});
    v.push_back({x, 11, 10});
    f.push_back({{base, base + 1, base + 2}, {0, 0, 1}});
  }
  ASSERT_TRUE(ks_test::BuildKitRoom(0, v, f));
  ComputeAABB(true);
  const room& r = Room_table[0];
  ASSERT_LE(r.num_sectors, MAX_ROOM_SECTORS);
  int total = 0;
  for (int s = 0; s < r.num_sectors; s++) total += r.sector_num_faces[s];
  EXPECT_EQ(total, r.num_faces) << "every face is in exactly one sector";
}

}  // namespace

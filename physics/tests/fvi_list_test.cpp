// The neighbourhood lists against plain linear scans: faces near a point over rooms joined by
// portals, cells near a point over terrain shapes, objects near a point in rooms and on the
// terrain; their switches, limits and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "physics/fvi_list.h"
#include "physics/fvi_local.h"
#include "physics/tests/fvi_test_kit.h"
#include "common/dedicated.h"
#include "tests/support/world_kit.h"
#include "world/doorway.h"

namespace {

// The fixture clears the kit rooms and the objects both before and after a test, so rooms linked
// by portals or objects placed by one test cannot turn up in the next one's lists. The collision
// table is filled here because the object test reads Collision_ray_row when it builds its expected
// set. Terrain tables are not covered: the cell test allocates and frees its own.
class FviLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    fvi_kit::ResetObjects();
    collide_init_table();
  }
  void TearDown() override {
    ks_test::ClearKitRooms();
    fvi_kit::ResetObjects();
  }
};

// The sphere is taken as its bounding box, so a box near a corner of that cube counts even when
// the round sphere would miss it. The comparisons are closed, so touching is meeting: a box ending
// at x = 20 meets a point at x = 25 with radius 5, since 20 >= 25 - 5.
bool BoxMeets(const vector& mn, const vector& mx, const vector& p, float r) {
  return mn.x <= p.x + r && mx.x >= p.x - r && mn.y <= p.y + r && mx.y >= p.y - r && mn.z <= p.z + r && mx.z >= p.z - r;
}

// Both the counter and the bits must be back to zero after a search, also after one cut short by
// its maximum or refused for a bad room.
bool NoRoomLeftVisited() {
  if (Fvi_num_visited_rooms != 0) return false;
  for (uint8_t b : Fvi_visited_room_bits)
    if (b) return false;
  return true;
}

TEST_F(FviLists, FacesNearAPointMatchAScanOfTheReachedRooms) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  ASSERT_TRUE(ks_test::MakeGridFloorRoom(2, {100, 0, 0}, {140, 20, 40}, 6, 6));
  ks_test::BuildKitBoxes();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> x(1, 39), yz(1, 19), rad(0.5f, 12), gx(101, 139), gz(1, 39);
  // The first two rooms meet at x = 20 and the grid room stands apart from x = 100, so a third of
  // the points search a room whose neighbours cannot be reached. The margins of one unit keep the
  // points off the walls.
  for (int i = 0; i < 300; i++) {
    const bool grid = i % 3 == 0;
    const vector p = grid ? vector{gx(rng), yz(rng), gz(rng)} : vector{x(rng), yz(rng), yz(rng)};
    const int start = grid ? 2 : (p.x < 20 ? 0 : 1);
    const float r = rad(rng);
    // The buffer has to hold more faces than a search can reach, or a list cut by the maximum
    // would differ from the scan.
    fvi_face_room got[400];
    const int n = fvi_ListFacesNearPoint(start, &p, r, got, 400);
    ASSERT_TRUE(NoRoomLeftVisited());
    // The scan: every face of the start room whose box meets the sphere's box, then the rooms
    // behind the portals of listed faces.
    std::set<std::pair<int, int>> want;
    // This list grows while the loop below walks it, which is why the loop goes by index:
    // push_back may move the storage. The std::find test adds a room once only, so portals leading
    // back do not make the walk endless.
    std::vector<int> rooms{start};
    for (size_t k = 0; k < rooms.size(); k++) {
      const room& rm = Room_table[rooms[k]];
      for (int f = 0; f < rm.num_faces; f++) {
        if (!BoxMeets(rm.faces[f].box_min, rm.faces[f].box_max, p, r)) continue;
        want.insert({f, rooms[k]});
        // A portal face is listed like any other and also opens the room behind it; a portal whose
        // face box is out of reach opens nothing.
        if (rm.faces[f].portal != FACE_NO_PORTAL) {
          const int next = rm.portals[rm.faces[f].portal].connect_room;
          if (std::find(rooms.begin(), rooms.end(), next) == rooms.end()) rooms.push_back(next);
        }
      }
    }
    std::set<std::pair<int, int>> have;
    for (int k = 0; k < n; k++) have.insert({got[k].face, got[k].room});
    EXPECT_EQ(have, want) << "point " << i;
    for (const auto& fr : have) EXPECT_TRUE(Room_table[fr.second].faces[fr.first].flags & 0x1000);
  }
}

TEST_F(FviLists, FaceListLimitsAndBadArguments) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  ks_test::BuildKitBoxes();
  // One unit from the portal at x = 20, a radius of 30 spans x from -11 to 49, which takes in both
  // rooms.
  const vector p{19, 10, 10};
  fvi_face_room out[20];
  const int all = fvi_ListFacesNearPoint(0, &p, 30, out, 20);
  ASSERT_GT(all, 6) << "both rooms through the portal";
  struct Case {
    const char* what;
    int room, max;
    bool with_list;
    int want;
  };
  // A null list is a valid request here and returns the count, unlike the cell and object searches
  // below, which return 0 for it. The maximum still has to be large enough, so that case passes
  // the same 20 that gave the full count.
  const Case cases[] = {
      {"maximum 0", 0, 0, true, 0},   {"maximum 3", 0, 3, true, 3},    {"room -1", -1, 20, true, 0},
      {"room 400", 400, 20, true, 0}, {"unused room", 9, 20, true, 0}, {"counting only", 0, 20, false, all},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fvi_ListFacesNearPoint(c.room, &p, 30, c.with_list ? out : nullptr, c.max), c.want) << c.what;
    EXPECT_TRUE(NoRoomLeftVisited()) << c.what;
  }
}

TEST_F(FviLists, CellsNearAPointMatchAScanOfTheSquare) {
  // The flag is raised for the allocation alone and put back before the searches, so it does not
  // carry over into other tests.
  Dedicated_server = true;
  AllocTerrainTables();
  Dedicated_server = false;
  std::mt19937 rng(9);
  for (fvi_kit::Shape shape : {fvi_kit::Shape::Flat, fvi_kit::Shape::Ridge, fvi_kit::Shape::Bumps}) {
    fvi_kit::BuildTerrain(shape);
    // The terrain spans 0 to 4096 (256 cells of 16), so these points also fall outside it. The
    // start cell is then clamped: x = -40 gives -2 and becomes 0, x = 4140 gives 258 and becomes
    // 255.
    std::uniform_real_distribution<float> xz(-40, 4140), y(0, 300), rad(0, 70);
    for (int i = 0; i < 200; i++) {
      const vector p{xz(rng), y(rng), xz(rng)};
      const int cx = std::clamp(static_cast<int>(p.x / 16), 0, 255),
                cz = std::clamp(static_cast<int>(p.z / 16), 0, 255);
      const int cell = cx + cz * 256;
      const float r = rad(rng);
      std::vector<int32_t> got(1500);
      const int n = fvi_ListCellsNearPoint(cell, &p, r, got.data(), 1500);
      std::vector<int32_t> want;
      // The half-width of the square in cells, cut down to a whole number: radius 30 gives 2.875,
      // so 2, and a radius just under 70 gives 5. That is at most 11 by 11 cells, far below the
      // 1500 allowed.
      const int h = static_cast<int>(r / 16 + 1);
      for (int c = 0; c < TERRAIN_CELL_COUNT; c++) {
        const int x = c % 256, z = c / 256;
        if (std::abs(x - cx) > h || std::abs(z - cz) > h) continue;
        // A cell is reached when one of its four corner heights is at or above the sphere's lowest
        // point. There is no upper test, so ground far above the point still counts. A corner
        // index past the table counts as height 0.
        bool reach = false;
        for (int d : {0, 1, 256, 257})
          reach |= (c + d < TERRAIN_CELL_COUNT ? Terrain_cells[c + d].height : 0) >= p.y - r;
        if (reach) want.push_back(c);
      }
      // Cutting off the unused tail lets whole vectors be compared, which checks the order too:
      // the scan runs by rising cell number, row after row.
      got.resize(n);
      EXPECT_EQ(got, want) << "point " << i;
    }
  }
  // The corner cell with radius 30 covers rows and columns 0 to 2 only; the maximum cuts it.
  fvi_kit::BuildTerrain(fvi_kit::Shape::Flat);
  const vector corner{8, 0, 8};
  int32_t out[16];
  EXPECT_EQ(fvi_ListCellsNearPoint(0, &corner, 30, out, 16), 9);
  EXPECT_EQ(out[8], 2 + 2 * 256);
  EXPECT_EQ(fvi_ListCellsNearPoint(0, &corner, 30, out, 4), 4);
  // Valid cells run from 0 to 65535, so these two lie just outside either end.
  EXPECT_EQ(fvi_ListCellsNearPoint(-1, &corner, 30, out, 16), 0);
  EXPECT_EQ(fvi_ListCellsNearPoint(65536, &corner, 30, out, 16), 0);
  EXPECT_EQ(fvi_ListCellsNearPoint(0, &corner, 30, nullptr, 16), 0);
  EXPECT_EQ(fvi_ListCellsNearPoint(0, &corner, 30, out, 0), 0);
  // High above the flat ground only cells whose corner rises within the radius are listed.
  const vector above{1000, 40 * TERRAIN_HEIGHT_SCALE + 50, 1000};
  // x = 1000 falls in cell 62. The sphere's lowest point is 50 - 40 = 10 above 40 *
  // TERRAIN_HEIGHT_SCALE, so no corner of the flat ground reaches it.
  EXPECT_EQ(fvi_ListCellsNearPoint(62 + 62 * 256, &above, 40, out, 16), 0);
  FreeTerrainTables();
}

TEST_F(FviLists, ObjectsNearAPointInRoomsMatchAScanAndHonourTheSwitches) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  ASSERT_TRUE(ks_test::MakeDoorRoom(2, 3));
  ks_test::BuildKitBoxes();
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> x(1, 39), yz(1, 19);
  const uint8_t types[] = {OBJ_POWERUP, OBJ_ROBOT, OBJ_FIREBALL, OBJ_PLAYER, OBJ_DOOR, OBJ_CLUTTER};
  std::vector<int> placed;
  for (int i = 0; i < 60; i++) {
    const vector p{x(rng), yz(rng), yz(rng)};
    const int on = fvi_kit::PlaceObject(types[i % 6], p, 1, p.x < 20 ? 0 : 1);
    // Types repeat every 6 objects and lightmaps every 4, so the lit ones are powerups, fireballs
    // and doors; no player is lit. This is why the door-lit and players switches are tried
    // separately.
    Objects[on].lighting_type = (i % 4 == 0) ? LT_LIGHTMAPS : LT_GOURAUD;
    placed.push_back(on);
  }
  struct Case {
    const char* what;
    int door_lit, players_ai, all_types;
  };
  // With all_types at 0 the ray row decides which types are listed; the other two switches each
  // narrow a search that has it on.
  const Case cases[] = {{"all types", 0, 0, 1}, {"ray row only", 0, 0, 0}, {"door-lit", 1, 0, 1}, {"players", 0, 1, 1}};
  for (const Case& c : cases) {
    for (int i = 0; i < 50; i++) {
      const vector p{x(rng), yz(rng), yz(rng)};
      const float r = 6;
      int16_t got[100];
      const int n =
          fvi_ListObjectsNearPoint(&p, p.x < 20 ? 0 : 1, r, got, 100, c.door_lit, c.players_ai, c.all_types, 0);
      ASSERT_TRUE(NoRoomLeftVisited());
      // Both rooms are reachable only when the sphere's box meets the portal at x = 20.
      const bool both = p.x - r <= 20 && p.x + r >= 20;
      std::set<int> want;
      for (int on : placed) {
        const object& o = Objects[on];
        // Without the portal in reach, an object in the other room stays out even if its own box
        // crosses x = 20 and meets the sphere's box.
        if (!both && (o.room != (p.x < 20 ? 0 : 1))) continue;
        if (!BoxMeets(o.aabb_min, o.aabb_max, p, r)) continue;
        if (!c.all_types && !Collision_ray_row[o.type]) continue;
        if (c.players_ai && o.type != OBJ_PLAYER) continue;
        if (c.door_lit && o.lighting_type != LT_LIGHTMAPS) continue;
        want.insert(on);
      }
      EXPECT_EQ(std::set<int>(got, got + n), want) << c.what << " point " << i;
    }
  }
  // The maximum and bad arguments.
  const vector mid{20, 10, 10};
  int16_t out[100];
  // Radius 100 takes in both rooms and all 60 objects, so the 5 comes from the maximum alone.
  EXPECT_EQ(fvi_ListObjectsNearPoint(&mid, 0, 100, out, 5, 0, 0, 1, 0), 5);
  EXPECT_EQ(fvi_ListObjectsNearPoint(&mid, 0, 100, out, 0, 0, 0, 1, 0), 0);
  EXPECT_EQ(fvi_ListObjectsNearPoint(&mid, 0, 100, nullptr, 5, 0, 0, 1, 0), 0);
  EXPECT_EQ(fvi_ListObjectsNearPoint(&mid, 17, 100, out, 5, 0, 0, 1, 0), 0);
  EXPECT_EQ(fvi_ListObjectsNearPoint(&mid, MAKE_ROOMNUM(70000), 100, out, 5, 0, 0, 1, 0), 0);
}

TEST_F(FviLists, AClosedDoorEndsTheObjectSearchOnlyWhenAsked) {
  ASSERT_TRUE(ks_test::MakeDoorRoom(0, 1));
  ks_test::BuildKitBoxes();
  // The cases below write through the room's doorway pointer, so the doorway must be attached
  // first.
  ASSERT_TRUE(DoorwayAttach(1, 0));
  const int beyond = fvi_kit::PlaceObject(OBJ_ROBOT, {17, 10, 10}, 1, 0);
  const vector p{22, 10, 10};  // inside the door room
  struct Case {
    const char* what;
    float position;
    int32_t portal_flags;
    int stop;
    int want;
  };
  const Case cases[] = {
      {"closed, no switch", 0, 0, 0, 1},
      {"closed, switch", 0, 0, 1, 0},
      {"half open, switch", 0.5f, 0, 1, 1},
      {"half open, blocked portal, switch", 0.5f, PF_BLOCKED, 1, 0},
      {"half open, drawn portal, switch", 0.5f, PF_FACE_DRAWN, 1, 0},
      {"half open, blocked portal, no switch", 0.5f, PF_BLOCKED, 0, 1},
  };
  // Position and portal flags are both set in every pass, so no case inherits them from the one
  // before. The flags go on the door room's own portal, the side the search leaves by. With the
  // switch on, a half open door still ends the search if that portal is blocked or drawn.
  for (const Case& c : cases) {
    Room_table[1].doorway->position = c.position;
    Room_table[1].portals[0].flags = c.portal_flags;
    int16_t out[10];
    const int n = fvi_ListObjectsNearPoint(&p, 1, 10, out, 10, 0, 0, 1, c.stop);
    EXPECT_EQ(n, c.want) << c.what;
    if (n == 1) {
      EXPECT_EQ(out[0], beyond) << c.what;
    }
  }
}

TEST_F(FviLists, ObjectsNearATerrainPointComeFromTheCellSquareAndTheBigObjects) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> xz(1000, 1200), y(0, 50);
  std::vector<int> placed;
  for (int i = 0; i < 80; i++) {
    const vector p{xz(rng), y(rng), xz(rng)};
    const int cell = static_cast<int>(p.x / 16) + static_cast<int>(p.z / 16) * 256;
    const int on = fvi_kit::PlaceObject(i % 5 ? OBJ_ROBOT : OBJ_ROOM, p, 2, MAKE_ROOMNUM(cell));
    Objects[on].lighting_type = (i % 3 == 0) ? LT_LIGHTMAPS : LT_NONE;
    placed.push_back(on);
  }
  // The building is linked to cell 0 while the points lie in cells 62 to 75 on both axes, so the
  // cell square never holds it and only the big object list can supply it.
  const int big = fvi_kit::PlaceObject(OBJ_BUILDING, {1100, 20, 1100}, 30, MAKE_ROOMNUM(0));
  Objects[big].flags |= OF_BIG_OBJECT;
  Big_object_list[Num_big_objects++] = static_cast<int16_t>(big);
  for (int door_lit : {0, 1}) {
    for (int i = 0; i < 40; i++) {
      const vector p{xz(rng), y(rng), xz(rng)};
      const int cx = static_cast<int>(p.x / 16), cz = static_cast<int>(p.z / 16);
      const float r = 20;
      int16_t got[200];
      const int n = fvi_ListObjectsNearPoint(&p, MAKE_ROOMNUM(cx + cz * 256), r, got, 200, door_lit, 0, 1, 0);
      std::set<int> want;
      const int h = static_cast<int>(r / 16 + 1);
      for (int on : placed) {
        const object& o = Objects[on];
        const int ocell = CELLNUM(o.room);
        // Ordinary objects are found by the cell they are linked to, then by their box. Radius 20
        // gives a half-width of 2 cells.
        if (std::abs(ocell % 256 - cx) > h || std::abs(ocell / 256 - cz) > h) continue;
        if (!BoxMeets(o.aabb_min, o.aabb_max, p, r)) continue;
        // Room objects pass the door-lit switch whatever their lighting, unlike in the room
        // search's expected set above.
        if (door_lit && o.lighting_type != LT_LIGHTMAPS && o.type != OBJ_ROOM) continue;
        want.insert(on);
      }
      // The big object skips the cell test and needs only its box to meet the sphere's; a door-lit
      // search is expected to leave it out.
      if (BoxMeets(Objects[big].aabb_min, Objects[big].aabb_max, p, r) && !door_lit) want.insert(big);
      EXPECT_EQ(std::set<int>(got, got + n), want) << "point " << i;
    }
  }
}

}  // namespace

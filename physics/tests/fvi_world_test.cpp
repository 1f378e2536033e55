// The collision queries as the world calls them: the same answers as the movement query and the
// face edge test they wrap, refusals for polygons the edge test cannot take, and the installer
// that puts them into the world's record.
#include <gtest/gtest.h>

#include <cstring>

#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/world_fvi.h"

namespace {

// Sends the same rays and points through the world-facing wrappers and through the queries beneath
// them, and expects equal answers; a few fixed results keep that agreement from being empty. Each
// test starts with two freshly built rooms joined by a portal and an emptied object table. The
// function record World_collision_queries is global and outlives a test, so tear-down resets it
// with nullptr before clearing the rooms.
class FviWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
    // Zeroed before ComputeAABB so that no checksum from an earlier test's rooms carries over to
    // the new ones.
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    ComputeAABB(true);
  }
  void TearDown() override {
    WorldInstallCollisionQueries(nullptr);
    ks_test::ClearKitRooms();
    InitObjects();
  }
};

// The table holds no expected results: each case is rebuilt by hand as an fvi_request, and only
// the returned hit type is compared.
TEST_F(FviWorld, RayQueryAnswersAsTheMovementQuery) {
  // Rays and spheres that stay inside, cross the portal, hit walls, and start in no room.
  const world_ray_query casts[] = {
      {{5, 5, 5}, {10, 10, 10}, 0, 0, 0},         {{5, 5, 5}, {35, 5, 5}, 0, 0, 0},
      {{5, 5, 5}, {35, 5, 5}, 0, 0, 0x20},        {{5, 5, 5}, {5, -10, 5}, 0, 5, 0},
      {{30, 10, 10}, {10, 10, 10}, 1, 5, 0x4020}, {{10, 10, 10}, {10, 10, 30}, 0, 0, 0},
      {{5, 5, 5}, {6, 6, 6}, -1, 0, 0},           {{5, 5, 5}, {39, 19, 19}, 0, 1, 0x4020},
  };
  for (const world_ray_query& c : casts) {
    SCOPED_TRACE(testing::Message() << "from room " << c.start_room << " to " << c.p1.x << "," << c.p1.y << ","
                                    << c.p1.z << " radius " << c.radius << " flags " << c.flags);
    fvi_request req{};
    req.p0 = &c.p0;
    req.p1 = &c.p1;
    req.start_room = c.start_room;
    req.radius = c.radius;
    req.this_object = -1;
    req.flags = static_cast<uint32_t>(c.flags);
    fvi_result res;
    const int expected = fvi_FindIntersection(&req, &res);
    EXPECT_EQ(fvi_WorldFindIntersection(&c), expected);
  }
  // Equal answers would also come from two queries that both miss, so this ray, ending below the
  // floor, is held to a known hit.
  const world_ray_query wall{{5, 5, 5}, {5, -10, 5}, 0, 0, 0};
  EXPECT_EQ(fvi_WorldFindIntersection(&wall), HK_FACE) << "the floor stops a ray";
  EXPECT_EQ(fvi_WorldFindIntersection(nullptr), HK_NONE);
}

TEST_F(FviWorld, EdgeMaskAnswersAsTheFaceTestAndRefusesBadPolygons) {
  const vector square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  // The wrapper takes the vertices themselves, the face test takes pointers to them; the same
  // order on both sides keeps the edge bits comparable.
  const vector* corners[4] = {&square[0], &square[1], &square[2], &square[3]};
  const vector normals[] = {{0, 0, 1}, {0, 0, -1}};
  // The centre, a point beyond each side, one beyond two sides at once, and one exactly on a
  // corner.
  const vector points[] = {{5, 5, 0}, {-1, 5, 0}, {11, 5, 0}, {5, -1, 0}, {5, 11, 0}, {-1, -1, 0}, {0, 0, 0}};
  for (const vector& n : normals)
    for (const vector& p : points) {
      SCOPED_TRACE(testing::Message() << "normal z " << n.z << " point " << p.x << "," << p.y);
      EXPECT_EQ(fvi_WorldPointEdgeMask(&p, &n, 4, square), fvi_PointEdgeMask(&p, &n, 4, corners));
    }
  const vector inside{5, 5, 0}, up{0, 0, 1};
  EXPECT_EQ(fvi_WorldPointEdgeMask(&inside, &up, 4, square) == 0, true) << "the centre lies inside";
  // A refusal sets every bit, so it can't pass for the 0 that means inside. The square has four
  // vertices, so the oversized count must be refused before any are read.
  for (int count : {0, -1, FVI_MAX_FACE_VERTS + 1})
    EXPECT_EQ(fvi_WorldPointEdgeMask(&inside, &up, count, square), 0xffffffffu) << count << " vertices";
  EXPECT_EQ(fvi_WorldPointEdgeMask(&inside, &up, 4, nullptr), 0xffffffffu);
}

TEST_F(FviWorld, InstallerFillsTheWorldsRecord) {
  WorldInstallCollisionQueries(nullptr);
  const world_ray_query floor{{5, 5, 5}, {5, -10, 5}, 0, 0, 0};
  EXPECT_EQ(World_collision_queries.find_intersection(&floor), 0) << "the stand-in hits nothing";
  fvi_InstallWorldQueries();
  EXPECT_EQ(World_collision_queries.find_intersection, &fvi_WorldFindIntersection);
  EXPECT_EQ(World_collision_queries.point_edge_mask, &fvi_WorldPointEdgeMask);
  EXPECT_EQ(World_collision_queries.find_intersection(&floor), HK_FACE);
}

}  // namespace

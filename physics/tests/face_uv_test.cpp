// Texture coordinates of points on room faces: ComputeFacePointUV and the room code's
// RoomFacePointUV agree on ordinary faces and each keeps its own answer for degenerate ones.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/collide.h"
#include "tests/support/world_kit.h"
#include "world/room.h"

namespace ks_test {
namespace {

class FaceUV : public ::testing::Test {
 protected:
  void SetUp() override { ClearKitRooms(); }
  void TearDown() override { ClearKitRooms(); }
};

TEST_F(FaceUV, BothQueriesAgreeOnOrdinaryFaces) {
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {20, 10, 30}));
  // A slanted triangle with texture coordinates of its own.
  ASSERT_TRUE(BuildKitRoom(1, {{0, 0, 0}, {10, 2, 0}, {3, 9, 5}}, {{{0, 1, 2}, {0, 0, 1}}}));
  face& tri = Room_table[1].faces[0];
  tri.uvls[0].u = 0.25f, tri.uvls[0].v = 1.5f;
  tri.uvls[1].u = -2, tri.uvls[1].v = 0.5f;
  tri.uvls[2].u = 3, tri.uvls[2].v = -1;
  struct Case {
    int room, face;
    vector point;
  } cases[] = {
      {0, KIT_BOX_MIN_X, {0, 5, 15}},
      {0, KIT_BOX_MAX_Y, {4, 10, 27}},
      {0, KIT_BOX_MIN_Z, {19, 1, 0}},
      {1, 0, {4, 3, 1}},
      {1, 0, {10, 2, 0}},
      {1, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    float u1 = 0, v1 = 0, u2 = 0, v2 = 0;
    ComputeFacePointUV(&u1, &v1, &c.point, c.room, c.face);
    RoomFacePointUV(&u2, &v2, &c.point, &Room_table[c.room], c.face);
    EXPECT_FLOAT_EQ(u1, u2) << c.room << "/" << c.face;
    EXPECT_FLOAT_EQ(v1, v2) << c.room << "/" << c.face;
  }
  // At a vertex the answer is that vertex's coordinates.
  float u = 0, v = 0;
  vector q = {10, 2, 0};
  ComputeFacePointUV(&u, &v, &q, 1, 0);
  EXPECT_NEAR(u, -2, 1e-5);
  EXPECT_NEAR(v, 0.5f, 1e-5);
  // A box face: the kit lays the coordinates out as the projection / 20, so halfway is 0.5 apart.
  vector a = {0, 0, 0}, b = {0, 10, 0};
  float ua, va, ub, vb;
  ComputeFacePointUV(&ua, &va, &a, 0, KIT_BOX_MIN_X);
  ComputeFacePointUV(&ub, &vb, &b, 0, KIT_BOX_MIN_X);
  EXPECT_NEAR(std::fabs(ub - ua) + std::fabs(vb - va), 0.5f, 1e-5);
}

// Collinear first vertices: the room query answers 0, 0; the weapon and glass query the second
// vertex's coordinates instead of dividing by (nearly) nothing.
TEST_F(FaceUV, DegenerateFacesKeepTheirOwnAnswers) {
  // A quad whose first three vertices lie on one line (vertex 1 is the middle of an edge).
  ASSERT_TRUE(
      BuildKitRoom(0, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{{0, 1, 2, 3, 4}, {0, 0, 1}}}));
  face& f = Room_table[0].faces[0];
  // The builder may have wound the loop either way; make the first three collinear again.
  f.vert_indices[0] = 0, f.vert_indices[1] = 1, f.vert_indices[2] = 2;
  f.uvls[1].u = 0.7f, f.uvls[1].v = 0.3f;
  const vector p = {4, 4, 0};
  float u = -1, v = -1;
  ComputeFacePointUV(&u, &v, &p, 0, 0);
  EXPECT_FLOAT_EQ(u, 0.7f);
  EXPECT_FLOAT_EQ(v, 0.3f);
  RoomFacePointUV(&u, &v, &p, &Room_table[0], 0);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
}

TEST_F(FaceUV, HostileRoomsAndFaces) {
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  const vector p = {1, 2, 3};
  const int bad[][2] = {{-1, 0}, {1, 0}, {400, 0}, {100000, 0}, {0, -1}, {0, 6}, {0, 1 << 20}};
  for (const auto& b : bad) {
    float u = 9, v = 9;
    ComputeFacePointUV(&u, &v, &p, b[0], b[1]);
    EXPECT_EQ(u, 0) << b[0] << "/" << b[1];
    EXPECT_EQ(v, 0);
  }
}

}  // namespace
}  // namespace ks_test

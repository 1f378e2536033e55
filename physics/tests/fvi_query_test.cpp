// The movement query over rooms built in code: results of rays and spheres against walls, detached
// faces, portals (open, drawn, see-through), door rooms and triggers; equal hits; the movers' wall
// spheres; the end room; bad requests; the point-in-room test; and a property test of random casts
// in an L-shaped room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "platform/mem.h"
#include "player/player.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"

namespace {

using ks_test::KIT_BOX_MAX_X;
using ks_test::KIT_BOX_MAX_Y;
using ks_test::KIT_BOX_MAX_Z;
using ks_test::KIT_BOX_MIN_X;

class FviQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    Fvi_num_crossed_faces = 0;
    for (player& p : Players) p.flags = 0;
  }
  void TearDown() override {
    ks_test::ClearKitRooms();
    InitObjects();
    for (player& p : Players) p.flags = 0;
  }

  // Builds the boxes and sectors of the rooms just made (the stored checksums of an earlier test's
  // identical rooms must not make it skip them).
  static void Ready() {
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    ComputeAABB(true);
  }

  int Cast(vector p0, vector p1, int room, float radius = 0, uint32_t flags = 0, int objnum = -1) {
    p0_ = p0;
    p1_ = p1;
    req_ = {};
    req_.p0 = &p0_;
    req_.p1 = &p1_;
    req_.start_room = room;
    req_.radius = radius;
    req_.this_object = static_cast<int16_t>(objnum);
    req_.flags = flags;
    memset(static_cast<void*>(&res_), 0xAB, sizeof res_);
    return fvi_FindIntersection(&req_, &res_);
  }

  vector p0_, p1_;
  fvi_request req_;
  fvi_result res_;
};

void ExpectVec(const vector& v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

bool AllBytes(const uint8_t* p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != v) return false;
  }
  return true;
}

TEST_F(FviQuery, RayHitsTheWallItMovesIntoAndLeavesTheModulesBytesAlone) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Ready();
  ASSERT_EQ(Cast({10, 5, 5}, {30, 5, 5}, 0), HK_FACE);
  ExpectVec(res_.hit_point, 20, 5, 5);
  EXPECT_EQ(res_.num_hits, 1);
  EXPECT_EQ(res_.hit_room[0], 0);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_X);
  ExpectVec(res_.hit_normal[0], -1, 0, 0);
  ExpectVec(res_.face_point[0], 20, 5, 5);
  EXPECT_EQ(res_.hit_object[0], -1);
  EXPECT_EQ(res_.end_room, 0);
  EXPECT_NEAR(res_.hit_distance, 10, 1e-4);
  EXPECT_EQ(res_.hit_submodel, -1);
  EXPECT_EQ(res_.cleared_word, 0);
  EXPECT_TRUE(AllBytes(res_.unused_108, sizeof res_.unused_108, 0xAB));
  EXPECT_TRUE(AllBytes(res_.module_data, sizeof res_.module_data, 0xAB));
  EXPECT_TRUE(AllBytes(reinterpret_cast<const uint8_t*>(&res_.hit_local_fvec), 36, 0xAB));
}

TEST_F(FviQuery, RayThatHitsNothingEndsAtP1WithTheLengthPlusSlack) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Ready();
  ASSERT_EQ(Cast({2, 3, 4}, {12, 3, 4}, 0), HK_NONE);
  ExpectVec(res_.hit_point, 12, 3, 4, 0);
  EXPECT_EQ(res_.num_hits, 0);
  EXPECT_EQ(res_.hit_room[0], -1);
  EXPECT_EQ(res_.hit_object[0], -1);
  EXPECT_FLOAT_EQ(res_.hit_distance, 10 + 1e-7f);
  EXPECT_EQ(res_.end_room, 0);
}

TEST_F(FviQuery, StartRoomMinusOneAndBadRequestsReturnZeroAndLeaveTheResultUntouched) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Ready();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int room;
    vector p0, p1;
    float radius;
    bool null_p0;
  };
  const Case cases[] = {
      {"start room -1", -1, {5, 5, 5}, {30, 5, 5}, 0, false},
      {"room 400", 400, {5, 5, 5}, {30, 5, 5}, 0, false},
      {"unused room", 7, {5, 5, 5}, {30, 5, 5}, 0, false},
      {"cell off the grid", MAKE_ROOMNUM(70000), {5, 5, 5}, {30, 5, 5}, 0, false},
      {"null start point", 0, {5, 5, 5}, {30, 5, 5}, 0, true},
      {"NaN end point", 0, {5, 5, 5}, {nan, 5, 5}, 0, false},
      {"infinite start point", 0, {inf, 5, 5}, {30, 5, 5}, 0, false},
      {"NaN radius", 0, {5, 5, 5}, {30, 5, 5}, nan, false},
  };
  ks_test::OutputCapture log;
  for (int pass = 0; pass < 2; pass++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      int calls = Fvi_num_calls;
      p0_ = c.p0;
      p1_ = c.p1;
      req_ = {};
      req_.p0 = c.null_p0 ? nullptr : &p0_;
      req_.p1 = &p1_;
      req_.start_room = c.room;
      req_.radius = c.radius;
      req_.this_object = -1;
      memset(static_cast<void*>(&res_), 0xAB, sizeof res_);
      EXPECT_EQ(fvi_FindIntersection(&req_, &res_), 0);
      EXPECT_TRUE(AllBytes(reinterpret_cast<const uint8_t*>(&res_), sizeof res_, 0xAB));
      EXPECT_EQ(Fvi_num_calls, calls) << "bad requests are not counted";
    }
  }
  std::string text = log.text();
  // Each kind of bad request is logged at most once, however often it comes.
  size_t first = text.find("bad room");
  EXPECT_TRUE(first == std::string::npos || text.find("bad room", first + 1) == std::string::npos) << text;
  EXPECT_EQ(fvi_FindIntersection(nullptr, &res_), 0);
  req_.p0 = &p0_;
  EXPECT_EQ(fvi_FindIntersection(&req_, nullptr), 0);
}

TEST_F(FviQuery, AMovingObjectNumberOutsideTheTableCountsAsNone) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Ready();
  for (int objnum : {1500, 20000, -7}) {
    SCOPED_TRACE(objnum);
    ASSERT_EQ(Cast({10, 10, 10}, {30, 10, 10}, 0, 2, 0, objnum), HK_FACE);
    ExpectVec(res_.hit_point, 18, 10, 10);
  }
}

TEST_F(FviQuery, SphereStopsARadiusFromTheWallAndByTheDetachedQuadsEdge) {
  ASSERT_TRUE(ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {40, 40, 40}));
  Ready();
  // The quad spans x, y 10..30 at z = 20, facing -z.
  ASSERT_EQ(Cast({20, 20, 5}, {20, 20, 35}, 0, 2), HK_FACE);
  ExpectVec(res_.hit_point, 20, 20, 18);
  EXPECT_EQ(res_.hit_face[0], 6);
  ExpectVec(res_.hit_normal[0], 0, 0, -1);
  ExpectVec(res_.face_point[0], 20, 20, 20);

  // Just beside the quad's edge x = 30: the edge stops the sphere, normal from the edge to the centre.
  ASSERT_EQ(Cast({31, 20, 5}, {31, 20, 35}, 0, 2), HK_FACE);
  EXPECT_EQ(res_.hit_face[0], 6);
  ExpectVec(res_.face_point[0], 30, 20, 20, 1e-3f);
  ExpectVec(res_.hit_point, 31, 20, 20 - std::sqrt(3.0f), 1e-3f);
  ExpectVec(res_.hit_normal[0], 0.5f, 0, -std::sqrt(0.75f), 1e-3f);

  // Far enough beside it, the sphere reaches the far wall.
  ASSERT_EQ(Cast({33, 20, 5}, {33, 20, 45}, 0, 2), HK_FACE);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_Z);
  ExpectVec(res_.hit_point, 33, 20, 38);

  // A sphere starting against the wall and moving away is not stopped.
  EXPECT_EQ(Cast({20, 20, 1}, {20, 20, 10}, 0, 2), HK_NONE);
  // One moving into it stops at once.
  ASSERT_EQ(Cast({20, 20, 1}, {20, 20, -10}, 0, 2), HK_FACE);
  ExpectVec(res_.hit_point, 20, 20, 1);
  EXPECT_FLOAT_EQ(res_.hit_distance, 0);
}

TEST_F(FviQuery, FacesMetFromBehindStopOnlyWithTheBackFaceFlag) {
  ASSERT_TRUE(ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {40, 40, 40}));
  Ready();
  // From beyond the quad (z > 20) moving toward -z the quad is met from behind.
  ASSERT_EQ(Cast({20, 20, 35}, {20, 20, -5}, 0), HK_FACE);
  EXPECT_EQ(res_.hit_face[0], ks_test::KIT_BOX_MIN_Z);
  ASSERT_EQ(Cast({20, 20, 35}, {20, 20, -5}, 0, 0, FVIQ_BACKFACES_INSIDE), HK_FACE_BACK);
  EXPECT_EQ(res_.hit_face[0], 6);
  ExpectVec(res_.hit_point, 20, 20, 20);
  ExpectVec(res_.hit_normal[0], 0, 0, 1);
  // The outside flag is for external rooms only.
  EXPECT_EQ(Cast({20, 20, 35}, {20, 20, -5}, 0, 0, FVIQ_BACKFACES_OUTSIDE), HK_FACE);
  EXPECT_EQ(res_.hit_face[0], ks_test::KIT_BOX_MIN_Z);
}

TEST_F(FviQuery, OpenPortalsAreFollowedAndNoPortalsKeepsTheWalkInTheStartRoom) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  Ready();
  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 1);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_X);
  ExpectVec(res_.hit_point, 40, 10, 10);
  EXPECT_EQ(res_.end_room, 1);

  // A sphere crossing into the second room ends there.
  ASSERT_EQ(Cast({5, 10, 10}, {30, 7, 13}, 0, 2), HK_NONE);
  EXPECT_EQ(res_.end_room, 1);

  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0, 0, FVIQ_NO_PORTALS), HK_NONE);
  EXPECT_EQ(res_.end_room, 0);

  // Walking portals only: no face stops the ray, yet it ends in the second room.
  ASSERT_EQ(Cast({5, 10, 10}, {30, 7, 13}, 0, 0, FVIQ_PORTALS_ONLY), HK_NONE);
  EXPECT_EQ(res_.end_room, 1);

  ASSERT_EQ(Cast({5, 10, 10}, {30, 10, 10}, 0, 0, FVIQ_NO_END_ROOM), HK_NONE);
  EXPECT_EQ(res_.end_room, -1);
}

TEST_F(FviQuery, LeavingTheMineIntoAnExternalRoomEndsOnTheTerrain) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  Ready();
  Room_table[1].flags |= RF_EXTERNAL;
  ASSERT_EQ(Cast({5, 10, 10}, {100, 10, 10}, 0), HK_NONE);
  EXPECT_EQ(res_.end_room, MAKE_ROOMNUM(6));
  ExpectVec(res_.hit_point, 100, 10, 10);

  // Beyond the grid's far edge the movement is clipped there and reports it.
  ASSERT_EQ(Cast({5, 10, 10}, {5000, 10, 10}, 0, 1), HK_OUTSIDE_TERRAIN);
  EXPECT_NEAR(res_.hit_point.x, 4080 - 1, 1e-3);
  EXPECT_EQ(res_.end_room, MAKE_ROOMNUM(254));
  EXPECT_NEAR(res_.hit_distance, 4080 - 1 - 5, 1e-2);

  // A start on the terrain ends in the cell under the end.
  ASSERT_EQ(Cast({40, 10, 40}, {60, 10, 80}, MAKE_ROOMNUM(2 + 2 * 256)), HK_NONE);
  EXPECT_EQ(res_.end_room, MAKE_ROOMNUM(3 + 5 * 256));
}

TEST_F(FviQuery, ADrawnPortalBlocksUnlessItCanBeSeenThroughAndTheFlagAsks) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  Ready();
  Room_table[0].portals[0].flags = PF_FACE_DRAWN;
  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 0);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_X);

  // Opaque (no alpha, no see-through texture): still a wall with the flag.
  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0, 0, FVIQ_SEE_THROUGH_PORTALS), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 0);

  Room_table[0].faces[KIT_BOX_MAX_X].flags |= FF_HAS_ALPHA;
  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0, 0, FVIQ_SEE_THROUGH_PORTALS), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 1);
  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 0);

  // A portal that may be flown through is not drawn solid.
  Room_table[0].portals[0].flags = PF_FACE_DRAWN | PF_FLY_THROUGH;
  ASSERT_EQ(Cast({5, 10, 10}, {50, 10, 10}, 0), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 1);
}

TEST_F(FviQuery, DoorRoomsAreWalkedWithoutCrossingTheirPortalEvenAsRoomZero) {
  // The door room is room 0; its panel has swung into room 1 (x = 19).
  ASSERT_TRUE(ks_test::MakeDoorRoom(1, 0, 19));
  Ready();
  ASSERT_EQ(Cast({5, 10, 10}, {19.5f, 10, 10}, 1), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 0);
  EXPECT_EQ(res_.hit_face[0], 6);
  ExpectVec(res_.hit_point, 19, 10, 10);
  EXPECT_EQ(Cast({5, 10, 10}, {19.5f, 10, 10}, 1, 0, FVIQ_NO_PORTALS), HK_NONE);
}

TEST_F(FviQuery, AClosedDoorStopsARayInTheDoorRoom) {
  ASSERT_TRUE(ks_test::MakeDoorRoom(0, 1));
  Ready();
  ASSERT_EQ(Cast({5, 10, 10}, {30, 10, 10}, 0), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 1);
  EXPECT_EQ(res_.hit_face[0], 6);
  ExpectVec(res_.hit_point, 22, 10, 10);
  EXPECT_EQ(res_.end_room, 1);
}

TEST_F(FviQuery, TriggerFacesCrossedAreRecordedOnceAndOnlyWhenReallyCrossed) {
  ASSERT_TRUE(ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {40, 40, 40}));
  Ready();
  face& quad = Room_table[0].faces[6];
  quad.flags |= FF_HAS_TRIGGER | FF_NO_COLLIDE;
  const uint32_t rec = FVIQ_RECORD_TRIGGER_FACES | FVIQ_RESET_TRIGGER_FACES;
  // Through the (non-solid) trigger quad to the far wall.
  ASSERT_EQ(Cast({20, 20, 5}, {20, 20, 45}, 0, 0, rec), HK_FACE);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_Z);
  ASSERT_EQ(Fvi_num_crossed_faces, 1);
  EXPECT_EQ(Fvi_crossed_faces[0].face, 6);
  EXPECT_EQ(Fvi_crossed_faces[0].room, 0);

  // Without the reset the list is kept, and a face already last in it is not listed again; without
  // recording it stays as it is.
  Cast({20, 20, 5}, {20, 20, 45}, 0, 0, FVIQ_RECORD_TRIGGER_FACES);
  EXPECT_EQ(Fvi_num_crossed_faces, 1);
  Cast({20, 20, 5}, {20, 20, 45}, 0, 0, 0);
  EXPECT_EQ(Fvi_num_crossed_faces, 1);

  // A sphere whose box reaches the quad but whose centre stops short records nothing.
  Cast({20, 20, 5}, {20, 20, 19}, 0, 2, rec);
  EXPECT_EQ(Fvi_num_crossed_faces, 0);
}

TEST_F(FviQuery, PortalsIntoTheEndRoomAreAddedAndPortalTriggersRecorded) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  Ready();
  const uint32_t rec = FVIQ_RECORD_TRIGGER_FACES | FVIQ_RESET_TRIGGER_FACES;
  // The start room's portal into the end room is listed whether or not it carries a trigger.
  ASSERT_EQ(Cast({5, 10, 10}, {30, 7, 13}, 0, 0, rec), HK_NONE);
  ASSERT_EQ(Fvi_num_crossed_faces, 1);
  EXPECT_EQ(Fvi_crossed_faces[0].face, KIT_BOX_MAX_X);
  EXPECT_EQ(Fvi_crossed_faces[0].room, 0);

  // A trigger on the portal face is listed once.
  Room_table[0].faces[KIT_BOX_MAX_X].flags |= FF_HAS_TRIGGER;
  ASSERT_EQ(Cast({5, 10, 10}, {30, 7, 13}, 0, 0, rec), HK_NONE);
  ASSERT_EQ(Fvi_num_crossed_faces, 1);
  EXPECT_EQ(Fvi_crossed_faces[0].face, KIT_BOX_MAX_X);

  // A movement that stays in the start room lists nothing.
  Cast({5, 10, 10}, {15, 10, 10}, 0, 0, rec);
  EXPECT_EQ(Fvi_num_crossed_faces, 0);
}

// A moving object of the given type, flags and size at pos, with its box about it.
object& MakeMover(int objnum, uint8_t type, uint32_t flags, float size, vector pos) {
  object& o = Objects[objnum];
  o.type = type;
  o.flags = flags;
  o.movement_type = MT_PHYSICS;
  o.size = size;
  o.model_num = -1;
  o.pos = pos;
  o.aabb_min = pos - vector{size, size, size};
  o.aabb_max = pos + vector{size, size, size};
  return o;
}

// A robot whose size differs from the query's radius: walls see the whole movement (not the part
// up to the nearest hit so far), so faces met at one point tie.
void MakeModelMover(int objnum, vector pos) { MakeMover(objnum, OBJ_ROBOT, OF_POLYGON_OBJECT, 3, pos); }

TEST_F(FviQuery, EqualHitsTheLaterWinsOrBothAreKeptAndAThirdIsDropped) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Ready();
  MakeModelMover(5, {10, 10, 10});
  // Into the edge where the max-x and max-y walls meet: both at the same distance, max x first.
  ASSERT_EQ(Cast({10, 10, 10}, {30, 30, 10}, 0, 0, 0, 5), HK_FACE);
  EXPECT_EQ(res_.num_hits, 1);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_Y);
  ASSERT_EQ(Cast({10, 10, 10}, {30, 30, 10}, 0, 0, FVIQ_KEEP_EQUAL_HITS, 5), HK_FACE);
  ASSERT_EQ(res_.num_hits, 2);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_X);
  EXPECT_EQ(res_.hit_face[1], KIT_BOX_MAX_Y);
  ExpectVec(res_.hit_point, 20, 20, 10);

  // Into the corner of three walls: two are kept, the third is dropped.
  ASSERT_EQ(Cast({10, 10, 10}, {30, 30, 30}, 0, 0, FVIQ_KEEP_EQUAL_HITS, 5), HK_FACE);
  EXPECT_EQ(res_.num_hits, 2);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_X);
  EXPECT_EQ(res_.hit_face[1], KIT_BOX_MAX_Y);
  ASSERT_EQ(Cast({10, 10, 10}, {30, 30, 30}, 0, 0, 0, 5), HK_FACE);
  EXPECT_EQ(res_.num_hits, 1);
  EXPECT_EQ(res_.hit_face[0], KIT_BOX_MAX_Z);
}

TEST_F(FviQuery, ADroppedThirdEqualHitDoesNotEndTheSectorsRemainingFaces) {
  // One sector holds the three walls meeting at the corner (40, 40, 40) and, after them, the
  // loose quad that the movement meets first. The third equal corner hit is dropped; the quad
  // must still be found.
  ASSERT_TRUE(ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {40, 40, 40}));
  Ready();
  room& r = Room_table[0];
  for (int s = 0; s < r.num_sectors; s++) r.sector_num_faces[s] = 0;
  mem_Free(r.sector_faces[0]);
  r.sector_faces[0] = static_cast<int16_t*>(mem_Alloc(4 * sizeof(int16_t)));
  const int16_t order[4] = {KIT_BOX_MAX_X, KIT_BOX_MAX_Y, KIT_BOX_MAX_Z, 6};
  memcpy(r.sector_faces[0], order, sizeof order);
  r.sector_num_faces[0] = 4;
  r.sector_codes[0] = 0;
  r.sector_min[0] = {0, 0, 0};
  r.sector_max[0] = {40, 40, 40};
  MakeModelMover(5, {5, 5, 5});
  ASSERT_EQ(Cast({5, 5, 5}, {45, 45, 45}, 0, 0, FVIQ_KEEP_EQUAL_HITS, 5), HK_FACE);
  EXPECT_EQ(res_.num_hits, 1);
  EXPECT_EQ(res_.hit_face[0], 6);
  ExpectVec(res_.hit_point, 20, 20, 20);
}

TEST_F(FviQuery, PlayersMeetWallsWithEightTenthsOfTheirRadiusAndHalfThatWhileDying) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  Ready();
  MakeMover(3, OBJ_PLAYER, OF_POLYGON_OBJECT, 5, {10, 20, 20}).id = 2;
  ASSERT_EQ(Cast({10, 20, 20}, {50, 20, 20}, 0, 5, 0, 3), HK_FACE);
  ExpectVec(res_.hit_point, 36, 20, 20, 1e-3f);
  Players[2].flags = PLAYER_FLAGS_DYING;
  ASSERT_EQ(Cast({10, 20, 20}, {50, 20, 20}, 0, 5, 0, 3), HK_FACE);
  ExpectVec(res_.hit_point, 38, 20, 20, 1e-3f);
  Players[2].flags = PLAYER_FLAGS_DEAD;
  ASSERT_EQ(Cast({10, 20, 20}, {50, 20, 20}, 0, 5, 0, 3), HK_FACE);
  ExpectVec(res_.hit_point, 38, 20, 20, 1e-3f);
  // A radius other than the ship's size is taken as given.
  Players[2].flags = 0;
  ASSERT_EQ(Cast({10, 20, 20}, {50, 20, 20}, 0, 3, 0, 3), HK_FACE);
  ExpectVec(res_.hit_point, 37, 20, 20, 1e-3f);

  // A point object meets walls with its centre whatever the radius.
  MakeMover(4, OBJ_WEAPON, 0, 1, {10, 20, 20}).phys.phys_flags = PF_POINT_COLLIDE_WALLS;
  ASSERT_EQ(Cast({10, 20, 20}, {50, 20, 20}, 0, 1, 0, 4), HK_FACE);
  ExpectVec(res_.hit_point, 40, 20, 20, 1e-3f);
}

TEST_F(FviQuery, CountersCountQueriesAndRoomStarts) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  Ready();
  Fvi_num_calls = Fvi_num_room_calls = 0;
  Cast({5, 5, 5}, {6, 6, 6}, 0);
  Cast({5, 5, 5}, {6, 6, 6}, -1);
  Cast({5, 5, 5}, {6, 6, 6}, 0);
  EXPECT_EQ(Fvi_num_calls, 2);
  EXPECT_EQ(Fvi_num_room_calls, 2);
}

// ---- Point in room ----

TEST_F(FviQuery, PointInRoomInsideOutsideOnTheWallAndInTheLsMissingQuarter) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  ASSERT_TRUE(ks_test::MakeLRoom(1));
  ASSERT_TRUE(ks_test::MakeBoxRoom(2, {100, 0, 0}, {120, 20, 20}));
  Ready();
  Room_table[2].flags |= RF_EXTERNAL;
  struct Case {
    vector p;
    int room;
    bool inside;
  };
  const Case cases[] = {
      {{10, 10, 10}, 0, true},  {{25, 10, 10}, 0, false},  {{-1, 10, 10}, 0, false},   {{10, 10, 30}, 1, true},
      {{30, 10, 10}, 1, true},  {{30, 7, 33}, 1, false},   {{10, 25, 10}, 1, false},   {{110, 10, 10}, 2, false},
      {{10, 10, 10}, 5, false}, {{10, 10, 10}, -1, false}, {{10, 10, 10}, 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z << " room " << c.room);
    EXPECT_EQ(fvi_IsPointInRoom(&c.p, c.room), c.inside);
    EXPECT_EQ(fvi_IsPointInRoom(&c.p, c.room, true), c.inside);
  }
  EXPECT_FALSE(fvi_IsPointInRoom(nullptr, 0));
  // A point on a wall whose first ray leaves through that wall counts as inside.
  vector on_wall{20, 10, 10};
  EXPECT_TRUE(fvi_IsPointInRoom(&on_wall, 0));
}

TEST_F(FviQuery, FindPointRoomTakesTheFirstInsideRoomThatHoldsThePoint) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {100, 0, 0}, {120, 20, 20}));  // external, skipped
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {0, 0, 0}, {20, 20, 20}));
  ASSERT_TRUE(ks_test::MakeBoxRoom(2, {0, 0, 0}, {20, 20, 20}));  // same space: room 1 comes first
  ASSERT_TRUE(ks_test::MakeLRoom(3));
  Ready();
  Room_table[0].flags |= RF_EXTERNAL;
  const vector in_box{10, 10, 10}, in_external{110, 10, 10}, in_l{30, 10, 5}, nowhere{500, 500, 500};
  EXPECT_EQ(FindPointRoom(&in_box), 1);
  EXPECT_EQ(FindPointRoom(&in_external), -1);
  EXPECT_EQ(FindPointRoom(&in_l), 3);
  EXPECT_EQ(FindPointRoom(&nowhere), -1);
  EXPECT_EQ(FindPointRoom(nullptr), -1);
}

TEST_F(FviQuery, PointInRoomTriesTheDiagonalWhenTheFirstRayMeetsAFaceFromBehind) {
  // A box with a loose quad at x = 15 facing +x: the +x ray from (10, 10, 10) meets it from
  // behind first.
  std::vector<vector> v;
  for (int i = 0; i < 8; i++) v.push_back({(i & 1) ? 20.0f : 0.0f, (i & 2) ? 20.0f : 0.0f, (i & 4) ? 20.0f : 0.0f});
  v.push_back({15, 5, 5});
  v.push_back({15, 15, 5});
  v.push_back({15, 15, 15});
  v.push_back({15, 5, 15});
  std::vector<ks_test::KitFace> f = {{{0, 2, 6, 4}, {1, 0, 0}},  {{1, 3, 7, 5}, {-1, 0, 0}}, {{0, 1, 5, 4}, {0, 1, 0}},
                                     {{2, 3, 7, 6}, {0, -1, 0}}, {{0, 1, 3, 2}, {0, 0, 1}},  {{4, 5, 7, 6}, {0, 0, -1}},
                                     {{8, 9, 10, 11}, {1, 0, 0}}};
  ASSERT_TRUE(ks_test::BuildKitRoom(0, v, f));
  Ready();
  vector p{10, 10, 10};
  EXPECT_TRUE(fvi_IsPointInRoom(&p, 0));
  // Faces marked for it are left out of the test.
  Room_table[0].faces[KIT_BOX_MAX_X].flags |= FF_NOT_IN_ROOM_TEST;
  vector q{10, 10, 10};
  EXPECT_TRUE(fvi_IsPointInRoom(&q, 0));
}

// ---- Property: random casts in a closed room ----

// Distance from a point inside the L room of the kit to its nearest wall, floor or ceiling.
float Clearance(const vector& p) {
  const float ring[7][2] = {{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 40}, {0, 40}, {0, 0}};
  float best = std::min(p.y, 20 - p.y);
  for (int k = 0; k < 6; k++) {
    float ax = ring[k][0], az = ring[k][1], bx = ring[k + 1][0], bz = ring[k + 1][1];
    float dx = bx - ax, dz = bz - az;
    float t = std::clamp(((p.x - ax) * dx + (p.z - az) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
    float ex = p.x - (ax + dx * t), ez = p.z - (az + dz * t);
    best = std::min(best, std::sqrt(ex * ex + ez * ez));
  }
  return best;
}

TEST_F(FviQuery, TenThousandRandomCastsInTheLRoomNeverEndOutsideIt) {
  ASSERT_TRUE(ks_test::MakeLRoom(0));
  Ready();
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> in(0.5f, 39.5f), out(-30, 70), rad(0, 3);
  auto in_l = [](const vector& p, float m) {
    return p.x >= -m && p.x <= 40 + m && p.y >= -m && p.y <= 20 + m && p.z >= -m && p.z <= 40 + m &&
           !(p.x > 20 + m && p.z > 20 + m);
  };
  int hits = 0;
  for (int i = 0; i < 10000; i++) {
    float r = (i % 3 == 0) ? 0 : rad(rng);
    vector p0;
    do {
      p0 = {in(rng), std::uniform_real_distribution<float>(0.5f, 19.5f)(rng), in(rng)};
    } while (!in_l(p0, -(r + 0.01f)));
    vector p1{out(rng), std::uniform_real_distribution<float>(-20, 40)(rng), out(rng)};
    int kind = Cast(p0, p1, 0, r);
    SCOPED_TRACE(testing::Message() << "cast " << i << " from " << p0.x << "," << p0.y << "," << p0.z << " to " << p1.x
                                    << "," << p1.y << "," << p1.z << " r " << r);
    float len = vm_Distance(&p1, &p0);
    if (kind != HK_NONE) {
      hits++;
      ASSERT_EQ(kind, HK_FACE);
      ASSERT_LE(res_.hit_distance, len);
    } else {
      ASSERT_FLOAT_EQ(res_.hit_distance, len + 1e-7f);
    }
    if (r > 0) {
      ASSERT_GE(Clearance(res_.hit_point), r * 0.999f - 1e-3f);
    }
    ASSERT_EQ(res_.end_room, 0);
    ASSERT_TRUE(in_l(res_.hit_point, 1e-3f)) << res_.hit_point.x << "," << res_.hit_point.y << "," << res_.hit_point.z;
    ASSERT_NEAR(vm_Distance(&res_.hit_point, &p0), res_.hit_distance, 1e-3f * (1 + len));
  }
  EXPECT_GT(hits, 5000);
}

}  // namespace

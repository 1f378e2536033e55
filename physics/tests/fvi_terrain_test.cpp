// Casts over terrain built in memory (flat, slope, ridge, bumps, a hole): rays against a direct
// solve of every triangle they pass, spheres that never end below the surface, the cells and
// objects the walk reaches, long movements cut into pieces, clipping at the grid's edge, and the
// level's ceiling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "physics/tests/vector_expect.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "physics/tests/fvi_test_kit.h"
#include "common/dedicated.h"
#include "world/level_file.h"

namespace {

using fvi_kit::Shape;

class FviTerrain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collision code needs the heights and block tables only: no lightmaps are made.
    Dedicated_server = true;
    AllocTerrainTables();
    Dedicated_server = false;
    InitObjects();
    collide_init_table();
    Level_ceiling_mode = false;
    Level_ceiling = 350;
  }
  void TearDown() override {
    InitObjects();
    for (terrain_cell& c : Terrain_cells) {
      c.objects = -1;
      c.flags = 0;
    }
    FreeTerrainTables();
    Level_ceiling_mode = false;
    Level_ceiling = 350;
  }

  int Cast(vector p0, vector p1, float radius = 0, uint32_t flags = 0, int start = -2) {
    p0_ = p0;
    p1_ = p1;
    req_ = {};
    req_.p0 = &p0_;
    req_.p1 = &p1_;
    req_.start_room = start == -2 ? fvi_CellRoomUnder(p0) : start;
    req_.radius = radius;
    req_.this_object = -1;
    req_.flags = flags;
    std::memset(static_cast<void*>(&res_), 0xAB, sizeof res_);
    return fvi_FindIntersection(&req_, &res_);
  }

  vector p0_, p1_;
  fvi_request req_;
  fvi_result res_;
};

// A coordinate kept off cell boundaries: at least 0.05 of a cell from every edge.
float OffBoundary(float v) {
  const float f = v - 16 * std::floor(v / 16);
  if (f < 0.8f) return v + 0.8f;
  if (f > 15.2f) return v - 0.8f;
  return v;
}

TEST_F(FviTerrain, RaysStopWhereADirectSolveOfEveryTriangleMeetsTheSurface) {
  for (Shape shape : {Shape::Flat, Shape::Slope, Shape::Ridge, Shape::Bumps}) {
    fvi_kit::BuildTerrain(shape);
    std::mt19937 rng(static_cast<unsigned>(shape) + 3);
    std::uniform_real_distribution<float> xz(40, 4000), len(-300, 300), hi(0, 250), lo(-40, 120);
    int hits = 0;
    for (int i = 0; i < 300; i++) {
      const float x = OffBoundary(xz(rng)), z = OffBoundary(xz(rng));
      const int cx = static_cast<int>(x / 16), cz = static_cast<int>(z / 16);
      const float top = std::max(std::max(fvi_kit::CornerY(cx, cz), fvi_kit::CornerY(cx + 1, cz)),
                                 std::max(fvi_kit::CornerY(cx, cz + 1), fvi_kit::CornerY(cx + 1, cz + 1)));
      const vector p0h{x, top + 1 + hi(rng), z};
      const vector p1{OffBoundary(std::clamp(x + len(rng), 20.0f, 4060.0f)), lo(rng),
                      OffBoundary(std::clamp(z + len(rng), 20.0f, 4060.0f))};
      int cell = -1;
      const double t = fvi_kit::RayTerrain(p0h, p1, &cell);
      const int kind = Cast(p0h, p1);
      if (t < 0) {
        EXPECT_EQ(kind, HK_NONE) << i;
        continue;
      }
      hits++;
      ASSERT_EQ(kind, HK_TERRAIN) << static_cast<int>(shape) << " ray " << i << " " << p0h.x << "," << p0h.y << ","
                                  << p0h.z << " -> " << p1.x << "," << p1.y << "," << p1.z << " t " << t << " cell "
                                  << cell;
      const vector want = p0h + (p1 - p0h) * static_cast<float>(t);
      ExpectNear(res_.hit_point, want, 2e-2f);
      EXPECT_EQ(res_.hit_room[0], MAKE_ROOMNUM(cell)) << i;
      EXPECT_EQ(res_.end_room, fvi_CellRoomUnder(res_.hit_point)) << i;
      EXPECT_NEAR(res_.hit_distance, vm_Distance(&res_.hit_point, &p0h), 2e-2);
      EXPECT_LT(res_.hit_normal[0].y, 1.0001f);
      EXPECT_GT(res_.hit_normal[0].y, 0);
    }
    EXPECT_GT(hits, 100) << static_cast<int>(shape);
  }
}

TEST_F(FviTerrain, SpheresNeverEndBelowTheSurfaceAndStopARadiusAboveFlatGround) {
  fvi_kit::BuildTerrain(Shape::Flat);
  const float ground = 40 * TERRAIN_HEIGHT_SCALE;
  ASSERT_EQ(Cast({1000.3f, ground + 20, 1000.3f}, {1000.3f, ground - 20, 1000.3f}, 2), HK_TERRAIN);
  ExpectNear(res_.hit_point, {1000.3f, ground + 2, 1000.3f});
  ExpectNear(res_.hit_normal[0], {0, 1, 0});

  for (Shape shape : {Shape::Slope, Shape::Ridge, Shape::Bumps}) {
    fvi_kit::BuildTerrain(shape);
    std::mt19937 rng(static_cast<unsigned>(shape) + 50);
    std::uniform_real_distribution<float> xz(300, 3800), d(-250, 250), rad(0.5f, 6), up(8, 120);
    for (int i = 0; i < 300; i++) {
      const float x = OffBoundary(xz(rng)), z = OffBoundary(xz(rng));
      const float r = rad(rng);
      // Start clear of the surface by more than the radius over the whole neighbourhood.
      float top = 0;
      for (int dz = -2; dz <= 2; dz++)
        for (int dx = -2; dx <= 2; dx++)
          top = std::max(top, fvi_kit::CornerY(static_cast<int>(x / 16) + dx, static_cast<int>(z / 16) + dz));
      const vector p0{x, top + r + up(rng), z};
      const vector p1{OffBoundary(x + d(rng)), -30, OffBoundary(z + d(rng))};
      Cast(p0, p1, r);
      // The centre never ends below the surface under it.
      const vector& e = res_.hit_point;
      const vector below{e.x, 1000, e.z}, deep{e.x, -1000, e.z};
      const double t = fvi_kit::RayTerrain(below, deep);
      ASSERT_GE(t, 0) << i;
      const float surface = static_cast<float>(1000 - 2000 * t);
      EXPECT_GE(e.y, surface - 1e-2f) << static_cast<int>(shape) << " cast " << i;
    }
  }
}

TEST_F(FviTerrain, CellObjectsAndBigObjectsAreMetAndHolesLetMovementsThrough) {
  fvi_kit::BuildTerrain(Shape::Flat);
  const float ground = 40 * TERRAIN_HEIGHT_SCALE;
  const int hole = 100 + 100 * TERRAIN_SIZE;
  Terrain_cells[hole].flags |= TCF_INVISIBLE;
  // A straight drop into the hole passes it...
  EXPECT_EQ(Cast({1608.5f, ground + 10, 1608.5f}, {1608.5f, ground - 10, 1608.5f}), HK_NONE);
  // ...but the hole's objects are still met.
  const int pu = fvi_kit::PlaceObject(OBJ_POWERUP, {1608.5f, ground + 2, 1608.5f}, 1, MAKE_ROOMNUM(hole));
  ASSERT_EQ(Cast({1608.5f, ground + 10, 1608.5f}, {1608.5f, ground - 10, 1608.5f}, 0, FVIQ_OBJECTS), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], pu);

  // An object in a cell a few cells along a long flat ray, one cell off the line.
  fvi_kit::ResetObjects();
  const int far_cell = 150 + 101 * TERRAIN_SIZE;
  const int robot =
      fvi_kit::PlaceObject(OBJ_ROBOT, {150 * 16 + 8, ground + 5, 101 * 16 + 2}, 10, MAKE_ROOMNUM(far_cell));
  ASSERT_EQ(Cast({1608.5f, ground + 5, 1608.5f}, {2600.5f, ground + 5, 1608.5f}, 0, FVIQ_OBJECTS), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], robot);
  // Without FVIQ_OBJECTS only room objects of cells are met.
  EXPECT_EQ(Cast({1608.5f, ground + 5, 1608.5f}, {2600.5f, ground + 5, 1608.5f}), HK_NONE);
  Objects[robot].type = OBJ_ROOM;
  Objects[robot].id = 1;  // no such room: offered, nothing walked
  EXPECT_EQ(Cast({1608.5f, ground + 5, 1608.5f}, {2600.5f, ground + 5, 1608.5f}, 0, FVIQ_ROOM_OBJECTS_AS_SPHERES),
            HK_OBJECT);
  EXPECT_EQ(Cast({1608.5f, ground + 5, 1608.5f}, {2600.5f, ground + 5, 1608.5f}, 0,
                 FVIQ_ROOM_OBJECTS_AS_SPHERES | FVIQ_SKIP_ROOM_OBJECTS),
            HK_NONE);

  // A big object is tested from the big-object list, wherever it is linked.
  fvi_kit::ResetObjects();
  const int big = fvi_kit::PlaceObject(OBJ_BUILDING, {3000.5f, ground + 5, 1608.5f}, 20, MAKE_ROOMNUM(0));
  Objects[big].flags |= OF_BIG_OBJECT;
  Big_object_list[Num_big_objects++] = static_cast<int16_t>(big);
  ASSERT_EQ(Cast({2800.5f, ground + 5, 1608.5f}, {3100.5f, ground + 5, 1608.5f}, 0, FVIQ_OBJECTS), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], big);
}

TEST_F(FviTerrain, TheWalkTestsABandAsWideAsTheSphereAlongTheLine) {
  fvi_kit::BuildTerrain(Shape::Flat);
  const float y = 40 * TERRAIN_HEIGHT_SCALE + 100;
  // A movement of 100 cells along x at row 100 with radius 20: q = 2, w = 3. Each column's cells
  // within 2 rows have their triangles tested. The walk's sets are clear after the query, so the
  // count is read through a cell object placed at the band's edges.
  struct Case {
    int row;
    bool met;
  };
  const Case cases[] = {{100, true}, {102, true}, {103, true}, {104, false}, {97, true}, {96, false}};
  for (const Case& c : cases) {
    fvi_kit::ResetObjects();
    const int cell = 160 + c.row * TERRAIN_SIZE;
    // A room object met as a sphere far larger than its cell: whether it is met shows whether its
    // cell was offered.
    const int ro = fvi_kit::PlaceObject(OBJ_ROOM, {160 * 16 + 8, y, c.row * 16.0f + 8}, 200, MAKE_ROOMNUM(cell));
    Objects[ro].id = 1;
    const int kind = Cast({100 * 16 + 8.5f, y, 100 * 16 + 8.5f}, {200 * 16 + 8.5f, y, 100 * 16 + 8.5f}, 20,
                          FVIQ_ROOM_OBJECTS_AS_SPHERES);
    EXPECT_EQ(kind == HK_OBJECT, c.met) << "row " << c.row;
  }
}

TEST_F(FviTerrain, LongMovesRunInPiecesAndReportTheDistanceFromTheStart) {
  fvi_kit::BuildTerrain(Shape::Flat);
  const float y = 40 * TERRAIN_HEIGHT_SCALE + 30;
  Fvi_num_calls = 0;
  ASSERT_EQ(Cast({1000.5f, y, 1000.5f}, {2000.5f, y, 1000.5f}), HK_NONE);
  EXPECT_EQ(Fvi_num_calls, 1 + 3 + 1) << "the query, three pieces of 320 and the last of 40";
  ExpectNear(res_.hit_point, {2000.5f, y, 1000.5f});
  EXPECT_EQ(res_.end_room, fvi_CellRoomUnder({2000.5f, y, 1000.5f}));
  EXPECT_FLOAT_EQ(res_.hit_distance, 1000 + 1e-7f);

  // A hit in the second piece ends the run there, measured from the caller's start.
  fvi_kit::BuildTerrain(Shape::Slope);
  const vector p0{300.5f, 200, 1000.5f}, p1{3300.5f, 0, 1000.5f};
  Fvi_num_calls = 0;
  ASSERT_EQ(Cast(p0, p1), HK_TERRAIN);
  const double t = fvi_kit::RayTerrain(p0, p1);
  ASSERT_GT(t, 0);
  ExpectNear(res_.hit_point, p0 + (p1 - p0) * static_cast<float>(t), 2e-2f);
  EXPECT_NEAR(res_.hit_distance, vm_Distance(&res_.hit_point, &p0), 1e-2);
  EXPECT_LT(Fvi_num_calls, 1 + 10);
}

// Movements only damaged data makes: one whose length overflows to infinity (its end is finite)
// runs no pieces, one of more than 64 pieces (here nearly straight up, so that every piece stays
// over the grid) runs 64 and then one to its end; neither walks the grid more than a bounded
// number of times.
TEST_F(FviTerrain, EndlessMovesRunABoundedNumberOfPieces) {
  fvi_kit::BuildTerrain(Shape::Flat);
  const float y = 40 * TERRAIN_HEIGHT_SCALE + 30;
  struct Case {
    const char* what;
    vector p1;
    int calls;  // the query, its pieces and the last
  } cases[] = {
      {"3e38 up: the length overflows", {1400.5f, 3e38f, 1000.5f}, 1 + 1},
      {"3e38 along x", {3e38f, y, 1000.5f}, 1 + 1},
      {"3e8 up and 400 across", {1400.5f, 3e8f, 1000.5f}, 1 + 64 + 1},
  };
  for (const Case& c : cases) {
    Fvi_num_calls = 0;
    Cast({1000.5f, y, 1000.5f}, c.p1);
    EXPECT_EQ(Fvi_num_calls, c.calls) << c.what;
  }
}

TEST_F(FviTerrain, MovementsLeavingTheGridAreClippedInsideItsEdges) {
  fvi_kit::BuildTerrain(Shape::Flat);
  const float y = 40 * TERRAIN_HEIGHT_SCALE + 30;
  struct Case {
    const char* what;
    vector p0, p1;
    float radius;
    vector stop;
  };
  const Case cases[] = {
      {"beyond x = 4096", {4000.5f, y, 1000.5f}, {4200.5f, y, 1000.5f}, 0, {4080 - 1e-6f, y, 1000.5f}},
      {"beyond x = 4096, radius 3", {4000.5f, y, 1000.5f}, {4200.5f, y, 1000.5f}, 3, {4077 - 1e-6f, y, 1000.5f}},
      {"below z = 0", {1000.5f, y, 100.5f}, {1000.5f, y, -50.5f}, 2, {1000.5f, y, 2 + 1e-6f}},
      {"a long move off the grid", {3000.5f, y, 1000.5f}, {5000.5f, y, 1000.5f}, 0, {4080 - 1e-6f, y, 1000.5f}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cast(c.p0, c.p1, c.radius), HK_OUTSIDE_TERRAIN) << c.what;
    ExpectNear(res_.hit_point, c.stop, 2e-3f);
    EXPECT_NEAR(res_.hit_distance, vm_Distance(&res_.hit_point, &c.p0), 2e-3) << c.what;
  }
}

TEST_F(FviTerrain, TheCeilingStopsMovementsOnLevelsThatHaveOne) {
  fvi_kit::BuildTerrain(Shape::Flat);
  struct Case {
    const char* what;
    bool level_ceiling;
    float height;
    uint32_t flags;
    float radius;
    int kind;
    float stop_y;
  };
  const Case cases[] = {
      {"ceiling at 350", true, 350, FVIQ_CEILING, 0, HK_CEILING, 350},
      {"ceiling at 200, sphere 5", true, 200, FVIQ_CEILING, 5, HK_CEILING, 195},
      {"no FVIQ_CEILING", true, 350, 0, 0, HK_NONE, 400},
      // Over terrain the flag alone puts a ceiling at the level's height when the end room is decided.
      {"level without a ceiling", false, 350, FVIQ_CEILING, 0, HK_CEILING, 350},
      {"level without a ceiling, nothing asked", false, 350, 0, 0, HK_NONE, 400},
  };
  for (const Case& c : cases) {
    Level_ceiling_mode = c.level_ceiling;
    Level_ceiling = c.height;
    EXPECT_EQ(Cast({1000.5f, 100, 1000.5f}, {1000.5f, 400, 1000.5f}, c.radius, c.flags), c.kind) << c.what;
    EXPECT_NEAR(res_.hit_point.y, c.stop_y, 1e-3) << c.what;
    if (c.kind == HK_CEILING) {
      ExpectNear(res_.hit_normal[0], {0, -1, 0});
      EXPECT_EQ(res_.hit_room[0], 0);
      EXPECT_EQ(res_.hit_face[0], 0);
      EXPECT_EQ(res_.hit_object[0], -1);
    }
  }
}

TEST_F(FviTerrain, MovementsHighAboveTheBlocksAndNearTheFarEdgesAreSafe) {
  fvi_kit::BuildTerrain(Shape::Bumps);
  // Both ends above every block plus the radius: nothing is met.
  EXPECT_EQ(Cast({500.5f, 340, 500.5f}, {700.5f, 345, 650.5f}, 1), HK_NONE);
  // The last row and column meet corners of height 0 beyond the grid: casts there are sound.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> edge(4070, 4079), any(10, 4079), h(-50, 200);
  for (int i = 0; i < 200; i++) {
    const vector p0{edge(rng), h(rng) + 150, any(rng)}, p1{edge(rng), h(rng), any(rng)};
    const int kind = Cast(p0, p1, i % 3 ? 0 : 2);
    EXPECT_TRUE(kind == HK_NONE || kind == HK_TERRAIN || kind == HK_OUTSIDE_TERRAIN) << kind;
  }
}

// Points far off the grid (beyond the range of an int) and not finite lie over no cell; the edges
// of the grid are counted as over it as far as the truncation toward zero reaches.
TEST(FviCellUnder, FarAndLostPointsLieOverNoCell) {
  const struct {
    vector p;
    int cell;  // -1 none
  } cases[] = {
      {{8, 0, 8}, 0},          {{-3, 0, 20}, TERRAIN_SIZE}, {{4095, 0, 4095}, TERRAIN_CELL_COUNT - 1},
      {{-2.8e13f, 0, 8}, -1},  {{8, 0, 3e30f}, -1},         {{NAN, 0, 8}, -1},
      {{8, 0, -INFINITY}, -1},
  };
  for (const auto& c : cases) {
    const int want = c.cell < 0 ? -1 : MAKE_ROOMNUM(c.cell);
    EXPECT_EQ(fvi_CellRoomUnder(c.p), want) << c.p.x << " " << c.p.z;
  }
}

}  // namespace

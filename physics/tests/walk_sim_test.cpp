// The walking simulation and ground points: walkers with one ground point and with three feet on
// flat floors, ramps, steep ramps and terrain with steep cells, at the edge of the terrain grid and
// through a marker; ground points carried through submodels, bad ground numbers and damaged
// submodel chains.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "physics/physics_local.h"
#include "physics/physics_sim.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using fvi_kit::PlaceObject;

constexpr float PI = 3.14159265f;

// A room with a flat floor (x 0..100) and a ramp rising from x = 100 to 200 at the angle, 100 deep
// in z and 200 high.
bool RampRoom(float degrees) {
  const float h = 100 * std::tan(degrees * PI / 180);
  const float s = std::sin(degrees * PI / 180), c = std::cos(degrees * PI / 180);
  const std::vector<vector> v = {{0, 0, 0},   {100, 0, 0},   {200, h, 0},   {200, 300, 0},   {0, 300, 0},
                                 {0, 0, 100}, {100, 0, 100}, {200, h, 100}, {200, 300, 100}, {0, 300, 100}};
  const std::vector<ks_test::KitFace> faces = {
      {{0, 1, 6, 5}, {0, 1, 0}},     {{1, 2, 7, 6}, {-s, c, 0}}, {{4, 3, 8, 9}, {0, -1, 0}},
      {{0, 4, 9, 5}, {1, 0, 0}},     {{2, 3, 8, 7}, {-1, 0, 0}}, {{0, 1, 2, 3, 4}, {0, 0, 1}},
      {{5, 6, 7, 8, 9}, {0, 0, -1}},
  };
  if (!ks_test::BuildKitRoom(0, v, faces)) return false;
  ks_test::BuildKitBoxes();
  return true;
}

class WalkSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    collide_init_table();
    angle_InitTables();
    InitTextures();
    InitPolyModels();
    GameModeFlags = 0;
    Game_time = 10;
    Frametime = 0.05f;
    Player_object = nullptr;
    Player_num = 0;
    feet_model_ = LoadModel(fvi_kit::WalkerModel(true));
    point_model_ = LoadModel(fvi_kit::WalkerModel(false));
    ASSERT_GE(feet_model_, 0);
    ASSERT_GE(point_model_, 0);
  }
  void TearDown() override {
    ks_test::ClearKitRooms();
    fvi_kit::ResetObjects();
    FreeAllPolyModels();
    Game_time = 0;
  }

  int LoadModel(const ks_test::BofModel& m) {
    const std::string path = dir_.file("walker" + std::to_string(models_++) + ".bof");
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }

  // A walker of the type and model standing at pos (its ground points a unit below), size 2.
  object& Walker(uint8_t type, int model, vector pos, vector vel, int room = 0) {
    const int on = PlaceObject(type, pos, 2, room);
    EXPECT_GE(on, 0);
    fvi_kit::GiveModel(on, model, 3);
    object& o = Objects[on];
    o.size = 2;
    o.render_type = RT_POLYOBJ;
    o.movement_type = MT_WALKING;
    o.control_type = CT_NONE;
    o.phys = {};
    o.phys.mass = 1;
    o.phys.bounces_left = -1;
    o.phys.restitution = 1;
    o.phys.velocity = vel;
    o.shields = 100;
    return o;
  }

  static void Walk(object& o, int frames) {
    for (int i = 0; i < frames && !(o.flags & OF_DEAD); i++) {
      do_walking_sim(&o);
      Game_time += Frametime;
    }
  }

  ks_test::TempDir dir_{"ks-walk-sim"};
  int models_ = 0;
  int feet_model_ = -1, point_model_ = -1;
};

float Speed(const object& o) { return std::sqrt(o.phys.velocity * o.phys.velocity); }

// ---- Ground points ----

TEST_F(WalkSim, GroundPointsAreCarriedThroughSubmodelsAndTheObjectsOrientation) {
  // A child submodel 5 units out along x carries the ground point.
  ks_test::BofModel m = fvi_kit::WalkerModel(false);
  ks_test::BofSubmodel child = m.submodels[0];
  child.name = "leg";
  child.parent = 0;
  child.offset = {5, 0, 0};
  m.submodels.push_back(child);
  m.ground_planes = {{1, {0, -1, 0}, {0, -1, 0}}, {0, {0, 0, 2}, {0, 0, 1}}};
  const int model = LoadModel(m);
  ASSERT_GE(model, 0);
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  ks_test::BuildKitBoxes();
  object& o = Walker(OBJ_ROBOT, model, {50, 50, 50}, {0, 0, 0});
  // Turned a quarter turn about y: the object's x axis points along world -z.
  vm_MatrixFromAngles(&o.orient, 0, 0x4000, 0);

  struct Case {
    int num;
    vector point, normal;
    bool valid;
  };
  const Case cases[] = {
      {0, {50, 49, 45}, {0, -1, 0}, true},   // child's point: (5, -1, 0) in the object, turned
      {1, {52, 50, 50}, {1, 0, 0}, true},    // the model's own point (0, 0, 2)
      {7, {50, 49, 45}, {0, -1, 0}, false},  // beyond the count: ground point 0
      {-1, {50, 49, 45}, {0, -1, 0}, false},
  };
  for (const Case& c : cases) {
    vector p, n;
    ks_test::OutputCapture log;
    EXPECT_EQ(PhysCalcGround(&p, &n, &o, c.num), c.valid) << c.num;
    EXPECT_NEAR(p.x, c.point.x, 1e-3) << c.num;
    EXPECT_NEAR(p.y, c.point.y, 1e-3) << c.num;
    EXPECT_NEAR(p.z, c.point.z, 1e-3) << c.num;
    EXPECT_NEAR(n.x, c.normal.x, 1e-3) << c.num;
    EXPECT_NEAR(n.y, c.normal.y, 1e-3) << c.num;
    EXPECT_NEAR(n.z, c.normal.z, 1e-3) << c.num;
    EXPECT_EQ(log.text().find("Bashing ground num " + std::to_string(c.num) + " to 0.") != std::string::npos, !c.valid)
        << c.num;
  }
  // Either output may be left out.
  vector p;
  EXPECT_TRUE(PhysCalcGround(&p, nullptr, &o, 0));
  EXPECT_TRUE(PhysCalcGround(nullptr, nullptr, &o, 1));
}

TEST_F(WalkSim, ObjectsWithoutGroundPointsGiveTheirPositionAndForwardVector) {
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  ks_test::BuildKitBoxes();
  ks_test::BofModel bare = fvi_kit::WalkerModel(false);
  bare.ground_planes.clear();
  const int bare_model = LoadModel(bare);
  struct Case {
    const char* what;
    int model;
    uint8_t render_type;
  };
  const Case cases[] = {{"no model", -1, RT_POLYOBJ},
                        {"a model without ground points", bare_model, RT_POLYOBJ},
                        {"not drawn as a model", point_model_, RT_NONE},
                        {"a model slot out of range", 5000, RT_POLYOBJ}};
  for (const Case& c : cases) {
    object& o = Walker(OBJ_ROBOT, point_model_, {20, 30, 40}, {0, 0, 0});
    o.model_num = static_cast<int16_t>(c.model);
    o.render_type = c.render_type;
    vector p{1, 1, 1}, n{1, 1, 1};
    EXPECT_FALSE(PhysCalcGround(&p, &n, &o, 0)) << c.what;
    EXPECT_TRUE(p.x == 20 && p.y == 30 && p.z == 40) << c.what;
    EXPECT_TRUE(n.x == 0 && n.y == 0 && n.z == 1) << c.what;
    SetObjectDeadFlag(&o);
  }
  vector p{1, 1, 1};
  EXPECT_FALSE(PhysCalcGround(&p, nullptr, nullptr, 0));
  EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0);
}

TEST_F(WalkSim, DamagedSubmodelChainsEndTheWalkUpTheModel) {
  ks_test::BofModel m = fvi_kit::WalkerModel(false);
  ks_test::BofSubmodel child = m.submodels[0];
  child.parent = 0;
  child.offset = {5, 0, 0};
  m.submodels.push_back(child);
  m.ground_planes = {{1, {0, -1, 0}, {0, -1, 0}}};
  const int model = LoadModel(m);
  ASSERT_GE(model, 0);
  poly_model& pm = Poly_models[model];
  object& o = Walker(OBJ_ROBOT, model, {50, 50, 50}, {0, 0, 0});
  const int parents[] = {1, 99, -7};  // a loop onto itself, a parent beyond the model, a bad parent
  for (int parent : parents) {
    pm.submodel[1].parent = parent;
    pm.ground_slots[0].parent = parent == 99 ? 99 : 1;
    vector p;
    EXPECT_TRUE(PhysCalcGround(&p, nullptr, &o, 0)) << parent;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << parent;
  }
}

// ---- Walking in rooms ----

TEST_F(WalkSim, WalkersKeepTheirFeetOnAFlatFloorAndAGentleRamp) {
  ASSERT_TRUE(RampRoom(20));
  struct Case {
    const char* what;
    bool feet;
  };
  for (const Case c : {Case{"one ground point", false}, Case{"three feet", true}}) {
    object& o = Walker(OBJ_ROBOT, c.feet ? feet_model_ : point_model_, {60, 1, 50}, {40, 0, 0});
    // On the flat floor the walker moves at its speed and stays a unit above the floor.
    Walk(o, 10);
    EXPECT_NEAR(o.pos.x, 80, 0.05) << c.what;
    EXPECT_NEAR(o.pos.y, 1, 0.05) << c.what;
    EXPECT_TRUE(o.flags & OF_MOVING) << c.what;
    // Up the ramp: its ground points follow the slope.
    Walk(o, 40);
    EXPECT_GT(o.pos.x, c.feet ? 120 : 104) << c.what;
    const float floor_y = (o.pos.x - 100) * std::tan(20 * PI / 180);
    if (c.feet) {
      // Three feet tilt the walker to the ramp: its up vector is the ramp's normal.
      EXPECT_NEAR(o.orient.uvec.x, -std::sin(20 * PI / 180), 0.02) << c.what;
      EXPECT_NEAR(o.orient.uvec.y, std::cos(20 * PI / 180), 0.02) << c.what;
      EXPECT_NEAR(o.pos.y, floor_y + 1 / std::cos(20 * PI / 180), 0.5) << c.what;
    } else {
      // One ground point stands level a unit above the ramp (measured under where it stood).
      EXPECT_NEAR(o.orient.uvec.y, 1, 1e-4) << c.what;
      EXPECT_GT(o.pos.y, 3) << c.what;
      EXPECT_NEAR(o.pos.y, floor_y + 1, 0.8) << c.what;
    }
    SetObjectDeadFlag(&o);
  }
}

TEST_F(WalkSim, AStanceThatWouldTurnTooFarStopsTheWalker) {
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  ks_test::BuildKitBoxes();
  // A walker left banked (by a script, say) on a flat floor: standing on its feet at the goal would
  // turn its up vector by the bank in one step.
  struct Case {
    const char* what;
    int degrees;
    bool walks;
  };
  const Case cases[] = {{"banked 30 degrees: levels out and walks", 30, true},
                        {"banked 44 degrees: levels out and walks", 44, true},
                        {"banked 46 degrees: stops", 46, false},
                        {"banked 60 degrees: stops", 60, false}};
  for (const Case& c : cases) {
    object& o = Walker(OBJ_ROBOT, feet_model_, {50, 1, 50}, {0, 0, 40});
    vm_MatrixFromAngles(&o.orient, 0, 0, static_cast<angle>(c.degrees * 65536 / 360));
    const matrix before = o.orient;
    do_walking_sim(&o);
    if (c.walks) {
      EXPECT_NEAR(o.pos.z, 52, 0.05) << c.what;
      EXPECT_NEAR(o.orient.uvec.y, 1, 1e-3) << c.what;
      EXPECT_GT(Speed(o), 39) << c.what;
    } else {
      EXPECT_FLOAT_EQ(o.pos.z, 50) << c.what;
      EXPECT_EQ(Speed(o), 0) << c.what;
      EXPECT_FLOAT_EQ(o.orient.uvec.y, before.uvec.y) << c.what;
    }
    SetObjectDeadFlag(&o);
  }
}

TEST_F(WalkSim, OneGroundPointWithNothingBelowStaysAndSaysItShouldFall) {
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  ks_test::BuildKitBoxes();
  // 40 units above the floor: more than three times its size.
  object& o = Walker(OBJ_ROBOT, point_model_, {50, 40, 50}, {20, 0, 0});
  ks_test::OutputCapture log;
  do_walking_sim(&o);
  EXPECT_NE(log.text().find("Walking object " + std::to_string(OBJNUM(&o)) + " should be falling"), std::string::npos);
  EXPECT_FLOAT_EQ(o.pos.x, 50);
  EXPECT_FLOAT_EQ(o.pos.y, 40);
  EXPECT_EQ(Speed(o), 0) << "a walker that cannot stand at its goal stops";

  // Within three times its size it is dropped onto the floor and levelled to its heading.
  object& low = Walker(OBJ_ROBOT, point_model_, {20, 5, 50}, {20, 0, 0});
  vm_MatrixFromAngles(&low.orient, 0x800, 0x2000, 0x900);
  vector p = low.pos;
  matrix m = low.orient;
  ASSERT_TRUE(PhysComputeWalkerPosOrient(&low, &p, &m));
  EXPECT_NEAR(p.y, 1, 0.05);
  euler_angles a;
  vm_AnglesFromMatrix(&a, &m);
  EXPECT_EQ(a.p, 0);
  EXPECT_EQ(a.b, 0);
  EXPECT_NEAR(a.h, 0x2000, 2);
}

TEST_F(WalkSim, RestAndDegenerateCallsMoveNothing) {
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  ks_test::BuildKitBoxes();
  object& o = Walker(OBJ_ROBOT, feet_model_, {50, 1, 50}, {0, 0, 0});
  o.flags |= OF_MOVING;
  do_walking_sim(&o);
  EXPECT_TRUE(o.flags & OF_CAME_TO_REST);
  EXPECT_FALSE(o.flags & OF_MOVING);
  do_walking_sim(&o);
  EXPECT_FALSE(o.flags & OF_CAME_TO_REST) << "only in the frame it stops";

  // A velocity along the up vector is dropped: the walker neither climbs nor sinks.
  object& up = Walker(OBJ_ROBOT, feet_model_, {30, 1, 30}, {0, 500, 0});
  do_walking_sim(&up);
  EXPECT_NEAR(up.pos.y, 1, 1e-3);
  EXPECT_EQ(up.phys.velocity.y, 0);

  const float bad[] = {NAN, INFINITY};
  for (float b : bad) {
    object& w = Walker(OBJ_ROBOT, feet_model_, {70, 1, 70}, {b, 0, 3});
    do_walking_sim(&w);
    EXPECT_TRUE(std::isfinite(w.pos.x) && std::isfinite(w.pos.y) && std::isfinite(w.pos.z));
  }
  do_walking_sim(nullptr);
  object& dead = Walker(OBJ_ROBOT, feet_model_, {10, 1, 10}, {20, 0, 0});
  dead.flags |= OF_DEAD;
  do_walking_sim(&dead);
  EXPECT_FLOAT_EQ(dead.pos.x, 10);
}

TEST_F(WalkSim, AWalkingShipThroughAMarkerEndsItsCall) {
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {200, 100, 100});
  ks_test::BuildKitBoxes();
  // A marker in the ship's path, and a powerup too (the walker's casts skip powerups).
  const int marker = PlaceObject(OBJ_MARKER, {60, 1, 50}, 2, 0);
  PlaceObject(OBJ_POWERUP, {70, 1, 50}, 2, 0);
  ASSERT_GE(marker, 0);
  struct Case {
    const char* what;
    bool feet;
  };
  for (const Case c : {Case{"one ground point", false}, Case{"three feet", true}}) {
    object& ship = Walker(OBJ_PLAYER, c.feet ? feet_model_ : point_model_, {50, 1, 50}, {400, 0, 0});
    ship.id = 1;
    Physics_pass_count = 0;
    do_walking_sim(&ship);
    EXPECT_GT(ship.pos.x, 62) << c.what << ": on through the marker";
    EXPECT_LE(Physics_pass_count, 3) << c.what;
    SetObjectDeadFlag(&ship);
  }
}

// ---- Walking on the terrain ----

class WalkSimTerrain : public WalkSim {
 protected:
  void SetUp() override {
    WalkSim::SetUp();
    Dedicated_server = true;
    AllocTerrainTables();
    Dedicated_server = false;
    fvi_kit::BuildTerrain(fvi_kit::Shape::Flat);
  }
  void TearDown() override {
    fvi_kit::ResetObjects();
    fvi_kit::BuildTerrain(fvi_kit::Shape::Flat);
    WalkSim::TearDown();
  }

  // Raises cells x0..x1 of rows z0..z1 into a cliff and rebuilds the derived tables.
  static void Cliff(int x0, int x1, int z0, int z1) {
    for (int z = z0; z <= z1; z++)
      for (int x = x0; x <= x1; x++) Terrain_cells[x + z * TERRAIN_SIZE].ypos = 250;
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
  }

  static float Ground() { return fvi_kit::CornerY(0, 0); }

  object& TerrainWalker(uint8_t type, int model, float x, float z, vector vel) {
    const int cell = static_cast<int>(z / 16) * TERRAIN_SIZE + static_cast<int>(x / 16);
    return Walker(type, model, {x, Ground() + 1, z}, vel, MAKE_ROOMNUM(cell));
  }
};

TEST_F(WalkSimTerrain, WalkersCrossFlatTerrainOnTheirFeet) {
  for (bool feet : {false, true}) {
    object& o = TerrainWalker(OBJ_ROBOT, feet ? feet_model_ : point_model_, 2000, 2000, {0, 0, 60});
    Walk(o, 20);
    EXPECT_NEAR(o.pos.z, 2060, 0.1) << feet;
    EXPECT_NEAR(o.pos.y, Ground() + 1, 0.05) << feet;
    EXPECT_EQ(CELLNUM(o.room), static_cast<int>(2060 / 16) * TERRAIN_SIZE + 2000 / 16) << feet;
    SetObjectDeadFlag(&o);
  }
}

TEST_F(WalkSimTerrain, SteepCellsOnTheWayOrBesideItStopTheWalker) {
  struct Case {
    const char* what;
    int x0, x1, z0, z1;  // the cliff's cells
    bool stops;
  };
  // The walker heads along +x on row 125 (z = 2008) from cell 120.
  const Case cases[] = {
      {"a cliff across the way", 124, 130, 100, 150, true},
      {"a cliff one row beside the way", 122, 130, 126, 127, true},
      {"a cliff three rows beside the way", 122, 130, 128, 140, false},
  };
  for (const Case& c : cases)
    for (bool feet : {true, false}) {
      SCOPED_TRACE(feet ? "three feet" : "one ground point");
      fvi_kit::BuildTerrain(fvi_kit::Shape::Flat);
      Cliff(c.x0, c.x1, c.z0, c.z1);
      object& o = TerrainWalker(OBJ_ROBOT, feet ? feet_model_ : point_model_, 120 * 16 + 8, 2008, {80, 0, 0});
      Walk(o, 20);
      if (c.stops) {
        EXPECT_EQ(Speed(o), 0) << c.what;
        EXPECT_LT(o.pos.x, c.x0 * 16) << c.what;
        EXPECT_NEAR(o.pos.y, Ground() + 1, 0.05) << c.what;
      } else {
        EXPECT_GT(o.pos.x, 120 * 16 + 8 + 70) << c.what;
      }
      fvi_kit::ResetObjects();
    }
}

TEST_F(WalkSimTerrain, TheWalkabilityTestFollowsTheLineAndItsBand) {
  // One raised corner: the four cells around it, (129..130, 127..128), are steep.
  Cliff(130, 130, 128, 128);
  auto cell = [](int x, int z) { return MAKE_ROOMNUM(z * TERRAIN_SIZE + x); };
  struct Case {
    const char* what;
    int start, goal;
    float size;
    bool walkable;
  };
  const Case cases[] = {
      {"in a room", 3, cell(130, 128), 2, true},
      {"the same cell", cell(10, 10), cell(10, 10), 2, true},
      {"flat cells", cell(10, 10), cell(40, 20), 2, true},
      {"onto the steep cell", cell(128, 128), cell(130, 128), 2, false},
      {"from the steep cell", cell(130, 128), cell(128, 128), 2, false},
      {"past it within the band", cell(120, 126), cell(140, 126), 2, false},
      {"past it outside a small walker's band", cell(120, 125), cell(140, 125), 2, true},
      {"past it within a large walker's band", cell(120, 125), cell(140, 125), 20, false},
      {"diagonally past it", cell(120, 118), cell(140, 138), 2, false},
      {"diagonally clear of it", cell(120, 110), cell(140, 130), 2, true},
      {"a steep line along z", cell(130, 120), cell(130, 140), 2, false},
      {"off the grid", cell(255, 10), -1, 2, false},
      {"a cell number beyond the grid", cell(10, 10), MAKE_ROOMNUM(TERRAIN_CELL_COUNT + 5), 2, false},
      {"along the grid's edge", cell(0, 0), cell(255, 0), 40, true},
  };
  for (const Case& c : cases) EXPECT_EQ(PhysTerrainWalkable(c.start, c.goal, c.size), c.walkable) << c.what;
}

TEST_F(WalkSimTerrain, TheGridsEdgeStopsWalkersInsideIt) {
  struct Case {
    const char* what;
    uint8_t type;
    float x, z;
    vector vel;
  };
  const Case cases[] = {
      {"a ship heading out at +x", OBJ_PLAYER, 4090, 2000, {200, 0, 0}},
      {"a robot heading out at -z", OBJ_ROBOT, 2000, 6, {0, 0, -200}},
  };
  for (const Case& c : cases)
    for (bool feet : {true, false}) {
      SCOPED_TRACE(feet ? "three feet" : "one ground point");
      object& o = TerrainWalker(c.type, feet ? feet_model_ : point_model_, c.x, c.z, c.vel);
      Walk(o, 5);
      EXPECT_FALSE(o.flags & OF_DEAD) << c.what;
      EXPECT_TRUE(ROOMNUM_OUTSIDE(o.room)) << c.what;
      EXPECT_GE(o.pos.x, 0) << c.what;
      EXPECT_LT(o.pos.x, 4096) << c.what;
      EXPECT_GE(o.pos.z, 0) << c.what;
      EXPECT_LT(o.pos.z, 4096) << c.what;
      EXPECT_EQ(Speed(o), 0) << c.what;
      SetObjectDeadFlag(&o);
    }
}

}  // namespace

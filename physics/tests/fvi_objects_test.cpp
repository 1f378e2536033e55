// Casts against objects: the collision table against its written form, the pair rules and flag
// filters, sphere hits, hits on a posed two-submodel model checked against faces moved to the
// world another way, the reverse model test, the network widening, room objects, and hostile
// objects, models and ignore lists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "physics/tests/vector_expect.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"

namespace {

using fvi_kit::PlaceObject;

// Fixture for casts against objects. A test starts from an empty object list, no loaded models, a
// freshly built collision table and one box room from 0 to 100 on each axis. It places its
// objects, calls Cast and then reads the result from res_. The world is held in globals, so a test
// that changes a global not reset here must restore it itself.
class FviObjects : public ::testing::Test {
 protected:
  // The clearing calls come first because an earlier test in the same process may have left rooms,
  // objects or models behind. BuildKitBoxes comes after the room is made, and tests that add or
  // replace rooms call it again. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    collide_init_table();
    angle_InitTables();
    InitTextures();
    InitPolyModels();
    GameModeFlags = 0;
    Netgame.flags = 0;
    Game_time = 0;
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
    ks_test::BuildKitBoxes();
  }
  // Some tests overwrite Collision_table, GameModeFlags or Netgame.flags in place, so these go
  // back to their defaults even when a test stops early at a failed ASSERT.
  void TearDown() override {
    ks_test::ClearKitRooms();
    InitObjects();
    collide_init_table();
    FreeAllPolyModels();
    GameModeFlags = 0;
    Netgame.flags = 0;
    Game_time = 0;
  }

  // Writes the model to a new file in the test's own directory and loads it. The counter gives
  // each load within a test its own file name. EXPECT is used because ASSERT would need a void
  // function, so callers check the returned slot for a negative value themselves.
  int LoadModel(const ks_test::BofModel& m) {
    const std::string path = dir_.file("kit" + std::to_string(models_++) + ".bof");
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }

  // Runs one cast from room 0 and returns its hit kind, with the details left in res_. The default
  // mover of -1 makes it a plain ray or sphere with no moving object. When a mover is given, the
  // caller passes that object's position and radius too, since nothing here reads them from the
  // object.
  int Cast(vector p0, vector p1, float radius = 0, uint32_t flags = FVIQ_OBJECTS, int mover = -1,
           const int32_t* ignore = nullptr) {
    p0_ = p0;
    p1_ = p1;
    req_ = {};
    req_.p0 = &p0_;
    req_.p1 = &p1_;
    req_.start_room = 0;
    req_.radius = radius;
    req_.this_object = static_cast<int16_t>(mover);
    req_.ignore_list = ignore;
    req_.flags = flags;
    // Filling the result with 0xAB makes a field the cast leaves unwritten show up as an odd
    // value, where zero could pass for a real object, face or submodel number. The cast to void*
    // keeps compilers from warning about raw writes over a class type.
    std::memset(static_cast<void*>(&res_), 0xAB, sizeof res_);
    return fvi_FindIntersection(&req_, &res_);
  }

  ks_test::TempDir dir_{"ks-fvi-objects"};
  int models_ = 0;
  // The request stores pointers to the end points, so they are kept as members and stay valid for
  // as long as req_ does.
  vector p0_, p1_;
  fvi_request req_;
  fvi_result res_;
};

// The collision table as the game defines it, one line per mover row ("row: column=code ...");
// rows not written meet only room objects, and the room row meets everything through its room.
const char* const kTableRows[] = {
    "0: 2=3 4=3 5=3 7=1 18=9",
    "1: 4=2 18=9",
    "2: 0=2 2=1 4=3 5=3 11=2 16=2 17=2 18=9",
    "4: 0=2 1=3 2=2 4=1 5=3 7=1 11=2 15=1 16=2 17=2 18=9",
    "5: 0=2 2=2 4=2 5=1 11=2 16=2 17=2 18=9",
    "7: 0=1 4=1 18=9",
    "11: 2=3 4=3 5=3 11=1 16=2 17=2 18=9",
    "15: 4=1 18=9",
    "16: 2=3 4=3 5=3 11=3 17=2 18=9",
    "17: 2=3 4=3 5=3 11=3 16=3 18=9",
};

// Builds the whole expected matrix from kTableRows and compares every cell, so an extra pair in
// the game's table fails just as a missing one does.
TEST_F(FviObjects, TheCollisionTableAndRayRowHoldExactlyTheGamesPairs) {
  int expected[COLLISION_TYPES][COLLISION_TYPES] = {};
  // The room column and row are filled first and the written rows go on top. An entry such as 18=9
  // in kTableRows therefore repeats a value that is already there.
  for (int r = 0; r < COLLISION_TYPES; r++) expected[r][18] = 9;
  for (int c = 0; c < COLLISION_TYPES; c++) expected[18][c] = 9;
  for (const char* line : kTableRows) {
    std::istringstream in(line);
    int row;
    char colon;
    in >> row >> colon;
    // stoi stops at the first character that is not a digit, so "11=2" gives column 11 from the
    // whole string and code 2 from the part after the equals sign.
    std::string pair;
    while (in >> pair) expected[row][std::stoi(pair)] = std::stoi(pair.substr(pair.find('=') + 1));
  }
  for (int r = 0; r < COLLISION_TYPES; r++)
    for (int c = 0; c < COLLISION_TYPES; c++) EXPECT_EQ(Collision_table[r][c], expected[r][c]) << r << ", " << c;
  const int ray_types[] = {2, 4, 5, 7, 11, 16, 17, 18};
  for (int t = 0; t < COLLISION_TYPES; t++) {
    // Types outside this list must hold 0 in the ray row, so a newly added type fails here until
    // it is listed.
    const bool listed = std::find(std::begin(ray_types), std::end(ray_types), t) != std::end(ray_types);
    EXPECT_EQ(Collision_ray_row[t], listed ? 2 : 0) << t;
  }
}

TEST_F(FviObjects, ARaySphereHitStopsAtTheSphereWithTheTouchingPointAndNormal) {
  // The sphere spans x 47 to 53. The ray from x 20 meets it at 47, which gives a distance of 27
  // and a normal pointing back at the start.
  const int pu = PlaceObject(OBJ_POWERUP, {50, 50, 50}, 3, 0);
  ASSERT_EQ(Cast({20, 50, 50}, {80, 50, 50}), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], pu);
  EXPECT_EQ(res_.num_hits, 1);
  ExpectNear(res_.hit_point, {47, 50, 50});
  ExpectNear(res_.face_point[0], {47, 50, 50});
  ExpectNear(res_.hit_normal[0], {-1, 0, 0});
  EXPECT_NEAR(res_.hit_distance, 27, 1e-3);
  // A sphere of radius 1 stops a radius earlier; the touching point stays on the object's surface.
  ASSERT_EQ(Cast({20, 50, 50}, {80, 50, 50}, 1), HK_OBJECT);
  // The hit point is the centre of the moving sphere, 50 - 3 - 1 = 46, while the face point is
  // where the two surfaces touch.
  ExpectNear(res_.hit_point, {46, 50, 50});
  ExpectNear(res_.face_point[0], {47, 50, 50});
  // A ray that passes by hits the far wall.
  EXPECT_EQ(Cast({20, 55, 50}, {120, 55, 50}), HK_FACE);
}

// Each row fires the same ray at one object, so the outcome depends on the object's type and state
// and on the query flags. The ray ends at x 80, inside the room, so a filtered object leaves
// nothing else to hit.
TEST_F(FviObjects, FlagsAndObjectStateFilterWhatARayHits) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t flags;
    uint32_t obj_flags;
    uint8_t lighting, movement;
    bool hit;
  };
  // Most filters come in pairs: a row that the flag must block and a row that must still be hit
  // under the same flag. The second row catches a filter that blocks too much.
  const Case cases[] = {
      {"powerup", OBJ_POWERUP, FVIQ_OBJECTS, 0, 0, 0, true},
      {"without FVIQ_OBJECTS", OBJ_POWERUP, 0, 0, 0, 0, false},
      {"skip powerups", OBJ_POWERUP, FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS, 0, 0, 0, false},
      {"skip transients: weapon", OBJ_WEAPON, FVIQ_OBJECTS | FVIQ_SKIP_TRANSIENTS, 0, 0, 0, false},
      {"skip transients: clutter stays", OBJ_CLUTTER, FVIQ_OBJECTS | FVIQ_SKIP_TRANSIENTS, 0, 0, 0, true},
      {"skip moving: physics", OBJ_CLUTTER, FVIQ_OBJECTS | FVIQ_SKIP_MOVING_OBJECTS, 0, 0, MT_PHYSICS, false},
      {"skip moving: walking", OBJ_CLUTTER, FVIQ_OBJECTS | FVIQ_SKIP_MOVING_OBJECTS, 0, 0, MT_WALKING, false},
      {"skip moving: still", OBJ_CLUTTER, FVIQ_OBJECTS | FVIQ_SKIP_MOVING_OBJECTS, 0, 0, MT_NONE, true},
      {"only players: robot", OBJ_ROBOT, FVIQ_OBJECTS | FVIQ_ONLY_PLAYERS, 0, 0, 0, false},
      {"only players: player", OBJ_PLAYER, FVIQ_OBJECTS | FVIQ_ONLY_PLAYERS, 0, 0, 0, true},
      {"only doors: building", OBJ_BUILDING, FVIQ_OBJECTS | FVIQ_ONLY_DOORS, 0, 0, 0, false},
      {"only doors: door", OBJ_DOOR, FVIQ_OBJECTS | FVIQ_ONLY_DOORS, 0, 0, 0, true},
      {"door-lit only: gouraud", OBJ_DOOR, FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS, 0, LT_GOURAUD, 0, false},
      {"door-lit only: lightmapped", OBJ_DOOR, FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS, 0, LT_LIGHTMAPS, 0, true},
      {"dead", OBJ_POWERUP, FVIQ_OBJECTS, OF_DEAD, 0, 0, false},
      {"no object collisions", OBJ_POWERUP, FVIQ_OBJECTS, OF_NO_OBJECT_COLLISIONS, 0, 0, false},
      {"not in the ray row: fireball", OBJ_FIREBALL, FVIQ_OBJECTS, 0, 0, 0, false},
      {"not in the ray row: marker", OBJ_MARKER, FVIQ_OBJECTS, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    InitObjects();
    const int on = PlaceObject(c.type, {50, 50, 50}, 3, 0);
    // The flags are added with OR so that those set when the object was placed stay in force.
    Objects[on].flags |= c.obj_flags;
    Objects[on].lighting_type = c.lighting;
    Objects[on].movement_type = c.movement;
    const int kind = Cast({20, 50, 50}, {80, 50, 50}, 0, c.flags);
    EXPECT_EQ(kind == HK_OBJECT, c.hit) << c.what;
  }
}

// These rays run to x 120, beyond the wall at 100, so an ignored powerup gives HK_FACE and one
// that still counts gives HK_OBJECT.
TEST_F(FviObjects, TheIgnoreListIsReadToItsEndMarkerOrFifteenHundredEntries) {
  const int pu = PlaceObject(OBJ_POWERUP, {50, 50, 50}, 3, 0);
  const int32_t listed[] = {7, pu, -1};
  EXPECT_EQ(Cast({20, 50, 50}, {120, 50, 50}, 0, FVIQ_OBJECTS, -1, listed), HK_FACE);
  // The powerup's number stands after the -1, so it must not be read and the powerup is still hit.
  const int32_t after_end[] = {7, -1, pu};
  EXPECT_EQ(Cast({20, 50, 50}, {120, 50, 50}, 0, FVIQ_OBJECTS, -1, after_end), HK_OBJECT);
  // A list without an end marker is read to 1,500 entries and no further (the sanitizers see an
  // overrun of the exactly sized block).
  std::vector<int32_t> unended(1500, 7);
  EXPECT_EQ(Cast({20, 50, 50}, {120, 50, 50}, 0, FVIQ_OBJECTS, -1, unended.data()), HK_OBJECT);
  // Index 1499 is the last of the 1,500 entries. Finding the powerup there shows that reading does
  // not stop one entry early.
  unended[1499] = pu;
  EXPECT_EQ(Cast({20, 50, 50}, {120, 50, 50}, 0, FVIQ_OBJECTS, -1, unended.data()), HK_FACE);
}

TEST_F(FviObjects, SpheresDrawingApartDoNotMeetAndTiesKeepTheEarlierHit) {
  // The centres are 3 apart and the radii add up to 4, so the spheres overlap from the start. The
  // cast runs toward the other object both times, and what changes the answer is the velocities.
  const int me = PlaceObject(OBJ_PLAYER, {40, 50, 50}, 2, 0);
  const int other = PlaceObject(OBJ_PLAYER, {43, 50, 50}, 2, 0);
  Objects[me].movement_type = Objects[other].movement_type = MT_PHYSICS;
  Objects[me].phys.velocity = {1, 0, 0};
  // The other object moves away at 5 while this one follows at 1, so the gap grows by 4. With -5
  // below, the two close at 6 and must meet.
  Objects[other].phys.velocity = {5, 0, 0};
  EXPECT_NE(Cast({40, 50, 50}, {45, 50, 50}, 2, FVIQ_OBJECTS, me), HK_OBJECT) << "overlapping but drawing apart";
  Objects[other].phys.velocity = {-5, 0, 0};
  EXPECT_EQ(Cast({40, 50, 50}, {45, 50, 50}, 2, FVIQ_OBJECTS, me), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], other);

  // Two spheres at the same place: the one met first in the room's list stays.
  InitObjects();
  PlaceObject(OBJ_POWERUP, {50, 50, 50}, 3, 0);
  PlaceObject(OBJ_POWERUP, {50, 50, 50}, 3, 0);
  ASSERT_EQ(Cast({20, 50, 50}, {80, 50, 50}), HK_OBJECT);
  // The expected object is read from the head of the room's list, so the test does not depend on
  // which end of the list new objects are linked to.
  EXPECT_EQ(res_.hit_object[0], Room_table[0].objects);
}

// A mover of radius 1 travels from x 40 to 60 past an object of radius 3 at x 50, so they would
// touch at x 46 unless a rule parts them. The rows set flags on the mover or on the other object,
// since either side can forbid the pair.
TEST_F(FviObjects, PairRulesOfTheMovingObject) {
  int ai_stand_in = 0;
  // The mover_ai and other_ai columns choose between this address and null. The int behind it is
  // not an ai_record, so no field may be read through the pointer.
  ai_record* some_ai = reinterpret_cast<ai_record*>(&ai_stand_in);
  struct Case {
    const char* what;
    uint8_t mover_type;
    uint32_t mover_pf;
    uint8_t other_type;
    uint32_t other_pf;
    bool other_ai, mover_ai;
    uint8_t other_movement;
    bool hit;
  };
  // A row should differ from its neighbour in just what it tests. For example, 0x40004000 keeps
  // the 0x4000 bit of the row above, so the miss comes from 0x40000000 and not from the two shots
  // being related.
  const Case cases[] = {
      // Shots of one parent meet only with 0x4000 (otherwise the weapon code calls them related).
      {"weapon meets weapon", OBJ_WEAPON, 0x4000, OBJ_WEAPON, 0x4000, false, false, MT_NONE, true},
      {"same kind passes with 0x40000000", OBJ_WEAPON, 0x40004000, OBJ_WEAPON, 0x4000, false, false, MT_NONE, false},
      {"no robot collisions: robot", OBJ_WEAPON, 0x20000, OBJ_ROBOT, 0, false, false, MT_NONE, false},
      {"no robot collisions: clutter", OBJ_WEAPON, 0x20000, OBJ_CLUTTER, 0, false, false, MT_NONE, false},
      {"no robot collisions: building with AI", OBJ_WEAPON, 0x20000, OBJ_BUILDING, 0, true, false, MT_NONE, false},
      {"no robot collisions: building without AI", OBJ_WEAPON, 0x20000, OBJ_BUILDING, 0, false, false, MT_NONE, true},
      {"other's rule: clutter", OBJ_WEAPON, 0, OBJ_CLUTTER, 0x20000, false, false, MT_NONE, false},
      {"other's rule: robot mover", OBJ_ROBOT, 0, OBJ_CLUTTER, 0, false, false, MT_NONE, true},
      {"other's rule: robot mover, flagged other", OBJ_ROBOT, 0, OBJ_BUILDING, 0x20000, false, false, MT_NONE, false},
      {"other's rule: building mover with AI", OBJ_BUILDING, 0, OBJ_DOOR, 0x20000, false, true, MT_NONE, false},
      {"only moving objects: still", OBJ_WEAPON, 0x80000000, OBJ_CLUTTER, 0, false, false, MT_NONE, false},
      {"only moving objects: walking", OBJ_WEAPON, 0x80000000, OBJ_CLUTTER, 0, false, false, MT_WALKING, true},
      {"no pair either way", OBJ_FIREBALL, 0, OBJ_ROBOT, 0, false, false, MT_NONE, false},
  };
  for (const Case& c : cases) {
    InitObjects();
    const int me = PlaceObject(c.mover_type, {40, 50, 50}, 1, 0);
    const int other = PlaceObject(c.other_type, {50, 50, 50}, 3, 0);
    Objects[me].phys.phys_flags = c.mover_pf;
    Objects[me].ai = c.mover_ai ? some_ai : nullptr;
    Objects[other].phys.phys_flags = c.other_pf;
    Objects[other].ai = c.other_ai ? some_ai : nullptr;
    Objects[other].movement_type = c.other_movement;
    const int kind = Cast({40, 50, 50}, {60, 50, 50}, 1, FVIQ_OBJECTS, me);
    // The object number counts as well as the kind, and it is read after the kind is known to be
    // HK_OBJECT, because res_ may still hold its fill bytes otherwise.
    EXPECT_EQ(kind == HK_OBJECT && res_.hit_object[0] == other, c.hit) << c.what;
  }
}

// A pair is looked up in both directions. If either entry is set the pair is tried, and a code
// with no handler is logged and passed over. If both are 0 the pair is dropped without a message.
// In all three rows the cast goes on to the wall.
TEST_F(FviObjects, UnprogrammedCodesAndAOneSidedPairAreLoggedAndSkipped) {
  const int me = PlaceObject(OBJ_PLAYER, {40, 50, 50}, 1, 0);
  PlaceObject(OBJ_POWERUP, {50, 50, 50}, 3, 0);
  struct Case {
    const char* what;
    int forward, reverse;
    const char* log;
  };
  const Case cases[] = {
      {"entry 0, reversed entry set", 0, 1, "Collision of type 0 is not programmed yet"},
      {"entry above 10", 11, 1, "Collision of type 11 is not programmed yet"},
      {"both 0: skipped quietly", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // These writes change the live table. Both entries are set for each row, and the fixture
    // rebuilds the table afterwards.
    Collision_table[OBJ_PLAYER][OBJ_POWERUP] = static_cast<CollisionResult>(c.forward);
    Collision_table[OBJ_POWERUP][OBJ_PLAYER] = static_cast<CollisionResult>(c.reverse);
    // The capture lives for one pass of the loop, so each row searches the output of its own cast
    // and not that of an earlier row.
    ks_test::OutputCapture log;
    EXPECT_EQ(Cast({40, 50, 50}, {120, 50, 50}, 1, FVIQ_OBJECTS, me), HK_FACE) << c.what;
    const std::string text = log.text();
    if (c.log) {
      EXPECT_NE(text.find(c.log), std::string::npos) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text.find("not programmed"), std::string::npos) << c.what;
    }
  }
}

// The nearest front-facing face of the posed model along p0 -> p1, solved on the faces moved to
// the world through the model code's own posing (GetSubmodelPointInWorld): fraction, submodel
// and face, or fraction -1.
struct ModelHit {
  // A fraction along p0 to p1 runs from 0 to 1, so -1 cannot be mistaken for a hit at the start
  // point.
  double t = -1;
  int submodel = -1, face = -1;
  vector normal{};
};
// Tries every face of every submodel in the mask, with no bounds test and no walk from parent to
// child, so it shares little with the cast it checks. The mask has one bit per submodel, so the
// model may have at most 32 of them.
ModelHit SolveModel(int model, const object& o, const vector& p0, const vector& p1, uint32_t mask) {
  poly_model* pm = &Poly_models[model];
  ModelHit best;
  for (int s = 0; s < pm->n_models; s++) {
    if (!(mask & (1u << s))) continue;
    const poly_submodel& sm = pm->submodel[s];
    for (int f = 0; f < sm.num_faces; f++) {
      const poly_face& face = sm.faces[f];
      // Room for 8 vertices, so a model given to this function may not have faces with more.
      vector w[8];
      for (int k = 0; k < face.nverts; k++)
        GetSubmodelPointInWorldTimed(&w[k], pm, &o.pos, &o.orient, s, nullptr, &sm.verts[face.vertnums[k]]);
      // Cuts the face into a fan around its first vertex: a square gives the triangles 0, 1, 2 and
      // 0, 2, 3. This holds for convex faces.
      for (int k = 1; k + 1 < face.nverts; k++) {
        const double t = fvi_kit::RayTriangle(p0, p1, w[0], w[k], w[k + 1]);
        // The strict comparison keeps the earlier face when two are equally near, such as on a
        // shared edge.
        if (t >= 0 && (best.t < 0 || t < best.t)) {
          best = {t, s, f, {}};
          vm_TriangleNormal(&best.normal, &w[0], &w[k], &w[k + 1]);
        }
      }
    }
  }
  return best;
}

// Compares the cast with SolveModel on random rays. The cast and the solver must agree on hit or
// miss, submodel, face, point and normal.
TEST_F(FviObjects, RaysMeetThePosedModelWhereItsFacesLieInTheWorld) {
  const int model = LoadModel(fvi_kit::TwoCubeModel());
  ASSERT_GE(model, 0);
  Game_time = 1.0f;  // the child has turned an eighth of a turn
  const int robot = PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
  fvi_kit::GiveModel(robot, model, 8);
  // Three different angles make a swapped axis or an inverted matrix visible, which a turn about
  // one axis could hide.
  vm_MatrixFromAngles(&Objects[robot].orient, 0x1000, 0x2800, 0x0C00);

  // The fixed seed starts the generator the same way each time, so a failing ray number can be
  // found again.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dir(-1, 1), aim(-5, 5);
  int hits = 0;
  for (int i = 0; i < 400; i++) {
    vector d{dir(rng), dir(rng), dir(rng)};
    // A very short random vector has a poorly determined direction, so it is passed over.
    if (vm_Normalize(&d) < 0.1f) continue;
    const vector target = Objects[robot].pos + vector{aim(rng) + 2, aim(rng) / 2, aim(rng) / 2};
    // The target lies within x 47 to 57 and y and z 47.5 to 52.5. Going 30 units either way keeps
    // both ends inside the room, for example x from 17 to 87, so walls do not get in the way.
    const vector p0 = target + d * 30.0f, p1 = target - d * 30.0f;
    const ModelHit want = SolveModel(model, Objects[robot], p0, p1, 0xFFFFFFFFu);
    const int kind = Cast(p0, p1, 0, FVIQ_OBJECTS);
    if (want.t < 0) {
      EXPECT_NE(kind, HK_MODEL_FACE) << i;
      continue;
    }
    hits++;
    ASSERT_EQ(kind, HK_MODEL_FACE) << i;
    EXPECT_EQ(res_.hit_object[0], robot);
    EXPECT_EQ(res_.hit_submodel, want.submodel) << i;
    EXPECT_EQ(res_.hit_face[0], want.face) << i;
    const vector at = p0 + (p1 - p0) * static_cast<float>(want.t);
    ExpectNear(res_.hit_point, at, 2e-3f);
    ExpectNear(res_.face_point[0], at, 2e-3f);
    ExpectNear(res_.hit_normal[0], want.normal, 1e-3f);
  }
  // Guards against a test that passes because hardly any ray met the model.
  EXPECT_GT(hits, 100);

  // With the robot flag the same robot is the sphere of its model's object radius.
  ASSERT_EQ(Cast({0.5f, 50, 50}, {99, 50, 50}, 0, FVIQ_OBJECTS | FVIQ_ROBOTS_AS_SPHERES), HK_OBJECT);
  EXPECT_NEAR(res_.hit_point.x, 50 - Poly_models[model].anim_size, 1e-3);
}

// The ray runs along y and z 50.5 through both cubes, and subobj_flags decides which submodels can
// be hit, one bit each. The model is upright and Game_time is 0.
TEST_F(FviObjects, TheSubmodelMaskHidesASubmodelButNotItsChildrenAndBackFacesNeedTheFlag) {
  const int model = LoadModel(fvi_kit::TwoCubeModel());
  ASSERT_GE(model, 0);
  const int robot = PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
  fvi_kit::GiveModel(robot, model, 8);
  struct Case {
    const char* what;
    int32_t mask;
    vector p0, p1;
    uint32_t flags;
    int kind, submodel;
  };
  // The root cube spans x 48 to 52. A ray starting at x 50 toward -x meets the face at 48 from
  // behind, so it passes on to the room wall at x 0 unless back faces are asked for.
  const Case cases[] = {
      {"root face", -1, {40, 50.5f, 50.5f}, {60, 50.5f, 50.5f}, 0, HK_MODEL_FACE, 0},
      {"root hidden: the child behind it", 0x2, {40, 50.5f, 50.5f}, {60, 50.5f, 50.5f}, 0, HK_MODEL_FACE, 1},
      {"child hidden", 0x1, {60, 50.5f, 50.5f}, {40, 50.5f, 50.5f}, 0, HK_MODEL_FACE, 0},
      {"from inside the root: passes", 0x1, {50, 50.5f, 50.5f}, {-10, 50.5f, 50.5f}, 0, HK_FACE, -1},
      {"from inside with back faces",
       0x1,
       {50, 50.5f, 50.5f},
       {-10, 50.5f, 50.5f},
       FVIQ_BACKFACES_OUTSIDE,
       HK_MODEL_FACE,
       0},
  };
  for (const Case& c : cases) {
    Objects[robot].subobj_flags = c.mask;
    EXPECT_EQ(Cast(c.p0, c.p1, 0, FVIQ_OBJECTS | c.flags), c.kind) << c.what;
    // The submodel is compared for model hits alone, as the -1 in the wall row is a filler and not
    // an expected value.
    if (c.kind == HK_MODEL_FACE) {
      EXPECT_EQ(res_.hit_submodel, c.submodel) << c.what;
    }
  }
}

TEST_F(FviObjects, WeaponsGetTheirAxesInTheSubmodelFrameAndAreWidenedInLooseNetworkGames) {
  const int model = LoadModel(fvi_kit::TwoCubeModel());
  ASSERT_GE(model, 0);
  const int ship = PlaceObject(OBJ_PLAYER, {50, 50, 50}, 7, 0);
  fvi_kit::GiveModel(ship, model, 8);
  vm_MatrixFromAngles(&Objects[ship].orient, 0, 0x4000, 0);  // a quarter turn of heading
  const int shot = PlaceObject(OBJ_WEAPON, {40, 50, 50}, 0.5f, 0);
  vm_MatrixFromAngles(&Objects[shot].orient, 0, 0x4000, 0);

  ASSERT_EQ(Cast({40, 50, 50}, {60, 50, 50}, 0.5f, FVIQ_OBJECTS, shot), HK_MODEL_FACE);
  EXPECT_EQ(res_.hit_submodel, 0);
  // The hit is on the root submodel, so the ship's orientation alone takes world axes into its
  // frame. Ship and shot have the same quarter turn, so the shot's forward axis should come out as
  // (0, 0, 1) and its up axis as (0, 1, 0).
  vector want_f, want_u;
  vm_RotateVector(&want_f, &Objects[shot].orient.fvec, &Objects[ship].orient);
  vm_RotateVector(&want_u, &Objects[shot].orient.uvec, &Objects[ship].orient);
  ExpectNear(res_.hit_local_fvec, want_f);
  ExpectNear(res_.hit_local_uvec, want_u);
  // The contact centre in the root's frame: a radius in front of the face the shot meets.
  vector local;
  // The ship's position is taken off before the rotation, because the matrix turns about the
  // origin.
  const vector rel = res_.hit_point - Objects[ship].pos;
  vm_RotateVector(&local, &rel, &Objects[ship].orient);
  ExpectNear(res_.hit_local_point, local);

  // Passing 1.2 beside the ship's root cube (half-size 2): only a widened shot touches it.
  struct Case {
    const char* what;
    int32_t mode;
    uint32_t netflags, pf;
    float radius;
    bool hit;
  };
  // The gap is 1.2 in every row, so the shot touches once it is widened by more than that: 1.4
  // reaches the cube, 0.7 does not, and doubling a radius of 1.45 adds 1.45 and reaches it.
  const Case cases[] = {
      {"single player", 1, 0, 0, 0.5f, false},
      {"network: radius + 1.4", 4, 0, 0, 0.5f, true},
      {"network with accurate weapons", 4, 0x400, 0, 0.5f, false},
      {"network, small widening flag: + 0.7", 4, 0, 0x20000000, 0.5f, false},
      {"network, radius 1.45 doubled", 4, 0, 0, 1.45f, true},
      {"single player, radius 1.45", 1, 0, 0, 1.45f, false},
  };
  for (const Case& c : cases) {
    GameModeFlags = c.mode;
    Netgame.flags = c.netflags;
    Objects[shot].phys.phys_flags = c.pf;
    // The object's size is kept equal to the radius given to Cast, so both sources of the shot's
    // radius agree.
    Objects[shot].size = c.radius;
    // The shot's radius is part of the height, which keeps the gap the same for all radii. With
    // 0.5 the centre is at 53.7, the shot's lower edge at 53.2 and the cube's top at 52.
    const float y = 50 + 2 + 1.2f + c.radius;
    EXPECT_EQ(Cast({40, y, 50}, {60, y, 50}, c.radius, FVIQ_OBJECTS, shot) == HK_MODEL_FACE, c.hit) << c.what;
  }
}

// The mover has the faces and the target is a plain sphere, so the hit is reported as HK_OBJECT
// while hit_submodel names the part of the mover that touched.
TEST_F(FviObjects, AModelMoverMeetsASphereThroughItsOwnFacesInReverse) {
  const int model = LoadModel(fvi_kit::TwoCubeModel());
  ASSERT_GE(model, 0);
  const int robot = PlaceObject(OBJ_ROBOT, {50, 50, 20}, 7, 0);
  fvi_kit::GiveModel(robot, model, 8);
  Objects[robot].size = 7;
  const int shot = PlaceObject(OBJ_WEAPON, {50, 50, 40}, 0.5f, 0);
  // The robot moves +z by 30 toward the shot 20 ahead: its face (z + 2) meets the shot's surface
  // after 17.5.
  ASSERT_EQ(Cast({50, 50, 20}, {50, 50, 50}, 7, FVIQ_OBJECTS, robot), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], shot);
  // The face starts at z 22 and the shot's near side is at 39.5, which leaves 17.5 to travel, so
  // the robot's centre stops at 37.5. Meeting it as a sphere of radius 7 would have stopped it at
  // 32.5 instead.
  ExpectNear(res_.hit_point, {50, 50, 37.5f});
  ExpectNear(res_.hit_normal[0], {0, 0, -1});
  EXPECT_EQ(res_.hit_submodel, 0);
}

TEST_F(FviObjects, ARoomObjectIsWalkedAsItsRoomOrMetAsASphere) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {40, 40, 40}, {60, 60, 60}));
  ks_test::BuildKitBoxes();
  const int ro = PlaceObject(OBJ_ROOM, {50, 50, 50}, 14, 0);
  // The id of a room object is the number of the room it stands for, here the small box from 40 to
  // 60.
  Objects[ro].id = 1;
  // The ray starts inside the small box and meets its far x wall from within. The result names
  // both the room and the object, so a caller can tell this wall from one of the outer room.
  ASSERT_EQ(Cast({45, 50, 50}, {90, 50, 50}), HK_FACE);
  EXPECT_EQ(res_.hit_room[0], 1);
  EXPECT_EQ(res_.hit_face[0], ks_test::KIT_BOX_MAX_X);
  EXPECT_EQ(res_.hit_object[0], ro);
  ExpectNear(res_.hit_point, {60, 50, 50});
  EXPECT_EQ(Cast({10, 50, 50}, {90, 50, 50}, 0, FVIQ_OBJECTS | FVIQ_ROOM_OBJECTS_AS_SPHERES), HK_OBJECT);
  EXPECT_EQ(res_.hit_object[0], ro);
  // As a sphere of radius 14 around x 50, the object is met at 50 - 14 = 36, well before the box
  // wall at 40.
  ExpectNear(res_.hit_point, {36, 50, 50});
  EXPECT_EQ(Cast({45, 50, 50}, {120, 50, 50}, 0, FVIQ_OBJECTS | FVIQ_SKIP_ROOM_OBJECTS), HK_FACE);
  // With room objects skipped, the same start point runs through the small box to the wall of room
  // 0.
  EXPECT_EQ(res_.hit_room[0], 0);
}

// Checks a property instead of exact points: wherever a cast ends, by object, wall or free end,
// its sphere must not cut into a powerup.
TEST_F(FviObjects, RandomSphereCastsInTheLRoomNeverEndInsideAnObject) {
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeLRoom(0));
  ks_test::BuildKitBoxes();
  const vector centres[] = {{10, 10, 10}, {30, 6, 10}, {10, 14, 30}, {15, 10, 15}};
  for (const vector& c : centres) PlaceObject(OBJ_POWERUP, c, 2.5f, 0);
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> xz(1, 39), y(1, 19), rad(0.2f, 1.5f);
  int stopped = 0;
  for (int i = 0; i < 3000; i++) {
    const float r = rad(rng);
    const vector p0{xz(rng), y(rng), xz(rng)}, p1{xz(rng), y(rng), xz(rng)};
    if (p0.x > 20 && p0.z > 20) continue;  // the L's missing quarter
    bool clear = true;
    // A start that already overlaps a powerup would break the rule before any movement, so such
    // pairs of points are left out.
    for (const vector& c : centres) clear &= vm_Distance(&p0, &c) > 2.5f + r;
    if (!clear) continue;
    if (Cast(p0, p1, r, FVIQ_OBJECTS) == HK_OBJECT) stopped++;
    // Runs for hits and misses alike. Two surfaces that just touch are 2.5 + r apart at the
    // centres, and the small slack covers float rounding.
    for (const vector& c : centres) EXPECT_GE(vm_Distance(&res_.hit_point, &c), 2.5f + r - 1e-3f) << i;
  }
  EXPECT_GT(stopped, 100);
}

// Damages one field of an object or loaded model and checks what the cast falls back to. An
// unknown object type is passed over and the wall is hit, a model that cannot be used leaves the
// object's sphere, and damage to part of a model leaves its remaining parts to be hit.
TEST_F(FviObjects, HostileObjectsAndModelsAreSkippedWithoutHarm) {
  const vector p0{40, 50.5f, 50.5f}, p1{120, 50.5f, 50.5f};
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(object&, poly_model&);
    int kind;
  };
  const Case cases[] = {
      {"object type 30", [](object& o, poly_model&) { o.type = 30; }, HK_FACE},
      {"model slot out of range", [](object& o, poly_model&) { o.model_num = 5000; }, HK_OBJECT},
      {"model not paged in", [](object&, poly_model& m) { m.flags |= PMF_NOT_RESIDENT; }, HK_OBJECT},
      {"texture beyond the model's list", [](object&, poly_model& m) { m.submodel[0].faces[0].texnum = 37; },
       HK_MODEL_FACE},
      {"vertex number beyond the submodel",
       [](object&, poly_model& m) {
         // All six faces of the root cube are spoiled, so the hit has to come from the child cube
         // behind it on the same line.
         for (int f = 0; f < 6; f++) m.submodel[0].faces[f].vertnums[0] = 9999;
       },
       HK_MODEL_FACE},
      {"submodel its own child",
       [](object&, poly_model& m) { m.submodel[1].children[m.submodel[1].num_children++] = 1; }, HK_MODEL_FACE},
      {"child number beyond the model", [](object&, poly_model& m) { m.submodel[0].children[0] = 200; }, HK_MODEL_FACE},
  };
  for (const Case& c : cases) {
    InitObjects();
    // The damage is done to the loaded model in place, so every row frees the models and loads a
    // fresh one. The objects are cleared first, so none is left pointing at a freed model.
    FreeAllPolyModels();
    InitPolyModels();
    const int m = LoadModel(fvi_kit::TwoCubeModel());
    ASSERT_GE(m, 0);
    const int robot = PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
    fvi_kit::GiveModel(robot, m, 8);
    c.spoil(Objects[robot], Poly_models[m]);
    ks_test::OutputCapture log;
    const int kind = Cast(p0, p1, 0, FVIQ_OBJECTS);
    log.text();
    EXPECT_EQ(kind, c.kind) << c.what;
  }
  // A moving object of a type beyond the table meets no object.
  InitObjects();
  const int me = PlaceObject(OBJ_PLAYER, {40, 50, 50}, 1, 0);
  PlaceObject(OBJ_POWERUP, {50, 50, 50}, 3, 0);
  // The type is changed after placing, so the object is linked into its room normally and just the
  // table lookup by type is out of range. The powerup lies straight ahead, yet the cast must reach
  // the wall.
  Objects[me].type = 40;
  EXPECT_EQ(Cast({40, 50, 50}, {120, 50, 50}, 1, FVIQ_OBJECTS, me), HK_FACE);
}

}  // namespace

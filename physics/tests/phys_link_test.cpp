// The movement services around the simulations: an object linked to an animated arm, pushes from
// outside in single-player and network games, visual effects moving through rooms, and the
// conversions between rotation rates and axis with speed against a small-angle model.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/vis_effect.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "physics/physics_sim.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/level_file.h"
#include "world/room.h"

namespace {

using fvi_kit::PlaceObject;

// SetUp sets every global that the tests here read, so no test depends on what ran before it.
// TearDown puts back only part of them: the role, Player_num, Frametime and Level_gravity keep the
// last test's values until the next SetUp. The model files live in dir_, which each test gets anew
// with the fixture.
class PhysLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    collide_init_table();
    angle_InitTables();
    InitPolyModels();
    GameModeFlags = 0;
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    Game_time = 0;
    Frametime = 0.05f;
    Level_gravity = -32.2f;
    InitVisEffects();
    VisEffectDeleteAll();
  }
  void TearDown() override {
    VisEffectDeleteAll();
    ks_test::ClearKitRooms();
    InitObjects();
    FreeAllPolyModels();
    GameModeFlags = 0;
    Game_time = 0;
  }

  // Writes the model under a numbered name, so that a second model in the same test gets its own
  // path, and returns what the loader gives: an index into Poly_models, which callers compare with
  // 0. The write is checked with EXPECT because gtest's ASSERT macros need a function that returns
  // void.
  int LoadModel(const ks_test::BofModel& m) {
    const std::string path = dir_.file("kit" + std::to_string(models_++) + ".bof");
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }

  ks_test::TempDir dir_{"ks-phys-link"};
  int models_ = 0;
};

// The product of two vectors is their dot product, so d * d is the squared length.
float Dist(const vector& a, const vector& b) {
  const vector d = a - b;
  return std::sqrt(d * d);
}

// ---- Linked frames ----

TEST_F(PhysLink, ALinkedObjectRidesItsParentsAnimatedArm) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ks_test::BuildKitBoxes();
  const int model = LoadModel(fvi_kit::TwoCubeModel(0.25f));
  ASSERT_GE(model, 0);
  // The kit's model has no keyframes, so the loader leaves its rotator still: the arm is set
  // turning about its axis (one turn in 4 s of game time) by hand.
  Poly_models[model].submodel[1].flags |= SOF_ROTATE;
  PlaceObject(OBJ_CLUTTER, {90, 90, 90}, 1, 0);  // slot 0, whose first handle means "none"
  const int robot = PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
  fvi_kit::GiveModel(robot, model, 8);
  // The three angles are 11.25, 45 and 5.625 degrees at 65536 units a turn. With a parent turned
  // about all three axes, a wrong order in combining its pose with the arm's own turn shows up in
  // the position.
  vm_MatrixFromAngles(&Objects[robot].orient, 0x0800, 0x2000, 0x0400);
  const int stuck = PlaceObject(OBJ_WEAPON, {0, 0, 0}, 0.5f, 0);
  object& w = Objects[stuck];
  w.movement_type = MT_OBJ_LINKED;
  // The link holds the parent's handle, not its slot number. That is how the last step of the test
  // can tell that the robot has gone while the rider still carries the link.
  w.link.parent_handle = Objects[robot].handle;
  w.link.submodel = 1;
  // The offset is given in the arm's frame, so its length, the root of 1 + 0.25 or about 1.118, is
  // the distance from the arm's centre that must hold at every pose below.
  w.link.rel_pos = {1, 0.5f, 0};
  w.link.rel_fvec = {1, 0, 0};
  w.link.rel_uvec = {0, 1, 0};

  vector previous{};
  // At one turn in 4 s, each step of 0.4 s turns the arm by 36 degrees, so the six poses cover
  // half a turn.
  for (int step = 0; step < 6; step++) {
    Game_time = step * 0.4f;
    DoPhysLinkedFrame(&w);
    ASSERT_FALSE(w.flags & OF_DEAD);
    // The model code's own placement of the same point, at the same pose.
    float times[MAX_SUBOBJECTS] = {};
    // The times are worked out from the robot after Game_time was set, so the expected point
    // belongs to the same pose that DoPhysLinkedFrame has just used.
    const object_model_fields fields = ObjGetModelFields(&Objects[robot]);
    ComputeObjectSubmodelTimes(&fields, times);
    vector want = Objects[robot].pos;
    GetSubmodelPointInWorldTimed(&want, &Poly_models[model], &Objects[robot].pos, &Objects[robot].orient, 1, times,
                                 &w.link.rel_pos);
    EXPECT_LT(Dist(w.pos, want), 1e-3) << "time " << Game_time;
    // The arm turns about its own centre: the rider keeps its distance from it.
    vector centre = Objects[robot].pos;
    const vector origin{0, 0, 0};
    GetSubmodelPointInWorldTimed(&centre, &Poly_models[model], &Objects[robot].pos, &Objects[robot].orient, 1, times,
                                 &origin);
    EXPECT_NEAR(Dist(w.pos, centre), std::sqrt(1.25f), 1e-3);
    EXPECT_NEAR(w.orient.fvec * w.orient.fvec, 1, 1e-4);
    // Step 0 has no earlier position to compare with; previous is still the zero vector then.
    if (step > 0) {
      EXPECT_GT(Dist(w.pos, previous), 0.1f) << "the arm moved it";
    }
    previous = w.pos;
    EXPECT_EQ(w.room, 0);
  }

  // Its parent gone, the rider dies in the next frame.
  ObjDelete(robot);
  // Death is only a flag here: w still names its slot in the object table, so its flags can be
  // read after the call.
  DoPhysLinkedFrame(&w);
  EXPECT_TRUE(w.flags & OF_DEAD);
}

TEST_F(PhysLink, ALinkToNothingUsableMarksTheObjectDead) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ks_test::BuildKitBoxes();
  const int model = LoadModel(fvi_kit::TwoCubeModel());
  PlaceObject(OBJ_CLUTTER, {90, 90, 90}, 1, 0);  // slot 0, whose first handle means "none"
  const int robot = PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
  fvi_kit::GiveModel(robot, model, 8);
  const int no_model = PlaceObject(OBJ_ROBOT, {20, 50, 50}, 7, 0);
  const int ghost = PlaceObject(OBJ_GHOST, {20, 20, 50}, 7, 0);
  fvi_kit::GiveModel(ghost, model, 8);
  struct Case {
    const char* what;
    uint32_t parent;
    int submodel;
    bool warns;
  };
  // Two of the handles are bare numbers: 0x7ff is 2047, past the last slot, while 1400 is in range
  // but free, since the test places only 13 objects. Adding HANDLE_COUNT_INCREMENT keeps the
  // robot's slot and changes the count, as if the slot had been used again. The two-cube model has
  // submodels 0 and 1, so 2 is the first one beyond it. Only a bad submodel number is worth a
  // warning; a parent that cannot be used ends the link silently.
  const Case cases[] = {
      {"handle 0", 0, 0, false},
      {"handle -1", 0xffffffffu, 0, false},
      {"slot 1500 or more", 0x7ffu, 0, false},
      {"reused slot", Objects[robot].handle + HANDLE_COUNT_INCREMENT, 0, false},
      {"free slot", 1400, 0, false},
      {"ghost parent", Objects[ghost].handle, 0, false},
      {"parent without a model", Objects[no_model].handle, 0, false},
      {"submodel beyond the model", Objects[robot].handle, 2, true},
      {"negative submodel", Objects[robot].handle, -1, true},
  };
  for (const Case& c : cases) {
    // Each case takes a new weapon, because the one before it was marked dead by its own case.
    const int on = PlaceObject(OBJ_WEAPON, {10, 10, 10}, 0.5f, 0);
    object& w = Objects[on];
    w.movement_type = MT_OBJ_LINKED;
    // The two axes are proper unit vectors at right angles, which leaves the parent or the
    // submodel number as the only reason for the object to die.
    w.link = {c.parent, c.submodel, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    // A new capture for each case keeps the warning of one row from counting for the next.
    ks_test::OutputCapture log;
    DoPhysLinkedFrame(&w);
    const std::string text = log.text();
    EXPECT_TRUE(w.flags & OF_DEAD) << c.what;
    EXPECT_EQ(text.find("Caught physics link bug!") != std::string::npos, c.warns) << c.what;
    // The object dies where it was: x is still the 10 it was placed at, not moved towards any
    // parent.
    EXPECT_FLOAT_EQ(w.pos.x, 10) << c.what;
  }
}

// ---- Applied forces ----

TEST_F(PhysLink, ForcesPushOnlyWhatMayBePushedHere) {
  struct Case {
    const char* what;
    uint8_t type, movement;
    uint16_t id;
    float mass;
    uint32_t flags;
    int32_t game_mode;
    uint8_t role;
    bool pushed;
  };
  // In these rows the role matters only when bit 4 is set in game_mode: the robot with LR_CLIENT
  // is pushed in mode 1 but not in mode 4. A powerup is pushed on a client all the same. A ship
  // goes by its id instead: 3 equals Player_num and is pushed on a client, 5 does not and is left
  // alone even on the server.
  const Case cases[] = {
      {"robot", OBJ_ROBOT, MT_PHYSICS, 0, 2, 0, 1, LR_CLIENT, true},
      {"walking robot", OBJ_ROBOT, MT_WALKING, 0, 2, 0, 1, LR_CLIENT, true},
      {"no mass", OBJ_ROBOT, MT_PHYSICS, 0, 0, 0, 1, LR_CLIENT, false},
      {"walking with a lock bit", OBJ_ROBOT, MT_WALKING, 0, 2, 0x01000000, 1, LR_CLIENT, false},
      {"no movement", OBJ_ROBOT, MT_NONE, 0, 2, 0, 1, LR_CLIENT, false},
      {"robot on a network client", OBJ_ROBOT, MT_PHYSICS, 0, 2, 0, 4, LR_CLIENT, false},
      {"robot on the server", OBJ_ROBOT, MT_PHYSICS, 0, 2, 0, 4, LR_SERVER, true},
      {"powerup on a client", OBJ_POWERUP, MT_PHYSICS, 0, 2, 0, 4, LR_CLIENT, true},
      {"our ship on a client", OBJ_PLAYER, MT_PHYSICS, 3, 2, 0, 4, LR_CLIENT, true},
      {"another ship on the server", OBJ_PLAYER, MT_PHYSICS, 5, 2, 0, 0x24, LR_SERVER, false},
  };
  Player_num = 3;
  for (const Case& c : cases) {
    object o{};
    o.type = c.type;
    o.id = c.id;
    o.movement_type = c.movement;
    o.phys.mass = c.mass;
    o.phys.phys_flags = c.flags;
    o.phys.velocity = {1, 0, 0};
    GameModeFlags = c.game_mode;
    Netgame.local_role = c.role;
    const vector force{10, 4, 0};
    phys_apply_force(&o, &force, -1);
    // The force divided by the mass is added straight to the velocity, with no frame time in it: 1
    // + 10 / 2 = 6 and 0 + 4 / 2 = 2.
    if (c.pushed) {
      EXPECT_FLOAT_EQ(o.phys.velocity.x, 6) << c.what;
      EXPECT_FLOAT_EQ(o.phys.velocity.y, 2) << c.what;
    } else {
      EXPECT_FLOAT_EQ(o.phys.velocity.x, 1) << c.what;
      EXPECT_FLOAT_EQ(o.phys.velocity.y, 0) << c.what;
    }
  }
  // A lost force is dropped; the game modules' neighbour does nothing at all.
  object o{};
  o.type = OBJ_ROBOT;
  o.movement_type = MT_PHYSICS;
  o.phys.mass = 1;
  // The loop left mode 0x24 behind. In mode 1 a robot with mass is pushed, so only the non-finite
  // force can explain a velocity that stays at zero.
  GameModeFlags = 1;
  const vector lost{NAN, INFINITY, 0};
  phys_apply_force(&o, &lost, 4);
  phys_null_op(&o, &lost, 4);
  EXPECT_FLOAT_EQ(o.phys.velocity.x, 0);
  EXPECT_FLOAT_EQ(o.phys.velocity.y, 0);
}

// ---- Visual effects ----

TEST_F(PhysLink, EffectsMoveRelinkAndDieOutsideTheRooms) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  ks_test::BuildKitBoxes();
  struct Case {
    const char* what;
    vector pos, vel;
    float mass, drag;
    uint32_t phys_flags;
    uint16_t flags;
    int room;
    const char* outcome;  // "" stays in its room, "room 1" moved there, "deleted" freed at once
    vector where;         // expected position (approximately)
  };
  const float t = 0.05f;
  // At 20 units a second a frame of 0.05 s covers one unit, so 19.5 becomes 20.5 on the far side
  // of the portal. With PF_NO_COLLIDE the position changes in the same way but the room does not.
  // Gravity gives 32.2 * 0.0025 / 2, about 0.04 of a unit. In the row with room -1 the effect is
  // still moved to x = 6 before it is freed.
  const Case cases[] = {
      {"drifts in its room", {5, 10, 10}, {20, 0, 0}, 0, 0, 0, 0, 0, "", {6, 10, 10}},
      {"crosses the portal", {19.5f, 10, 10}, {20, 0, 0}, 0, 0, 0, 0, 0, "room 1", {20.5f, 10, 10}},
      {"falls under gravity", {5, 10, 10}, {0, 0, 0}, 0, 0, PF_GRAVITY, 0, 0, "", {5, 10 - 32.2f * t * t * 0.5f, 10}},
      {"kept still", {5, 10, 10}, {20, 0, 0}, 0, 0, 0, VF_DEAD, 0, "", {5, 10, 10}},
      {"no collisions: keeps its room", {19.5f, 10, 10}, {20, 0, 0}, 0, 0, PF_NO_COLLIDE, 0, 0, "", {20.5f, 10, 10}},
      {"room that is not there", {5, 10, 10}, {20, 0, 0}, 0, 0, 0, 0, -1, "deleted", {6, 10, 10}},
      {"lost velocity", {5, 10, 10}, {NAN, 0, 0}, 0, 0, 0, 0, 0, "deleted", {NAN, 10, 10}},
  };
  Frametime = t;
  for (const Case& c : cases) {
    VisEffectDeleteAll();
    const int n = VisEffectAllocate();
    ASSERT_GE(n, 0);
    vis_effect& v = Vis_effects[n];
    // The record is cleared and then given -1 for its room and neighbours, because the zeros would
    // name room 0 and effect 0. VisEffectLink comes last, once the record belongs to no list.
    v = {};
    v.type = 1;
    v.room = -1;
    v.next = v.prev = -1;
    v.pos = c.pos;
    v.velocity = c.vel;
    v.mass = c.mass;
    v.drag = c.drag;
    v.phys_flags = c.phys_flags;
    v.flags = c.flags;
    VisEffectLink(n, c.room);
    do_vis_effect_sim(n);
    if (std::string(c.outcome) == "deleted") {
      EXPECT_FALSE(VisEffectRecordValid(n)) << c.what;
      // v refers to the slot in the pool, so it can still be read after the effect is freed; type
      // 0 marks the slot as free.
      EXPECT_EQ(v.type, 0) << c.what;
    } else {
      const int room = c.outcome[0] ? 1 : c.room;
      EXPECT_TRUE(VisEffectRecordValid(n)) << c.what;
      EXPECT_EQ(v.room, room) << c.what;
      // This is the only effect in the pool, so it must be the head of its room's list, and the
      // list of the room it left must be empty (-1).
      EXPECT_EQ(Room_table[room].vis_effects, n) << c.what;
      if (room != c.room) {
        EXPECT_EQ(Room_table[c.room].vis_effects, -1) << c.what << ": left its old list";
      }
    }
    // The row with the lost velocity expects NaN in x, and no number is near NaN, so its position
    // is not compared.
    if (std::isfinite(c.where.x)) {
      EXPECT_NEAR(v.pos.x, c.where.x, 1e-4) << c.what;
      EXPECT_NEAR(v.pos.y, c.where.y, 1e-4) << c.what;
    }
  }
  // Numbers outside the pool and free slots are left alone.
  VisEffectDeleteAll();
  do_vis_effect_sim(-1);
  do_vis_effect_sim(MAX_VIS_EFFECTS);
  // The cleared slot has type 0 and so counts as free. Were it simulated, the velocity of 5 would
  // take x to 0.25.
  Vis_effects[8] = {};
  Vis_effects[8].velocity = {5, 0, 0};
  do_vis_effect_sim(8);
  EXPECT_FLOAT_EQ(Vis_effects[8].pos.x, 0);
}

// ---- Rotation conversions ----

// The small-angle model: a rotation rate vector is its own axis (in the object's frame), turning
// at its length in radians (65535 units a turn).
void ModelAxisAngle(const vector& r, vector* axis, double* speed) {
  // Worked in double so that the model's own rounding stays far below the tolerances of the test.
  // The length is a divisor, so r must not be zero; the zero rate is tested apart from the model.
  // Example: (16384, 0, 0) gives the axis (1, 0, 0) and 16384 * 2 * pi / 65535, about 1.5708
  // radians a second.
  const double m = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
  *axis = {float(r.x / m), float(r.y / m), float(r.z / m)};
  *speed = m * 2 * M_PI / 65535.0;
}

TEST_F(PhysLink, RotationRatesConvertToAnAxisAndBack) {
  // The fixed rates cover single axes of both signs, very small values and one of about 16 turns a
  // second: its length of some 1.06 million divided by 65535. The speed must come out in full, not
  // reduced to within one turn.
  std::vector<vector> rates = {{16384, 0, 0}, {0, -8000, 0},         {0, 0, 300},        {1000, 2000, -3000},
                               {-5, 7, 1},    {65535, 65535, 65535}, {1e6f, -2e5f, 3e5f}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-40000, 40000);
  for (int i = 0; i < 40; i++) rates.push_back({any(rng), any(rng), any(rng)});
  for (const vector& r : rates) {
    vector axis;
    float speed;
    PhysRotVelToAxisAngle(&r, &axis, &speed);
    vector want_axis;
    double want_speed;
    ModelAxisAngle(r, &want_axis, &want_speed);
    EXPECT_NEAR(axis * axis, 1, 1e-5);
    // Both axes have length 1, so their product is the cosine of the angle between them. An axis
    // pointing the opposite way would give -1, so the sign is tested too.
    EXPECT_GT(axis * want_axis, 1 - 1e-6) << r.x << " " << r.y << " " << r.z;
    EXPECT_NEAR(speed, want_speed, want_speed * 1e-5);

    vector back;
    PhysAxisAngleToRotVel(&axis, speed, &back);
    // The tolerance goes by the length of the whole rate, since a component may be zero or tiny
    // beside the others: for (0, 0, 300) the x and y that come back may be off by 0.3.
    const float scale = std::sqrt(r * r);
    EXPECT_NEAR(back.x, r.x, scale * 1e-3) << r.x << " " << r.y << " " << r.z;
    EXPECT_NEAR(back.y, r.y, scale * 1e-3);
    EXPECT_NEAR(back.z, r.z, scale * 1e-3);
  }

  struct Edge {
    const char* what;
    vector rate;
  };
  const Edge edges[] = {{"zero", {0, 0, 0}}, {"NaN", {NAN, 1, 0}}, {"infinite", {INFINITY, 0, 0}}};
  for (const Edge& e : edges) {
    vector axis;
    // Starting from -1 shows that the zero was written by the call. All three rates must give the
    // same answer: no speed, about the up axis.
    float speed = -1;
    PhysRotVelToAxisAngle(&e.rate, &axis, &speed);
    EXPECT_EQ(speed, 0) << e.what;
    EXPECT_FLOAT_EQ(axis.y, 1) << e.what;
  }
  // The ones show that a speed of zero writes a zero rate and does not leave the output as it was.
  vector out{1, 1, 1};
  const vector up{0, 1, 0};
  PhysAxisAngleToRotVel(&up, 0, &out);
  EXPECT_TRUE(out.x == 0 && out.y == 0 && out.z == 0);
  PhysAxisAngleToRotVel(&up, NAN, &out);
  EXPECT_TRUE(out.x == 0 && out.y == 0 && out.z == 0);
}

}  // namespace

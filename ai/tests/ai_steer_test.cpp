// Robot steering in the kit's rooms: velocities towards a direction and onto a point in closed
// form, placement beside an object, turns against an oracle built from acos and cross products,
// whole-orientation turns, dodging shots, and wall and lava avoidance in a corridor.
#include <cmath>
#include <random>

#include "ai/ai_steer.h"
#include "ai/tests/ai_fixture.h"
#include "files/texture.h"
#include "objects/object_table.h"
#include "physics/physics_sim.h"
#include "tests/support/world_kit.h"
#include "world/room.h"

namespace {

using ai_test::AiTest;
using ai_test::Events;

constexpr float ANGLE_UNITS = 65536.0f / 6.283185307f;  // angle units per radian

::testing::AssertionResult Near(vector a, vector b, float eps = 1e-4f) {
  if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

vector unit(vector v) {
  const float l = std::sqrt(v * v);
  return v / l;
}

class AiSteer : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    Frametime = 0.1f;
    Game_time = 1;
  }
  // A robot on a one-box model of radius 1 (no batteries), facing +z, with top speed 10,
  // acceleration 20 and turn rate 4000.
  object& bot(vector pos = {10, 10, 10}) {
    if (kind_ < 0) {
      kind_ = robot_kind();
      Object_info[kind_].model_handle = robot_model(0, 0, 0, 1);
      Object_info[kind_].size = 1;
    }
    object& r = Objects[robot(kind_, pos)];
    vm_SetIdentity(&r.orient);
    r.movement_type = MT_PHYSICS;
    r.size = 1;
    r.ai->max_velocity = 10;
    r.ai->max_delta_velocity = 20;
    r.ai->max_turn_rate = 4000;
    r.phys.velocity = {};
    return r;
  }
  int kind_ = -1;
};

// ---- Velocities ----

TEST_F(AiSteer, MoveTowardsDirAndMoveToPosInClosedForm) {
  object& r = bot();
  struct Towards {
    vector v0, dir;
    float f;
    vector want;
  } towards[] = {
      {{0, 0, 0}, {1, 0, 0}, 1, {2, 0, 0}},      // 0.1 s x 20: the limit
      {{0, 0, 0}, {1, 0, 0}, 0.5f, {2, 0, 0}},   // a slow factor keeps the full limit
      {{0, 0, 0}, {1, 0, 0}, 2, {4, 0, 0}},      // a fast one raises it
      {{9.5f, 0, 0}, {1, 0, 0}, 1, {10, 0, 0}},  // within the limit: exactly the wish
      {{5, 0, 0}, {0, 1, 0}, 1, {5 - 2 * 5 / 11.18034f, 2 * 10 / 11.18034f, 0}},
      {{0, 0, -10}, {0, 0, 1}, 1, {0, 0, -8}},
  };
  for (const Towards& c : towards) {
    r.phys.velocity = c.v0;
    AIMoveTowardsDir(&r, &c.dir, c.f);
    EXPECT_TRUE(Near(r.phys.velocity, c.want)) << c.f;
  }

  struct ToPos {
    const char* what;
    float gap;  // along +x
    float t, f;
    bool arrive;
    vector v0;
    bool result, done;
    vector want;  // velocity, or the direction when not done
  } to_pos[] = {
      {"arrived", 0.2f, 0.1f, 1, true, {3, 0, 0}, true, true, {0, 0, 0}},
      {"nearly there", 0.3f, 0.1f, 1, true, {}, false, true, {0.7f, 0, 0}},             // 0.3 / 5 x 10 + 0.1
      {"last frame lands on it", 0.3f, 1.0f, 1, true, {}, false, true, {0.39f, 0, 0}},  // 0.3 / 1 + 0.09
      {"braking", 3, 0.1f, 1, true, {}, false, true, {6.1f, 0, 0}},
      {"half speed brakes sooner", 1, 0.1f, 0.5f, true, {}, false, true, {4.1f, 0, 0}},  // B = 1.25
      {"beyond the braking distance", 10, 0.1f, 1, true, {}, false, false, {1, 0, 0}},
      {"no arrival", 0.3f, 0.1f, 1, false, {}, false, false, {1, 0, 0}},
      {"on the point, braking", 0, 0.1f, 1, false, {3, 0, 0}, false, true, {1, 0, 0}},
      {"on the point, stopping", 0, 0.1f, 1, false, {1.5f, 0, 0}, false, true, {0, 0, 0}},
      {"on the point at rest", 0, 0.1f, 1, false, {}, false, true, {0, 0, 0}},
  };
  for (const ToPos& c : to_pos) {
    SCOPED_TRACE(c.what);
    Frametime = c.t;
    r.phys.velocity = c.v0;
    const vector p = r.pos + vector{c.gap, 0, 0};
    vector dir{9, 9, 9};
    bool done = !c.done;
    EXPECT_EQ(AIMoveToPos(&r, &p, c.f, c.arrive, &dir, &done), c.result);
    EXPECT_EQ(done, c.done);
    EXPECT_TRUE(Near(c.done ? r.phys.velocity : dir, c.want));
  }
}

TEST_F(AiSteer, MoveRelativeObjectGoesRoundThenBehind) {
  object& r = bot({10, 10, 2});
  object& t = bot({10, 10, 10});
  const vector d{0, 0, 1};
  struct Case {
    vector pos;
    bool opposite;
    bool result;
    vector goal;
  } cases[] = {
      {{10, 10, 2}, false, false, {10, 10, 6}},    // behind: straight for the point 4 before it
      {{10, 10, 5.5f}, false, true, {10, 10, 6}},  // within its size of the point
      {{13, 10, 15}, false, false, {14, 10, 10}},  // on d's side: round it first
      {{10, 10, 15}, false, false, {14, 10, 10}},  // on the line: by the target's right
      {{10, 10, 15}, true, false, {10, 10, 14}},   // opposite: the far point is on this side
  };
  for (const Case& c : cases) {
    r.pos = c.pos;
    vector dir;
    bool done = true;
    EXPECT_EQ(AIMoveRelativeObject(&r, &d, &t, 2, 1, c.opposite, &dir, &done), c.result);
    EXPECT_FALSE(done);
    EXPECT_TRUE(Near(dir, unit(c.goal - c.pos)));
  }
  vector dir;
  bool done = true;
  AIDirToObject(&t, &r.pos, &dir, &done);
  EXPECT_TRUE(Near(dir, unit(t.pos - r.pos)));
  EXPECT_FALSE(done);
}

TEST_F(AiSteer, SteeredRobotsMoveAndTurnThroughThePhysics) {
  object& r = bot({5, 10, 10});
  r.phys.mass = 1;
  r.phys.drag = 0;
  r.phys.phys_flags = 0;
  r.phys.rotvel = r.phys.thrust = r.phys.rot_thrust = {};
  // The speed grows by 2 a frame up to 10: 2, 4, 6, 8, 10 over five frames of 0.1 s is 3 units.
  const vector east{1, 0, 0};
  for (int i = 0; i < 5; i++) {
    AIMoveTowardsDir(&r, &east, 1);
    do_physics_sim(&r);
  }
  EXPECT_TRUE(Near(r.phys.velocity, {10, 0, 0}));
  EXPECT_TRUE(Near(r.pos, {8, 10, 10}, 1e-3f));
  // A robot at rest that the AI turned still counts as moving for one simulation, which drops the
  // mark.
  r.phys.velocity = {};
  AITurnToDirection(&r, &east, 4000);
  ASSERT_TRUE(r.ai->flags & AIF_TURNED);
  do_physics_sim(&r);
  EXPECT_FALSE(r.ai->flags & AIF_TURNED);
  EXPECT_TRUE(r.flags & OF_MOVING);
}

// ---- Turns ----

TEST_F(AiSteer, TurnsMatchTheOracle) {
  object& r = bot();
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<float> u(-1, 1);
  const float rates[] = {500, 4000, 12000, 40000};
  int turned = 0;
  for (int i = 0; i < 400; i++) {
    matrix start;
    vector f0{u(rng), u(rng), u(rng)};
    vm_MatrixFromForward(&start, &f0);
    r.orient = start;
    vector d{u(rng), u(rng), u(rng)};
    const float rate = rates[i % 4];
    const vector f = start.fvec, dn = unit(d);
    const float dot = f * dn;
    if (dot >= 0.99985f || dot <= -0.999f) continue;
    const float alpha = std::acos(dot) * ANGLE_UNITS;
    const float beta = rate * Frametime;
    r.ai->flags &= ~AIF_TURNED;
    AITurnToDirection(&r, &d, rate);
    const vector g = r.orient.fvec;
    const vector plane = unit(f ^ dn);
    SCOPED_TRACE(i);
    EXPECT_NEAR(g * plane, 0, 2e-3f) << "in the plane of the old forward and d";
    const float step = std::acos(std::clamp(f * g, -1.0f, 1.0f)) * ANGLE_UNITS;
    EXPECT_NEAR(step, std::min(alpha, beta), 12.0f);
    const float left = std::acos(std::clamp(g * dn, -1.0f, 1.0f)) * ANGLE_UNITS;
    EXPECT_NEAR(left, alpha - std::min(alpha, beta), 12.0f) << "towards d";
    EXPECT_NEAR(r.orient.uvec * g, 0, 1e-4f);
    EXPECT_NEAR(r.orient.rvec * g, 0, 1e-4f);
    EXPECT_TRUE(r.ai->flags & AIF_TURNED);
    EXPECT_TRUE(Near(r.ai->orient_before_turn.fvec, start.fvec));
    turned++;
  }
  EXPECT_GT(turned, 300);

  struct Edge {
    const char* what;
    float size;
    vector d;
    uint8_t movement;
    bool turns;
  } edges[] = {
      {"within 0.99985", 1, {0.01f, 0, 1}, MT_PHYSICS, false},
      {"just outside", 1, {0.02f, 0, 1}, MT_PHYSICS, true},
      {"big robot within 0.9962", 40, {0.08f, 0, 1}, MT_PHYSICS, false},
      {"big robot beyond", 40, {0.1f, 0, 1}, MT_PHYSICS, true},
      {"straight back", 1, {0, 0, -1}, MT_PHYSICS, false},
      {"zero", 1, {0, 0, 0}, MT_PHYSICS, false},
      {"walker asked straight up", 1, {0, 1, 0}, MT_WALKING, false},
  };
  for (const Edge& c : edges) {
    SCOPED_TRACE(c.what);
    vm_SetIdentity(&r.orient);
    r.size = c.size;
    r.movement_type = c.movement;
    AITurnToDirection(&r, &c.d, 40000);
    EXPECT_EQ(!Near(r.orient.fvec, {0, 0, 1}), c.turns);
    EXPECT_TRUE(std::isfinite(r.orient.fvec.x) && std::isfinite(r.orient.uvec.y));
  }
  // Within one step of d the turn lands on it, however coarse the angle table is that close.
  r.size = 1;
  r.movement_type = MT_PHYSICS;
  for (float deg : {1.0f, 1.5f, 2.0f}) {
    vm_SetIdentity(&r.orient);
    const vector d{std::sin(deg * 0.0174533f), 0, std::cos(deg * 0.0174533f)};
    AITurnToDirection(&r, &d, 4000);  // 400 units, 2.2 degrees
    EXPECT_TRUE(Near(r.orient.fvec, d, 1e-5f)) << deg;
  }
  // A walker asked up and to the side only yaws: its up vector stays.
  vm_SetIdentity(&r.orient);
  r.size = 1;
  r.movement_type = MT_WALKING;
  const vector up_right{1, 1, 1};
  AITurnToDirection(&r, &up_right, 40000);
  EXPECT_TRUE(Near(r.orient.uvec, {0, 1, 0}));
  EXPECT_NEAR(r.orient.fvec.y, 0, 1e-5f);
  EXPECT_GT(r.orient.fvec.x, 0.1f);

  // Towards a position: the robot's own rate; nothing closer than 0.1.
  r.movement_type = MT_PHYSICS;
  vm_SetIdentity(&r.orient);
  const vector close = r.pos + vector{0.05f, 0, 0};
  AITurnTowardsPosition(&r, &close);
  EXPECT_TRUE(Near(r.orient.fvec, {0, 0, 1}));
  const vector side = r.pos + vector{10, 0, 0};
  AITurnTowardsPosition(&r, &side);
  EXPECT_NEAR(std::acos(r.orient.fvec.z) * ANGLE_UNITS, 400, 12);
}

TEST_F(AiSteer, TurnTowardsVectorsReachesItsGoalInCeilFrames) {
  object& r = bot();
  struct Case {
    angle p, h, b;
    float rate;
  } cases[] = {{0, 0x3000, 0, 4000}, {0x2000, 0, 0, 7000}, {0, 0, 0xE000, 3000}, {0, 0xD000, 0, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    vector f0{0.3f, 0.2f, 1};
    vm_MatrixFromForward(&r.orient, &f0);
    matrix turn;
    vm_MatrixFromAngles(&turn, c.p, c.h, c.b);
    const matrix goal = r.orient * turn;
    const auto count = [](angle a) { return a <= 32768 ? static_cast<float>(a) : 65536.0f - a; };
    const float q = std::sqrt(count(c.p) * count(c.p) + count(c.h) * count(c.h) + count(c.b) * count(c.b));
    const int want = static_cast<int>(std::ceil(q / (c.rate * Frametime)));
    int frames = 0;
    while (frames < 200 && !AITurnTowardsVectors(&r, c.rate, &goal)) frames++;
    EXPECT_EQ(frames + 1, want);
    EXPECT_TRUE(Near(r.orient.fvec, goal.fvec, 1e-5f));
    EXPECT_TRUE(Near(r.orient.uvec, goal.uvec, 1e-5f));
  }
}

// ---- Dodging ----

TEST_F(AiSteer, DodgesShotsPassingWithinTheMargin) {
  object& r = bot({10, 10, 10});
  object& shot = Objects[make(OBJ_VIEWER, {10, 10, 0})];
  shot.movement_type = MT_PHYSICS;
  r.ai->vision_params[3] = 0;  // the next dodge period starts a second later
  struct Case {
    const char* what;
    float robot_size, shot_size;
    vector shot_pos, shot_vel;
    bool dodge;
    vector push;
  } cases[] = {
      {"flying away", 1, 1, {10, 10, 5}, {0, 0, -10}, false, {}},
      {"six off, margin five", 1, 1, {16, 10, 0}, {0, 0, 10}, false, {}},
      {"three off", 1, 1, {13, 10, 0}, {0, 0, 10}, true, {-4, 0, 0}},
      {"four and a half off: the floor", 1, 1, {14.5f, 10, 0}, {0, 0, 10}, true, {-2.5f, 0, 0}},
      {"dead on: the robot's right", 1, 1, {10, 10, 0}, {0, 0, 10}, true, {10, 0, 0}},
      {"big robot widens the margin", 4, 1, {16, 10, 0}, {0, 0, 10}, true, {-10.0f / 3, 0, 0}},
      {"below", 1, 1, {10, 7, 0}, {0, 0, 20}, true, {0, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.size = c.robot_size;
    shot.size = c.shot_size;
    shot.pos = c.shot_pos;
    shot.phys.velocity = c.shot_vel;
    vector m{1, 1, 1};
    Game_time += 5;
    EXPECT_EQ(AIDodge(&m, &r, &shot), c.dodge);
    EXPECT_TRUE(Near(m, vector{1, 1, 1} + c.push));
    if (c.dodge) {
      EXPECT_TRUE(Near(r.ai->dodge_push, c.push));
      EXPECT_FLOAT_EQ(r.ai->next_dodge_time, Game_time + 1);
    }
  }
  // Within the period only a stronger push replaces the kept one.
  r.size = 1;
  shot.pos = {14.5f, 10, 0};
  vector m{};
  AIDodge(&m, &r, &shot);
  EXPECT_TRUE(Near(r.ai->dodge_push, {0, 4, 0}));
  shot.pos = {10, 10, 0};
  AIDodge(&m, &r, &shot);
  EXPECT_TRUE(Near(r.ai->dodge_push, {10, 0, 0}));

  // A guide robot keeps a wider berth and pushes twenty times harder.
  make_guidebot_kind();
  object& guide = Objects[robot(0, {10, 10, 10})];
  vm_SetIdentity(&guide.orient);
  guide.size = 1;
  shot.pos = {16, 10, 0};
  m = {};
  EXPECT_TRUE(AIDodge(&m, &guide, &shot));
  EXPECT_TRUE(Near(m, {-120, 0, 0}, 1e-3f));

  // The dodge goal: kept while the shot threatens, complete when it has passed, failed when gone.
  const int slot = OBJNUM(&r);
  const uint32_t handle = shot.handle;
  const int g = GoalAddGoal(&r, AIG_DODGE_OBJ, &handle, 2, 1.0f, 0, -1, 0);
  ASSERT_GE(g, 0);
  shot.pos = {12, 10, 0};
  GoalDoDodge(&r, g);
  EXPECT_TRUE(r.ai->goals[g].used);
  shot.pos = {12, 10, 30};
  GoalDoDodge(&r, g);
  EXPECT_FALSE(r.ai->goals[g].used);
  EXPECT_EQ(Events().count(slot, AIN_GOAL_COMPLETE), 1);
  const int g2 = GoalAddGoal(&r, AIG_DODGE_OBJ, &handle, 2, 1.0f, 0, -1, 0);
  ObjDelete(OBJNUM(&shot));
  GoalDoDodge(&r, g2);
  EXPECT_FALSE(r.ai->goals[g2].used);
  EXPECT_EQ(Events().count(slot, AIN_GOAL_FAILED), 1);
}

// ---- Walls ----

TEST_F(AiSteer, WallAndLavaPushInACorridor) {
  // Room 2: a corridor 40 long (x 100..140), 10 high and 8 wide (z 0..8).
  ASSERT_TRUE(ks_test::MakeBoxRoom(2, {100, 0, 0}, {140, 10, 8}));
  ks_test::BuildKitBoxes();
  object& r = bot();
  ASSERT_NEAR(vm_Length(&r.model_center_rot), 0, 1e-5f);
  const int lava = AllocateTextureSlot();
  ASSERT_GE(lava, 0);
  Textures[lava].flags |= 0x20000000u;
  const int ghost = AllocateTextureSlot();
  Textures[ghost].flags |= TXF_NO_COLLIDE;
  // rho = 1 (the model), reach b = 3.2: w = 1 - (k - 0.5) / 2.7, strength A (1 - (nearest - 1) / 2.2).
  const auto w = [](float k) { return 1 - (k - 0.5f) / 2.7f; };
  const auto strength = [](float a, float nearest) { return a * (1 - (nearest - 1) / 2.2f); };
  const vector corner = unit({0, w(1.5f), w(2)});
  struct Case {
    const char* what;
    vector pos, vel;
    int floor_texture;
    bool near;
    vector push;
  } cases[] = {
      {"middle", {120, 5, 4}, {5, 0, 0}, 0, false, {}},
      {"three from the side", {120, 5, 3}, {5, 0, 0}, 0, true, {0, 0, strength(0.9f, 3)}},
      {"one and a half from the side", {120, 5, 1.5f}, {5, 0, 0}, 0, true, {0, 0, strength(0.9f, 1.5f)}},
      {"standing still", {120, 5, 1.5f}, {0, 0, 0}, 0, false, {}},
      {"corner", {120, 1.5f, 2}, {5, 0, 0}, 0, true, corner * strength(0.9f, 1.5f)},
      {"lava side", {120, 5, 3}, {5, 0, 0}, 1, true, {0, 0, strength(6.39f, 3)}},
      {"lava close", {120, 5, 1.1f}, {5, 0, 0}, 1, true, {0, 0, strength(6.39f, 1.1f)}},
      {"a side that does not collide", {120, 5, 1.5f}, {5, 0, 0}, 2, false, {}},
  };
  room& c = Room_table[2];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.faces[ks_test::KIT_BOX_MIN_Z].texture = static_cast<int16_t>(k.floor_texture == 1   ? lava
                                                                   : k.floor_texture == 2 ? ghost
                                                                                          : 0);
    ObjSetPos(&r, &k.pos, 2);
    r.phys.velocity = k.vel;
    vector m{};
    EXPECT_EQ(goal_do_avoid_walls(&r, &m), k.near);
    EXPECT_TRUE(Near(m, k.push, 1e-4f));
  }
  EXPECT_LE(strength(6.39f, 1.1f), 6.39f);

  // The opening between rooms 0 and 1 is no wall; a closed one is.
  const vector by_portal{19, 10, 10};
  ObjSetPos(&r, &by_portal, 0);
  vector m{};
  EXPECT_FALSE(goal_do_avoid_walls(&r, &m));
  Room_table[0].portals[0].flags = 1;
  EXPECT_TRUE(goal_do_avoid_walls(&r, &m));
  EXPECT_TRUE(Near(m, {-strength(0.9f, 1), 0, 0}));
  Room_table[0].portals[0].flags = 0;

  // A guide robot bigger than its reach of 10 is pushed at full strength, ten times over on every
  // seventh second.
  make_guidebot_kind();
  Object_info[0].model_handle = -1;
  object& guide = Objects[robot(0, {10, 10, 3})];
  guide.size = 12;
  guide.phys.velocity = {1, 0, 0};
  ASSERT_LT(guide.model_num, 0);
  Game_time = 8;
  m = {};
  EXPECT_TRUE(goal_do_avoid_walls(&guide, &m));
  EXPECT_TRUE(Near(m, {0, 0, 0.9f}));
  Game_time = 14;
  m = {};
  EXPECT_TRUE(goal_do_avoid_walls(&guide, &m));
  EXPECT_TRUE(Near(m, {0, 0, 9}));
}

}  // namespace

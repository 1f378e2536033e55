// The goal upkeep and the movement it drives: the formulas as tables computed here, then robots
// flown by the real physics through the ring of rooms of the world kit (connectivity tables from
// the real build): going to an object, patrolling a game path, wandering, keeping off friends,
// attaching and handing over objects, the goal events the scripts see, and hostile goal records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "ai/ai_goal_frame.h"
#include "ai/ai_path.h"
#include "ai/room_node_lists.h"
#include "ai/tests/ai_fixture.h"
#include "objects/attach.h"
#include "physics/phys_state.h"
#include "physics/physics_sim.h"
#include "platform/gamerand.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/game_path.h"
#include "world/terrain.h"

namespace {

using ai_test::AiTest;
using ai_test::Events;

float Len(const vector& v) { return std::sqrt(v * v); }
bool Finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Near(const vector& a, const vector& b, float eps = 1e-4f) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

class GoalFrame : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    Log_threshold = KS_LOG_ERROR;
    ks_test::ClearKitRooms();
    ResetDoorTable();
    ASSERT_TRUE(ks_test::MakeRoomRing());
    ks_test::BuildKitBoxes();
    BOA_mine_checksum = 0;
    MakeBOA();
    AIDynamicPathsReset();
    FreeAllRoomNodes();
    ResetGamePaths();
    Frametime = 0.05f;
    Game_time = 1;
    game_srand(7);
    kind_ = robot_kind();
  }
  void TearDown() override {
    ResetGamePaths();
    AIDynamicPathsReset();
    AiTest::TearDown();
  }

  // A flying robot in a ring room, awake, with the motion values the tests assume, no goals.
  object& bot(vector pos, int room = 0, int k = -1) {
    object& r = flying_robot(k < 0 ? kind_ : k, pos, room);
    ai_record& ai = *r.ai;
    GoalClearAllSlots(&r);
    ai.max_velocity = 10;
    ai.max_delta_velocity = 40;
    ai.max_turn_rate = 20000;
    ai.speed_fraction_1 = 0.5f;
    ai.speed_fraction_2 = 0.25f;
    ai.speed_fraction_3 = 0.125f;
    ai.circle_distance = 3;
    ai.awareness = 100;
    ai.flags &= ~(AIF_AVOID_WALLS | AIF_AUTO_AVOID_FRIENDS | AIF_SCAN_FRIENDS | AIF_PERSISTENT | AIF_FACE_VELOCITY);
    ai.target_handle = OBJECT_HANDLE_NONE;
    ai.vision_params[0] = 0;
    ai.next_dodge_time = 0;
    ai.dodge_push = {};
    return r;
  }

  // One frame of the AI's goals and movement for the robots, then their physics.
  void frame(std::initializer_list<object*> bots) {
    for (object* b : bots) {
      b->ai->awareness = 100;
      AIScanNeighbours(b);
      GoalDoFrame(b);
      ai_move(b);
    }
    for (object* b : bots) do_physics_sim(b);
    Game_time += Frametime;
  }

  int kind_ = -1;
};

// ---- Tables ----

TEST_F(GoalFrame, FlockTermsMatchTheirWeights) {
  object& me = bot({10, 10, 10});
  object& other = bot({10, 10, 15});
  other.orient.fvec = {0, 1, 0};
  // Separation along x (the given direction), alignment along y (the friend's forward vector),
  // cohesion along z (towards the friend, which stands still).
  struct Case {
    float d, sep, align, coh;
  } cases[] = {
      {5, -2, 0, 2 * (1 - 85.0f / 110)},
      {9, -2, 0, 2 * (1 - 81.0f / 110)},
      {10, -2 * (1 - 1.0f / 3), 3 * (1 - 6.0f / 6), 2 * (1 - 80.0f / 110)},
      {12, 0, 3 * (1 - 4.0f / 6), 2 * (1 - 78.0f / 110)},
      {12.5f, 0, 3 * (1 - 3.5f / 6), 2 * (1 - 77.5f / 110)},
      {16, 0, 3, 2 * (1 - 74.0f / 110)},
      {22, 0, 0, 2 * (1 - 68.0f / 110)},
      {23, 0, 0, 2 * (1 - 67.0f / 110)},
      {90, 0, 0, 2},
      {200, 0, 0, 0},
      {201, 0, 0, 0},
      {-20, -2, 0, 2 * (1 - 110.0f / 110)},
      {-21, -2, 0, 0},
  };
  const vector u{1, 0, 0};
  for (const Case& c : cases) {
    vector sum{0, 0, 0};
    AIFlockSeparation(&sum, c.d, &u);
    AIFlockAlignment(&sum, c.d, &other);
    AIFlockCohesion(&sum, c.d, &me, &other);
    EXPECT_NEAR(sum.x, c.sep, 1e-5f) << c.d;
    EXPECT_NEAR(sum.y, c.align, 1e-5f) << c.d;
    EXPECT_NEAR(sum.z, c.coh, 1e-5f) << c.d;
  }
}

TEST_F(GoalFrame, FlockingRobotWithoutFriendsFliesAlongItsNose) {
  object& r = bot({10, 10, 10});
  r.ai->ai_type = AIT_BIRD_FLOCK1;
  r.orient.fvec = {0, 0, 1};
  r.orient.rvec = {1, 0, 0};
  r.orient.uvec = {0, 1, 0};
  AIScanNeighbours(&r);
  EXPECT_EQ(Flock_friends.count, 0);
  ai_move(&r);
  // One step of the acceleration limit along the nose: 40 x 0.05.
  EXPECT_TRUE(Near(r.phys.velocity, {0, 0, 2})) << r.phys.velocity.x << " " << r.phys.velocity.z;
}

TEST_F(GoalFrame, ScanKeepsTheTwoNearestFriendsInView) {
  object& r = bot({5, 10, 10});
  r.ai->ai_type = AIT_BIRD_FLOCK1;
  r.ai->fov = 0;  // everything ahead (+z)
  r.orient.fvec = {1, 0, 0};
  r.orient.rvec = {0, 0, -1};
  bot({9, 10, 10});   // 2 apart
  bot({15, 10, 10});  // 8 apart
  bot({12, 10, 10});  // 5 apart
  bot({1, 10, 10});   // behind
  AIScanNeighbours(&r);
  ASSERT_EQ(Flock_friends.count, 2);
  EXPECT_FLOAT_EQ(Flock_friends.dist[0], 2);
  EXPECT_FLOAT_EQ(Flock_friends.dist[1], 5);
  EXPECT_TRUE(Near(Flock_friends.dir[0], {1, 0, 0}));
}

TEST_F(GoalFrame, InfluenceRamp) {
  object& r = bot({10, 10, 10});
  ai_goal& g = r.ai->goals[4];
  g.used = 1;
  g.influence = 2;
  g.min_influence = 0.5f;
  g.ramp_start = 10, g.ramp_full = 20, g.ramp_fade = 40, g.ramp_end = 60;
  struct Case {
    uint32_t flags;
    float dist, want;
  } cases[] = {
      {0, 0, 2},
      {GF_RAMPED_INFLUENCE, 15, 2 * 0.5f},
      {GF_RAMPED_INFLUENCE, 10, 0},
      {GF_RAMPED_INFLUENCE, 20, 2},
      {GF_RAMPED_INFLUENCE, 40, 2},
      {GF_RAMPED_INFLUENCE, 55, 2 * 0.25f},
      {GF_RAMPED_INFLUENCE, 60, 0},
      {GF_RAMPED_INFLUENCE | 0x4000, 60, 0.5f},
      {GF_RAMPED_INFLUENCE | 0x4000, 30, 2},
  };
  for (const Case& c : cases) {
    g.flags = c.flags;
    g.dist = c.dist;
    EXPECT_FLOAT_EQ(GoalGetInfluence(&r, &g), c.want) << c.flags << " " << c.dist;
  }
  // Degenerate ramps weigh nothing rather than dividing by zero.
  g.flags = GF_RAMPED_INFLUENCE;
  g.ramp_full = g.ramp_start = 10;
  g.dist = 5;
  EXPECT_EQ(GoalGetInfluence(&r, &g), 0);
  g.ramp_full = 20, g.ramp_end = g.ramp_fade = 40;
  g.dist = 50;
  EXPECT_EQ(GoalGetInfluence(&r, &g), 0);
  // The scripts are asked first.
  Events().notices.clear();
  g.flags = 0x8000;
  Events().during = [](object* o, int kind) {
    if (kind == AIN_SCRIPTED_INFLUENCE) o->ai->goals[4].influence = 7;
  };
  EXPECT_FLOAT_EQ(GoalGetInfluence(&r, &g), 7);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_SCRIPTED_INFLUENCE), 1);
  Events().during = nullptr;
}

TEST_F(GoalFrame, AvoidVectorAndSpeedFactor) {
  object& me = bot({0, 10, 10});
  object& other = bot({10, 10, 10});
  struct Case {
    vector my_vel, other_vel;
    float range;
    vector want;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 5, {-1, 0, 0}},      // no closing speed: straight away
      {{-5, 0, 0}, {0, 0, 0}, 5, {-1, 0, 0}},     // moving away already
      {{5, 0, 0}, {0, 0, 0}, 5, {1, 0, 0}},       // head on: d - range (d - a u) = d
      {{0, 0, 5}, {0, 0, 0}, 5, {-1, 0, 0}},      // across: a = 0
      {{5, 0, 5}, {0, 0, 0}, 2, {}},              // oblique, computed below
      {{0.05f, 0, 0}, {0, 0, 0}, 5, {-1, 0, 0}},  // below 0.1 on every axis
      {{5, 0, 0}, {5, 0, 0}, 5, {-1, 0, 0}},      // same velocity
  };
  for (const Case& c : cases) {
    me.phys.velocity = c.my_vel;
    other.phys.velocity = c.other_vel;
    vector out;
    ASSERT_TRUE(AIComputeAvoidVector(&out, &me, &other, c.range));
    vector want = c.want;
    if (Len(want) == 0) {
      const vector d{10, 0, 0};
      const vector u{std::sqrt(0.5f), 0, std::sqrt(0.5f)};
      const float a = d * u;
      want = d - (d - u * a) * c.range;
      want = want * (1 / Len(want));
    }
    EXPECT_TRUE(Near(out, want)) << c.my_vel.x << " " << c.my_vel.z << ": " << out.x << " " << out.z;
  }
  me.movement_type = MT_NONE;
  vector out;
  EXPECT_FALSE(AIComputeAvoidVector(&out, &me, &other, 5));

  float f = 0;
  AIGoalSpeedFactor(&me, 0x80000000u, &f);
  EXPECT_FLOAT_EQ(f, 0.25f);
  AIGoalSpeedFactor(&me, 0x40000000u, &f);
  EXPECT_FLOAT_EQ(f, 0.5f);
  AIGoalSpeedFactor(&me, 0xc0000000u, &f);  // never lowered
  EXPECT_FLOAT_EQ(f, 0.5f);
  AIGoalSpeedFactor(&me, 0, &f);
  EXPECT_FLOAT_EQ(f, 1);
}

TEST_F(GoalFrame, StrafePhaseFollowsSlotAndTime) {
  object& r = bot({10, 10, 10});
  object& foe = bot({10, 10, 18}, 0, robot_kind(AIT_FLYLANDER, "Foe"));
  r.ai->target_handle = foe.handle;
  r.ai->last_target_pos = foe.pos;
  r.ai->dist_to_target_seen = 20;
  const int32_t target = static_cast<int32_t>(foe.handle);
  // Flags: no orientation bits that would turn the robot.
  const int slot = GoalAddGoal(&r, AIG_MOVE_AWAY_FROM_OBJ, &target, 2, 1.0f, 0x80000, -1, 0);
  ASSERT_EQ(slot, 2);
  ai_goal& g = r.ai->goals[slot];
  g.circle_dist = 10;
  const vector right{1, 0, 0}, up{0, 1, 0};
  for (float t : {1.0f, 2.5f, 3.0f, 4.2f, 5.0f, 6.0f, 7.9f, 8.0f, 13.0f}) {
    g.status |= GS_REACHED;
    Game_time = t;
    r.phys.velocity = {};
    ai_move(&r);
    const int phase = static_cast<int>(slot + t) % 8;
    const vector want = phase < 2 ? right : phase < 4 ? right * -1 : phase < 6 ? up : up * -1;
    EXPECT_TRUE(Near(r.ai->move_state, want)) << t << " phase " << phase;
  }
  // Walkers strafe sideways where fliers go up and down.
  r.movement_type = MT_WALKING;
  Game_time = 3.0f;  // phase 5
  ai_move(&r);
  EXPECT_TRUE(Near(r.ai->move_state, right * -1));
  r.movement_type = MT_PHYSICS;
  // Too close, seen within the last second: flee from the last known target position.
  g.status |= GS_REACHED;
  r.ai->dist_to_target_seen = 6.9f;
  r.ai->last_see_target_time = Game_time - 1;
  ai_move(&r);
  EXPECT_TRUE(Near(r.ai->move_state, {0, 0, -1}));
  // A near sighting of longer ago says nothing of where the target is now: it strafes on (phase 5).
  r.ai->last_see_target_time = Game_time - 1.1f;
  ai_move(&r);
  EXPECT_TRUE(Near(r.ai->move_state, up));
  // Unless the target is in view now.
  r.ai->status |= AIS_TARGET_VISIBLE;
  ai_move(&r);
  EXPECT_TRUE(Near(r.ai->move_state, {0, 0, -1}));
}

// A robot faces where its target was last seen or heard while that is fresh; after 3 s of neither,
// with the target in a room it can see (here the same one), it turns about (to its right) to look
// for it rather than stare at the old place.
TEST_F(GoalFrame, ARobotThatLostItsTargetTurnsAboutToFindIt) {
  object& r = bot({10, 10, 10});
  object& foe = bot({10, 10, 18}, 0, robot_kind(AIT_FLYLANDER, "Foe"));
  const struct {
    const char* name;
    float seen_ago, heard_ago;
    bool searches;
  } rows[] = {
      {"seen just now", 0, 100, false},
      {"heard 2.9 s ago", 100, 2.9f, false},
      {"seen 2.9 s ago", 2.9f, 100, false},
      {"neither for 3.1 s", 3.1f, 100, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    r.orient = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    r.ai->target_handle = foe.handle;
    // Last sensed on its left.
    r.ai->last_target_pos = r.pos + vector{-10, 0, 0};
    Game_time = 20;
    r.ai->last_see_target_time = Game_time - row.seen_ago;
    r.ai->last_hear_target_time = Game_time - row.heard_ago;
    AIFaceTarget(&r);
    EXPECT_EQ(r.orient.fvec.x > 0.05f, row.searches) << r.orient.fvec.x;
    EXPECT_EQ(r.orient.fvec.x < -0.05f, !row.searches) << r.orient.fvec.x;
  }
}

// The presets of each AI type, with every field the movement reads.
TEST_F(GoalFrame, TypePresetsSetGoalFlagsAndDistances) {
  struct Row {
    uint8_t type;
    int slot;
    uint32_t goal_type, flags;
    float circle;  // NaN: the AI's own circle distance
  };
  const float own = NAN;
  const Row rows[] = {
      {AIT_STALKER, 1, AIG_WANDER_AROUND, 0x5 | GF_POSITION, own},
      {AIT_EVADER1, 1, AIG_MOVE_AWAY_FROM_OBJ, 0xc0000001u | GF_USE_AI_TARGET | GF_OBJECT, own},
      {AIT_EVADER1, 4, AIG_GET_AROUND_OBJ, 0x11 | GF_OBJECT, 0.55f * 3},
      {AIT_EVADER2, 1, AIG_GUARD_AREA, 0x1 | GF_POSITION, 2},
      {AIT_EVADER2, 4, AIG_GET_AROUND_OBJ, 0x11 | GF_OBJECT, 3},
      {AIT_MELEE1, 1, AIG_MOVE_AWAY_FROM_OBJ, 0x15 | GF_OBJECT, own},
      {AIT_MELEE1, 2, AIG_GET_TO_OBJ, 0xc0000095u | GF_OBJECT, -100},
      {AIT_MELEE1, 4, AIG_MELEE_TARGET, 0x1 | 0x14 | GF_OBJECT, own},
  };
  for (const Row& row : rows) {
    object& r = bot({10, 10, 10});
    r.size = 1;
    AISetType(&r, row.type);
    const ai_goal& g = r.ai->goals[row.slot];
    ASSERT_TRUE(g.used) << int(row.type) << " slot " << row.slot;
    EXPECT_EQ(g.type, row.goal_type) << int(row.type);
    EXPECT_EQ(g.flags, row.flags) << int(row.type) << " slot " << row.slot;
    EXPECT_FLOAT_EQ(g.circle_dist, std::isnan(row.circle) ? 3.0f : row.circle) << int(row.type);
    ObjDelete(OBJNUM(&r));
  }
  for (uint8_t t : {AIT_FLYLANDER, AIT_STATIONARY_TURRET, AIT_AIS, AIT_BIRD_FLOCK1, AIT_HERD1}) {
    object& r = bot({10, 10, 10});
    AISetType(&r, t);
    for (const ai_goal& g : r.ai->goals) EXPECT_FALSE(g.used) << int(t);
    ObjDelete(OBJNUM(&r));
  }
}

// ---- The upkeep ----

TEST_F(GoalFrame, ReachTestHysteresisAndAwareness) {
  object& r = bot({10, 10, 10});
  ai_goal& g = r.ai->goals[3];
  struct pos_block {
    int32_t room;
    vector pos;
  } place{0, {10, 10, 10}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, &place, 3, 1, 0, -1, 0), 3);
  g.circle_dist = 10;
  struct Step {
    float dist, awareness;
    uint32_t ai_flags;
    bool reached;
  } steps[] = {
      {10.2f, 20, 0, false}, {10.09f, 20, 0, true}, {15, 20, 0, true},      {15.01f, 20, 0, false},
      {5, 14, 0, false},     {5, 14, 0x40, true},   {5, 14, 0, false},      {5, 15, 0, true},
      {5, 15, 0, false},     {5, 16, 0, true},      {14.9f, 0, 0x40, true}, {20, 100, 0, false},
  };
  for (const Step& s : steps) {
    r.pos = {10 + s.dist, 10, 10};
    r.ai->awareness = s.awareness;
    r.ai->flags = (r.ai->flags & ~AIF_PERSISTENT) | s.ai_flags;
    GoalDoFrame(&r);
    EXPECT_EQ((g.status & GS_REACHED) != 0, s.reached) << s.dist << " " << s.awareness;
    EXPECT_NEAR(g.dist, s.dist, 1e-4f);
  }
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_NEAR_TARGET), 0);  // places send nothing
}

TEST_F(GoalFrame, UpkeepCompletesFailsAndDropsGoals) {
  object& r = bot({10, 10, 10});
  object& t = bot({14, 10, 10});
  const int32_t h = static_cast<int32_t>(t.handle);
  // A go-to-object goal whose target is within reach completes in the same frame.
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_OBJ, &h, 2, 1, 0, -1, 0), 2);
  GoalDoFrame(&r);
  EXPECT_FALSE(r.ai->goals[2].used);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_NEAR_TARGET), 1);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_COMPLETE), 1);
  EXPECT_EQ(Events().count(-1, AIN_GOAL_COMPLETE), 1);  // the level script hears goal events too
  // A far one gets a path, due again in 2 to 3 s; once its target is gone it no longer drives
  // the robot and the path goes.
  t.pos = {50, 10, 10};
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_OBJ, &h, 2, 1, 0, -1, 0), 2);
  const ai_goal& g = r.ai->goals[2];
  GoalDoFrame(&r);
  EXPECT_TRUE(g.used);
  const float due = g.next_path_time;
  EXPECT_GE(due, Game_time + 2);
  EXPECT_LE(due, Game_time + 3);
  EXPECT_GT(r.ai->path.num_paths, 0);
  ObjDelete(OBJNUM(&t));
  Game_time = due + 0.01f;
  GoalDoFrame(&r);
  EXPECT_EQ(r.ai->path.num_paths, 0);
  EXPECT_TRUE(g.used);
  GoalClearAllSlots(&r);
  // A goal that must drive the object goes as soon as another one does.
  struct pos_block {
    int32_t room;
    vector pos;
  } place{0, {10, 10, 10}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, &place, 1, 1, GF_REMOVE_IF_NOT_CURRENT, -1, 0), 1);
  GoalDoFrame(&r);
  EXPECT_TRUE(r.ai->goals[1].used);
  ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, &place, 3, 1, 0, -1, 0), 3);
  GoalDoFrame(&r);
  EXPECT_FALSE(r.ai->goals[1].used);
  // Keeping awareness up.
  GoalClearAllSlots(&r);
  ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, &place, 3, 1, GF_KEEP_AWARE, -1, 0), 3);
  r.ai->awareness = 20;
  GoalDoFrame(&r);
  EXPECT_FLOAT_EQ(r.ai->awareness, AWARE_ALERT);
}

TEST_F(GoalFrame, WanderTargetOnTerrainLiesInTheInnerCells) {
  object& r = bot({10, 10, 10});
  ASSERT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 3, 1, 0, -1, 0), 3);
  ai_goal& g = r.ai->goals[3];
  r.room = static_cast<int32_t>(0x80000000u | (40 + 40 * TERRAIN_SIZE));
  r.ai->terrain_height_min = 4, r.ai->terrain_height_max = 8;
  std::set<int> xs, zs;
  for (int i = 0; i < 400; i++) {
    GoalPickWanderTarget(&r, &g);
    ASSERT_TRUE(ROOMNUM_OUTSIDE(g.target));
    const int cell = CELLNUM(g.target), x = cell % TERRAIN_SIZE, z = cell / TERRAIN_SIZE;
    ASSERT_GE(x, 28);
    ASSERT_LE(x, 227);
    ASSERT_GE(z, 28);
    ASSERT_LE(z, 227);
    xs.insert(x);
    zs.insert(z);
    EXPECT_FLOAT_EQ(g.target_pos.x, x * 16 + 8.0f);
    EXPECT_FLOAT_EQ(g.target_pos.z, z * 16 + 8.0f);
    EXPECT_FLOAT_EQ(g.target_pos.y, 6);  // flat ground at 0 plus the band's middle
  }
  EXPECT_GT(xs.size(), 100u);
  EXPECT_TRUE(g.flags & GF_WANDER_TARGET);
  r.room = 0;
  // Only the driving goal picks.
  ai_goal& other = r.ai->goals[1];
  other = g;
  other.target = 1234;
  GoalPickWanderTarget(&r, &other);
  EXPECT_EQ(other.target, 1234);
}

TEST_F(GoalFrame, RoomZeroWithoutPortalsHoldsItsRobots) {
  object& r = bot({10, 10, 10});
  EXPECT_TRUE(AIInRoomWithPortals(&r));  // the ring's room 0 has two portals
  const int portals = Room_table[0].num_portals;
  Room_table[0].num_portals = 0;
  EXPECT_FALSE(AIInRoomWithPortals(&r));
  Room_table[0].num_portals = portals;
  object& s = bot({30, 10, 10}, 1);
  EXPECT_TRUE(AIInRoomWithPortals(&s));
  s.room = static_cast<int32_t>(0x80000000u | 5);
  EXPECT_TRUE(AIInRoomWithPortals(&s));
  s.room = 1;
}

// ---- Robots on the move ----

TEST_F(GoalFrame, GoToObjectTwoRoomsAwayIsNotifiedOnce) {
  object& r = bot({10, 10, 10});
  object& t = bot({50, 10, 10}, 2);
  const int32_t h = static_cast<int32_t>(t.handle);
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_OBJ, &h, 3, 1, 0, -1, 0), 3);
  int frames = 0;
  while (r.ai->goals[3].used && frames < 400) {
    frame({&r});
    frames++;
  }
  EXPECT_LT(frames, 400);
  EXPECT_EQ(r.room, 2);
  const vector gap = r.pos - t.pos;
  EXPECT_LE(Len(gap) - 2, 3.1f + 0.6f);  // within the circle when reached, plus the last step
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_NEAR_TARGET), 1);
  const ai_test::Notice* near = Events().find(OBJNUM(&r), AIN_NEAR_TARGET);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(near->it, t.handle);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_COMPLETE), 1);
  for (int i = 0; i < 40; i++) frame({&r});
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_NEAR_TARGET), 1);
  EXPECT_TRUE(Finite(r.pos));
}

TEST_F(GoalFrame, PatrolWalksBackAndForthOnItsGamePath) {
  ASSERT_TRUE(AllocGamePath(0, "patrol", 0));
  game_path& gp = Game_paths[0];
  const vector pts[] = {{5, 10, 10}, {18, 10, 10}, {30, 10, 10}, {45, 10, 10}};
  const int rooms[] = {0, 0, 1, 2};
  for (int i = 0; i < 4; i++) gp.nodes[i] = {pts[i], rooms[i], 0, {1, 0, 0}, {0, 1, 0}};
  gp.num_nodes = 4;
  object& r = bot({6, 10, 10});
  const int32_t block[4] = {0, 0, 0, 3};  // path, first, current, last
  ASSERT_EQ(GoalAddGoal(&r, AIG_FOLLOW_PATH, block, 3, 1, GF_END_REVERSE, -1, 0), 3);
  ai_goal& g = r.ai->goals[3];
  g.circle_dist = 1;
  int turns = 0;
  float lo = 100, hi = -100;
  bool heading_out = true;
  for (int i = 0; i < 600; i++) {
    frame({&r});
    ASSERT_TRUE(g.used);
    lo = std::min(lo, r.pos.x), hi = std::max(hi, r.pos.x);
    EXPECT_NEAR(r.pos.z, 10, 2.5f);
    const bool out = !(g.flags & GF_FOLLOW_REVERSE);
    if (out != heading_out) turns++, heading_out = out;
    uint16_t nodes[3];
    memcpy(nodes, g.params, sizeof nodes);
    EXPECT_EQ(nodes[0], 0);
    EXPECT_EQ(nodes[1], 3);
    EXPECT_LE(nodes[2], 3);
  }
  EXPECT_GE(turns, 4);
  EXPECT_LT(lo, 8);
  EXPECT_GT(hi, 42);
  EXPECT_EQ(r.ai->path.path_type[0], AIP_GAME_PATH);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_COMPLETE), 0);  // a patrol never completes
}

TEST_F(GoalFrame, WanderPicksANewRoomOnEveryArrival) {
  object& r = bot({10, 10, 10});
  const int32_t room = 0;
  ASSERT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, &room, 1, 1, GF_PERMANENT | GF_KEEP_ON_COMPLETE, -1, 0), 1);
  const ai_goal& g = r.ai->goals[1];
  int arrivals = 0;
  int last = g.target;
  for (int i = 0; i < 1600 && arrivals < 4; i++) {
    frame({&r});
    ASSERT_TRUE(g.used);
    if (g.target != last) {
      if (Events().count(OBJNUM(&r), AIN_GOAL_COMPLETE) > arrivals) {
        arrivals++;
        EXPECT_EQ(r.room, last) << "arrived where it was going";
        EXPECT_NE(g.target, last);
      }
      last = g.target;
    }
  }
  EXPECT_GE(arrivals, 3);
}

TEST_F(GoalFrame, AutoAvoidKeepsFriendsApart) {
  for (bool avoid : {false, true}) {
    object& a = bot({8, 10, 10});
    object& b = bot({12, 10, 10});
    for (object* o : {&a, &b}) {
      o->ai->vision_params[0] = 6;
      if (avoid) o->ai->flags |= AIF_AUTO_AVOID_FRIENDS;
    }
    for (int i = 0; i < 200; i++) frame({&a, &b});
    const vector gap = a.pos - b.pos;
    if (avoid) {
      EXPECT_GE(Len(gap) - 2, 6.0f);
      EXPECT_LE(Len(gap) - 2, 11.0f);
      EXPECT_LT(Len(a.phys.velocity), 0.5f);  // and stopped there
      // Straight away from each other.
      EXPECT_LT(a.pos.x, 7);
      EXPECT_GT(b.pos.x, 13);
      EXPECT_NEAR(a.pos.z, 10, 0.1f);
      EXPECT_NEAR(b.pos.y, 10, 0.1f);
    } else {
      EXPECT_FLOAT_EQ(Len(gap), 4);
    }
    ObjDelete(OBJNUM(&a));
    ObjDelete(OBJNUM(&b));
  }
}

class AttachGoal : public GoalFrame {
 protected:
  void SetUp() override {
    GoalFrame::SetUp();
    // A cube of side 2 with attach points on its +x, -x and +y faces.
    ks_test::BofModel m = ks_test::BoxChainModel(1);
    m.attach_points = {ks_test::BofPoint{0, {1, 0, 0}, {1, 0, 0}}, ks_test::BofPoint{0, {-1, 0, 0}, {-1, 0, 0}},
                       ks_test::BofPoint{0, {0, 1, 0}, {0, 1, 0}}};
    m.attach_ups = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    model_ = load_model(m);
    Object_info[kind_].model_handle = model_;
    const int k = kind(OBJ_CLUTTER, "Crate");
    Object_info[k].model_handle = model_;
    crate_kind_ = k;
  }
  object& crate(vector pos, int room = 0) {
    const int n = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate_kind_), room, &pos);
    EXPECT_GE(n, 0);
    object& o = Objects[n];
    o.movement_type = MT_PHYSICS;
    o.phys.velocity = {};
    vm_SetIdentity(&o.orient);
    return o;
  }
  // The 32-byte block of the attach goals.
  struct attach_block {
    int32_t handle;
    vector pos;
    float fraction;
    uint16_t mode;  // bit 0 by attach points, bit 1 by radius
    uint8_t my_ap, their_ap;
    uint8_t pad[8];
  };
  // The goals turn nothing, so the robot's attach point keeps facing the crate.
  static constexpr uint32_t kNoTurn = 0x80000;
  int model_ = -1, crate_kind_ = -1;
};

TEST_F(AttachGoal, PicksUpByRadiusAndHandsOverByAttachPoints) {
  object& r = bot({4, 10, 10});
  ASSERT_NE(r.attach_children, nullptr);
  object& a = crate({12, 10, 10});
  object& b = crate({12, 10, 4});
  attach_block pick{static_cast<int32_t>(a.handle), {}, 1.0f, 0x2, 0, 0, {}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_ATTACH_TO_OBJ, &pick, 3, 1, kNoTurn, -1, 0), 3);
  r.ai->goals[3].circle_dist = 4;
  int frames = 0;
  while (r.ai->goals[3].used && frames < 300) {
    frame({&r});
    frames++;
  }
  ASSERT_LT(frames, 300);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_COMPLETE), 1);
  EXPECT_EQ(a.attach_parent, r.handle);
  EXPECT_EQ(r.attach_children[0], a.handle);
  EXPECT_EQ(r.phys.phys_flags & 0x60000u, 0u);  // the docking flags are given back
  // The crate sits on the robot's attach point along its normal, one crate size out.
  vector ap, normal;
  ASSERT_TRUE(AttachPointPos(&r, 0, &ap, true, &normal));
  EXPECT_NEAR(Len(a.pos - (ap + normal * a.size)), 0, 0.3f);

  // Hand the crate over to the other one's +x point; the robot flies without collisions so the
  // carried crate cannot wedge it.
  r.phys.phys_flags |= PF_NO_COLLIDE | PF_LEVELING;
  attach_block give{static_cast<int32_t>(b.handle), {}, 0, 0x1, 1, 0, {}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_ATTACH_OBJ, &give, 3, 1, kNoTurn, -1, 0), 3);
  r.ai->goals[3].circle_dist = 6;
  frames = 0;
  while (r.ai->goals[3].used && frames < 400) {
    frame({&r});
    if (r.ai->goals[3].used && (r.ai->goals[3].status & GS_REACHED)) {
      EXPECT_FALSE(r.phys.phys_flags & PF_LEVELING);
    }
    frames++;
  }
  ASSERT_LT(frames, 400);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_COMPLETE), 2);
  EXPECT_EQ(a.attach_parent, b.handle);
  EXPECT_EQ(r.attach_children[0], OBJECT_HANDLE_NONE);
  EXPECT_TRUE(r.phys.phys_flags & PF_LEVELING);  // given back
}

TEST_F(AttachGoal, BadAttachRecordsFailTheGoal) {
  object& r = bot({4, 10, 10});
  object& a = crate({9, 10, 10});
  struct Case {
    uint32_t type;
    float fraction;
    uint16_t mode;
    uint8_t my_ap, their_ap;
  } cases[] = {
      {AIG_ATTACH_TO_OBJ, 1, 0x2, 3, 0},    // the robot has three points
      {AIG_ATTACH_TO_OBJ, 1, 0x1, 0, 200},  // the crate neither
      {AIG_ATTACH_TO_OBJ, 1, 0x0, 0, 0},    // no mode
      {AIG_ATTACH_TO_OBJ, NAN, 0x2, 0, 0},  // a script's NaN
      {AIG_ATTACH_OBJ, 1, 0x1, 0, 0},       // nothing carried
  };
  int failed = 0;
  for (const Case& c : cases) {
    attach_block blk{static_cast<int32_t>(a.handle), {}, c.fraction, c.mode, c.my_ap, c.their_ap, {}};
    ASSERT_EQ(GoalAddGoal(&r, c.type, &blk, 3, 1, 0, -1, 0), 3);
    r.ai->goals[3].circle_dist = 5;
    frame({&r});  // reached at once
    EXPECT_FALSE(r.ai->goals[3].used) << c.mode << " " << int(c.my_ap);
    EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_FAILED), ++failed);
    EXPECT_NE(a.attach_parent, r.handle);
    EXPECT_EQ(r.attach_children[0], OBJECT_HANDLE_NONE);
    EXPECT_TRUE(Finite(r.pos) && Finite(r.phys.velocity));
  }
}

// ---- Hostile goal records ----

TEST_F(GoalFrame, PathGoalsOffTheirPathFail) {
  ASSERT_TRUE(AllocGamePath(0, "short", 0));
  Game_paths[0].nodes[0] = {{5, 10, 10}, 0, 0, {1, 0, 0}, {0, 1, 0}};
  Game_paths[0].nodes[1] = {{15, 10, 10}, 0, 0, {1, 0, 0}, {0, 1, 0}};
  Game_paths[0].num_nodes = 2;
  object& r = bot({6, 10, 10});
  struct Case {
    int32_t block[4];  // path, first, current, last
  } cases[] = {
      {{-1, 0, 0, 65535}},  // a script's path -1
      {{0, 0, 0, 0x4000}},  // raw node numbers
      {{0, 0, 2, 1}},       // current past the last node
      {{1, 0, 0, 1}},       // a path not in use
      {{256, 0, 0, 1}},     // beyond what the path record holds
      {{100000, 0, 0, 1}},
  };
  int failed = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(GoalAddGoal(&r, AIG_FOLLOW_PATH, c.block, 3, 1, 0, -1, 0), 3);
    frame({&r});
    EXPECT_FALSE(r.ai->goals[3].used) << c.block[0] << " " << c.block[3];
    EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_FAILED), ++failed);
    EXPECT_EQ(r.ai->path.num_paths, 0);
  }
  const int32_t good[4] = {0, 0, 0, 1};
  ASSERT_EQ(GoalAddGoal(&r, AIG_FOLLOW_PATH, good, 3, 1, 0, -1, 0), 3);
  frame({&r});
  EXPECT_TRUE(r.ai->goals[3].used);
  EXPECT_EQ(r.ai->path.num_paths, 1);
}

TEST_F(GoalFrame, DesignerPathOrientationBlendsNodes) {
  ASSERT_TRUE(AllocGamePath(0, "turns", 0));
  game_path& gp = Game_paths[0];
  gp.nodes[0] = {{0, 10, 10}, 0, 0, {1, 0, 0}, {0, 1, 0}};
  gp.nodes[1] = {{10, 10, 10}, 0, 0, {0, 0, 1}, {0, 1, 0}};
  gp.nodes[2] = {{10, 10, 10}, 0, 0, {0, 0, -1}, {0, 1, 0}};  // a zero-length segment
  gp.num_nodes = 3;
  object& r = bot({5, 10, 10});
  r.ai->max_turn_rate = 1e9f;  // turn all the way in one step
  const int32_t block[4] = {0, 0, 1, 2};
  ASSERT_EQ(GoalAddGoal(&r, AIG_FOLLOW_PATH, block, 3, 1, 0x100000, -1, 0), 3);
  GoalDoFrame(&r);
  ASSERT_EQ(r.ai->path.cur_node, 1);
  // Half way from node 0 to node 1: forward half way between +x and +z.
  AIOrientToGoal(&r, 3);
  EXPECT_TRUE(Near(r.orient.fvec, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}, 2e-3f))
      << r.orient.fvec.x << " " << r.orient.fvec.z;
  // Beyond the segment, or before its start: no turn.
  for (vector p : {vector{12, 10, 10}, vector{-1, 10, 10}}) {
    vm_SetIdentity(&r.orient);
    r.pos = p;
    AIOrientToGoal(&r, 3);
    EXPECT_TRUE(Near(r.orient.fvec, {0, 0, 1})) << p.x;
  }
  // The zero-length segment from node 1 to node 2 turns nothing and leaves the record finite.
  r.ai->path.cur_node = 2;
  r.pos = {10, 10, 10};
  vm_SetIdentity(&r.orient);
  AIOrientToGoal(&r, 3);
  EXPECT_TRUE(Near(r.orient.fvec, {0, 0, 1}));
}

TEST_F(GoalFrame, ScriptWrittenGoalsStayFinite) {
  object& r = bot({10, 10, 10});
  object& t = bot({14, 10, 10});
  // A position goal whose place a script wrote as NaN fails; no NaN reaches the record.
  struct pos_block {
    int32_t room;
    vector pos;
  } bad{0, {NAN, 10, 10}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_POS, &bad, 3, 1, 0, -1, 0), 3);
  frame({&r});
  EXPECT_FALSE(r.ai->goals[3].used);
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_GOAL_FAILED), 1);
  // A scripted move that writes an infinite vector moves along a random direction instead.
  ASSERT_EQ(GoalAddGoal(&r, AIG_SCRIPTED, nullptr, 3, 1, 0, -1, 0), 3);
  Events().during = [](object* o, int kind) {
    if (kind == AIN_SCRIPTED_GOAL) o->ai->move_state = {INFINITY, 0, NAN};
  };
  frame({&r});
  EXPECT_TRUE(Finite(r.ai->move_state));
  EXPECT_TRUE(Finite(r.phys.velocity));
  // A scripted vector of length 2.4 raises the speed factor to 2; one of 0.8 leaves it.
  Events().during = [](object* o, int kind) {
    if (kind == AIN_SCRIPTED_GOAL) o->ai->move_state = {0, 0, 2.4f};
  };
  r.phys.velocity = {};
  ai_move(&r);
  EXPECT_NEAR(r.phys.velocity.z, 40 * 0.05f * 2, 1e-4f);  // the step limit grows with the factor
  Events().during = [](object* o, int kind) {
    if (kind == AIN_SCRIPTED_GOAL) o->ai->move_state = {0, 0, 0.8f};
  };
  r.phys.velocity = {};
  ai_move(&r);
  EXPECT_NEAR(r.phys.velocity.z, 40 * 0.05f, 1e-4f);  // the goal's own class, 1.0
  Events().during = nullptr;
  // A relative move with a selector past the three vectors goes along the forward vector.
  GoalClearAllSlots(&r);
  const int32_t h = static_cast<int32_t>(t.handle);
  ASSERT_EQ(GoalAddGoal(&r, AIG_MOVE_RELATIVE_OBJ_VEC, &h, 3, 1, 0, -1, 6), 3);
  r.ai->goals[3].circle_dist = NAN;
  frame({&r});
  EXPECT_TRUE(Finite(r.ai->move_state));
  EXPECT_TRUE(Finite(r.phys.velocity));
  // An unknown type in a driving slot warns and heads for the last target position.
  GoalClearAllSlots(&r);
  ai_goal& odd = r.ai->goals[3];
  odd = ai_goal{};
  odd.used = 1;
  odd.type = 0x800;
  odd.influence = 1;
  r.ai->last_target_pos = {10, 10, 18};
  r.phys.velocity = {};
  ai_move(&r);
  EXPECT_TRUE(Near(r.ai->move_state, {0, 0, 1}));
}

TEST_F(GoalFrame, DoneGoalStillTurnsAndZeroMoveDrawsThreeRandoms) {
  object& r = bot({10, 10, 10});
  struct pos_block {
    int32_t room;
    vector pos;
  } place{0, {10, 10, 10}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, &place, 3, 1, 0x10000000, -1, 0), 3);
  r.ai->goals[3].status |= GS_REACHED;
  r.ai->goals[3].fvec = {1, 0, 0};
  r.ai->max_turn_rate = 1e9f;
  r.phys.velocity = {1, 0, 0};
  ai_move(&r);
  EXPECT_TRUE(Near(r.phys.velocity, {1, 0, 0}));       // no move this frame
  EXPECT_TRUE(Near(r.orient.fvec, {1, 0, 0}, 1e-3f));  // but the turn
  // A goal that asks for a direction that cancels out: the random direction of three draws.
  GoalClearAllSlots(&r);
  ai_goal& g = r.ai->goals[3];
  g = ai_goal{};
  g.used = 1;
  g.type = AIG_SCRIPTED;
  g.influence = 1;
  r.ai->dodge_push = {0, 0, -2};
  r.ai->next_dodge_time = Game_time + 1;
  Events().during = [](object* o, int kind) {
    if (kind == AIN_SCRIPTED_GOAL) o->ai->move_state = {0, 0, 1};
  };
  game_srand(99);
  const int seed = Game_rand_seed;
  ai_move(&r);
  Events().during = nullptr;
  game_srand(seed);
  vector want{static_cast<float>(game_rand() - 16383), static_cast<float>(game_rand() - 16383),
              static_cast<float>(game_rand() - 16383)};
  want = want * (1 / Len(want));
  // The script's (0, 0, 1), the push and the goal's direction cancel out.
  EXPECT_TRUE(Near(r.ai->move_state, want)) << r.ai->move_state.x;
}

}  // namespace

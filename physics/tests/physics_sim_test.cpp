// The flying simulation in rooms built in code: the integration against a closed form worked out
// in Python, rest flags, wall bounces, sticking and sliding, the pass limit, the stored wall hit of
// weapons, destinations, wind, the ceiling, objects passed through, levelling, lost values, and a
// property test of bouncers that must stay in their room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "common/netgame.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/world_kit.h"
#include "world/level_file.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using fvi_kit::PlaceObject;

// What the collision stand-ins were handed, per test.
struct Seen {
  int walls = 0;
  int objects = 0;
  // The room and face start at -2, so a hit in room 0 or on face 0 can be told from no hit at all.
  int last_wall_room = -2;
  int last_wall_face = -2;
  float last_hit_speed = 0;
};
// The event callback is a lambda without captures, so a global is the only place it can write to.
// SetUp clears it; tests that count hits over several cases clear it between them too.
Seen g_seen;

// A test first builds its room, then places its objects, since SetUp leaves neither rooms nor
// objects behind. WatchCollisions is called only by tests that count hits, because it also turns
// the game into a network game; TearDown undoes that. The level settings are reset at both ends,
// as other fixtures in the process use the same globals.
class PhysicsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitObjects();
    collide_init_table();
    angle_InitTables();
    InitTextures();
    GameModeFlags = 0;
    Game_time = 10;
    Frametime = 0.05f;
    Level_gravity = -32.2f;
    Level_ceiling_mode = false;
    Level_ceiling = 350;
    Level_powerups_ignore_wind = false;
    Player_object = nullptr;
    Player_num = 0;
    g_seen = {};
  }
  void TearDown() override {
    GameModuleInstallTestCalls(nullptr);
    FreeGameDLL();
    GameModeFlags = 0;
    Netgame.local_role = LR_CLIENT;
    ks_test::ClearKitRooms();
    InitObjects();
    Player_object = nullptr;
    Level_ceiling_mode = false;
    Level_ceiling = 350;
    Level_powerups_ignore_wind = false;
    Game_time = 0;
  }

  // Watches the wall hits and object meetings the responses report: this machine becomes the
  // server of a network game with a game module, which hears of every wall hit of robots, clutter,
  // ships and weapons (hit room, face and speed) and of each meeting of two objects (twice).
  static void WatchCollisions() {
    GameModeFlags = 4;
    Netgame.local_role = LR_SERVER;
    // The table is static because its address is handed over and has to stay valid after this
    // function returns, until TearDown installs nullptr. It is installed before LoadGameDLL, so
    // the module loaded next is the one that answers through it.
    static const game_module_calls calls{[](int event, dllinfo* info) {
      if (event == 0x513) {
        g_seen.walls++;
        g_seen.last_wall_room = info->hit_room;
        g_seen.last_wall_face = info->hit_face;
        g_seen.last_hit_speed = info->hit_speed;
      } else if (event == 0x502) {
        g_seen.objects++;
      }
    }};
    GameModuleInstallTestCalls(&calls);
    ASSERT_EQ(LoadGameDLL("kit", 1), 1);
  }

  static void Box(vector min, vector max) {
    // A failed ASSERT in a helper ends the helper only, not the test that called it.
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, min, max));
    ks_test::BuildKitBoxes();
  }

  // A physics mover of the type in the room, with mass 1, no drag and the flags.
  static object& Mover(uint8_t type, vector pos, float size, uint32_t flags, vector vel, int room = 0) {
    const int on = PlaceObject(type, pos, size, room);
    object& o = Objects[on];
    o.movement_type = MT_PHYSICS;
    o.control_type = CT_NONE;
    o.phys.mass = 1;
    o.phys.phys_flags = flags;
    o.phys.velocity = vel;
    // With -1 no count of bounces is in force; tests that want them to run out set 0 or 1
    // themselves. The restitution of 1 gives the full speed back, so speeds after a bounce are
    // easy to predict.
    o.phys.bounces_left = -1;
    o.phys.restitution = 1;
    // Among other things this leaves weapon_state at 0, so a weapon starts with no stored wall hit
    // unless the test gives it one.
    o.type_state = {};
    o.shields = 100;
    return o;
  }

  static void Frames(object& o, int n) {
    // The loop ends early when the object dies or stops being a physics mover, as one that sticks
    // to a wall does. The caller must therefore check the state and not assume that n frames have
    // run.
    for (int i = 0; i < n && !(o.flags & OF_DEAD) && o.movement_type == MT_PHYSICS; i++) {
      do_physics_sim(&o);
      Game_time += Frametime;
    }
  }
};

bool Finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// ---- Integration ----

TEST_F(PhysicsSim, IntegrationMatchesTheClosedFormOverSeveralStepSizes) {
  struct Case {
    float mass, drag;
    vector force, v0;
  };
  const Case cases[] = {
      {1, 0.5f, {0, -32.2f, 0}, {10, 0, -3}},  // drag toward a terminal velocity
      {4, 0.1f, {5, 0, 2}, {0, 20, 0}},        // heavy, little drag
      {2, 3, {0, 0, 0}, {100, -50, 25}},       // coasting down to rest
      {0, 1, {0, -32.2f, 0}, {3, 4, 5}},       // no mass: the force is an acceleration
      {5, 0, {1, 2, 3}, {-1, 0, 1}},           // no drag: the same
  };
  const float total = 2.0f;
  // Steps of 2, 0.5 and 0.05 s must all reach the same answer, which holds only if each step
  // solves the motion exactly. Example: in the first case y has w = -64.4 and tau = 2, so after 2
  // s the speed is -64.4 * (1 - 1/e), about -40.7. A single plain step of force times time would
  // give -64.4.
  const int steps_list[] = {1, 4, 40};
  std::ostringstream py;
  // Nine significant digits are enough to carry a float through text without changing it.
  py.precision(9);
  py << "import math\ncases=[";
  for (const Case& c : cases)
    py << "(" << c.mass << "," << c.drag << ",(" << c.force.x << "," << c.force.y << "," << c.force.z << "),(" << c.v0.x
       << "," << c.v0.y << "," << c.v0.z << ")),";
  py << "]\n"
        "T="
     << total
     << "\n"
        "for m,d,f,v0 in cases:\n"
        "  for i in range(3):\n"
        "    if m < 2.220446049250313e-16 or d < 2.220446049250313e-16:\n"
        "      x = v0[i]*T + 0.5*f[i]*T*T; v = v0[i] + f[i]*T\n"
        "    else:\n"
        "      # m dv/dt = F - d v solved exactly\n"
        "      w = f[i]/d; tau = m/d\n"
        "      v = w + (v0[i]-w)*math.exp(-T/tau); x = w*T + (v0[i]-w)*tau*(1-math.exp(-T/tau))\n"
        "    print('%.9g %.9g' % (x, v))\n";
  // The expected values come from a separate Python process, so that they share no code with the
  // simulation. If it fails, its error output is shown and the test ends here.
  const ks_test::ProcessResult r = ks_test::run_python(py.str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  InitObjects();
  for (const Case& c : cases) {
    double want_x[3], want_v[3];
    // The script prints one line for each axis, position first, in the order of the cases. The
    // three lines are therefore read once per case, before the loop over step counts, which uses
    // them again for each count.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(in >> want_x[i] >> want_v[i]);
    for (int steps : steps_list) {
      object o{};
      o.phys.mass = c.mass;
      o.phys.drag = c.drag;
      o.phys.velocity = c.v0;
      o.pos = {0, 0, 0};
      const float h = total / static_cast<float>(steps);
      for (int s = 0; s < steps; s++) {
        vector np, nv, disp;
        // The results come back in np, nv and disp. The loop copies them into the object itself;
        // otherwise every step would start from the same state.
        PhysPredictPosition(&o, &np, &nv, &disp, &c.force, h);
        // This has to be compared before o.pos takes the new position, since the displacement runs
        // from the old one.
        EXPECT_NEAR(disp.x, np.x - o.pos.x, 1e-3);
        o.pos = np;
        o.phys.velocity = nv;
      }
      const float got_x[3] = {o.pos.x, o.pos.y, o.pos.z},
                  got_v[3] = {o.phys.velocity.x, o.phys.velocity.y, o.phys.velocity.z};
      for (int i = 0; i < 3; i++) {
        // The bound is 0.001 for values near zero and grows with larger ones: at -40.7 it is about
        // 0.042.
        EXPECT_NEAR(got_x[i], want_x[i], 1e-3 * (1 + std::fabs(want_x[i]))) << "mass " << c.mass << " steps " << steps;
        EXPECT_NEAR(got_v[i], want_v[i], 1e-3 * (1 + std::fabs(want_v[i]))) << "mass " << c.mass << " steps " << steps;
      }
    }
  }
}

// ---- Rest ----

TEST_F(PhysicsSim, AnObjectAtRestIsNotMovedAndIsMarkedOnlyInTheFrameItStops) {
  Box({0, 0, 0}, {100, 100, 100});
  object& o = Mover(OBJ_CLUTTER, {50, 50, 50}, 2, 0, {0, 0, 0});
  // Set by hand, so that the first call is the frame in which the object stops. It trades
  // OF_MOVING for OF_CAME_TO_REST, and the second call finds no OF_MOVING and clears both.
  // Physics_sim_count stays at 0 because an object at rest is left before it counts as simulated.
  o.flags |= OF_MOVING;
  Physics_sim_count = 0;
  do_physics_sim(&o);
  EXPECT_EQ(o.flags & (OF_MOVING | OF_CAME_TO_REST), OF_CAME_TO_REST);
  EXPECT_EQ(Physics_sim_count, 0);
  do_physics_sim(&o);
  EXPECT_EQ(o.flags & (OF_MOVING | OF_CAME_TO_REST), 0u);
  EXPECT_FLOAT_EQ(o.pos.x, 50);

  // Anything that can move it keeps it running.
  struct Case {
    const char* what;
    uint32_t flags;
    vector vel, wind;
    bool ai_turned;
  };
  const Case cases[] = {
      {"gravity", PF_GRAVITY, {0, 0, 0}, {0, 0, 0}, false},  {"wiggle", PF_WIGGLE, {0, 0, 0}, {0, 0, 0}, false},
      {"room wind", 0, {0, 0, 0}, {0, 0, 1}, false},         {"turned by the AI", 0, {0, 0, 0}, {0, 0, 0}, true},
      {"slow velocity", 0, {2e-6f, 0, 0}, {0, 0, 0}, false},
  };
  ai_record ai{};
  for (const Case& c : cases) {
    Room_table[0].wind = c.wind;
    o.phys.phys_flags = c.flags;
    o.phys.velocity = c.vel;
    // Both flags are cleared so that OF_MOVING, checked below, must have been set by this case's
    // own call.
    o.flags &= ~(OF_MOVING | OF_CAME_TO_REST);
    ai.flags = c.ai_turned ? AIF_TURNED : 0;
    // The object borrows a record on the stack, so the pointer is cleared again after the loop,
    // before the record goes out of scope and TearDown works on the objects. AIF_TURNED keeps the
    // object running for one frame and is used up by it.
    o.ai = &ai;
    Physics_sim_count = 0;
    do_physics_sim(&o);
    EXPECT_TRUE(o.flags & OF_MOVING) << c.what;
    EXPECT_EQ(Physics_sim_count, 1) << c.what;
    EXPECT_EQ(ai.flags & AIF_TURNED, 0u) << c.what;
  }
  o.ai = nullptr;
  Room_table[0].wind = {0, 0, 0};
}

// ---- Walls ----

TEST_F(PhysicsSim, BouncesRunDownAndTheLastOneKills) {
  WatchCollisions();
  Box({0, 0, 0}, {100, 100, 100});
  // The centre can go no farther than 99, the wall less the radius. The frame covers 10 units: 4
  // to the wall and 6 back, which leaves the weapon near x = 93.
  object& w = Mover(OBJ_WEAPON, {95, 50, 50}, 1, PF_BOUNCE | PF_NO_PARENT_COLLIDE, {200, 0, 0});
  w.phys.bounces_left = 1;
  do_physics_sim(&w);
  EXPECT_EQ(g_seen.walls, 1);
  EXPECT_EQ(w.phys.bounces_left, 0);
  EXPECT_LT(w.phys.velocity.x, 0) << "reflected off the wall";
  EXPECT_FALSE(w.phys.phys_flags & PF_NO_PARENT_COLLIDE) << "a bounce frees the weapon from its parent";
  EXPECT_FALSE(w.flags & OF_DEAD);
  // The opposite wall is about 92 units away, some ten frames at 200 units a second, so 40 frames
  // are more than enough. Frames stops by itself once the weapon is dead.
  Frames(w, 40);
  EXPECT_TRUE(w.flags & OF_DEAD) << "the next wall hit finds no bounce left";
  EXPECT_EQ(w.phys.bounces_left, 0) << "the weapon's own wall hit ends it before any bounce";

  // A dying object explodes instead (by its own death flags: these leave it as still wreckage); a
  // ship only complains and bounces on.
  object& dying = Mover(OBJ_ROBOT, {95, 20, 50}, 1, PF_BOUNCE, {200, 0, 0});
  dying.phys.bounces_left = 0;
  dying.flags |= OF_DYING;
  dying.type_state.dying.death_flags = DF_REMAINS;
  do_physics_sim(&dying);
  EXPECT_EQ(dying.type, OBJ_DEBRIS) << "exploded by its death flags";
  EXPECT_EQ(dying.control_type, CT_NONE);
  EXPECT_FALSE(dying.flags & OF_DEAD);

  object& ship = Mover(OBJ_PLAYER, {95, 80, 50}, 1, PF_BOUNCE, {200, 0, 0});
  ship.phys.bounces_left = 0;
  ks_test::OutputCapture log;
  do_physics_sim(&ship);
  EXPECT_NE(log.text().find("Got a ship that was set for bounce!!! BAD!!!"), std::string::npos);
  EXPECT_FALSE(ship.flags & OF_DEAD);
  // The ship is bounced although its count was already 0, which takes the count down to -1 instead
  // of ending the ship.
  EXPECT_EQ(ship.phys.bounces_left, -1);
}

TEST_F(PhysicsSim, StickingStopsOnTheWallAndRemembersAPortalFace) {
  struct Case {
    const char* what;
    bool portal;
  };
  for (const Case c : {Case{"plain wall", false}, Case{"drawn portal", true}}) {
    ks_test::ClearKitRooms();
    InitObjects();
    if (c.portal) {
      // The two rooms share the plane x = 100, and each side's portal names the other room. A
      // portal with a drawn face stops the weapon just as the plain wall does; the difference is
      // only in what the weapon remembers.
      ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(0, {0, 0, 0}, {100, 100, 100},
                                                  {{ks_test::KIT_BOX_MAX_X, 1, 0, PF_FACE_DRAWN}}));
      ASSERT_TRUE(ks_test::MakeBoxRoomWithPortals(1, {100, 0, 0}, {200, 100, 100},
                                                  {{ks_test::KIT_BOX_MIN_X, 0, 0, PF_FACE_DRAWN}}));
    } else {
      ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
    }
    ks_test::BuildKitBoxes();
    object& o = Mover(OBJ_WEAPON, {90, 50, 50}, 1, PF_STICK, {300, 0, 0});
    o.phys.bounces_left = 0;
    o.phys.hit_dot_limit = 0;
    const vector start = o.pos;
    do_physics_sim(&o);
    EXPECT_EQ(o.movement_type, MT_NONE) << c.what;
    // The movement of 15 units would end at 105. The weapon stops with its surface on the wall, at
    // 100 less its radius of 1, and stays in room 0 even where the wall is a portal.
    EXPECT_NEAR(o.pos.x, 99, 1e-2) << c.what;
    EXPECT_TRUE(o.phys.velocity.x == 0 && o.phys.velocity.y == 0 && o.phys.velocity.z == 0) << c.what;
    EXPECT_FLOAT_EQ(o.last_pos.x, start.x) << c.what;
    EXPECT_EQ((o.flags & OF_STUCK_ON_PORTAL) != 0, c.portal) << c.what;
    if (c.portal) {
      EXPECT_EQ(o.phys.stuck_room, 0);
      EXPECT_EQ(o.phys.stuck_portal, 0);
    }
  }
}

TEST_F(PhysicsSim, SlidingKeepsTheMotionAlongTheWall) {
  WatchCollisions();
  Box({0, 0, 0}, {100, 100, 100});
  // The ball of radius 2 touches the floor when its centre is at y = 2, which is 3 units down or
  // 0.03 s into the frame. The other 0.02 s are spent moving along the floor.
  object& o = Mover(OBJ_ROBOT, {50, 5, 50}, 2, 0, {40, -100, 0});
  do_physics_sim(&o);
  EXPECT_GE(g_seen.walls, 1);
  EXPECT_GE(o.pos.y, 2 - 1e-3);
  EXPECT_NEAR(o.phys.velocity.y, 0, 0.5) << "the part into the floor is gone";
  // The slide takes away only the part of the velocity that points into the floor; nothing is lost
  // to friction.
  EXPECT_NEAR(o.phys.velocity.x, 40, 1e-2);
  EXPECT_GT(o.pos.x, 50 + 40 * 0.05f * 0.5f) << "it went on along the floor in the same frame";
  EXPECT_GT(g_seen.last_hit_speed, 0);
}

TEST_F(PhysicsSim, AShipWedgedInAVReachesThePassLimitAndStops) {
  // A wedge: a triangle of floor (apex at x = 100) extruded 40 up; the two long walls meet at 10°.
  const std::vector<vector> verts = {{0, 0, -9}, {0, 0, 9}, {100, 0, 0}, {0, 40, -9}, {0, 40, 9}, {100, 40, 0}};
  // Each face gives its vertex numbers and then a normal that points into the room: up for the
  // floor, down for the roof. The long walls close in by 9 over a length of 100, hence -0.09 in x
  // against 1 in z.
  const std::vector<ks_test::KitFace> faces = {
      {{0, 1, 2}, {0, 1, 0}},          {{3, 4, 5}, {0, -1, 0}},        {{0, 1, 4, 3}, {1, 0, 0}},
      {{1, 2, 5, 4}, {-0.09f, 0, -1}}, {{0, 2, 5, 3}, {-0.09f, 0, 1}},
  };
  ASSERT_TRUE(ks_test::BuildKitRoom(0, verts, faces));
  ks_test::BuildKitBoxes();
  // At x = 90 the wedge is only 1.8 wide and the ship is 4 across, so it presses on both long
  // walls from the start.
  object& ship = Mover(OBJ_PLAYER, {90, 20, 0}, 2, 0, {3000, 0, 0});
  ship.phys.drag = 1;
  // The thrust matters for the frames after the first: the pass limit sets the velocity to zero,
  // and the thrust drives the ship into the corner again.
  ship.phys.thrust = {30000, 0, 0};
  ship.phys.phys_flags |= PF_USES_THRUST;
  Physics_pass_count = 0;
  log_ForgetRepeats();  // whatever an earlier test of the process logged
  // The log's clock stands still: the frames below come within the note's second however slow.
  static const timer_test_clock still{[] { return int64_t{5'000'000'000}; }, nullptr};
  // The clock serves the whole process, so it has to be handed back at the end of the test. The
  // checks in between are EXPECTs, which carry on after a failure; an ASSERT could leave the clock
  // standing for the tests that follow.
  timer_InstallTestClock(&still);
  ks_test::OutputCapture log;
  do_physics_sim(&ship);
  const std::string first = log.text();
  EXPECT_NE(first.find("Too many collisions for player!"), std::string::npos);
  EXPECT_EQ(Physics_pass_count, 9);
  EXPECT_TRUE(ship.phys.velocity.x == 0 && ship.phys.velocity.y == 0 && ship.phys.velocity.z == 0);
  EXPECT_TRUE(fvi_IsPointInRoom(&ship.pos, 0));

  // Still wedged in the next frames, within the second: the note is not written again.
  ks_test::OutputCapture again;
  for (int frame = 0; frame < 3; frame++) {
    // The counter adds up over calls, so it is cleared to see the nine passes of each frame by
    // itself.
    Physics_pass_count = 0;
    do_physics_sim(&ship);
    EXPECT_EQ(Physics_pass_count, 9) << frame;
  }
  EXPECT_EQ(again.text().find("Too many collisions"), std::string::npos);
  timer_InstallTestClock(nullptr);
}

TEST_F(PhysicsSim, AWeaponsStoredWallHitReplacesAFartherCast) {
  WatchCollisions();
  Box({0, 0, 0}, {100, 100, 100});
  struct Case {
    const char* what;
    float stored_x;
    bool used;
  };
  // The weapon would fly from 60 to 110 in the frame. A stored hit at 70 lies on that way and ends
  // it; one at 120 lies beyond, so it is neither reported nor used up, and the weapon keeps it for
  // a later frame.
  const Case cases[] = {{"stored hit nearer", 70, true}, {"stored hit beyond the movement", 120, false}};
  for (const Case& c : cases) {
    object& w = Mover(OBJ_WEAPON, {60, 50, 50}, 0.5f, 0, {1000, 0, 0});
    auto& ws = w.type_state.weapon;
    // The value 2 marks the stored hit as usable; it goes back to 0 once the hit has been taken.
    ws.weapon_state = 2;
    ws.weapon_impact.stop_pos = {c.stored_x - 0.5f, 50, 50};
    ws.weapon_impact.hit_pnt = {c.stored_x, 50, 50};
    ws.weapon_impact.hit_wallnorm = {-1, 0, 0};
    ws.weapon_impact.stop_room = 0;
    ws.weapon_impact.hit_room = 0;
    // A box room has no face 42, so this number in the report can only have come from the stored
    // hit and not from a cast.
    ws.weapon_impact.hit_face = 42;
    g_seen = {};
    do_physics_sim(&w);
    if (c.used) {
      EXPECT_EQ(g_seen.walls, 1) << c.what;
      EXPECT_EQ(g_seen.last_wall_face, 42) << c.what;
      EXPECT_EQ(ws.weapon_state, 0u) << c.what;
      EXPECT_NEAR(w.last_pos.x, 60, 1e-3) << c.what;
    } else {
      // The weapon's cast tests portals only: its own stored hit is the wall it relies on.
      EXPECT_EQ(g_seen.walls, 0) << c.what;
      EXPECT_NEAR(w.pos.x, 110, 1e-3) << c.what;
      EXPECT_EQ(ws.weapon_state, 2u) << c.what;
    }
    SetObjectDeadFlag(&w);
  }
}

// ---- Destinations, wind and the ceiling ----

TEST_F(PhysicsSim, ADestinationStopsTheObjectOnItsTarget) {
  Box({0, 0, 0}, {100, 100, 100});
  struct Case {
    const char* what;
    vector dest;
    bool stops;
  };
  // A frame covers 5 units, so a target one unit ahead would be passed, while one 40 units ahead
  // is out of reach. The second target is about 0.54 away, within the distance that counts as
  // arrived.
  const Case cases[] = {
      {"would pass it this frame", {51, 50, 50}, true},
      {"within a unit", {50.5f, 50.2f, 50}, true},
      {"far ahead", {90, 50, 50}, false},
  };
  for (const Case& c : cases) {
    object& o = Mover(OBJ_ROBOT, {50, 50, 50}, 1, PF_DESTINATION, {100, 0, 0});
    o.phys.destination = c.dest;
    do_physics_sim(&o);
    if (c.stops) {
      // A stop does not carry the object to the target: it stays where the frame began, loses its
      // velocity and drops the flag, so later frames no longer look for a destination.
      EXPECT_FLOAT_EQ(o.pos.x, 50) << c.what;
      EXPECT_FLOAT_EQ(o.phys.velocity.x, 0) << c.what;
      EXPECT_FALSE(o.phys.phys_flags & PF_DESTINATION) << c.what;
    } else {
      EXPECT_NEAR(o.pos.x, 55, 1e-3) << c.what;
      EXPECT_TRUE(o.phys.phys_flags & PF_DESTINATION) << c.what;
    }
    SetObjectDeadFlag(&o);
  }
}

TEST_F(PhysicsSim, WindPushesObjectsThatMayBePushed) {
  Box({0, 0, 0}, {100, 100, 100});
  Room_table[0].wind = {1, 0, 0};
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t flags;
    bool ignore_wind_level;
    bool moves;
  };
  // The powerup appears twice with the same flags, so only the level's setting can make the
  // difference between its two rows.
  const Case cases[] = {
      {"robot", OBJ_ROBOT, 0, false, true},
      {"locked robot", OBJ_ROBOT, 0x00800000, false, false},
      {"powerup", OBJ_POWERUP, 0, false, true},
      {"powerup, level keeps wind off", OBJ_POWERUP, 0, true, false},
  };
  for (const Case& c : cases) {
    Level_powerups_ignore_wind = c.ignore_wind_level;
    object& o = Mover(c.type, {50, 50, 50}, 1, c.flags, {0, 0, 0});
    o.phys.drag = 0.5f;
    do_physics_sim(&o);
    EXPECT_EQ(o.pos.x > 50, c.moves) << c.what;
    if (c.moves) {
      EXPECT_GT(o.phys.velocity.x, 0) << c.what;
    }
    SetObjectDeadFlag(&o);
  }
  Room_table[0].wind = {0, 0, 0};
}

TEST_F(PhysicsSim, TheCeilingBouncesWithRestitution) {
  WatchCollisions();
  // The room is four times as high as the ceiling, so no real wall is near and the stop at 99, the
  // ceiling less the radius, can only be the ceiling's.
  Box({0, 0, 0}, {400, 400, 400});
  Level_ceiling_mode = true;
  Level_ceiling = 100;
  object& o = Mover(OBJ_ROBOT, {50, 95, 50}, 1, PF_BOUNCE, {10, 200, 0});
  o.flags |= OF_STOPPED_BY_CEILING;
  o.phys.restitution = 0.5f;
  do_physics_sim(&o);
  EXPECT_LE(o.pos.y, 99 + 1e-3);
  // The restitution scales the whole velocity, not just the part that is turned back: 200 becomes
  // -100, and 10 along the ceiling becomes 5.
  EXPECT_NEAR(o.phys.velocity.y, -100, 1e-2);
  EXPECT_NEAR(o.phys.velocity.x, 5, 1e-3);
  EXPECT_EQ(g_seen.walls, 0) << "the ceiling is no wall";

  // Without the flag the ceiling is not there for a robot.
  object& free = Mover(OBJ_ROBOT, {150, 95, 50}, 1, PF_BOUNCE, {0, 200, 0});
  do_physics_sim(&free);
  EXPECT_GT(free.pos.y, 100);
}

// ---- Objects ----

TEST_F(PhysicsSim, APowerupPassesThroughAnObjectWithoutUsingAPass) {
  WatchCollisions();
  Box({0, 0, 0}, {200, 100, 100});
  // The ship stands in the middle of the powerup's way from 50 to 70. With radii of 3 and 1 they
  // touch when the powerup reaches x = 56.
  PlaceObject(OBJ_PLAYER, {60, 50, 50}, 3, 0);
  object& p = Mover(OBJ_POWERUP, {50, 50, 50}, 1, 0, {400, 0, 0});
  Physics_pass_count = 0;
  do_physics_sim(&p);
  EXPECT_EQ(g_seen.objects, 2) << "met once (told to the module for each of the two), then ignored";
  EXPECT_NEAR(p.pos.x, 70, 1e-2) << "the whole frame's movement";
  EXPECT_EQ(Physics_pass_count, 2);
}

// ---- Rotation ----

TEST_F(PhysicsSim, LevellingTakesTheBankOutOfARobot) {
  Box({0, 0, 0}, {100, 100, 100});
  // The small velocity is there to keep the object running, since one at rest is not simulated.
  object& o = Mover(OBJ_ROBOT, {50, 50, 50}, 1, PF_LEVELING, {1, 0, 0});
  vm_MatrixFromAngles(&o.orient, 0, 0, 0x2000);
  Frames(o, 20);
  euler_angles a;
  vm_AnglesFromMatrix(&a, &o.orient);
  // Folds the bank into its distance from level, since a slight tilt the other way reads as a
  // large number: 65500 becomes 36. The start is 0x2000, or 45 degrees, and in one second of
  // frames more than 1000 units, about 5.5 degrees, must be gone.
  const int bank = a.b < 0x8000 ? a.b : 65536 - a.b;
  EXPECT_LT(bank, 0x2000 - 1000);
}

TEST_F(PhysicsSim, FixedRotationTurnsAtItsRateWithoutDrag) {
  Box({0, 0, 0}, {100, 100, 100});
  object& o = Mover(OBJ_ROBOT, {50, 50, 50}, 1, PF_FIXED_ROTVEL, {0, 0, 0});
  o.phys.rotvel = {0, 16384, 0};  // a quarter turn a second
  // A drag this strong would soon slow an ordinary rotation. PF_FIXED_ROTVEL has to keep it out,
  // so the rate is compared with its starting value at the end.
  o.phys.rot_drag = 5;
  Frametime = 0.25f;
  Frames(o, 4);
  // The quarter turn brings the forward vector onto the x axis; the absolute value accepts either
  // direction of turning.
  EXPECT_NEAR(std::fabs(o.orient.fvec.x), 1, 0.01) << "a sixteenth of a turn of heading four times";
  EXPECT_NEAR(o.orient.fvec.z, 0, 0.01);
  EXPECT_FLOAT_EQ(o.phys.rotvel.y, 16384);
}

// ---- Lost and huge values ----

TEST_F(PhysicsSim, NonFiniteAndHugeInputsNeverReachThePosition) {
  Box({0, 0, 0}, {100, 100, 100});
  const float inf = INFINITY, nan = NAN;
  struct Case {
    const char* what;
    uint32_t flags;
    vector vel, thrust, rotvel;
    float drag, wiggle_rate, game_time, roll_factor;
  };
  // Some rows hold numbers that are finite but cannot be squared in a float: 1e35 squared is far
  // beyond the largest float, so a length worked out from it is infinite. The game time of 400000
  // s is more than four and a half days, where a float can no longer tell neighbouring frames of
  // 0.01 s apart.
  const Case cases[] = {
      {"NaN velocity", 0, {nan, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, 10, 1},
      {"infinite thrust", PF_USES_THRUST, {0, 0, 0}, {inf, 0, 0}, {0, 0, 0}, 1, 0, 10, 1},
      {"NaN rotation", PF_TURN_ROLL, {1, 0, 0}, {0, 0, 0}, {nan, nan, nan}, 0, 0, 10, 1},
      {"huge rotation", PF_TURN_ROLL, {1, 0, 0}, {0, 0, 0}, {1e30f, -1e30f, 1e30f}, 0, 0, 10, 1},
      {"huge velocity", 0, {1e35f, 1e35f, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, 10, 1},
      {"wiggle after days of play", PF_WIGGLE, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 3, 400000, 1},
      {"NaN wiggle rate", PF_WIGGLE, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, nan, 10, 1},
      {"NaN turn-roll factor", PF_TURN_ROLL | PF_LEVELING, {1, 0, 0}, {0, 0, 0}, {0, 500, 0}, 0, 0, 10, nan},
  };
  for (const Case& c : cases) {
    object& o = Mover(OBJ_ROBOT, {50, 50, 50}, 1, c.flags, c.vel);
    o.phys.thrust = c.thrust;
    o.phys.rotvel = c.rotvel;
    o.phys.drag = c.drag;
    o.phys.wiggle_rate = c.wiggle_rate;
    o.phys.wiggle_amplitude = 2;
    o.phys.turn_roll_factor = c.roll_factor;
    o.phys.turn_roll_rate = 1e9f;
    Game_time = c.game_time;
    // Several frames are run because a bad value kept in the object after the first would reach
    // the position only in a later one.
    Frames(o, 3);
    EXPECT_TRUE(Finite(o.pos)) << c.what;
    EXPECT_TRUE(Finite(o.phys.velocity)) << c.what;
    EXPECT_TRUE(fvi_IsPointInRoom(&o.pos, 0)) << c.what;
    SetObjectDeadFlag(&o);
  }
}

// ---- Property: bouncers never leave a closed room ----

TEST_F(PhysicsSim, RandomBouncersNeverLeaveAClosedRoom) {
  ASSERT_TRUE(ks_test::MakeLRoom(0));
  ks_test::BuildKitBoxes();
  // The fixed seed gives the same bouncers on every run, so a failure can be repeated from the
  // frame and object numbers in its message.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> in_x(3, 17), in_y(3, 17), speed(-400, 400);
  std::vector<int> movers;
  for (int i = 0; i < 24; i++) {
    // Even numbers start with x from 3 to 17 and odd ones 20 farther on, in the other part of the
    // L. The largest radius is 0.5 + 3 * 0.5 = 2, so with a margin of 3 no object starts inside a
    // wall.
    const vector pos{in_x(rng) + (i % 2 ? 20.0f : 0.0f), in_y(rng), in_x(rng)};
    object& o = Mover(i % 3 ? OBJ_WEAPON : OBJ_ROBOT, pos, 0.5f + (i % 4) * 0.5f,
                      PF_BOUNCE | (i % 5 == 0 ? PF_GRAVITY : 0u), {speed(rng), speed(rng), speed(rng)});
    movers.push_back(OBJNUM(&o));
  }
  for (int frame = 0; frame < 150; frame++) {
    // Now and then a long frame is mixed in: at 400 units a second on one axis 0.1 s covers 40
    // units, which forces several bounces within one call.
    Frametime = frame % 7 == 0 ? 0.1f : 0.02f;
    for (int on : movers) {
      object& o = Objects[on];
      do_physics_sim(&o);
      ASSERT_TRUE(Finite(o.pos)) << "frame " << frame << " object " << on;
      ASSERT_TRUE(fvi_IsPointInRoom(&o.pos, 0))
          << "frame " << frame << " object " << on << " at " << o.pos.x << "," << o.pos.y << "," << o.pos.z;
      ASSERT_EQ(o.room, 0);
    }
    // The clock moves once per frame, after all the objects. Frames is not used here because it
    // would move the clock for each object in turn.
    Game_time += Frametime;
  }
}

}  // namespace

namespace {

TEST_F(PhysicsSim, SettlingClutterStopsAndGetsItsGravityBackAfterTheCall) {
  WatchCollisions();
  Box({0, 0, 0}, {100, 100, 100});
  Frametime = 0.01f;
  enum Outcome { STOPS, ROLLS, BOUNCES };
  struct Case {
    const char* what;
    vector vel;
    Outcome outcome;
  };
  // The lowest point of the object is 0.005 above the floor, and even 1.2 units a second cover
  // 0.012 in this frame of 0.01 s, so every case hits the floor. The first two come down equally
  // fast and differ only in their speed along the floor.
  const Case cases[] = {
      {"slow onto the floor: stops", {-0.3f, -1.2f, 0}, STOPS},
      {"gently onto the floor but fast along it: rolls", {3, -1.2f, 0}, ROLLS},
      {"hard onto the floor: bounces", {0, -6, 0}, BOUNCES},
  };
  for (const Case& c : cases) {
    object& o = Mover(OBJ_CLUTTER, {50, 1.005f, 50}, 1, PF_GRAVITY | PF_BOUNCE, c.vel);
    o.phys.drag = 0.2f;
    // The starting spin is about x, so a zero there afterwards shows that the landing took it
    // away. In the rolling case a new spin about z, made by the motion along the floor, takes its
    // place.
    o.phys.rotvel = {100, 0, 0};
    do_physics_sim(&o);
    EXPECT_GE(g_seen.walls, 1) << c.what;
    // The flags must be as they were in every case: whatever settling switches off for the rest of
    // the call has to be there again for the next frame.
    EXPECT_EQ(o.phys.phys_flags & (PF_GRAVITY | PF_BOUNCE), PF_GRAVITY | PF_BOUNCE) << c.what;
    EXPECT_FLOAT_EQ(o.phys.drag, 0.2f) << c.what << ": the drag of the call is given back";
    switch (c.outcome) {
      case STOPS:
        EXPECT_LT(std::sqrt(o.phys.velocity * o.phys.velocity), 1e-3f) << c.what;
        EXPECT_EQ(o.phys.rotvel.x, 0) << c.what;
        break;
      case ROLLS:
        EXPECT_NEAR(o.phys.velocity.y, 0, 0.1) << c.what;
        EXPECT_GT(o.phys.velocity.x, 1) << c.what;
        EXPECT_LT(o.phys.rotvel.z, 0) << c.what << ": it rolls along the floor";
        EXPECT_EQ(o.phys.rotvel.x, 0) << c.what;
        break;
      case BOUNCES: EXPECT_GT(o.phys.velocity.y, 3) << c.what; break;
    }
    SetObjectDeadFlag(&o);
    g_seen = {};
  }
}

TEST_F(PhysicsSim, ForcefieldsThrowShipsBackByTheLevelsFactor) {
  Box({0, 0, 0}, {100, 100, 100});
  // Texture 0 is shared by the whole process, so its flags are saved here and put back after the
  // loop, together with the level's forcefield entries, which the fixture does not reset.
  const uint32_t saved = Textures[0].flags;
  Textures[0].flags |= TXF_FORCEFIELD;
  struct Case {
    const char* what;
    uint8_t type;
    int level_texture;
    float factor;
    float want_vx;  // after hitting the +x wall at 100 units a second
  };
  // The speed into the wall is taken away twice, times the factor: 100 - 2 * factor * 100. Factor
  // 1 gives -100, factor 3 gives -500. A texture that is not in the level's list uses 2 and gives
  // -300, even though entry 0 of the factors still holds 3.
  const Case cases[] = {
      {"ship, level factor 1: a mirror", OBJ_PLAYER, 0, 1, -100},
      {"ship, level factor 3", OBJ_PLAYER, 0, 3, -500},
      {"ship, texture not listed: factor 2", OBJ_PLAYER, -1, 3, -300},
      {"robot: the factor is the ship's alone", OBJ_ROBOT, 0, 3, -100},
  };
  for (const Case& c : cases) {
    Level_forcefield_textures[0] = c.level_texture;
    Level_forcefield_bounce[0] = c.factor;
    object& o = Mover(c.type, {97, 50, 50}, 1, 0, {100, 0, 0});
    do_physics_sim(&o);
    EXPECT_NEAR(o.phys.velocity.x, c.want_vx, 0.5) << c.what;
    EXPECT_LT(o.pos.x, 99.01f) << c.what;
    SetObjectDeadFlag(&o);
  }
  Level_forcefield_textures[0] = -1;
  Level_forcefield_bounce[0] = 1;
  Textures[0].flags = saved;
}

TEST_F(PhysicsSim, AShipPressedIntoAWallIsPushedOffItAndKeepsItsMeanSpeed) {
  WatchCollisions();
  Box({0, 0, 0}, {100, 100, 100});
  // Already touching the wall and pressing into it: the pass makes no progress.
  object& ship = Mover(OBJ_PLAYER, {99, 50, 50}, 1, 0, {50, 0, 30});
  do_physics_sim(&ship);
  EXPECT_GE(g_seen.walls, 1);
  // Taking away the part into the wall would leave x at 0, so a negative value shows the extra
  // push.
  EXPECT_LT(ship.phys.velocity.x, 0) << "the push of one unit a second away from the wall";
  EXPECT_GT(ship.phys.velocity.z, 20) << "the part along the wall stays";
  EXPECT_LE(ship.pos.x, 99 + 1e-3);
}

// Adds a flat terrain to the flying tests. The base SetUp runs first, the tables are then
// allocated, and only after that can BuildTerrain fill them. TearDown goes the other way: the
// objects are reset while the terrain they may stand on still exists, then the tables are freed.
class PhysicsSimTerrain : public PhysicsSim {
 protected:
  void SetUp() override {
    PhysicsSim::SetUp();
    // The flag is on just for the allocation and off again before any simulation, so the tests do
    // not run as a dedicated server.
    Dedicated_server = true;
    AllocTerrainTables();
    Dedicated_server = false;
    fvi_kit::BuildTerrain(fvi_kit::Shape::Flat);
  }
  void TearDown() override {
    fvi_kit::ResetObjects();
    FreeTerrainTables();
    PhysicsSim::TearDown();
  }
  // Turns a position into the number of its terrain cell: cells are 16 units wide and 256 to a
  // row, so x and z must lie from 0 up to 4096. Example: 1000 / 16 is cut to 62, and 62 + 62 * 256
  // = 15934.
  static int Cell(float x, float z) { return MAKE_ROOMNUM(static_cast<int>(x / 16) + static_cast<int>(z / 16) * 256); }
};

TEST_F(PhysicsSimTerrain, APowerupHighOverTheTerrainFallsEveryOtherFrame) {
  const vector pos{1000, 330, 1000};
  object& p = Mover(OBJ_POWERUP, pos, 1, 0, {0, 0, 0}, Cell(pos.x, pos.z));
  do_physics_sim(&p);
  EXPECT_TRUE(p.phys.phys_flags & PF_GRAVITY);
  EXPECT_TRUE(p.flags & OF_CEILING_GRAVITY);
  EXPECT_LT(p.phys.velocity.y, 0);
  // OF_CEILING_GRAVITY is the memory between frames: the first call set it together with gravity,
  // and this one finds it, takes gravity away again and leaves the mark in place.
  do_physics_sim(&p);
  EXPECT_FALSE(p.phys.phys_flags & PF_GRAVITY) << "still that high: no gravity this frame";
  EXPECT_TRUE(p.flags & OF_CEILING_GRAVITY);
}

TEST_F(PhysicsSimTerrain, NothingLeavesTheTerrainGrid) {
  struct Case {
    const char* what;
    uint8_t type;
    vector pos, vel;
  };
  // Each frame would carry the object 100 units, from 4090 to 4190 past the far edge at 4096, or
  // from 5 to -95 past both low edges at once.
  const Case cases[] = {
      {"ship", OBJ_PLAYER, {4090, 200, 1000}, {2000, 0, 0}},
      {"robot", OBJ_ROBOT, {4090, 200, 1000}, {2000, 0, 0}},
      {"ship going low", OBJ_PLAYER, {5, 200, 5}, {-2000, 0, -2000}},
  };
  for (const Case& c : cases) {
    object& o = Mover(c.type, c.pos, 1, 0, c.vel, Cell(c.pos.x, c.pos.z));
    do_physics_sim(&o);
    // An object may end at the edge, but a ship may not: it has to be kept on the grid, and in an
    // outside cell, alive.
    if (o.flags & OF_DEAD) {
      EXPECT_NE(c.type, OBJ_PLAYER) << c.what;
    } else {
      EXPECT_TRUE(o.pos.x >= 0 && o.pos.x < 4096 && o.pos.z >= 0 && o.pos.z < 4096) << c.what << " " << o.pos.x;
      EXPECT_TRUE(ROOMNUM_OUTSIDE(o.room)) << c.what;
    }
    SetObjectDeadFlag(&o);
  }
}

}  // namespace

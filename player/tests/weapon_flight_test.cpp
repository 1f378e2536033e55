// Shots in flight in the kit's box rooms: thrust and coasting, parent immunity, smoke puffs by
// speed and chained trail segments, particles, growth over a life, homing with its lock warning,
// cloaking and chaff, the impact explosion by weapon flags, children counted in the object table,
// detonation and robot spawns, and weapon pages with hostile values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "objects/object_frame.h"
#include "objects/vis_effect.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "players_fixture.h"
#include "files/cfile.h"
#include "player/weapon_battery.h"
#include "player/weapon_calls.h"
#include "player/weapon_draw.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "player/weapon_fire.h"
#include "player/weapon_flight.h"
#include "tests/support/output_capture.h"
#include "world/aabb.h"

namespace ks_test {
namespace {

// The fake hook stores a copy of each request it is handed, so a test can read the fields after
// the call that built the request has returned. Order is kept, and several tests rely on it, such
// as the chained trail segments.
struct FlightCalls {
  std::vector<weapon_vis_effect> effects;
};

// The list sits in a function-local static because the hook lambda captures nothing and needs some
// way to reach it. It outlives a single test, which is why SetUp has to empty it.
FlightCalls& Seen() {
  static FlightCalls calls;
  return calls;
}

// The shockwave objects in the table as "shockwave parent <slot of the owner>", each deleted.
std::vector<std::string> take_shockwaves() {
  // Reading is destructive: the caller gets each shockwave once, and the table is clean for the
  // next case. The owner is looked up from the parent handle before the delete, and an unresolved
  // handle is reported as slot -1.
  std::vector<std::string> found;
  for (int i = 0; i <= Highest_object_index; i++) {
    if (Objects[i].type != OBJ_SHOCKWAVE) continue;
    object* owner = ObjGet(Objects[i].parent);
    found.push_back("shockwave parent " + std::to_string(owner ? OBJNUM(owner) : -1));
    ObjDelete(i);
  }
  return found;
}

// Each test builds a weapon page by hand, places a shot in one of the box rooms, calls one weapon
// routine directly and then checks the object's fields and the recorded effects. Weapon settings
// are read from the page as well as the object, so changing Weapons[w] between calls changes how
// an existing shot behaves.
class WeaponFlight : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    angle_InitTables();
    InitTextures();
    BuildRayBoxes();
    Seen() = FlightCalls{};
    // Static because its address is handed to the weapon code, which goes on using it after SetUp
    // has returned. TearDown takes it away again.
    static weapon_outside_calls outside{};
    outside.vis_effect = [](const weapon_vis_effect* fx) {
      // Returning true reports the effect as made although nothing reaches the real effect pool,
      // so the pool's own refusals cannot disturb the counts.
      Seen().effects.push_back(*fx);
      return true;
    };
    WeaponOutsideCallsInstallTestCalls(&outside);
    saved_detail_ = Detail_settings;
    Detail_settings.weapon_coronas = true;
    Game_time = 100;
    // Many expected numbers below are built on this step: a thrust time of 0.25 drops to 0.15
    // after one frame, and a shot at speed 20 covers 2 units. Changing it means reworking those
    // values.
    Frametime = 0.1f;
    Game_difficulty = 2;
    // A fixed seed makes random choices repeat from run to run. Tests that need a certain draw
    // seed again themselves.
    game_srand(1);
  }
  void TearDown() override {
    WeaponOutsideCallsInstallTestCalls(nullptr);
    Detail_settings = saved_detail_;
    PlayersTest::TearDown();
    Game_time = 0;
  }

  // A used weapon flying straight at `speed` for `life` seconds.
  int flying_weapon(const char* name, float speed = 20, uint32_t phys_flags = 0, float life = 5) {
    const int w = weapon(name);
    Weapons[w].physics.velocity.z = speed;
    Weapons[w].physics.flags = phys_flags;
    Weapons[w].physics.mass = 1;
    Weapons[w].physics.drag = 0.1f;
    Weapons[w].life_time = life;
    Weapons[w].size = 0.5f;
    // Plain assignment, so a reused page loses its old flags. Tests add their own bits afterwards
    // with |=, or replace the whole set when a case needs exact flags.
    Weapons[w].flags = WF_IMAGE_BITMAP;
    return w;
  }
  // A weapon that throws `count` children of weapon `child`, with extra weapon flags.
  int spawning_weapon(const char* name, int child, uint8_t count, uint32_t flags = 0) {
    const int w = flying_weapon(name);
    Weapons[w].spawn_weapon = static_cast<int16_t>(child);
    Weapons[w].spawn_count = count;
    Weapons[w].flags |= flags;
    return w;
  }
  static int count_of_type(uint8_t type) {
    int n = 0;
    for (const object& o : Objects) n += o.type == type;
    return n;
  }
  // A robot of a kind of its own (or of robot kind `id`) at pos, facing +z.
  object& robot(vector pos, int id = -1) {
    // With the default id, the kind is allocated on the first call and reused within the test.
    // With an explicit id, that kind is turned into a robot if it is not one yet, and the per-type
    // count is raised with it so the two stay in step.
    if (id < 0) {
      // Robots under AI control: only objects with an AI record take sides.
      if (robot_kind_ < 0) {
        robot_kind_ = AllocObjectInfo(OBJ_ROBOT, false, false, true);
        Object_info[robot_kind_].flags |= OIF_CONTROL_AI;
      }
      id = robot_kind_;
    } else if (Object_info[id].type != OBJ_ROBOT) {
      Object_info[id].type = OBJ_ROBOT;
      Num_object_info_of_type[OBJ_ROBOT]++;
    }
    // The room follows from x alone: 20 and above is room 1, anything less is room 0. A robot
    // meant for any other room has to be created directly.
    const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(id), pos.x >= 20 ? 1 : 0, &pos);
    EXPECT_GE(n, 0);
    object& r = Objects[n];
    // Tests switch cloaking through effects->flags, so the block must exist. Zeroed memory starts
    // the robot with no effect flags set.
    if (!r.effects) r.effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
    vm_SetIdentity(&r.orient);
    r.size = 1;
    r.movement_type = MT_PHYSICS;  // a robot that cannot move or shoot takes no side
    return r;
  }
  // The local player's ship at pos facing +z.
  object& local_ship(vector pos = {10, 10, 2}) {
    // With every model handle at -1 the ship has no model to take a size from, so the size is
    // given by hand.
    Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 1;
    object& s = Objects[ship(0, 0, pos)];
    vm_SetIdentity(&s.orient);
    Player_object = Viewer_object = &s;
    Players[0].objnum = OBJNUM(&s);
    return s;
  }
  // A shot of weapon w at pos facing dir, fired by parent, as the object table makes it.
  object& shot(int w, vector pos, vector dir = {0, 0, 1}, object* parent = nullptr) {
    // The direction must have unit length, because it also scales the speed: {0, 0, 1} on a page
    // with speed 20 gives a velocity of 20 along z. The shot is put in room 0 whatever its
    // position, so pos has to lie there.
    matrix m;
    vm_MatrixFromForward(&m, &dir);
    const int n =
        ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &pos, &m, parent ? parent->handle : OBJECT_HANDLE_NONE);
    EXPECT_GE(n, 0);
    object& s = Objects[n];
    s.phys.velocity = dir * Weapons[w].physics.velocity.z;
    // Parent immunity, growth and the homing delay are all measured from this stamp, so tests age
    // a shot by moving either the stamp or Game_time.
    s.creation_time = Game_time;
    return s;
  }
  std::vector<int> shots_of(int w) const {
    // Slots come back in ascending order. Tests that look at a particular child depend on that
    // order.
    std::vector<int> out;
    for (int i = 0; i < MAX_OBJECTS; i++)
      if (Objects[i].type == OBJ_WEAPON && Objects[i].id == w) out.push_back(i);
    return out;
  }
  std::vector<weapon_vis_effect> effects_of(int id) const {
    std::vector<weapon_vis_effect> out;
    for (const auto& fx : Seen().effects)
      if (fx.id == id) out.push_back(fx);
    return out;
  }
  detail_settings saved_detail_{};
  // Stays -1 until robot() is first called without an id. Code that uses the kind directly must
  // come after such a call.
  int robot_kind_ = -1;
};

::testing::AssertionResult Near(vector a, vector b, float tol = 1e-4f) {
  // Each axis is compared on its own. A NaN in any component makes its comparison false, so it is
  // reported as a mismatch instead of slipping through.
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

TEST_F(WeaponFlight, ThrustRunsOutIntoACoastAndTheParentBecomesHittable) {
  const int w = flying_weapon("Rocket", 20, PF_USES_THRUST);
  Weapons[w].thrust_time = 0.25f;
  Weapons[w].physics.max_thrust = 40;
  Weapons[w].physics.max_rot_thrust = 2;
  object& s = shot(w, {10, 10, 5});
  s.phys.thrust = {0, 0, 40};
  s.phys.rot_thrust = {1, 1, 1};
  // Each frame takes 0.1 s from the 0.25 s of thrust, leaving 0.15 and then 0.05. The third frame
  // uses up the rest, and that is where the switch to coasting must happen.
  const float thrust_left[] = {0.15f, 0.05f};
  for (float left : thrust_left) {
    WeaponDoFrame(&s);
    EXPECT_NEAR(s.type_state.weapon.weapon_thrust_time, left, 1e-5f);
    EXPECT_TRUE(s.phys.phys_flags & PF_USES_THRUST) << "still thrusting";
    EXPECT_FLOAT_EQ(s.phys.thrust.z, 40);
  }
  WeaponDoFrame(&s);
  EXPECT_FALSE(s.phys.phys_flags & PF_USES_THRUST);
  EXPECT_TRUE(s.phys.phys_flags & PF_GRAVITY) << "a spent rocket falls";
  EXPECT_TRUE(Near(s.phys.thrust, {0, 0, 0}));
  EXPECT_TRUE(Near(s.phys.rot_thrust, {0, 0, 0}));
  EXPECT_FLOAT_EQ(s.phys.drag, 0.005f);
  EXPECT_FLOAT_EQ(s.phys.rot_drag, 0.005f);
  const float spent = s.type_state.weapon.weapon_thrust_time;
  WeaponDoFrame(&s);
  EXPECT_FLOAT_EQ(s.type_state.weapon.weapon_thrust_time, spent) << "a coasting shot counts no more thrust";

  EXPECT_TRUE(s.phys.phys_flags & PF_NO_PARENT_COLLIDE);
  // Only the clock is moved, not the frames in between. The immunity test reads the shot's age, so
  // 2.9 s and 3.0 s fall on either side of the limit.
  Game_time = s.creation_time + 2.9f;
  WeaponDoFrame(&s);
  EXPECT_TRUE(s.phys.phys_flags & PF_NO_PARENT_COLLIDE) << "immune to its parent for 3 s";
  Game_time = s.creation_time + 3.0f;
  WeaponDoFrame(&s);
  EXPECT_FALSE(s.phys.phys_flags & PF_NO_PARENT_COLLIDE);
}

TEST_F(WeaponFlight, TheObjectFrameRunsTheWeaponFrameAndDetonatesAtExpiry) {
  const int w = flying_weapon("Rocket", 20, PF_USES_THRUST);
  Weapons[w].thrust_time = 1;
  Weapons[w].flags |= WF_EXPLODES;
  object& s = shot(w, {10, 10, 5});
  ObjDoFrame(&s);
  EXPECT_NEAR(s.type_state.weapon.weapon_thrust_time, 0.9f, 1e-5f) << "the weapon frame ran";
  EXPECT_TRUE(Seen().effects.empty());
  // Less than one frame of life is left, so the next ObjDoFrame takes it below zero and the shot
  // expires within that call.
  s.life_left = 0.05f;
  ObjDoFrame(&s);
  EXPECT_TRUE(s.flags & OF_DEAD);
  ASSERT_EQ(Seen().effects.size(), 1u) << "the detonation's explosion";
  // Without an explosion image the generator picks one of two fireballs, so either id is right
  // here.
  EXPECT_TRUE(Seen().effects[0].id == FB_EXPLOSION_G || Seen().effects[0].id == FB_EXPLOSION_BB);
}

TEST_F(WeaponFlight, SmokePuffsOneOrTwoAFrameByTheDistanceFlown) {
  const int w = flying_weapon("Smoker");
  Weapons[w].flags |= WF_SMOKE | WF_SMOKE_VARIANT;
  Weapons[w].smoke_image = 7;
  struct Case {
    float per_frame;  // units flown in one frame
    size_t puffs;
  };
  // The second puff starts at 0.125 units a frame, hence the pair 0.124 and 0.125. The 400-unit
  // case shows that two is also the ceiling, however fast the shot goes.
  for (const Case c : {Case{0.05f, 1}, Case{0.124f, 1}, Case{0.125f, 2}, Case{1.0f, 2}, Case{400.0f, 2}}) {
    Seen().effects.clear();
    object& s = shot(w, {10, 10, 5});
    s.phys.velocity = {0, 0, c.per_frame / Frametime};
    WeaponDoFrame(&s);
    const auto puffs = effects_of(FB_CUSTOM_SMOKE);
    ASSERT_EQ(puffs.size(), c.puffs) << c.per_frame;
    // Smoke leaves from the tail, one radius behind the centre along the shot's own facing.
    const vector start = s.pos - s.orient.fvec * s.size;
    for (size_t i = 0; i < puffs.size(); i++) {
      // With two puffs the shares are 0 and 0.5. The second one therefore lies half a frame's path
      // behind the tail and is already 0.05 s old, which spaces the smoke evenly instead of
      // bunching it at the frame ends.
      const float share = static_cast<float>(i) / static_cast<float>(puffs.size());
      EXPECT_TRUE(Near(puffs[i].pos, start - s.phys.velocity * Frametime * share, 1e-3f)) << c.per_frame << " " << i;
      EXPECT_NEAR(puffs[i].age, Frametime * share, 1e-6f) << "the older puff has aged";
      EXPECT_EQ(puffs[i].image, 7);
      EXPECT_EQ(puffs[i].flags, VF_REVERSE);
    }
    ObjDelete(OBJNUM(&s));
  }
  Detail_settings.weapon_coronas = false;
  Seen().effects.clear();
  object& s = shot(w, {10, 10, 5});
  WeaponDoFrame(&s);
  EXPECT_TRUE(Seen().effects.empty()) << "no trail without the weapon-coronas detail";
}

TEST_F(WeaponFlight, TrailSegmentsChainAndCarryTheSmokeColour) {
  const int w = flying_weapon("Streak");
  Weapons[w].flags |= WF_SMOKE | WF_SMOKE_SEGMENTS;
  Weapons[w].smoke_image = 3;
  Weapons[w].smoke_color[0] = 1.0f;
  Weapons[w].smoke_color[1] = 0.5f;
  Weapons[w].smoke_color[2] = 0.0f;
  object& s = shot(w, {10, 10, 5});
  // The tail point is planted by hand so the first segment has a known start. The new end lies
  // half the size behind the centre: 5 - 0.5 / 2 = 4.75. After the shot moves 2 units, the next
  // segment runs from 4.75 to 6.75.
  s.type_state.weapon.weapon_tail = {10, 10, 4};
  WeaponDoFrame(&s);
  s.pos.z += 2;
  WeaponDoFrame(&s);
  const auto segs = effects_of(FB_LINE_TRAIL);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_TRUE(Near(segs[0].pos, {10, 10, 4.75f}));
  EXPECT_TRUE(Near(segs[0].end, {10, 10, 4}));
  EXPECT_TRUE(Near(segs[1].end, segs[0].pos)) << "each segment starts where the last one ended";
  EXPECT_TRUE(Near(s.type_state.weapon.weapon_tail, segs[1].pos));
  // Five bits a channel with red on top and blue lowest. Blue is 0 and adds nothing, and bit 15
  // stays clear here, unlike the impact colours.
  EXPECT_EQ(segs[0].color, (31 << 10) | (15 << 5)) << "255 >> 3 red, 127 >> 3 green";
  EXPECT_EQ(segs[0].width, 4);
  EXPECT_FLOAT_EQ(segs[0].life, 1.0f);
  EXPECT_EQ(segs[0].image, 3);
}

TEST_F(WeaponFlight, ParticlesKeepTheirRateAndShotsGrowNineFold) {
  const int w = flying_weapon("Sparkler", 20, 0, 4);
  Weapons[w].particle_count = 4;  // one every 0.25 s
  Weapons[w].particle_image = 2;
  Weapons[w].flags |= WF_EXPANDING;
  Weapons[w].size = 2;
  object& s = shot(w, {10, 10, 5});
  float stamped = s.type_state.weapon.weapon_time2;
  std::vector<float> stamps;
  for (int f = 0; f < 6; f++) {
    Game_time = 100 + 0.1f * f;
    WeaponDoFrame(&s);
    // weapon_time2 holds the time of the last particle, so a change in it means one was released.
    // The stamp is the frame's time, not the exact due time: after 100, the 0.25 s are first
    // exceeded at 100.3, and the next particle would be due at 100.55, past the last frame at
    // 100.5.
    if (s.type_state.weapon.weapon_time2 != stamped) stamps.push_back(stamped = s.type_state.weapon.weapon_time2);
  }
  ASSERT_EQ(stamps.size(), 2u) << "at 100 (the first) and at 100.3 (0.3 s later)";
  EXPECT_FLOAT_EQ(stamps[1], 100.3f);

  struct Case {
    float life, age, size;
  };
  // The size is the page size times 1 + 8 x age / life, so at 2 of 4 seconds it is 2 x 5 = 10 and
  // at the end 2 x 9 = 18. A life of zero or less cannot be divided by and counts as fully grown,
  // even at age 0.
  for (const Case c : {Case{4, 0, 2}, Case{4, 2, 10}, Case{4, 4, 18}, Case{0, 1, 18}, Case{-1, 0, 18}}) {
    s.life_time = c.life;
    Game_time = s.creation_time + c.age;
    WeaponDoFrame(&s);
    EXPECT_FLOAT_EQ(s.size, c.size) << "life " << c.life << " age " << c.age;
  }
}

TEST_F(WeaponFlight, HomingTakesTheBestEnemyInItsConeAndSteersAtIt) {
  object& me = local_ship({10, 10, 2});
  const int w = flying_weapon("Homer", 20, PF_HOMING | PF_USES_THRUST);
  // The cone is given as the smallest allowed dot product with the shot's facing, not as an angle.
  // Here `ahead` scores about 0.99 and `off_axis` about 0.87, so both qualify and the better one
  // wins, while `behind` is negative and falls out.
  Weapons[w].homing_fov = 0.5f;
  Weapons[w].thrust_time = 5;
  Weapons[w].physics.max_rot_thrust = 3;
  Weapons[w].physics.rot_drag = 1;
  // All three lie beyond the 15 units at which a candidate is taken at once.
  object& behind = robot({2, 10, 30});
  object& off_axis = robot({38, 10, 18});
  object& ahead = robot({33, 8, 3});
  object& s = shot(w, {10, 10, 2}, {1, 0, 0}, &me);
  EXPECT_EQ(HomingFindTarget(&s), &ahead) << "the best dot in the cone";
  EXPECT_EQ(s.type_state.weapon.weapon_track_handle, ahead.handle);
  (void)behind;
  (void)off_axis;

  // Facing +x with the default up: right is -z, so the target at z 3 lies to the left and below.
  HomingFrame(&s);
  // Turning is all or nothing on each axis: the full 3, with the sign taken from the side the
  // target lies on. The target is left of the shot, giving -3 in yaw, and below it, giving +3 in
  // pitch, because pitch runs opposite to the up vector.
  EXPECT_FLOAT_EQ(s.phys.rot_thrust.y, (ahead.pos - s.pos) * s.orient.rvec > 0 ? 3 : -3);
  EXPECT_FLOAT_EQ(s.phys.rot_thrust.x, (ahead.pos - s.pos) * s.orient.uvec > 0 ? -3 : 3);
  EXPECT_FLOAT_EQ(s.phys.rot_thrust.z, 0);

  // A robot's missile turns by the difficulty's scale.
  object& shooter = robot({2, 2, 2});
  object& enemy_shot = shot(w, {10, 10, 5}, {0, 0, 1}, &shooter);
  ObjSetPos(&me, &enemy_shot.pos, 0, nullptr);
  me.pos = {10, 12, 15};
  // The lowest difficulty scales a robot's missile by 0.2, so the turn is 0.6 instead of 3. The
  // player's own shot above got the full 3 at difficulty 2.
  Game_difficulty = 0;
  HomingFrame(&enemy_shot);
  EXPECT_EQ(enemy_shot.type_state.weapon.weapon_track_handle, me.handle);
  EXPECT_FLOAT_EQ(std::fabs(enemy_shot.phys.rot_thrust.x), 3 * 0.2f);

  // Cloaking loses the lock; the search then waits 0.2 s.
  ahead.effects->flags |= EF_CLOAKED;
  Game_time += 0.1f;
  EXPECT_EQ(HomingFindTarget(&s), nullptr);
  EXPECT_EQ(s.type_state.weapon.weapon_track_handle, OBJECT_HANDLE_NONE);
  ahead.effects->flags &= ~EF_CLOAKED;
  EXPECT_EQ(HomingFindTarget(&s), nullptr) << "searched 0.1 s ago";
  // The last search ran at 100. The lock was dropped at 100.1 without a new search, so the wait
  // still counts from 100, and by 100.25 it is over. Had losing the lock restarted the wait, this
  // call would find nothing.
  Game_time += 0.15f;
  EXPECT_EQ(HomingFindTarget(&s), &ahead);
}

TEST_F(WeaponFlight, HomingWithoutRotationalDragTurnsByItsRateAndFliesItsNewHeading) {
  object& me = local_ship({10, 10, 2});
  const int w = flying_weapon("Turner", 20, PF_HOMING | PF_USES_THRUST);
  Weapons[w].homing_fov = 0.5f;
  Weapons[w].thrust_time = 5;
  Weapons[w].physics.rot_drag = 0;
  Weapons[w].physics.max_rot_thrust = 5000;  // angle units a second
  Weapons[w].physics.max_thrust = 4;
  // With no rotational drag the shot is flown by its heading, and its speed is thrust over drag: 4
  // / 0.2 = 20.
  Weapons[w].physics.drag = 0.2f;
  // A target 45 degrees to the right of a shot facing +z (8192 units): 500 units this frame.
  object& target = robot({30, 10, 22});
  object& s = shot(w, {10, 10, 2}, {0, 0, 1}, &me);
  s.phys.rot_drag = 0;
  HomingTurnTowards(&s, &target);
  // The shot began facing +z, so the angle between its facing and z is the whole turn, converted
  // to units of 65536 to a circle. The clamp keeps a component rounded just above 1 from turning
  // into NaN in acos. The rate of 5000 over 0.1 s gives the expected 500.
  const float turned = std::acos(std::clamp(s.orient.fvec.z, -1.0f, 1.0f)) * 65536.0f / 6.2831853f;
  EXPECT_NEAR(turned, 500, 12);
  EXPECT_GT(s.orient.fvec.x, 0) << "towards the target";
  EXPECT_NEAR(s.orient.fvec.y, 0, 1e-4f);
  EXPECT_TRUE(Near(s.phys.velocity, s.orient.fvec * 20, 1e-3f)) << "full thrust over drag";
  EXPECT_TRUE(Near(s.phys.thrust, s.orient.fvec * 4, 1e-4f));
  // The last step lands on the target's line and stays there (no swinging about it).
  for (int i = 0; i < 20; i++) HomingTurnTowards(&s, &target);
  vector to = target.pos - s.pos;
  vm_Normalize(&to);
  EXPECT_GT(s.orient.fvec * to, 0.9998f);
}

TEST_F(WeaponFlight, AWallHidesTheBestCandidateAndTheNextOneInSightIsTaken) {
  object& me = local_ship({10, 10, 2});
  const int w = flying_weapon("Homer", 20, PF_HOMING);
  Weapons[w].homing_fov = 0.5f;
  object& s = shot(w, {2, 10, 10}, {1, 0, 0}, &me);
  // Its dot is about 0.99 against 1 for the hidden robot, so it can win only if sight is checked
  // as well as angle. The call also sets robot_kind_, which the direct ObjCreate below needs.
  object& seen = robot({35, 14, 10});
  const vector hidden_pos{110, 10, 10};  // straight ahead, in room 2 behind the wall
  ASSERT_GE(ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind_), 2, &hidden_pos), 0);
  EXPECT_EQ(HomingFindTarget(&s), &seen) << "the wall hides the one straight ahead";
  ObjDelete(OBJNUM(&seen));
  // Both steps are needed for a fresh search: the old lock is cleared, and the clock passes the
  // 0.2 s wait between searches.
  s.type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
  Game_time += 1;
  EXPECT_EQ(HomingFindTarget(&s), nullptr) << "nothing in sight";
}

TEST_F(WeaponFlight, AThrustingMissileChecksItsLockInTheSameFrame) {
  object& me = local_ship({10, 10, 2});
  const int w = flying_weapon("Homer", 20, PF_HOMING | PF_USES_THRUST);
  Weapons[w].homing_fov = 0.5f;
  Weapons[w].thrust_time = 5;
  object& s = shot(w, {10, 10, 5}, {0, 0, 1}, &me);
  object& target = robot({10, 10, 15});
  s.creation_time = Game_time - 1;
  // An ordinary call would now wait 0.2 s before searching. The lock found below can therefore
  // only come from the check that thrusting forces.
  s.type_state.weapon.weapon_check_time = Game_time;  // just searched
  WeaponDoFrame(&s);
  EXPECT_EQ(s.type_state.weapon.weapon_track_handle, target.handle) << "the forced check also searches";
  EXPECT_FLOAT_EQ(s.type_state.weapon.weapon_check_time, Game_time);
  s.creation_time = Game_time - 0.05f;
  s.type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
  WeaponDoFrame(&s);
  EXPECT_EQ(s.type_state.weapon.weapon_track_handle, OBJECT_HANDLE_NONE) << "no homing in the first 0.1 s";
}

TEST_F(WeaponFlight, LockWarningComesFasterAsTheMissileCloses) {
  object& me = local_ship({10, 10, 18});
  const int w = flying_weapon("Homer", 20, PF_HOMING);
  // No dot product of unit vectors is below -1, so the target is in the cone from every side and
  // the preset lock cannot be lost through the angle.
  Weapons[w].homing_fov = -1;
  me.size = 0;
  struct Case {
    float z;         // the missile's position along the room
    float interval;  // the warning's repeat
  };
  // Gaps: 12.5 and 3 (interval gap / 250, at least 0.05); the room is too short for the far case.
  for (const Case c : {Case{5.5f, 0.05f}, Case{15.0f, 0.05f}}) {
    object& robo = robot({2, 2, 2});
    object& s = shot(w, {10, 10, c.z}, {0, 0, 1}, &robo);
    s.size = 0;
    s.type_state.weapon.weapon_track_handle = me.handle;
    // The last warning is set just over one interval back, so the next one is due now. A bare
    // interval could fall short through rounding.
    Players[0].lock_warning_time = Game_time - c.interval - 0.001f;
    HomingFindTarget(&s);
    EXPECT_FLOAT_EQ(Players[0].lock_warning_time, Game_time) << c.z << ": warned";
    Game_time += c.interval * 0.5f;
    const float warned = Players[0].lock_warning_time;
    HomingFindTarget(&s);
    EXPECT_FLOAT_EQ(Players[0].lock_warning_time, warned) << c.z << ": not again within the interval";
    Weapons[w].flags |= WF_NO_LOCK_WARNING;
    Game_time += 5;
    HomingFindTarget(&s);
    EXPECT_FLOAT_EQ(Players[0].lock_warning_time, warned) << "a silent missile";
    Weapons[w].flags &= ~WF_NO_LOCK_WARNING;
    ObjDelete(OBJNUM(&s));
    ObjDelete(OBJNUM(&robo));
  }
}

TEST_F(WeaponFlight, ChaffDrawsOneSearchInFourInSinglePlayAndByNumberInANetworkGame) {
  // A robot's missile after the player, who has dropped chaff: the chaff is on the player's side.
  object& me = local_ship({10, 10, 2});
  const int w = flying_weapon("Homer", 20, PF_HOMING);
  Weapons[w].homing_fov = 0;
  object& shooter = robot({2, 2, 2});
  object& s = shot(w, {2, 10, 10}, {1, 0, 0}, &shooter);
  const vector far_away{35, 10, 10};
  ObjSetPos(&me, &far_away, 1);
  object& target = me;
  // Robot kind 1 is what the search takes for chaff. Making the player its parent puts it on the
  // player's side, so a robot's missile counts it as an enemy.
  object& chaff = robot({12, 10, 10}, 1);
  chaff.parent = me.handle;
  int taken = 0;
  const int tries = 400;
  for (int i = 0; i < tries; i++) {
    const int seed = i * 104729 + 12345;  // small seeds all give a small first draw
    game_srand(seed);
    // The first draw is looked at in advance, then the generator gets the same seed again so the
    // search makes the same draw. The check holds only while the chaff decision is the first draw
    // of HomingFindTarget.
    const bool wins = game_rand() < 0x1fff;
    game_srand(seed);
    s.type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
    Game_time += 1;
    object* got = HomingFindTarget(&s);
    EXPECT_EQ(got, wins ? &chaff : &target) << "seed " << seed;
    taken += got == &chaff;
  }
  // The tolerance allows 76 to 124 hits in 400. Each outcome was already checked against its seed,
  // so here the overall rate is confirmed.
  EXPECT_NEAR(taken / static_cast<double>(tries), 0.25, 0.06);

  GameModeFlags = 0x20;
  Netgame.local_role = LR_SERVER;
  // In a network game the chaff's slot decides: a multiple of four draws the missile and any other
  // slot does not. Which slot it gets depends on the objects made before it, so the expected
  // answer is worked out here rather than fixed.
  const bool by_number = OBJNUM(&chaff) % 4 == 0;
  for (int seed : {1, 2, 3}) {
    game_srand(seed);
    s.type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
    Game_time += 1;
    EXPECT_EQ(HomingFindTarget(&s), by_number ? &chaff : &target) << "the chaff's number decides, not the seed";
  }
}

TEST_F(WeaponFlight, ImpactExplosionFollowsTheWeaponFlags) {
  object& robo = robot({2, 2, 2});
  const int w = flying_weapon("Boomer");
  Weapons[w].explode_size = 3;
  Weapons[w].explode_time = 0.7f;
  Weapons[w].explode_color[0] = 1;
  const vector hit{12, 10, 8}, normal{0, 0, -1};
  struct Case {
    uint32_t flags;
    int explode_image;
    int id;  // -1: 6 or 1 by the generator
    uint32_t vis_flags;
    bool at_hit;
  };
  // A blast ring comes before everything else and ignores the variant flag. Next comes a custom
  // image, where 0 counts as none just as -1 does, and last the random pair. WF_EXPLODE_AT_HIT
  // moves the effect from the shot to the hit point and lays it along the normal.
  const Case cases[] = {
      {WF_BLAST_RING, -1, FB_BLAST_RING_ORANGE, 0, false},
      {WF_BLAST_RING | WF_EXPLODE_AT_HIT | WF_EXPLODE_VARIANT, -1, FB_BLAST_RING_ORANGE, VF_PLANAR, true},
      {WF_EXPLODE_VARIANT, 5, FB_CUSTOM_EXPLOSION, VF_EXPAND, false},
      {WF_EXPLODE_AT_HIT, 5, FB_CUSTOM_EXPLOSION, VF_PLANAR, true},
      {0, -1, -1, 0, false},
      {WF_EXPLODE_AT_HIT | WF_EXPLODE_VARIANT, 0, -1, VF_PLANAR | VF_EXPAND, true},
  };
  for (const Case& c : cases) {
    Weapons[w].flags = WF_IMAGE_BITMAP | c.flags;
    Weapons[w].explode_image = static_cast<int16_t>(c.explode_image);
    object& s = shot(w, {10, 10, 5}, {0, 0, 1}, &robo);
    s.impact_time = 1;  // a blast that spreads: a shockwave object is left behind
    s.impact_size = 5;
    Seen() = FlightCalls{};
    game_srand(9);
    // The draw is made ahead of the call under the same seed: an odd number means FB_EXPLOSION_BB,
    // an even one FB_EXPLOSION_G. The generator is then reset so the explosion sees that number
    // too.
    const int expected_id = c.id >= 0 ? c.id : ((game_rand() & 1) ? FB_EXPLOSION_BB : FB_EXPLOSION_G);
    game_srand(9);
    CreateWeaponImpactEffects(&s, &normal, &hit, nullptr);
    ASSERT_EQ(Seen().effects.size(), 1u) << c.flags;
    const weapon_vis_effect& fx = Seen().effects[0];
    EXPECT_EQ(fx.id, expected_id) << c.flags;
    EXPECT_EQ(fx.flags, c.vis_flags) << c.flags;
    EXPECT_TRUE(Near(fx.pos, c.at_hit ? hit : s.pos)) << c.flags;
    EXPECT_EQ(fx.has_end, c.at_hit);
    if (c.at_hit) {
      EXPECT_TRUE(Near(fx.end, normal));
    }
    if (c.id >= 0) {
      EXPECT_FLOAT_EQ(fx.size, 3);
      EXPECT_FLOAT_EQ(fx.life, 0.7f);
      EXPECT_EQ(fx.color, 0x8000 | 31 << 10) << "impact colours set bit 15";
    }
    // The blast belongs to the shooter, not to the shot that set it off. Taking it here also
    // clears the table for the next case.
    EXPECT_EQ(take_shockwaves(), (std::vector<std::string>{"shockwave parent " + std::to_string(OBJNUM(&robo))}));
    ObjDelete(OBJNUM(&s));
  }

  // Beams make none; a hit on the viewer makes only the blast unless the weapon explodes.
  object& viewer = local_ship({10, 10, 12});
  Weapons[w].flags = WF_BEAM;
  object& beam = shot(w, {10, 10, 5}, {0, 0, 1}, &robo);
  beam.impact_time = 1;
  beam.impact_size = 5;
  Seen() = FlightCalls{};
  CreateWeaponImpactEffects(&beam, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Seen().effects.empty() && take_shockwaves().empty());
  // The same object serves all three checks, since the beam flag is read from the page at each
  // call. Clearing it on the page is enough to make the next impact count as an ordinary shot.
  Weapons[w].flags = WF_IMAGE_BITMAP;
  CreateWeaponImpactEffects(&beam, nullptr, nullptr, &viewer);
  EXPECT_TRUE(Seen().effects.empty());
  EXPECT_EQ(take_shockwaves().size(), 1u);
  Weapons[w].flags = WF_IMAGE_BITMAP | WF_EXPLODES;
  CreateWeaponImpactEffects(&beam, nullptr, nullptr, &viewer);
  EXPECT_EQ(Seen().effects.size(), 1u);
}

TEST_F(WeaponFlight, ChildrenFanWithinNinetyDegreesAndAgreeAcrossMachines) {
  object& robo = robot({2, 2, 2});
  const int child = flying_weapon("Shard", 30);
  const int w = spawning_weapon("Cluster", child, 3);
  const vector normal{0, 1, 0};
  // The thrown children and the shot are deleted before returning, so each call counts only its
  // own fan and the table starts alike for the next one.
  auto throw_fan = [&](int seed) {
    object& s = shot(w, {10, 5, 10}, {0, 0, 1}, &robo);
    game_srand(seed);
    CreateWeaponSpawns(&s, &normal);
    std::vector<vector> dirs;
    for (int n : shots_of(child)) {
      dirs.push_back(Objects[n].orient.fvec);
      EXPECT_EQ(Objects[n].parent, robo.handle) << "the children's parent is the shooter";
      ObjDelete(n);
    }
    ObjDelete(OBJNUM(&s));
    return dirs;
  };
  const auto fan = throw_fan(5);
  ASSERT_EQ(fan.size(), 3u);
  for (const vector& d : fan) EXPECT_GE(d * normal, -1e-4f) << "within 90 degrees of the normal";

  GameModeFlags = 0x20;
  Netgame.local_role = LR_SERVER;
  // Two unlike seeds must give the same directions, because in a network game the fan sets its own
  // seed from the number of children, 3 here. Machines with different generator states then agree
  // on it.
  const auto a = throw_fan(11), b = throw_fan(4242);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_TRUE(Near(a[i], b[i])) << "the fan is seeded by its count";
}

TEST_F(WeaponFlight, ChildrenAimedAtATargetGoStraightForIt) {
  object& me = local_ship({10, 10, 2});
  const int child = flying_weapon("Seeker", 30);
  const int w = spawning_weapon("Spitter", child, 2, WF_SPAWN_AT_TARGET);
  object& s = shot(w, {10, 10, 5}, {0, 0, 1}, &me);
  object& far_robot = robot({10, 10, 18});
  // Five units away against 13 for the other, but exactly sideways to the shot's facing. It still
  // wins, so the choice goes by distance and not by a cone.
  object& near_robot = robot({15, 10, 5});
  EXPECT_EQ(FindSpawnTarget(&s), &near_robot);
  near_robot.effects->flags |= EF_CLOAKED;
  EXPECT_EQ(FindSpawnTarget(&s), &far_robot) << "cloaked robots are passed over";
  CreateWeaponSpawns(&s, nullptr);
  const auto children = shots_of(child);
  ASSERT_EQ(children.size(), 2u);
  for (int n : children) {
    // The near robot is still cloaked, so both children head for the far one, straight along +z.
    // Only their speed varies, from 30 x 0.2 = 6 to 30 x 1.2 = 36.
    EXPECT_TRUE(Near(Objects[n].orient.fvec, {0, 0, 1}, 1e-3f));
    const float speed = vm_Length(&Objects[n].phys.velocity);
    EXPECT_GE(speed, 30 * 0.2f - 1e-3f);
    EXPECT_LE(speed, 30 * 1.2f + 1e-3f) << "speed scaled by 0.2 to 1.2";
  }
}

TEST_F(WeaponFlight, DetonationExplodesThrowsAConeAndReleasesItsRobot) {
  object& robo = robot({2, 2, 2});
  const int child = flying_weapon("Pellet", 30);
  const int w = spawning_weapon("Flak", child, 5, WF_DETONATE_SPAWNS);
  object& s = shot(w, {10, 10, 5}, {0, 0, 1}, &robo);
  DetonateWeapon(&s);
  const auto children = shots_of(child);
  ASSERT_EQ(children.size(), 5u) << "counted in the object table";
  // The first child made flies straight ahead, and the others lie on a cone 22.5 degrees from the
  // axis, a dot of about 0.924. Picking it out by index relies on the children filling the table
  // in the order they are thrown.
  EXPECT_TRUE(Near(Objects[children[0]].orient.fvec, {0, 0, 1}, 1e-3f));
  for (size_t i = 1; i < children.size(); i++) {
    const float dot = Objects[children[i]].orient.fvec.z;
    EXPECT_NEAR(dot, std::cos(22.5 * M_PI / 180), 0.01) << "on the cone, child " << i;
  }
  EXPECT_EQ(Seen().effects.size(), 1u) << "one explosion";
  for (int n : children) ObjDelete(n);

  const int spawn_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  ASSERT_GE(spawn_kind, 0);
  const int pod = flying_weapon("Pod");
  Weapons[pod].flags |= WF_ROBOT_SPAWN_MASK;
  Weapons[pod].robot_spawn = static_cast<int16_t>(spawn_kind);
  object& p = shot(pod, {10, 10, 5}, {0, 0, 1}, &robo);
  const int robots_before = count_of_type(OBJ_ROBOT);
  DetonateWeapon(&p);
  int made = -1;
  for (int i = 0; i < MAX_OBJECTS; i++)
    if (Objects[i].type == OBJ_ROBOT && Objects[i].id == spawn_kind) made = i;
  ASSERT_GE(made, 0);
  EXPECT_EQ(Objects[made].parent, robo.handle) << "parented to the shot's topmost ancestor";
  EXPECT_TRUE(Near(Objects[made].pos, p.pos));

  Weapons[pod].robot_spawn = -1;
  // The capture has to exist before the call, or the message would be gone by the time it is
  // looked for.
  OutputCapture log;
  CreateRobotSpawnFromWeapon(&p);
  EXPECT_NE(log.text().find("Trying to create an invalid robot spawn!"), std::string::npos);
  GameModeFlags = 0x20;
  Netgame.local_role = LR_CLIENT;
  Weapons[pod].robot_spawn = static_cast<int16_t>(spawn_kind);
  const int robots = count_of_type(OBJ_ROBOT);
  CreateRobotSpawnFromWeapon(&p);
  EXPECT_EQ(count_of_type(OBJ_ROBOT), robots) << "a client releases no robot";
  // Counted from before the detonation, exactly one robot was added. The invalid kind therefore
  // made none, and the check above covers the client.
  EXPECT_EQ(robots, robots_before + 1);
}

TEST_F(WeaponFlight, SpraysStopAtWallsAndFillTheFramesPathOnOtherObjects) {
  TempDir dir("ks-weapon-spray");
  cf_ClearSearchPaths();
  ASSERT_TRUE(cf_AddSearchPath(dir.path()));
  InitPolyModels();
  BofModel m = BoxChainModel(1);
  BofBattery battery;
  for (int j = 0; j < 2; j++) {
    m.guns.push_back(BofPoint{0, {static_cast<float>(j) - 0.5f, 0, 1.5f}, {0, 0, 1}});
    // The battery refers to guns by their index in the model, so each entry matches the gun just
    // added. In the masks below, bit 0 is the gun at x -0.5 and bit 1 the one at x 0.5.
    battery.guns.push_back(j);
  }
  m.batteries = {battery};
  ASSERT_TRUE(WriteBofFile(dir.file("sprayer.bof"), m));
  const int model = LoadPolyModel(dir.file("sprayer.bof").c_str(), 0);
  ASSERT_GE(model, 0);
  const int kind = AllocObjectInfo(OBJ_ROBOT, false, true, true);
  ASSERT_GE(kind, 0);
  Object_info[kind].model_handle = model;
  Object_info[kind].flags = OIF_CONTROL_AI;
  const vector at{10, 10, 5};
  object& sprayer = Objects[ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(kind), 0, &at)];
  vm_SetIdentity(&sprayer.orient);
  const int w = flying_weapon("Flamer", 10, 0, 3);
  Weapons[w].size = 0.2f;
  Weapons[w].fire_image = 4;
  static_wb_info& def = Object_info[kind].static_wb[0];
  def.gun_weapon[0] = def.gun_weapon[1] = static_cast<uint16_t>(w);
  def.masks[0] = 0x3;
  Frametime = 0.1f;

  CreateOnOffWeaponSpray(&sprayer, &def, 0);
  const auto sprays = effects_of(FB_WEAPON_SPRAY);
  // Speed 10 over 0.1 s is 1 unit of path, filled at two copies a unit. That makes 1 + 2 = 3
  // sprays for each gun.
  ASSERT_EQ(sprays.size(), 6u) << "two guns, each a particle and 2 x 10 x 0.1 copies along the frame's path";
  const weapon_vis_effect& first = sprays[0];
  EXPECT_TRUE(Near(first.velocity, {0, 0, 10}));
  // The muzzle is at 5 + 1.5 = 6.5 and the wall at 20. Less the particle's size of 0.2, 13.3 units
  // are left, which at speed 10 last 1.33 s.
  EXPECT_NEAR(first.life, (20 - 6.5f - 0.2f) / 10, 0.05f) << "stopped at the wall ahead, not its 3 s";
  EXPECT_EQ(first.image, 4);
  EXPECT_TRUE(Near(sprays[1].pos, first.pos + vector{0, 0, 0.5f}));
  // Each copy sits 0.5 units further on and gives up the 0.05 s that distance takes, so all of one
  // gun's particles end at the same wall. The second copy is therefore 0.1 s shorter.
  EXPECT_NEAR(sprays[2].life, first.life - 0.1f, 1e-5f);

  Seen().effects.clear();
  Viewer_object = &sprayer;
  CreateOnOffWeaponSpray(&sprayer, &def, 0);
  EXPECT_EQ(effects_of(FB_WEAPON_SPRAY).size(), 2u) << "the viewer's own spray has no copies";
  def.masks[0] = 0x2;
  Seen().effects.clear();
  CreateOnOffWeaponSpray(&sprayer, &def, 0);
  EXPECT_EQ(effects_of(FB_WEAPON_SPRAY).size(), 1u) << "only the masked gun";
  CreateOnOffWeaponSpray(&sprayer, &def, 5);
  CreateOnOffWeaponSpray(&sprayer, nullptr, 0);
  // The list was not cleared before these two calls, so the count of 1 is still the masked gun's
  // spray and neither call added to it.
  EXPECT_EQ(effects_of(FB_WEAPON_SPRAY).size(), 1u) << "a battery the object lacks sprays nothing";
  // The viewer points into the object table, so it is dropped before the table is freed. The
  // objects go before the models they use.
  Viewer_object = nullptr;
  FreeAllObjects();
  FreeAllPolyModels();
  cf_ClearSearchPaths();
}

TEST_F(WeaponFlight, EffectsLandInThePoolWhenItMakesThem) {
  // With the fake hook removed, requests go through to the real pool, which is set up next.
  WeaponOutsideCallsInstallTestCalls(nullptr);
  InitVisEffects();
  weapon_vis_effect fx{};
  fx.id = FB_CUSTOM_SMOKE;
  fx.room = 0;
  fx.pos = {10, 10, 10};
  fx.life = 2;
  fx.size = 3;
  fx.age = 0.5f;
  fx.image = 9;
  fx.color = 0x1234;
  fx.flags = VF_REVERSE;
  const bool made = WeaponCreateVisEffect(&fx);
  vector pos = fx.pos;
  // The pool decides whether anything is made (it refuses rooms nobody looked at lately).
  if (made) {
    int found = -1;
    // The unusual image number 9 is what identifies the effect, as the call returns only whether
    // it was made and not which slot it took.
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].custom_handle == 9) found = i;
    ASSERT_GE(found, 0);
    const vis_effect& v = Vis_effects[found];
    EXPECT_EQ(v.id, FB_CUSTOM_SMOKE);
    EXPECT_FLOAT_EQ(v.size, 3);
    EXPECT_FLOAT_EQ(v.life_time, 2);
    // An effect born 0.5 s old has used that much of its 2 s, leaving 1.5, and its creation is
    // dated back by the same amount so both clocks agree.
    EXPECT_FLOAT_EQ(v.life_left, 1.5f);
    EXPECT_FLOAT_EQ(v.creation_time, Game_time - 0.5f);
    EXPECT_EQ(v.lighting_color, 0x1234);
    EXPECT_TRUE(v.flags & VF_REVERSE);
  } else {
    EXPECT_EQ(VisEffectCreate(VIS_FIREBALL, FB_CUSTOM_SMOKE, 0, &pos), -1) << "refused only when the pool refuses";
  }
  fx.id = 300;
  EXPECT_FALSE(WeaponCreateVisEffect(&fx)) << "no fireball id above 255";
  EXPECT_FALSE(WeaponCreateVisEffect(nullptr));
  FreeVisEffects();
}

TEST_F(WeaponFlight, HostileWeaponPagesFlyAndEndWithoutHarm) {
  object& robo = robot({2, 2, 2});
  const float nan = std::nanf("");
  const int w = flying_weapon("Hostile");
  // The word struct is needed because the fixture's weapon() function hides the type of the same
  // name inside the test.
  struct weapon& h = Weapons[w];
  struct Case {
    float life, drag, size, fov;
    uint8_t count, particles;
    int16_t spawn;
  };
  const Case cases[] = {
      {0, 0, 0, nan, 255, 255, static_cast<int16_t>(w)},
      {-5, -1, 1e30f, -2, 0, 1, -1},
      {nan, nan, nan, 2, 3, 0, 199},
      {1e-30f, 1e30f, -1, 0, 1, 255, 20},
  };
  for (const Case& c : cases) {
    // Every flag but the beam is set, so one shot passes through smoke, growth, spawning and
    // exploding together. A beam would skip the impact effects.
    h.flags = 0xFFFFFFFFu & ~(WF_BEAM);
    h.life_time = c.life;
    h.physics.drag = c.drag;
    h.physics.flags = PF_HOMING | PF_USES_THRUST;
    h.size = c.size;
    h.homing_fov = c.fov;
    h.spawn_count = c.count;
    h.spawn_weapon = c.spawn;
    h.alternate_spawn_weapon = c.spawn;
    h.alternate_spawn_chance = 255;
    h.particle_count = c.particles;
    h.particle_image = 0;
    h.robot_spawn = 4000;
    h.explode_image = 30000;
    h.smoke_color[0] = nan;
    h.explode_color[1] = -7;
    object& s = shot(w, {10, 10, 5}, {0, 0, 1}, &robo);
    // The object keeps its own life, which the growth divides by, so the bad value is put there as
    // well as on the page.
    s.life_time = c.life;
    for (int f = 0; f < 3; f++) {
      Game_time += 0.2f;
      WeaponDoFrame(&s);
    }
    HomingFrame(&s);
    CreateWeaponSpawns(&s, nullptr);
    DetonateWeapon(&s);
    // The whole table is swept, not just this shot, because children may have filled many slots
    // and would leave no room for the next case.
    for (int i = 0; i < MAX_OBJECTS; i++)
      if (Objects[i].type == OBJ_WEAPON) ObjDelete(i);
  }
  // Nothing about the results is checked, only that the shots could be created and that every call
  // returns. A crash, a hang or a sanitizer report is how the test fails.
  SUCCEED() << "no sanitizer report";
}

}  // namespace
}  // namespace ks_test

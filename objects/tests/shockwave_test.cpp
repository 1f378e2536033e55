// Blasts: fall-off of force and damage with distance, the shockwave's growing reach and its hit
// mask, the line of sight through the real ray query over rooms built in code, owners, demo
// playback and hostile handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/damage.h"
#include "objects/shockwave.h"
#include "objects_fixture.h"
#include "physics/phys_state.h"
#include "player/weapon_fire.h"
#include "view/cockpit.h"
#include "view/view_objects.h"

namespace ks_test {
namespace {

// The cockpit's shake as the last blast left it.
std::string Jolt() {
  char b[64];
  snprintf(b, sizeof b, "jolt %.3f dir %.2f %.2f %.2f", static_cast<double>(Cockpit.shake_strength),
           static_cast<double>(Cockpit.shake_dir.x), static_cast<double>(Cockpit.shake_dir.y),
           static_cast<double>(Cockpit.shake_dir.z));
  return b;
}

class Shockwave : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    BuildKitBoxes();
    saved_difficulty_ = Game_difficulty;
    Game_difficulty = 2;
    Cockpit = cockpit_state{};
  }
  void TearDown() override {
    Cockpit = cockpit_state{};
    Game_difficulty = saved_difficulty_;
    DemoState = DS_NONE;
    ObjectsTest::TearDown();
  }
  // The exploding object: a viewer (never a target itself) with blast values.
  object& blast(vector pos, float radius, float player_damage, float generic_damage, float force, float time = 0) {
    int n = make(OBJ_VIEWER, pos);
    EXPECT_GE(n, 0);
    object& b = Objects[n];
    b.impact_size = radius;
    b.impact_player_damage = player_damage;
    b.impact_generic_damage = generic_damage;
    b.impact_force = force;
    b.impact_time = time;
    return b;
  }
  // A destroyable target of size 1 that moves by physics with mass 1.
  object& target(uint8_t type, vector pos) {
    int n;
    if (type == OBJ_ROBOT || type == OBJ_CLUTTER) {
      int k = kind(type, "Target");
      n = ObjCreate(type, static_cast<uint16_t>(k), 0, &pos);
    } else if (type == OBJ_PLAYER) {
      Ships[0].used = 1;
      Ships[0].model_handle = Ships[0].dying_model_handle = -1;
      Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
      Ships[0].damage_scale = 1;
      Players[0].ship_index = 0;
      n = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
      Players[0].objnum = n;
      Players[0].armor_scalar = 1;
    } else {
      n = make(type, pos);
    }
    EXPECT_GE(n, 0);
    object& o = Objects[n];
    o.flags |= OF_DESTROYABLE;
    o.flags &= ~OF_POLYGON_OBJECT;
    o.size = 1;
    o.shields = 100;
    o.movement_type = MT_PHYSICS;
    o.phys = phys_state{};
    o.phys.mass = 1;
    return o;
  }
  uint8_t saved_difficulty_ = 0;
};

// Full value at the surface, half halfway, nothing at the radius; clutter takes half the push.
TEST_F(Shockwave, ForceAndDamageFallOffWithDistance) {
  object& b = blast({5, 10, 10}, 10, 20, 40, 100);
  struct Case {
    uint8_t type;
    vector pos;  // size 1: the surface is 1 nearer
    float damage, push;
  } cases[] = {
      {OBJ_ROBOT, {5, 10, 10.5f}, 40, 100},  // touching the centre
      {OBJ_ROBOT, {11, 10, 10}, 20, 50},     // d = 5
      {OBJ_CLUTTER, {5, 4, 10}, 20, 25},     // d = 5, half the push
      {OBJ_ROBOT, {16, 10, 10}, 0, 0},       // d = R
      {OBJ_ROBOT, {17, 10, 10}, 0, 0},       // out of reach
  };
  std::vector<object*> targets;
  for (const Case& c : cases) targets.push_back(&target(c.type, c.pos));
  DoConcussiveForce(&b, OBJECT_HANDLE_NONE, 1.0f);
  for (size_t i = 0; i < targets.size(); i++) {
    const Case& c = cases[i];
    EXPECT_NEAR(100 - targets[i]->shields, c.damage, 1e-3) << i;
    EXPECT_NEAR(vm_Length(&targets[i]->phys.velocity), c.push, 1e-3) << i;
  }
  EXPECT_GT(targets[1]->phys.velocity.x, 0) << "pushed away from the blast";
  EXPECT_LT(targets[2]->phys.velocity.y, 0);
}

// A player ship takes the player damage times the caller's scale, and the local cockpit jolts.
TEST_F(Shockwave, PlayersTakeTheirDamageAndTheCockpitJolts) {
  object& b = blast({5, 10, 10}, 10, 20, 40, 100);
  object& pl = target(OBJ_PLAYER, {11, 10, 10});
  Player_object = &pl;
  DoConcussiveForce(&b, OBJECT_HANDLE_NONE, 0.5f);
  EXPECT_NEAR(pl.shields, 95, 1e-4) << "20 x 0.5 x 0.5";
  EXPECT_EQ(Jolt(), "jolt 0.050 dir 1.00 0.00 0.00");
  // During demo playback the ship is still pushed and jolted, but not damaged.
  DemoState = DS_PLAYING;
  pl.phys.velocity = {};
  Cockpit = cockpit_state{};
  DoConcussiveForce(&b, OBJECT_HANDLE_NONE, 1.0f);
  EXPECT_NEAR(pl.shields, 95, 1e-4);
  EXPECT_GT(pl.phys.velocity.x, 0);
  EXPECT_EQ(Jolt(), "jolt 0.050 dir 1.00 0.00 0.00");
  // The jolt is at most 0.75.
  DemoState = DS_NONE;
  b.impact_player_damage = 1000;
  pl.shields = 2000;
  DoConcussiveForce(&b, OBJECT_HANDLE_NONE, 1.0f);
  EXPECT_EQ(Jolt(), "jolt 0.750 dir 1.00 0.00 0.00");
}

// A shockwave with impact time 2 reaches half its radius after 1 s; an object 0.6 R away is hit in
// the frame the reach passes it, once.
TEST_F(Shockwave, ReachGrowsAndEachObjectIsHitOnce) {
  Game_time = 10;
  object& source = blast({5, 10, 10}, 20, 0, 50, 0, 2.0f);
  object& robot = target(OBJ_ROBOT, {18, 10, 10});  // d = 12 = 0.6 R
  CreateShockwaveObject(&source, source.handle);
  object* wave = nullptr;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_SHOCKWAVE) wave = &Objects[i];
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->movement_type, MT_SHOCKWAVE);
  EXPECT_EQ(wave->render_type, RT_NONE);
  EXPECT_FLOAT_EQ(wave->life_left, 2.0f);
  EXPECT_TRUE(wave->flags & OF_USES_LIFELEFT);
  EXPECT_EQ(wave->parent, source.handle);
  const float times[] = {11.0f, 11.2f, 11.25f, 11.5f, 12.0f, 13.0f};
  const float shields[] = {100, 100, 80, 80, 80, 80};
  for (int i = 0; i < 6; i++) {
    Game_time = times[i];
    DoConcussiveForce(wave, wave->parent, 1.0f);
    EXPECT_NEAR(robot.shields, shields[i], 1e-3) << "at " << times[i];
  }
}

// A robot behind a wall inside the radius receives nothing, and a shockwave that found it behind
// the wall does not try it again.
TEST_F(Shockwave, WallsBlockAndAreRemembered) {
  ClearKitRooms();
  ASSERT_TRUE(MakeBoxWithQuad(0, {0, 0, 0}, {20, 20, 20}));  // the quad: z = 10, x and y 5..15
  BuildKitBoxes();
  Game_time = 10;
  object& source = blast({10, 10, 5}, 15, 0, 50, 10, 1.0f);
  object& hidden = target(OBJ_ROBOT, {10, 10, 15});
  object& open = target(OBJ_ROBOT, {2, 2, 8});
  CreateShockwaveObject(&source, OBJECT_HANDLE_NONE);
  object* wave = nullptr;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_SHOCKWAVE) wave = &Objects[i];
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->parent, OBJECT_HANDLE_NONE);
  Game_time = 12;  // full reach
  DoConcussiveForce(wave, wave->parent, 1.0f);
  EXPECT_FLOAT_EQ(hidden.shields, 100) << "behind the wall";
  EXPECT_LT(open.shields, 100);
  const int n = OBJNUM(&hidden);
  EXPECT_TRUE(wave->shockwave_hit_mask[n / 32] & (1u << (n % 32))) << "tried once";
  // Moved into the open, it is still not tried again by this shockwave.
  ObjSetPos(&hidden, &open.pos, 0);
  DoConcussiveForce(wave, wave->parent, 1.0f);
  EXPECT_FLOAT_EQ(hidden.shields, 100);
  // An instant blast from the same place reaches it now.
  DoConcussiveForce(&source, OBJECT_HANDLE_NONE, 1.0f);
  EXPECT_LT(hidden.shields, 100);
}

// Shots of the blast's own owner with phys flag 0x100 are left alone; other shots are pushed, never
// damaged; 0x200000 keeps anything out of blasts.
TEST_F(Shockwave, ShotsAndOwners) {
  object& owner = target(OBJ_ROBOT, {2, 8, 10});
  object& b = blast({5, 10, 10}, 10, 20, 40, 100);
  b.parent = owner.handle;
  object& own = target(OBJ_WEAPON, {8, 10, 10});
  own.parent = owner.handle;
  own.phys.phys_flags = 0x100;
  object& other = target(OBJ_WEAPON, {5, 13, 10});
  other.phys.phys_flags = 0x100;
  object& shielded = target(OBJ_ROBOT, {5, 7, 10});
  shielded.phys.phys_flags = 0x200000;
  DoConcussiveForce(&b, owner.handle, 1.0f);
  EXPECT_EQ(vm_Length(&own.phys.velocity), 0);
  EXPECT_GT(vm_Length(&other.phys.velocity), 0);
  EXPECT_FLOAT_EQ(other.shields, 100);
  EXPECT_EQ(vm_Length(&shielded.phys.velocity), 0);
  EXPECT_FLOAT_EQ(shielded.shields, 100);
  EXPECT_LT(owner.shields, 100) << "the owner itself is not spared";
}

// An impact time of 0 blasts at once and leaves no shockwave; stale handles only lose the credit.
TEST_F(Shockwave, InstantBlastsAndHostileHandles) {
  object& source = blast({5, 10, 10}, 10, 0, 40, 0);
  object& robot = target(OBJ_ROBOT, {11, 10, 10});
  CreateShockwaveObject(&source, 0xdeadbeef);
  EXPECT_NEAR(robot.shields, 80, 1e-3);
  for (int i = 0; i <= Highest_object_index; i++) EXPECT_NE(Objects[i].type, OBJ_SHOCKWAVE);
  DoConcussiveForce(&source, 0x7ff, 1.0f);
  DoConcussiveForce(&source, 0, 1.0f);
  DoConcussiveForce(nullptr, 0, 1.0f);
  CreateShockwaveObject(nullptr, 0);
  EXPECT_NEAR(robot.shields, 40, 1e-3);
  // A blast without a radius does nothing.
  source.impact_size = 0;
  DoConcussiveForce(&source, 0, 1.0f);
  EXPECT_NEAR(robot.shields, 40, 1e-3);
  // A stale owner handle leaves the shockwave without an owner.
  source.impact_size = 10;
  source.impact_time = 1;
  CreateShockwaveObject(&source, robot.handle + HANDLE_COUNT_INCREMENT);
  object* wave = nullptr;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_SHOCKWAVE) wave = &Objects[i];
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->parent, OBJECT_HANDLE_NONE);
}

}  // namespace
}  // namespace ks_test

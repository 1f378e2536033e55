// Objects set up from their kinds' records: generic kinds from a small object-info table, player
// ships, weapons and doors. The table itself and RemapStaticIDs are tested in
// tables/tests/object_info_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/object_kinds.h"
#include "objects_fixture.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "world/door_table.h"

using namespace ks_test;

namespace {

using ObjectKinds = ObjectsTest;

// Goes through ObjCreate at one fixed position and hands back its result: an index into Objects,
// or -1 on failure, so a caller must check it before indexing. The cast to uint16_t leaves 500 and
// MAX_OBJECT_IDS intact, so out-of-range ids reach the creation code unchanged.
int generic(uint8_t type, int k) {
  vector pos = {5, 5, 5};
  return ObjCreate(type, static_cast<uint16_t>(k), 0, &pos);
}

TEST_F(ObjectKinds, GenericObjectsTakeTheirKindsValues) {
  int k = kind(OBJ_CLUTTER, "Barrel");
  object_info& oi = Object_info[k];
  // The record is filled before the creation because the set-up reads it then. Each value differs
  // from the field's zero, so a skipped copy shows up in the checks.
  oi.flags = OIF_DESTROYABLE | OIF_USES_PHYSICS | OIF_ALIVE_AT_ZERO | OIF_CEILING_STOP;
  oi.hit_points = 35;
  oi.impact_damage = 4;
  oi.impact_size = 12;
  oi.impact_time = 0.5f;
  oi.size = 3.5f;
  oi.model_handle = -1;
  oi.physics.mass = 7;
  // Below 60, so the check on the finished object can tell the raised drag from a plain copy.
  oi.physics.rot_drag = 10;
  oi.physics.flags = PF_WIGGLE | PF_BOUNCE;
  oi.physics.wiggle_rate = 2;
  oi.light.lighting_type = LT_GOURAUD;

  int o = generic(OBJ_ROBOT, k);  // a robot asked for, the record says clutter
  ASSERT_GE(o, 0);
  const object& obj = Objects[o];
  EXPECT_EQ(obj.type, OBJ_CLUTTER) << "the record's type wins";
  EXPECT_FLOAT_EQ(obj.shields, 35);
  EXPECT_FLOAT_EQ(obj.impact_player_damage, 4);
  EXPECT_FLOAT_EQ(obj.impact_generic_damage, 4);
  // None of the fields set above holds 200; the force does not come straight from impact_damage or
  // impact_size.
  EXPECT_FLOAT_EQ(obj.impact_force, 200);
  EXPECT_FLOAT_EQ(obj.impact_size, 12);
  // Masked to the three flags under test, since the object may carry others, such as
  // OF_POLYGON_OBJECT below.
  EXPECT_EQ(obj.flags & (OF_DESTROYABLE | OF_ALIVE_AT_ZERO_SHIELDS | OF_STOPPED_BY_CEILING),
            OF_DESTROYABLE | OF_ALIVE_AT_ZERO_SHIELDS | OF_STOPPED_BY_CEILING);
  EXPECT_EQ(obj.movement_type, MT_PHYSICS);
  EXPECT_FLOAT_EQ(obj.phys.mass, 7);
  EXPECT_FLOAT_EQ(obj.phys.wiggle_rate, 2);
  EXPECT_FLOAT_EQ(obj.phys.rot_drag, 60) << "a physics object's rotational drag is raised to 60";
  EXPECT_EQ(obj.phys.phys_flags, PF_BOUNCE) << "wiggle cleared";
  EXPECT_EQ(obj.control_type, CT_NONE);
  EXPECT_EQ(obj.lighting_type, LT_GOURAUD);
  EXPECT_FLOAT_EQ(obj.size, 3.5f);
  ASSERT_TRUE(obj.effects);
  EXPECT_EQ(obj.effects->flags, EF_TRACK_ROOM_CHANGE);
  EXPECT_TRUE(obj.flags & OF_POLYGON_OBJECT);

  // oi still refers to the same record, so the second object differs only by the missing flags.
  // The record's rot_drag is still 10, yet the object ends with 0: without physics neither the 10
  // nor the 60 arrives.
  oi.flags = 0;
  int still = generic(OBJ_CLUTTER, k);
  EXPECT_EQ(Objects[still].movement_type, MT_NONE);
  EXPECT_FLOAT_EQ(Objects[still].phys.rot_drag, 0) << "only physics objects get the raised drag";
}

TEST_F(ObjectKinds, PowerupsCountTheirAmountAndNeverTrackRoomChanges) {
  int k = kind(OBJ_POWERUP, "Energy");
  Object_info[k].ammo_count = 25;
  int p = generic(OBJ_POWERUP, k);
  ASSERT_GE(p, 0);
  EXPECT_EQ(Objects[p].control_type, CT_POWERUP);
  EXPECT_EQ(Objects[p].type_state.powerup.powerup_count, 25);
  ASSERT_TRUE(Objects[p].effects);
  // The effects block is still allocated for a powerup; only the room-change flag that clutter
  // gets is left out.
  EXPECT_EQ(Objects[p].effects->flags, 0u);
}

TEST_F(ObjectKinds, UnusedKindsFallBackToRecordZeroAndFailWithoutIt) {
  int seed = 4242;
  // A known seed makes the number of draws visible. One step gives 4242 * 214013 + 2531011 =
  // 910374157; no draw, or a second one, would leave another value in Game_rand_seed. The sum is
  // done unsigned so that overflow wraps.
  game_srand(seed);
  EXPECT_EQ(generic(OBJ_ROBOT, 500), -1) << "neither record 500 nor record 0 is in use";
  EXPECT_EQ(Game_rand_seed, static_cast<int>(static_cast<unsigned>(seed) * 214013u + 2531011u))
      << "one number was drawn before giving up";
  EXPECT_EQ(generic(OBJ_ROBOT, MAX_OBJECT_IDS), -1) << "an id of 910 or more";

  int k = kind(OBJ_BUILDING, "Tower");
  // Moves the only kind into slot 0: copy first, then clear and free the old slot. This relies on
  // kind() having returned a slot other than 0, or the clearing would wipe the copy as well.
  Object_info[0] = Object_info[k];
  Object_info[k] = {};
  Object_info[k].type = OBJECT_INFO_TYPE_FREE;
  // Only record 0 holds 999, so the shields prove which record was used. The type does too: a
  // robot is asked for and a building comes back.
  Object_info[0].hit_points = 999;
  int b = generic(OBJ_ROBOT, 500);
  ASSERT_GE(b, 0);
  EXPECT_EQ(Objects[b].type, OBJ_BUILDING);
  EXPECT_FLOAT_EQ(Objects[b].shields, 999);
}

TEST_F(ObjectKinds, AnimationStartsAtARandomFrameOfTheFirstEntry) {
  int k = kind(OBJ_CLUTTER, "Fan", true);
  // The first two values bound the frame range, so the start frame is 10 plus a random share of
  // the span of 20.
  Object_info[k].anim[0][0] = {10, 30, 1.0f, 0, 0};
  game_srand(7);
  // Repeats the generator's step by hand: 7 * 214013 + 2531011 = 4029102, whose upper bits give
  // 61. Then r = 61 / 32767, about 0.00186, and the expected frame is about 10.04. It holds only
  // if the frame is the first number drawn after seeding.
  int probe = static_cast<int>(7u * 214013u + 2531011u);
  float r = static_cast<float>((probe >> 16) & 0x7fff) / 32767.0f;
  int o = generic(OBJ_CLUTTER, k);
  EXPECT_FLOAT_EQ(Objects[o].anim_frame, 10 + 20 * r);
}

TEST_F(ObjectKinds, AiKindsGetAnAiRecordTurretsAndBatteries) {
  int k = kind(OBJ_ROBOT, "Hunter", true, true, true);
  object_info& oi = Object_info[k];
  // This flag, not the presence of AI settings, decides whether the object gets an AI record; the
  // second half of the test clears it and keeps the settings.
  oi.flags = OIF_CONTROL_AI;
  oi.ai->ai_class = 2;
  oi.ai->ai_type = 1;
  oi.ai->tuning_a[0] = 40;
  oi.ai->movement_class = 1;
  int r = generic(OBJ_ROBOT, k);
  ASSERT_GE(r, 0);
  const object& obj = Objects[r];
  EXPECT_EQ(obj.control_type, CT_AI);
  ASSERT_NE(obj.ai, nullptr);
  // The AI set the record up from the kind: its class, type and movement class, its speed.
  EXPECT_EQ(obj.ai->ai_class, 2);
  EXPECT_EQ(obj.ai->ai_type, 1);
  EXPECT_EQ(obj.ai->movement_class, 1);
  EXPECT_EQ(obj.ai->script_byte, 255);
  EXPECT_GT(obj.ai->max_velocity, 0);
  EXPECT_TRUE(obj.ai->goals[1].used) << "a stalker wanders";
  EXPECT_EQ(obj.weapon_batteries, nullptr) << "one live record per battery of the model, which has none";
  // obj refers to this slot, so it must not be read after the deletion.
  ObjDelete(r);

  oi.flags = 0;
  int plain = generic(OBJ_ROBOT, k);
  EXPECT_EQ(Objects[plain].control_type, CT_NONE) << "AI settings without the AI flag";
  EXPECT_EQ(Objects[plain].ai, nullptr);
}

class ObjectKindsWithShips : public ObjectsTest {
 protected:
  // Ships 2 and 5 are marked used on top of the base set-up. The size depends on the index, 6.5
  // for ship 2 and 9.5 for ship 5, so an object's size tells which ship it came from.
  void SetUp() override {
    ObjectsTest::SetUp();
    for (int s : {2, 5}) {
      Ships[s].used = 1;
      Ships[s].size = 4.5f + s;
      Ships[s].model_handle = Ships[s].dying_model_handle = -1;
      Ships[s].medium_model_handle = Ships[s].low_model_handle = -1;
      Ships[s].phys_info.mass = 3;
      Ships[s].phys_info.flags = PF_TURN_ROLL | PF_LEVELING;
    }
  }
};

TEST_F(ObjectKindsWithShips, PlayerShipsComeFromTheirShipAndARepairedShipFailsOnce) {
  Players[0].ship_index = 2;
  vector pos = {5, 5, 5};
  int local = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
  ASSERT_GE(local, 0);
  const object& me = Objects[local];
  EXPECT_EQ(me.control_type, CT_FLYING);
  EXPECT_EQ(me.movement_type, MT_PHYSICS);
  EXPECT_EQ(me.phys.phys_flags, PF_TURN_ROLL | PF_LEVELING);
  EXPECT_FLOAT_EQ(me.phys.mass, 3);
  EXPECT_EQ(me.phys.bounces_left, -1);
  EXPECT_FLOAT_EQ(me.shields, 100);
  EXPECT_FLOAT_EQ(me.size, 6.5f);
  EXPECT_EQ(me.lighting_type, LT_GOURAUD);
  EXPECT_EQ(Player_object, &me);
  ASSERT_NE(me.weapon_batteries, nullptr);
  // The first and last slots stand for the whole battery array, which would catch a clearing loop
  // that stops short.
  for (int b : {0, MAX_PLAYER_WEAPONS - 1}) {
    EXPECT_FLOAT_EQ(me.weapon_batteries[b].last_fire_time, -1.0f) << "cleared: never fired";
    EXPECT_EQ(me.weapon_batteries[b].flags, DWBF_ENABLED | 0x2u);
  }
  ASSERT_TRUE(me.effects);
  EXPECT_EQ(me.effects->flags, EF_TRACK_ROOM_CHANGE);

  // The bad index is repaired during the failing call, so the same call made again succeeds. Of
  // ships 2 and 5, the search upwards from 1 meets 2 first.
  Players[3].ship_index = 9;  // not a ship in use
  EXPECT_EQ(ObjCreate(OBJ_PLAYER, 3, 0, &pos), -1) << "the creation fails ...";
  EXPECT_EQ(Players[3].ship_index, 2) << "... and the record gets the first used ship from 1";
  int other = ObjCreate(OBJ_PLAYER, 3, 0, &pos);
  ASSERT_GE(other, 0) << "the next creation succeeds";
  EXPECT_EQ(Objects[other].control_type, CT_NONE);
  EXPECT_EQ(Objects[other].movement_type, MT_NONE);
  // Another player's ship does not take the turn-roll and leveling flags of its ship record,
  // though player 0's object, made from the same ship, does.
  EXPECT_EQ(Objects[other].phys.phys_flags, PF_FIXED_VELOCITY);
  EXPECT_EQ(Players[3].num_low_bit, 1);
  EXPECT_EQ(Player_object, &me) << "only the local player's ship becomes the player object";
  EXPECT_EQ(ObjCreate(OBJ_PLAYER, MAX_PLAYERS, 0, &pos), -1);
}

TEST_F(ObjectKinds, WeaponsCopyTheirRecord) {
  weapon& w = Weapons[30];
  w.used = 1;
  w.flags = WF_IMAGE_BITMAP;
  w.size = 1.5f;
  // Ignored while WF_ALTERNATE_SIZE is clear: the first object gets 1.5, and only the later one,
  // made with the flag, gets 9.
  w.alternate_size = 9;
  w.life_time = 3;
  w.thrust_time = 0.25f;
  w.impact_size = 6;
  w.impact_force = 11;
  w.physics.mass = 2;
  w.physics.drag = 0.5f;
  w.physics.bounce_count = 4;
  w.physics.flags = PF_GRAVITY;
  w.physics.rot_velocity = {1, 2, 3};
  vector pos = {5, 5, 5};
  int s = ObjCreate(OBJ_WEAPON, 30, 0, &pos);
  ASSERT_GE(s, 0);
  const object& o = Objects[s];
  EXPECT_EQ(o.control_type, CT_WEAPON);
  EXPECT_EQ(o.render_type, RT_WEAPON);
  EXPECT_FLOAT_EQ(o.phys.mass, 2);
  EXPECT_EQ(o.phys.bounces_left, 4);
  EXPECT_FLOAT_EQ(o.phys.rotvel.z, 3);
  // The record asks for gravity alone; the set-up adds the flag against hitting the parent.
  EXPECT_EQ(o.phys.phys_flags, PF_GRAVITY | PF_NO_PARENT_COLLIDE);
  EXPECT_FLOAT_EQ(o.life_left, 3);
  EXPECT_FLOAT_EQ(o.life_time, 3);
  EXPECT_FLOAT_EQ(o.type_state.weapon.weapon_thrust_time, 0.25f);
  EXPECT_EQ(o.type_state.weapon.weapon_track_handle, OBJECT_HANDLE_NONE);
  EXPECT_FLOAT_EQ(o.impact_force, 11);
  EXPECT_FLOAT_EQ(o.size, 1.5f);
  EXPECT_FALSE(o.flags & OF_POLYGON_OBJECT) << "a bitmap weapon has no model";
  w.flags |= WF_ALTERNATE_SIZE;
  EXPECT_FLOAT_EQ(Objects[ObjCreate(OBJ_WEAPON, 30, 0, &pos)].size, 9);
  // Clearing the flags also drops WF_IMAGE_BITMAP, which turns the same record into a weapon drawn
  // from a model.
  w.flags = 0;
  w.fire_image = -1;
  int modelled = ObjCreate(OBJ_WEAPON, 30, 0, &pos);
  EXPECT_TRUE(Objects[modelled].flags & OF_POLYGON_OBJECT);
  EXPECT_EQ(Objects[modelled].subobj_flags, -1);
  EXPECT_EQ(ObjCreate(OBJ_WEAPON, MAX_WEAPONS, 0, &pos), -1);
}

TEST_F(ObjectKinds, DoorsComeFromUsedDoorKindsOnly) {
  InitDoors();
  int d = AllocDoor();
  ASSERT_GE(d, 0);
  Doors[d].flags = DF_DESTROYABLE;
  Doors[d].hit_points = 250;
  Doors[d].model_handle = -1;
  vector pos = {5, 5, 5};
  int o = ObjCreate(OBJ_DOOR, static_cast<uint16_t>(d), 0, &pos);
  ASSERT_GE(o, 0);
  EXPECT_EQ(Objects[o].lighting_type, LT_LIGHTMAPS);
  EXPECT_TRUE(Objects[o].flags & OF_DESTROYABLE);
  EXPECT_FLOAT_EQ(Objects[o].shields, 250);
  // Only one door was allocated after InitDoors, so the next number is not in use.
  EXPECT_EQ(ObjCreate(OBJ_DOOR, static_cast<uint16_t>(d + 1), 0, &pos), -1) << "an unused door";
  EXPECT_EQ(ObjCreate(OBJ_DOOR, MAX_DOORS, 0, &pos), -1) << "no such door number";
}

TEST_F(ObjectKinds, ReinitRunsTheSetUpAgainAfterTheTablesChanged) {
  int k = kind(OBJ_CLUTTER, "Box");
  Object_info[k].hit_points = 5;
  int o = generic(OBJ_CLUTTER, k);
  Objects[o].lightmap_object = 1;
  // Changing the record is not enough for an existing object; ObjReinitAll must run the set-up
  // again to bring the new 80 into its shields.
  Object_info[k].hit_points = 80;
  ObjReinitAll();
  EXPECT_FLOAT_EQ(Objects[o].shields, 80);
  EXPECT_EQ(Objects[o].lightmap_object, 1) << "reinit keeps the object's lightmaps";
  // The value was set by hand with no lightmaps made for the object, so it is put back before the
  // test ends.
  Objects[o].lightmap_object = 0;
}

}  // namespace

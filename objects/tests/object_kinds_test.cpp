// Objects set up from their kinds' records: generic kinds from a small object-info table, player
// ships, weapons and doors; the object-info table itself; the fixed slots of RemapStaticIDs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "objects/object_kinds.h"
#include "objects/static_ids.h"
#include "objects_fixture.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "files/texture.h"
#include "world/door_table.h"

using namespace ks_test;

namespace {

using ObjectKinds = ObjectsTest;

int generic(uint8_t type, int k) {
  vector pos = {5, 5, 5};
  return ObjCreate(type, static_cast<uint16_t>(k), 0, &pos);
}

TEST_F(ObjectKinds, NewRecordsTakeTheDefaultsAndIndicesFromThree) {
  int robot = AllocObjectInfo(OBJ_ROBOT, true, true, true);
  int powerup = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  EXPECT_EQ(robot, 3) << "0 to 2 are kept for the pinned kinds";
  EXPECT_EQ(powerup, 4);
  const object_info& r = Object_info[robot];
  EXPECT_FLOAT_EQ(r.size, 4);
  EXPECT_EQ(r.flags, OIF_INVEN_SELECTABLE);
  EXPECT_EQ(r.med_model_handle, -1);
  EXPECT_FLOAT_EQ(r.med_lod_distance, 750) << "robots and clutter are seen from farther";
  EXPECT_FLOAT_EQ(Object_info[powerup].lo_lod_distance, 120);
  EXPECT_EQ(r.death_spew_object[0], -1);
  EXPECT_EQ(r.physics.bounce_count, -1);
  EXPECT_FLOAT_EQ(r.physics.drag, 0.1f);
  EXPECT_FLOAT_EQ(r.physics.rot_drag, 0.01f);
  EXPECT_FLOAT_EQ(r.physics.impact_dot_limit, -1);
  EXPECT_EQ(r.physics.flags, 4u);
  EXPECT_EQ(r.allowed, 1);
  ASSERT_TRUE(r.ai && r.anim && r.static_wb);
  EXPECT_EQ(r.static_wb[20].num_masks, 1) << "batteries start cleared";
  EXPECT_EQ(Object_info[powerup].ai, nullptr);
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 1);
  EXPECT_EQ(AllocObjectInfo(300, false, false, false), -1) << "not an object type";

  for (int i = 5; i < MAX_OBJECT_IDS; i++) ASSERT_GE(AllocObjectInfo(OBJ_CLUTTER, false, false, false), 0);
  EXPECT_EQ(AllocObjectInfo(OBJ_CLUTTER, false, false, false), -1) << "a full table";
  FreeObjectInfo(robot);
  EXPECT_EQ(Object_info[robot].type, OBJECT_INFO_TYPE_FREE);
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 0);
  FreeObjectInfo(robot);  // twice: nothing more happens
  FreeObjectInfo(-1);
  FreeObjectInfo(MAX_OBJECT_IDS);
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 0);
}

TEST_F(ObjectKinds, LookupsIgnoreCaseAndSkipUnusedRecords) {
  int a = kind(OBJ_CLUTTER, "Crate");
  int b = kind(OBJ_POWERUP, "Shield Orb");
  Object_info[b].model_handle = 17;
  EXPECT_EQ(FindObjectInfoByName("CRATE"), a);
  EXPECT_EQ(FindObjectInfoByName("shield orb"), b);
  EXPECT_EQ(FindObjectInfoByName("Nothing"), -1);
  EXPECT_EQ(FindObjectInfoByName(nullptr), -1);
  EXPECT_EQ(FindObjectInfoOfType(OBJ_POWERUP), b);
  EXPECT_EQ(FindObjectInfoOfType(OBJ_BUILDING), -1);
  EXPECT_EQ(GetObjectInfoModel(b), 17);
  EXPECT_EQ(GetObjectInfoModel(0), -1);
  EXPECT_EQ(GetObjectInfoModel(-5), -1);
  FreeObjectInfo(a);
  EXPECT_EQ(FindObjectInfoByName("Crate"), -1);
}

TEST_F(ObjectKinds, GenericObjectsTakeTheirKindsValues) {
  int k = kind(OBJ_CLUTTER, "Barrel");
  object_info& oi = Object_info[k];
  oi.flags = OIF_DESTROYABLE | OIF_USES_PHYSICS | OIF_ALIVE_AT_ZERO | OIF_CEILING_STOP;
  oi.hit_points = 35;
  oi.impact_damage = 4;
  oi.impact_size = 12;
  oi.impact_time = 0.5f;
  oi.size = 3.5f;
  oi.model_handle = -1;
  oi.physics.mass = 7;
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
  EXPECT_FLOAT_EQ(obj.impact_force, 200);
  EXPECT_FLOAT_EQ(obj.impact_size, 12);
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
  EXPECT_EQ(Objects[p].effects->flags, 0u);
}

TEST_F(ObjectKinds, UnusedKindsFallBackToRecordZeroAndFailWithoutIt) {
  int seed = 4242;
  game_srand(seed);
  EXPECT_EQ(generic(OBJ_ROBOT, 500), -1) << "neither record 500 nor record 0 is in use";
  EXPECT_EQ(Game_rand_seed, static_cast<int>(static_cast<unsigned>(seed) * 214013u + 2531011u))
      << "one number was drawn before giving up";
  EXPECT_EQ(generic(OBJ_ROBOT, MAX_OBJECT_IDS), -1) << "an id of 910 or more";

  int k = kind(OBJ_BUILDING, "Tower");
  Object_info[0] = Object_info[k];
  Object_info[k] = {};
  Object_info[k].type = OBJECT_INFO_TYPE_FREE;
  Object_info[0].hit_points = 999;
  int b = generic(OBJ_ROBOT, 500);
  ASSERT_GE(b, 0);
  EXPECT_EQ(Objects[b].type, OBJ_BUILDING);
  EXPECT_FLOAT_EQ(Objects[b].shields, 999);
}

TEST_F(ObjectKinds, AnimationStartsAtARandomFrameOfTheFirstEntry) {
  int k = kind(OBJ_CLUTTER, "Fan", true);
  Object_info[k].anim[0][0] = {10, 30, 1.0f, 0, 0};
  game_srand(7);
  int probe = static_cast<int>(7u * 214013u + 2531011u);
  float r = static_cast<float>((probe >> 16) & 0x7fff) / 32767.0f;
  int o = generic(OBJ_CLUTTER, k);
  EXPECT_FLOAT_EQ(Objects[o].anim_frame, 10 + 20 * r);
}

TEST_F(ObjectKinds, AiKindsGetAnAiRecordTurretsAndBatteries) {
  int k = kind(OBJ_ROBOT, "Hunter", true, true, true);
  object_info& oi = Object_info[k];
  oi.flags = OIF_CONTROL_AI;
  oi.ai->ai_class = 2;
  oi.ai->ai_type = 1;
  oi.ai->tuning_a[0] = 40;
  int r = generic(OBJ_ROBOT, k);
  ASSERT_GE(r, 0);
  const object& obj = Objects[r];
  EXPECT_EQ(obj.control_type, CT_AI);
  ASSERT_NE(obj.ai, nullptr);
  EXPECT_TRUE(Calls().has("ai setup slot " + std::to_string(r) + " 2 1 40"));
  EXPECT_EQ(obj.weapon_batteries, nullptr) << "one live record per battery of the model, which has none";
  ObjDelete(r);
  EXPECT_TRUE(Calls().has("ai destroy slot " + std::to_string(r))) << "the AI releases its state first";

  oi.flags = 0;
  int plain = generic(OBJ_ROBOT, k);
  EXPECT_EQ(Objects[plain].control_type, CT_NONE) << "AI settings without the AI flag";
  EXPECT_EQ(Objects[plain].ai, nullptr);
}

class ObjectKindsWithShips : public ObjectsTest {
 protected:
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
  for (int b : {0, MAX_PLAYER_WEAPONS - 1}) {
    EXPECT_FLOAT_EQ(me.weapon_batteries[b].last_fire_time, -1.0f) << "cleared: never fired";
    EXPECT_EQ(me.weapon_batteries[b].flags, DWBF_ENABLED | 0x2u);
  }
  ASSERT_TRUE(me.effects);
  EXPECT_EQ(me.effects->flags, EF_TRACK_ROOM_CHANGE);

  Players[3].ship_index = 9;  // not a ship in use
  EXPECT_EQ(ObjCreate(OBJ_PLAYER, 3, 0, &pos), -1) << "the creation fails ...";
  EXPECT_EQ(Players[3].ship_index, 2) << "... and the record gets the first used ship from 1";
  int other = ObjCreate(OBJ_PLAYER, 3, 0, &pos);
  ASSERT_GE(other, 0) << "the next creation succeeds";
  EXPECT_EQ(Objects[other].control_type, CT_NONE);
  EXPECT_EQ(Objects[other].movement_type, MT_NONE);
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
  EXPECT_EQ(ObjCreate(OBJ_DOOR, static_cast<uint16_t>(d + 1), 0, &pos), -1) << "an unused door";
  EXPECT_EQ(ObjCreate(OBJ_DOOR, MAX_DOORS, 0, &pos), -1) << "no such door number";
}

TEST_F(ObjectKinds, ReinitRunsTheSetUpAgainAfterTheTablesChanged) {
  int k = kind(OBJ_CLUTTER, "Box");
  Object_info[k].hit_points = 5;
  int o = generic(OBJ_CLUTTER, k);
  Objects[o].lightmap_object = 1;
  Object_info[k].hit_points = 80;
  ObjReinitAll();
  EXPECT_FLOAT_EQ(Objects[o].shields, 80);
  EXPECT_EQ(Objects[o].lightmap_object, 1) << "reinit keeps the object's lightmaps";
  Objects[o].lightmap_object = 0;
}

// ---- Fixed slots ----

void name_sound(int index, const char* name) {
  Sounds[index].used = 1;
  snprintf(Sounds[index].name, sizeof Sounds[index].name, "%s", name);
}

TEST_F(ObjectKinds, RemapStaticIdsMovesFixedKindsWeaponsAndSoundsAndTheirReferences) {
  // Object kinds: "Sparky" squats slot 1, the pinned kinds sit at 3, 4 and 5.
  Object_info[1].type = OBJ_POWERUP;
  snprintf(Object_info[1].name, sizeof Object_info[1].name, "Sparky");
  Object_info[1].ammo_count = 77;
  Num_object_info_of_type[OBJ_POWERUP]++;
  int chaff = kind(OBJ_CLUTTER, "ChaffChunk");
  int guide = kind(OBJ_ROBOT, "GuideBot", true, true, true);
  int red = kind(OBJ_ROBOT, "GuideBotRed");
  ASSERT_EQ(chaff, 3);
  ASSERT_EQ(guide, 4);
  ASSERT_EQ(red, 5);
  Object_info[red].death_spew_object[0] = 1;    // spews Sparky
  Object_info[guide].death_spew_object[1] = 3;  // spews ChaffChunk
  ai_info* guide_ai = Object_info[guide].ai;
  Ships[0].used = 1;
  Ships[0].spew_powerup[4] = 1;

  vector pos = {5, 5, 5};
  int sparky_obj = ObjCreate(OBJ_POWERUP, 1, 0, &pos);
  int chaff_obj = ObjCreate(OBJ_CLUTTER, 3, 0, &pos);
  ASSERT_GE(sparky_obj, 0);
  ASSERT_GE(chaff_obj, 0);

  // Weapons: "Yellow Flare" at 25, a weapon object of it and a kind's gun firing it.
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    Weapons[i].used = 1;
    snprintf(Weapons[i].name, sizeof Weapons[i].name, "%s", i == 20 ? "Stray" : Static_weapon_names[i]);
  }
  Weapons[25].used = 1;
  snprintf(Weapons[25].name, sizeof Weapons[25].name, "Yellow Flare");
  Num_weapons = 22;
  int flare_obj = ObjCreate(OBJ_WEAPON, 25, 0, &pos);
  Object_info[guide].static_wb[2].gun_weapon[1] = 25;

  // Sounds: every fixed name at index + 100, "HitFire" referred to by the guide bot's AI.
  ClearSoundTables();
  for (int i = 0; i < 49; i++) name_sound(100 + i, Fixed_sound_names[i]);
  name_sound(29, "Squatter");
  guide_ai->ai_sounds[2] = 129;

  RemapStaticIDs();

  EXPECT_STREQ(Object_info[0].name, "GuideBot");
  EXPECT_STREQ(Object_info[1].name, "ChaffChunk");
  EXPECT_STREQ(Object_info[2].name, "GuideBotRed");
  EXPECT_EQ(Object_info[0].ai, guide_ai) << "the sub-records change owner, not copies";
  int sparky = FindObjectInfoByName("Sparky");
  ASSERT_GE(sparky, 3) << "the squatter moved to a new record";
  EXPECT_EQ(Object_info[sparky].ammo_count, 77);
  EXPECT_EQ(Objects[sparky_obj].id, sparky) << "objects follow their kind";
  EXPECT_EQ(Objects[chaff_obj].id, 1);
  EXPECT_EQ(Object_info[2].death_spew_object[0], sparky);
  EXPECT_EQ(Object_info[0].death_spew_object[1], 1);
  EXPECT_EQ(Ships[0].spew_powerup[4], sparky) << "a ship's spew powerup follows too";
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 2);
  EXPECT_EQ(Num_object_info_of_type[OBJ_CLUTTER], 1);
  EXPECT_EQ(Num_object_info_of_type[OBJ_POWERUP], 1);
  for (int i = 3; i < MAX_OBJECT_IDS; i++) {
    if (i == sparky) continue;
    EXPECT_EQ(Object_info[i].type, OBJECT_INFO_TYPE_FREE) << i;
  }

  EXPECT_STREQ(Weapons[20].name, "Yellow Flare");
  EXPECT_EQ(Objects[flare_obj].id, 20) << "a weapon object follows its weapon";
  EXPECT_EQ(Object_info[0].static_wb[2].gun_weapon[1], 20) << "so does a kind's gun";

  EXPECT_STREQ(Sounds[29].name, "HitFire");
  EXPECT_EQ(Object_info[0].ai->ai_sounds[2], 29) << "a kind's sound follows its sound";
}

// Every reference to a weapon or a sound names the same record after the fixed slots are placed:
// weapon objects, the batteries of kinds and ships, spawn fields, and the sounds of weapons, ships,
// doors and textures.
TEST_F(ObjectKinds, RemapOracleEveryReferenceKeepsItsName) {
  kind(OBJ_CLUTTER, "ChaffChunk");
  const int guide = kind(OBJ_ROBOT, "GuideBot", true, true, true);
  kind(OBJ_ROBOT, "GuideBotRed");
  InitTextures();
  ResetDoorTable();
  ClearSoundTables();

  // Weapons: fixed names on wrong fixed numbers and above 20, squatters on fixed numbers.
  InitWeapons();
  const std::vector<std::pair<int, const char*>> layout = {
      {0, "Homing"},         {1, "Laser"},   {2, "Blob"},         {3, "Vauss"},
      {5, "Napalm"},         {20, "Stray"},  {30, "Mass Driver"}, {31, "Super Laser"},
      {150, "Yellow Flare"}, {60, "Plasma"}, {61, "Other"},       {62, "Concussion"},
  };
  for (const auto& [n, name] : layout) {
    Weapons[n] = weapon{};
    Weapons[n].used = 1;
    snprintf(Weapons[n].name, sizeof Weapons[n].name, "%s", name);
    Weapons[n].spawn_weapon = Weapons[n].alternate_spawn_weapon = -1;
    Num_weapons++;
  }
  std::vector<int> numbers;
  for (const auto& entry : layout) numbers.push_back(entry.first);
  auto pick = [&](size_t i) { return numbers[i % numbers.size()]; };

  // Sounds: the fixed sounds at 100 and up, squatters on fixed entries.
  for (int i = 0; i < NUM_FIXED_SOUNDS; i++) name_sound(100 + i, Fixed_sound_names[i]);
  for (int i = 1; i < 10; i++) name_sound(3 * i, ("Squat" + std::to_string(i)).c_str());
  std::vector<int> sound_numbers;
  for (int i = 0; i < MAX_SOUNDS; i++)
    if (Sounds[i].used) sound_numbers.push_back(i);
  auto pick_sound = [&](size_t i) { return sound_numbers[(i * 7) % sound_numbers.size()]; };

  vector pos = {5, 5, 5};
  std::vector<int> weapon_objects;
  for (size_t i = 0; i < numbers.size(); i++) {
    Weapons[pick(i)].spawn_weapon = static_cast<int16_t>(pick(i + 3));
    Weapons[pick(i)].alternate_spawn_weapon = static_cast<int16_t>(pick(i + 5));
    Weapons[pick(i)].sounds[WSI_FIRE] = static_cast<int16_t>(pick_sound(i));
    weapon_objects.push_back(ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(pick(i)), 0, &pos));
    Object_info[guide].static_wb[i % MAX_WBS_PER_OBJ].gun_weapon[i % 8] = static_cast<uint16_t>(pick(i + 1));
  }
  Ships[0].used = 1;
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    Ships[0].static_wb[b].gun_weapon[b % 8] = static_cast<uint16_t>(pick(static_cast<size_t>(b) + 7));
    Ships[0].static_wb[b].mask_fire_sound[b % 8] = static_cast<uint16_t>(pick_sound(static_cast<size_t>(b) + 2));
  }
  const int d = AllocDoor();
  ASSERT_GE(d, 0);
  Doors[d].open_sound = pick_sound(3);
  Doors[d].close_sound = pick_sound(4);
  const int t = AllocateTextureSlot();
  ASSERT_GE(t, 0);
  Textures[t].ambient_sound = pick_sound(5);

  // Every reference as a pointer to its number, with the name it names now.
  struct Ref {
    std::string what;
    std::function<int()> number;
    bool sound;
    std::string name;
  };
  std::vector<Ref> refs;
  for (int n : numbers) {
    refs.push_back({"spawn of " + std::string(Weapons[n].name),
                    [w = std::string(Weapons[n].name)] { return int(Weapons[FindWeaponName(w.c_str())].spawn_weapon); },
                    false, ""});
    refs.push_back(
        {"alternate spawn of " + std::string(Weapons[n].name),
         [w = std::string(Weapons[n].name)] { return int(Weapons[FindWeaponName(w.c_str())].alternate_spawn_weapon); },
         false, ""});
    refs.push_back(
        {"fire sound of " + std::string(Weapons[n].name),
         [w = std::string(Weapons[n].name)] { return int(Weapons[FindWeaponName(w.c_str())].sounds[WSI_FIRE]); }, true,
         ""});
  }
  for (int o : weapon_objects)
    refs.push_back({"object " + std::to_string(o), [o] { return int(Objects[o].id); }, false, ""});
  for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
    for (int j = 0; j < 8; j++) {
      if (Object_info[guide].static_wb[b].gun_weapon[j])
        refs.push_back(
            {"kind gun",
             [b, j] { return int(Object_info[FindObjectInfoByName("GuideBot")].static_wb[b].gun_weapon[j]); }, false,
             ""});
      if (Ships[0].static_wb[b].gun_weapon[j])
        refs.push_back({"ship gun", [b, j] { return int(Ships[0].static_wb[b].gun_weapon[j]); }, false, ""});
      if (Ships[0].static_wb[b].mask_fire_sound[j])
        refs.push_back({"ship sound", [b, j] { return int(Ships[0].static_wb[b].mask_fire_sound[j]); }, true, ""});
    }
  }
  refs.push_back({"door open", [d] { return Doors[d].open_sound; }, true, ""});
  refs.push_back({"door close", [d] { return Doors[d].close_sound; }, true, ""});
  refs.push_back({"texture", [t] { return Textures[t].ambient_sound; }, true, ""});
  auto name_of = [](const Ref& r) {
    const int n = r.number();
    if (r.sound) return n >= 0 && n < MAX_SOUNDS && Sounds[n].used ? std::string(Sounds[n].name) : std::string("?");
    return n >= 0 && n < MAX_WEAPONS && Weapons[n].used ? std::string(Weapons[n].name) : std::string("?");
  };
  for (Ref& r : refs) r.name = name_of(r);

  RemapStaticIDs();

  for (const Ref& r : refs) EXPECT_EQ(name_of(r), r.name) << r.what;
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    const int at = FindWeaponName(Static_weapon_names[i]);
    if (at >= 0) {
      EXPECT_EQ(at, i) << Static_weapon_names[i];
    }
  }
  for (int i = 0; i < NUM_FIXED_SOUNDS; i++) EXPECT_STREQ(Sounds[i].name, Fixed_sound_names[i]);
  for (const char* squatter : {"Blob", "Stray", "Other"}) EXPECT_GE(FindWeaponName(squatter), MAX_STATIC_WEAPONS);
}

TEST_F(ObjectKinds, TablesWithoutGenericKindsLeaveTheKindTableAlone) {
  RemapStaticObjectInfo();  // no generic kind loaded at all: nothing to place, nothing fatal
  for (const object_info& oi : Object_info) EXPECT_EQ(oi.type, OBJECT_INFO_TYPE_FREE);
}

TEST_F(ObjectKinds, MissingPinnedKindIsFatal) {
  kind(OBJ_ROBOT, "GuideBot");
  kind(OBJ_CLUTTER, "ChaffChunk");
  EXPECT_EXIT(RemapStaticObjectInfo(), ::testing::ExitedWithCode(1), "Cannot find object <GuideBotRed>");
}

TEST_F(ObjectKinds, KindSoundsFollowEveryField) {
  int k = kind(OBJ_ROBOT, "Loud", true, true, true);
  object_info& oi = Object_info[k];
  oi.sounds[0] = 12;
  oi.ai->ai_sounds[4] = 12;
  oi.static_wb[7].mask_fire_sound[3] = 12;
  oi.anim[4][23].sound = 12;
  oi.sounds[1] = 13;
  RemapObjectInfoSoundIndex(12, 900);
  EXPECT_EQ(oi.sounds[0], 900);
  EXPECT_EQ(oi.ai->ai_sounds[4], 900);
  EXPECT_EQ(oi.static_wb[7].mask_fire_sound[3], 900);
  EXPECT_EQ(oi.anim[4][23].sound, 900);
  EXPECT_EQ(oi.sounds[1], 13);
}

}  // namespace

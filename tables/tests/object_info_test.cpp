// The object-info table itself and the fixed slots of RemapStaticIDs, on the objects' fixture:
// the renumbering must carry live objects of the moved kinds and weapons with it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/texture.h"
#include "objects/tests/objects_fixture.h"
#include "player/weapon_battery_info.h"
#include "sound/sound_files.h"
#include "tables/static_ids.h"
#include "world/door_table.h"

using namespace ks_test;

namespace {

using ObjectKinds = ObjectsTest;

// Checks the object-info table and the renumbering that puts fixed names on fixed numbers. The
// tests fill the global tables Object_info, Weapons and Sounds, partly through the fixture's kind
// helper and partly by writing records directly, then run the remap and follow the references. A
// move has two halves that must agree: the record goes to its new number, and the fields that held
// the old number are rewritten. One test works through a small layout by hand, while the oracle
// test notes the name behind each reference before the remap and compares it afterwards.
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

  // Records 3 and 4 are taken, so the loop starts at 5 and uses up the rest. Slots 0 to 2 are
  // still free when the next call fails: allocation must not fall back on them.
  for (int i = 5; i < MAX_OBJECT_IDS; i++) ASSERT_GE(AllocObjectInfo(OBJ_CLUTTER, false, false, false), 0);
  EXPECT_EQ(AllocObjectInfo(OBJ_CLUTTER, false, false, false), -1) << "a full table";
  FreeObjectInfo(robot);
  EXPECT_EQ(Object_info[robot].type, OBJECT_INFO_TYPE_FREE);
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 0);
  // Counting down a second time would take the robot count to -1. The two calls after it use the
  // indices just outside either end of the table, which must be ignored as well.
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
  // Record 0 is in range but unused, and -5 is out of range; both give -1.
  EXPECT_EQ(GetObjectInfoModel(0), -1);
  EXPECT_EQ(GetObjectInfoModel(-5), -1);
  FreeObjectInfo(a);
  EXPECT_EQ(FindObjectInfoByName("Crate"), -1);
}

// ---- Fixed slots ----

void name_sound(int index, const char* name) {
  Sounds[index].used = 1;
  // snprintf cuts a name that is too long for the field and still terminates it.
  snprintf(Sounds[index].name, sizeof Sounds[index].name, "%s", name);
}

TEST_F(ObjectKinds, RemapStaticIdsMovesFixedKindsWeaponsAndSoundsAndTheirReferences) {
  // Object kinds: "Sparky" squats slot 1, the pinned kinds sit at 3, 4 and 5.
  Object_info[1].type = OBJ_POWERUP;
  snprintf(Object_info[1].name, sizeof Object_info[1].name, "Sparky");
  Object_info[1].ammo_count = 77;
  // AllocObjectInfo gives out indices from 3 on, so slot 1 was filled by hand and its type count
  // has to be raised by hand too.
  Num_object_info_of_type[OBJ_POWERUP]++;
  // The order of these three calls fixes the numbers 3, 4 and 5, which the literal ids further
  // down rely on. The remap should take 3 to 1, 4 to 0 and 5 to 2.
  int chaff = kind(OBJ_CLUTTER, "ChaffChunk");
  int guide = kind(OBJ_ROBOT, "GuideBot", true, true, true);
  int red = kind(OBJ_ROBOT, "GuideBotRed");
  ASSERT_EQ(chaff, 3);
  ASSERT_EQ(guide, 4);
  ASSERT_EQ(red, 5);
  // Number 1 is both left by Sparky and taken by ChaffChunk. The first reference must turn from 1
  // into Sparky's new number and the second from 3 into 1; if 3 became 1 before the old 1 was
  // dealt with, the two could no longer be told apart.
  Object_info[red].death_spew_object[0] = 1;    // spews Sparky
  Object_info[guide].death_spew_object[1] = 3;  // spews ChaffChunk
  ai_info* guide_ai = Object_info[guide].ai;
  Ships[0].used = 1;
  Ships[0].spew_powerup[4] = 1;

  vector pos = {5, 5, 5};
  // A live object holds its kind as a number in id, so a moved kind leaves it pointing at the
  // wrong record unless the remap rewrites it.
  int sparky_obj = ObjCreate(OBJ_POWERUP, 1, 0, &pos);
  int chaff_obj = ObjCreate(OBJ_CLUTTER, 3, 0, &pos);
  ASSERT_GE(sparky_obj, 0);
  ASSERT_GE(chaff_obj, 0);

  // Weapons: "Yellow Flare" at 25, a weapon object of it and a kind's gun firing it.
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    // The fixed weapons start in their places except for number 20, which "Stray" holds while
    // "Yellow Flare", the name that belongs there, waits at 25.
    Weapons[i].used = 1;
    snprintf(Weapons[i].name, sizeof Weapons[i].name, "%s", i == 20 ? "Stray" : Static_weapon_names[i]);
  }
  Weapons[25].used = 1;
  snprintf(Weapons[25].name, sizeof Weapons[25].name, "Yellow Flare");
  // Counts the loop's records and the one at 25, since writing them directly bypassed any
  // counting.
  Num_weapons = 22;
  int flare_obj = ObjCreate(OBJ_WEAPON, 25, 0, &pos);
  Object_info[guide].static_wb[2].gun_weapon[1] = 25;

  // Sounds: every fixed name at index + 100, "HitFire" referred to by the guide bot's AI.
  ClearSoundTables();
  for (int i = 0; i < 49; i++) name_sound(100 + i, Fixed_sound_names[i]);
  // "HitFire" has fixed number 29 and starts at 129, so this entry stands in its way. The AI sound
  // set to 129 below must end as 29.
  name_sound(29, "Squatter");
  guide_ai->ai_sounds[2] = 129;

  RemapStaticIDs();

  EXPECT_STREQ(Object_info[0].name, "GuideBot");
  EXPECT_STREQ(Object_info[1].name, "ChaffChunk");
  EXPECT_STREQ(Object_info[2].name, "GuideBotRed");
  EXPECT_EQ(Object_info[0].ai, guide_ai) << "the sub-records change owner, not copies";
  // Which free record the squatter gets is not laid down, so its number is looked up by name and
  // used in the checks that follow.
  int sparky = FindObjectInfoByName("Sparky");
  ASSERT_GE(sparky, 3) << "the squatter moved to a new record";
  EXPECT_EQ(Object_info[sparky].ammo_count, 77);
  EXPECT_EQ(Objects[sparky_obj].id, sparky) << "objects follow their kind";
  EXPECT_EQ(Objects[chaff_obj].id, 1);
  // The owners have moved too: GuideBotRed is read at 2 and GuideBot at 0, not at 5 and 4 where
  // the references were set.
  EXPECT_EQ(Object_info[2].death_spew_object[0], sparky);
  EXPECT_EQ(Object_info[0].death_spew_object[1], 1);
  EXPECT_EQ(Ships[0].spew_powerup[4], sparky) << "a ship's spew powerup follows too";
  // The counts are the same as before the remap, since a move neither adds nor removes a kind.
  EXPECT_EQ(Num_object_info_of_type[OBJ_ROBOT], 2);
  EXPECT_EQ(Num_object_info_of_type[OBJ_CLUTTER], 1);
  EXPECT_EQ(Num_object_info_of_type[OBJ_POWERUP], 1);
  // The pinned kinds came from 3, 4 and 5. Whatever Sparky does not reuse must be free, or a kind
  // would be in the table twice.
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
  // "Blob" and "Stray" have no fixed number and must give way at 2 and 20, while "Other" at 61 is
  // already clear of the fixed range.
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
  // Wraps round the twelve entries, so an index plus an offset still lands on a used weapon:
  // pick(14) is entry 2, "Blob".
  auto pick = [&](size_t i) { return numbers[i % numbers.size()]; };

  // Sounds: the fixed sounds at 100 and up, squatters on fixed entries.
  for (int i = 0; i < NUM_FIXED_SOUNDS; i++) name_sound(100 + i, Fixed_sound_names[i]);
  // Takes entries 3, 6 and so on up to 27, which the fixed sounds need when they come down from
  // 100.
  for (int i = 1; i < 10; i++) name_sound(3 * i, ("Squat" + std::to_string(i)).c_str());
  std::vector<int> sound_numbers;
  for (int i = 0; i < MAX_SOUNDS; i++)
    if (Sounds[i].used) sound_numbers.push_back(i);
  // The list starts with the nine squatters and goes on from 100. Steps of 7 reach both groups: i
  // = 1 gives entry 7, sound 24, and i = 2 gives entry 14, sound 105.
  auto pick_sound = [&](size_t i) { return sound_numbers[(i * 7) % sound_numbers.size()]; };

  vector pos = {5, 5, 5};
  std::vector<int> weapon_objects;
  for (size_t i = 0; i < numbers.size(); i++) {
    // The differing offsets make each weapon refer to others and not to itself. Weapon 0 spawns 3
    // and, as its alternate, 20, which is "Stray" and has to move.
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
    // A function and not a stored number or address, because the owner may move as well: a
    // weapon's record is found again by name at each call.
    std::function<int()> number;
    bool sound;
    std::string name;
  };
  std::vector<Ref> refs;
  for (int n : numbers) {
    // The lambda keeps its own copy of the name, since Weapons[n] may hold another weapon after
    // the remap.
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
      // Entries holding 0 are passed over, as that is also what a cleared battery holds.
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
  // A number that is out of range or names an unused record gives "?", so a reference left
  // dangling by the remap no longer matches the name noted for it.
  auto name_of = [](const Ref& r) {
    const int n = r.number();
    if (r.sound) return n >= 0 && n < MAX_SOUNDS && Sounds[n].used ? std::string(Sounds[n].name) : std::string("?");
    return n >= 0 && n < MAX_WEAPONS && Weapons[n].used ? std::string(Weapons[n].name) : std::string("?");
  };
  // The names must be taken after the last reference is set and before the remap; taken later,
  // they would be compared with themselves.
  for (Ref& r : refs) r.name = name_of(r);

  RemapStaticIDs();

  for (const Ref& r : refs) EXPECT_EQ(name_of(r), r.name) << r.what;
  for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
    // The layout loads just some of the fixed weapons, so a name that is not found is passed over.
    // The sounds below need no such test, as the whole fixed list was loaded.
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

// Two of the three pinned kinds are there, which sets this apart from the table with none, where
// nothing is fatal. The exit happens in the death test's child process, so the test run itself
// goes on.
TEST_F(ObjectKinds, MissingPinnedKindIsFatal) {
  kind(OBJ_ROBOT, "GuideBot");
  kind(OBJ_CLUTTER, "ChaffChunk");
  EXPECT_EXIT(RemapStaticObjectInfo(), ::testing::ExitedWithCode(1), "Cannot find object <GuideBotRed>");
}

// Puts sound 12 in four places: the kind's own list, its AI, a battery mask and an animation
// entry. The 13 beside it must stay, which shows that matching numbers alone are rewritten.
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

// The weapon table: allocation and its defaults, neighbours, lookup by name, moving the fixed
// weapons to their numbers with every spawn reference following, and the image helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tables/weapon.h"

namespace {

// A used record of that name at number n (outside the allocator).
void put_weapon(int n, const char* name) {
  // Replacing the whole record first means nothing of an earlier weapon at that number survives.
  Weapons[n] = weapon{};
  snprintf(Weapons[n].name, WEAPON_NAME_LEN, "%s", name);
  Weapons[n].used = 1;
  // None is -1 here; a 0 would refer to weapon 0.
  Weapons[n].spawn_weapon = Weapons[n].alternate_spawn_weapon = -1;
  // The allocator is bypassed, so the count is raised by hand. Calling this for a number already
  // in use would count it twice.
  Num_weapons++;
}

}  // namespace

class WeaponTable : public ::testing::Test {
 protected:
  // The table and its count are global, so they are emptied before and after each test; otherwise
  // the exact counts checked below would depend on test order.
  void SetUp() override { InitWeapons(); }
  void TearDown() override { InitWeapons(); }
};

TEST_F(WeaponTable, NewRecordsComeFromNumber21WithTheirDefaults) {
  int n = AllocWeapon();
  ASSERT_EQ(n, MAX_STATIC_WEAPONS);
  const weapon& w = Weapons[n];
  EXPECT_EQ(w.used, 1);
  EXPECT_FLOAT_EQ(w.alpha, 1.0f);
  for (int16_t s : w.sounds) EXPECT_EQ(s, 0);
  EXPECT_EQ(w.spawn_weapon, -1);
  EXPECT_EQ(w.alternate_spawn_weapon, -1);
  EXPECT_EQ(w.robot_spawn, -1);
  EXPECT_EQ(w.particle_image, -1);
  EXPECT_EQ(w.icon_image, -1);
  EXPECT_EQ(w.scorch_image, -1);
  EXPECT_FLOAT_EQ(w.particle_size, 1.0f);
  EXPECT_FLOAT_EQ(w.explode_size, 1.0f);
  EXPECT_FLOAT_EQ(w.explode_time, 1.0f);
  EXPECT_FLOAT_EQ(w.impact_ring_size, 1.0f);
  EXPECT_FLOAT_EQ(w.impact_ring_time, 1.0f);
  EXPECT_FLOAT_EQ(w.impact_size, 0.0f) << "the blast has no default";
  EXPECT_FLOAT_EQ(w.recoil_force, 0.0f);
  EXPECT_FLOAT_EQ(w.smoke_color[0], 0.0f);
  EXPECT_EQ(Num_weapons, 1);
  // The lowest free number is handed out first, so the allocations run in step with i up to the
  // end of the table.
  for (int i = n + 1; i < MAX_WEAPONS; i++) ASSERT_EQ(AllocWeapon(), i);
  EXPECT_EQ(AllocWeapon(), -1) << "the fixed numbers are never handed out";
  EXPECT_EQ(FreeWeapon(50), 0);
  EXPECT_EQ(Num_weapons, MAX_WEAPONS - MAX_STATIC_WEAPONS - 1);
  EXPECT_EQ(Weapons[50].name[0], 0);
  // 50 is the one gap in the full upper range, so it must be the number reused.
  EXPECT_EQ(AllocWeapon(), 50);
}

TEST_F(WeaponTable, NeighboursAndNames) {
  EXPECT_EQ(GetNextWeapon(5), -1);
  EXPECT_EQ(GetPrevWeapon(5), -1);
  EXPECT_EQ(FindWeaponName("Laser"), -1);
  put_weapon(30, "Mass Driver");
  // With a single record the search goes round the table and ends at its starting point.
  EXPECT_EQ(GetNextWeapon(30), 30);
  EXPECT_EQ(GetPrevWeapon(30), 30);
  put_weapon(4, "Mass Driver");
  put_weapon(150, "Other");
  EXPECT_EQ(FindWeaponName("mass driver"), 4) << "the lower number wins";
  EXPECT_EQ(GetNextWeapon(30), 150);
  // Numbers 4, 30 and 150 are in use, so the step after 150 wraps to 4 and the step before 4 wraps
  // to 150.
  EXPECT_EQ(GetNextWeapon(150), 4);
  EXPECT_EQ(GetPrevWeapon(4), 150);
  EXPECT_EQ(GetPrevWeapon(30), 4);
}

TEST_F(WeaponTable, FixedWeaponsMoveToTheirNumbersAndReferencesFollow) {
  put_weapon(3, "Blob");      // not a fixed name: moves out
  put_weapon(150, "Vauss");   // fixed number 1
  put_weapon(1, "Squatter");  // stands on Vauss's number
  put_weapon(60, "Shooter");
  // Two references cross here: 150 must become 1, while the old 1 must become the squatter's new
  // number. Rewriting them one after the other without care would turn Shooter's fresh 1 into the
  // squatter's number.
  Weapons[60].spawn_weapon = 150;
  Weapons[60].alternate_spawn_weapon = 3;
  Weapons[150].spawn_weapon = 1;
  RemapStaticWeapons();
  EXPECT_EQ(FindWeaponName("Vauss"), 1);
  int blob = FindWeaponName("Blob"), squatter = FindWeaponName("Squatter");
  EXPECT_GE(blob, MAX_STATIC_WEAPONS);
  EXPECT_GE(squatter, MAX_STATIC_WEAPONS);
  EXPECT_FALSE(Weapons[3].used);
  EXPECT_FALSE(Weapons[150].used);
  EXPECT_EQ(Weapons[FindWeaponName("Shooter")].spawn_weapon, 1);
  EXPECT_EQ(Weapons[FindWeaponName("Shooter")].alternate_spawn_weapon, blob);
  EXPECT_EQ(Weapons[1].spawn_weapon, squatter) << "the squatter's number followed it";
  // Moves neither add nor drop records: four went in and four remain.
  EXPECT_EQ(Num_weapons, 4);
  EXPECT_EQ(MoveWeaponToIndex("Nobody", 5), -1);
  // A weapon that already stands on its number counts as success, unlike the unknown name above.
  EXPECT_EQ(MoveWeaponToIndex("Vauss", 1), 0);
}

TEST_F(WeaponTable, ImageHelpersRefuseShortNamesAndBadNumbers) {
  // Starting at 7 shows that the refused call still writes 0 to the flag.
  int flag = 7, model = 7;
  EXPECT_EQ(LoadWeaponHudImage("a.b", &flag), -1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(LoadWeaponFireImage("x", &model, &flag), -1);
  EXPECT_EQ(GetWeaponHudImage(-1, 0), -1);
  EXPECT_EQ(GetWeaponFireImage(MAX_WEAPONS), -1);
  put_weapon(40, "Still");
  Weapons[40].hud_image = 12;
  Weapons[40].fire_image = 13;
  // Without the animation flag the stored number comes back as it is and the frame offset 3 has no
  // effect.
  EXPECT_EQ(GetWeaponHudImage(40, 3), 12);
  EXPECT_EQ(GetWeaponFireImage(40), 13);
  Weapons[40].flags = WF_HUD_ANIMATED | WF_IMAGE_VCLIP;
  // With these flags the same fields are clip numbers, so -1 has to be caught before it is used as
  // an index.
  Weapons[40].hud_image = Weapons[40].fire_image = -1;
  EXPECT_EQ(GetWeaponHudImage(40, 0), -1) << "a missing vclip";
  EXPECT_EQ(GetWeaponFireImage(40), -1);
}

TEST_F(WeaponTable, AFullTableKeepsBothRecordsOfAFailedMove) {
  for (int n = MAX_STATIC_WEAPONS; n < MAX_WEAPONS; n++) put_weapon(n, ("Filler " + std::to_string(n)).c_str());
  // Renaming a filler in place keeps 150 in use and leaves no gap in the upper range.
  snprintf(Weapons[150].name, WEAPON_NAME_LEN, "Vauss");  // wants number 1 ...
  put_weapon(1, "Squatter");                              // ... where this one stands
  put_weapon(3, "Blob");                                  // not a fixed name, with nowhere to go
  Weapons[60].spawn_weapon = 150;
  Weapons[61].spawn_weapon = 1;
  const int before = Num_weapons;

  // Vauss can only take number 1 once Squatter has a new place, and the upper range is full, so
  // the move has to fail before either record is touched.
  EXPECT_EQ(MoveWeaponToIndex("Vauss", 1), -1);
  RemapStaticWeapons();
  EXPECT_EQ(FindWeaponName("Vauss"), 150) << "neither record moved";
  EXPECT_STREQ(Weapons[1].name, "Squatter");
  EXPECT_STREQ(Weapons[3].name, "Blob");
  EXPECT_EQ(Num_weapons, before);
  EXPECT_EQ(Weapons[60].spawn_weapon, 150) << "references stay with their records";
  EXPECT_EQ(Weapons[61].spawn_weapon, 1);
}

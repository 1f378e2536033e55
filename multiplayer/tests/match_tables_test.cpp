// The match tables: the name hash (short names padded, the name itself left alone) and the tables
// built from the kinds and weapons in use, a collision raising the later value.
#include <gtest/gtest.h>

#include <cstring>

#include "multiplayer/multi_objects.h"
#include "tables/object_info.h"
#include "tables/weapon.h"

namespace {

TEST(MatchTables, NameHashPadsShortNamesInACopy) {
  char name[8] = "abc";
  EXPECT_EQ(MultiNameHash(name), 0x049918E2u);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(MultiNameHash("abcj"), 0x049918E2u);
  EXPECT_EQ(MultiNameHash(""), MultiNameHash("ghij"));
  EXPECT_EQ(MultiNameHash(nullptr), MultiNameHash("ghij"));
  EXPECT_NE(MultiNameHash("Laser"), MultiNameHash("Vauss"));
}

TEST(MatchTables, TablesHoldTheKindsInUseAndCollisionsMoveOn) {
  InitWeapons();
  const int a = AllocWeapon(), b = AllocWeapon(), c = AllocWeapon();
  ASSERT_GE(c, 0);
  snprintf(Weapons[a].name, sizeof Weapons[a].name, "%s", "Laser");
  snprintf(Weapons[b].name, sizeof Weapons[b].name, "%s", "Vauss");
  snprintf(Weapons[c].name, sizeof Weapons[c].name, "%s", "Laser");  // the same name collides
  for (object_info& k : Object_info) k.type = 255;
  snprintf(Object_info[4].name, sizeof Object_info[4].name, "%s", "Tubbs");
  Object_info[4].type = 2;
  MultiBuildMatchTables();
  EXPECT_EQ(Weapon_match_table[a], MultiNameHash("Laser"));
  EXPECT_EQ(Weapon_match_table[b], MultiNameHash("Vauss"));
  EXPECT_EQ(Weapon_match_table[c], MultiNameHash("Laser") + 1);
  EXPECT_EQ(Weapon_match_table[c + 1], 0u);
  EXPECT_EQ(Generic_match_table[4], MultiNameHash("Tubbs") + 2);
  EXPECT_EQ(Generic_match_table[5], 0u);
  InitWeapons();
  MultiBuildMatchTables();
  EXPECT_EQ(Weapon_match_table[a], 0u);
  InitObjectInfoTable();
  MultiBuildMatchTables();
}

}  // namespace

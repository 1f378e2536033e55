// What the multisafe state changes and the pickups share: holding a weapon, adding ammunition
// within the ship's maximum and the 16-bit count, the energy bonus by difficulty and the guidebot
// text.
#include <cstring>
#include <string>

#include "multiplayer/tests/multisafe_fixture.h"
#include "player/weapon_fire.h"
#include "tests/support/fake_string_table.h"
#include "view/hud_messages.h"

namespace ks_test {
namespace {

TEST_F(MultisafeTest, WeaponsHeldAndAmmunitionAdded) {
  player& pl = Players[0];
  pl.ship_index = 0;
  Ships[0].static_wb[1].ammo_usage = 1;  // a primary that uses ammunition
  Ships[0].static_wb[2].ammo_usage = 0;  // an energy weapon
  Ships[0].max_ammo[1] = 100;
  Ships[0].max_ammo[12] = 12;
  // The cap is set above 65535 so that the width of the count decides, not the ship: from 65530
  // only 5 more fit, though 70000 would leave room for 4470.
  Ships[0].max_ammo[13] = 70000;
  // Slots 1 and 13 stay out of the flags, yet the cases below add to them: adding ammunition does
  // not require holding the weapon.
  pl.weapon_flags = (1u << 2) | (1u << 12);
  EXPECT_TRUE(MsafePlayerHasWeapon(0, 2));
  EXPECT_FALSE(MsafePlayerHasWeapon(0, 12)) << "a secondary without missiles is not held";
  pl.ammo[12] = 1;
  EXPECT_TRUE(MsafePlayerHasWeapon(0, 12));
  for (int bad : {-1, 20, 255}) EXPECT_FALSE(MsafePlayerHasWeapon(0, bad)) << bad;
  EXPECT_FALSE(MsafePlayerHasWeapon(MAX_PLAYERS, 2));

  struct Case {
    // `count` is the amount offered, `added` the return value, which is what the slot really took:
    // 90 and 50 offered under a cap of 100 give 10.
    int slot, before, count, added, after;
  } cases[] = {
      {1, 90, 5, 5, 95},           // fits
      {1, 90, 50, 10, 100},        // stops at the maximum
      {1, 120, 5, 0, 120},         // already above: never loses ammunition
      {2, 0, 5, 0, 0},             // energy weapon
      {12, 10, 4, 2, 12},          // a secondary's cap
      {12, 3, -4, 0, 3},           // nothing to add
      {13, 65530, 100, 5, 65535},  // the 16-bit count holds
  };
  for (const Case& c : cases) {
    pl.ammo[c.slot] = static_cast<uint16_t>(c.before);
    EXPECT_EQ(MsafePlayerAddAmmo(0, c.slot, c.count), c.added) << c.slot << " " << c.before;
    EXPECT_EQ(pl.ammo[c.slot], c.after) << c.slot << " " << c.before;
  }
  EXPECT_EQ(MsafePlayerAddAmmo(0, 20, 5), 0);
  pl.ship_index = MAX_SHIPS;
  EXPECT_EQ(MsafePlayerAddAmmo(0, 1, 5), 0) << "a bad ship index adds nothing";
}

TEST_F(MultisafeTest, EnergyBonusByDifficultyInSinglePlayerOnly) {
  const float factors[] = {2.5f, 1.75f, 1.0f, 0.75f, 0.5f};
  const float shields[] = {2.25f, 1.5f, 1.0f, 0.75f, 0.5f};
  // The difficulty is a global, so it is put back at the end; the EXPECT checks do not stop the
  // test, so a failed one still reaches that line.
  const uint8_t before = Game_difficulty;
  for (int d = 0; d < 5; ++d) {
    Game_difficulty = static_cast<uint8_t>(d);
    EXPECT_FLOAT_EQ(MsafeEnergyFactor(), factors[d]);
    EXPECT_FLOAT_EQ(MsafeShieldFactor(), shields[d]);
    Players[0].energy = 100;
    EXPECT_TRUE(MsafeEnergyBonus(0));
    EXPECT_FLOAT_EQ(Players[0].energy, 100 + 10 * factors[d]);
  }
  // The loop left the difficulty at 4, so the bonus is 10 * 0.5 = 5 and 195 lands exactly on 200.
  Players[0].energy = 195;
  EXPECT_TRUE(MsafeEnergyBonus(0));
  EXPECT_FLOAT_EQ(Players[0].energy, 200);
  EXPECT_FALSE(MsafeEnergyBonus(0)) << "at 200 there is no bonus";
  // Well below 200, so the refusal that follows comes from the network game flag and not from full
  // energy.
  Players[0].energy = 50;
  GameModeFlags = NETWORK_GAME;
  EXPECT_FALSE(MsafeEnergyBonus(0));
  EXPECT_FLOAT_EQ(Players[0].energy, 50);
  Game_difficulty = before;
}

TEST_F(MultisafeTest, GuidebotTextsGetTheNameAndColours) {
  char out[256];
  const std::string gold = "\x01\xAD\xAD\x01", green = "\x01\x01\xAD\x01";
  // The prefix matches in any case, the quotes go, and the run of spaces shrinks to one.
  EXPECT_TRUE(MsafeFormatGuidebotText(out, sizeof out, "guidebot:   \"Hello\""));
  EXPECT_EQ(std::string(out), gold + "GB:" + green + " Hello");
  MsafeSetGuidebotName("Buddy");
  EXPECT_TRUE(MsafeFormatGuidebotText(out, sizeof out, "GUIDEBOT: Follow me  "));
  EXPECT_EQ(std::string(out), gold + "Buddy:" + green + " Follow me");
  // A null name brings back the default "GB", which the small buffer below relies on for its "G".
  MsafeSetGuidebotName(nullptr);
  // Without the prefix the result is false, but the text is still copied, quotes included.
  EXPECT_FALSE(MsafeFormatGuidebotText(out, sizeof out, "Plain \"text\""));
  EXPECT_STREQ(out, "Plain \"text\"");
  EXPECT_FALSE(MsafeFormatGuidebotText(out, sizeof out, nullptr));
  EXPECT_STREQ(out, "");
  // A small buffer holds what fits and never half a colour code.
  char small[6];
  // Six bytes hold the four of the gold code, one letter and the terminator; a shortened text
  // still returns true.
  EXPECT_TRUE(MsafeFormatGuidebotText(small, sizeof small, "GUIDEBOT: Hi"));
  EXPECT_EQ(std::string(small), gold + "G");
}

TEST_F(MultisafeTest, PickupSelectionNamesTheWeaponWhenNothingIsSelected) {
  FakeStringTable strings;
  ResetHUDMessages();
  Players[0].ship_index = 0;
  MsafeWeaponPickupSelect(1, 3);
  EXPECT_EQ(HUD_messages.count, 0) << "only the local player";
  MsafeWeaponPickupSelect(0, 3);
  // ASSERT, because the next line reads the first message and needs it to exist.
  ASSERT_EQ(HUD_messages.count, 1) << "a slot the player does not hold selects nothing";
  EXPECT_STREQ(HUD_messages.text[0], "E180");
  ResetHUDMessages();
}

}  // namespace
}  // namespace ks_test

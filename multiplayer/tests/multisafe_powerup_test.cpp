// Powerup pickups by kind name: what each gives within its caps, the texts the player sees (and
// the table texts used as formats only when they take the numbers), whether the powerup is taken
// or left, in single player and in a network game, the removal with its sound where the game state
// is owned, the pickup passed on, and the guards (bad handles, unknown names, demo playback).
#include <functional>
#include <string>
#include <vector>

#include "multiplayer/tests/multisafe_fixture.h"
#include "player/inventory.h"
#include "player/weapon_battery_info.h"
#include "player/weapon_fire.h"
#include "gamesound/hlsound.h"
#include "telcom/telcom.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/sound_fake.h"
#include "view/hud_messages.h"

namespace ks_test {
namespace {

// A function-local static gives the send callback, a lambda that captures nothing, a list it can
// reach. The list outlives each test, so SetUp clears it and tests that pick up repeatedly clear
// it between cases.
std::vector<msafe_struct>& SentPowerups() {
  static std::vector<msafe_struct> sent;
  return sent;
}

// The tests place a powerup, hand its handle and the ship's to msafe_DoPowerup through Pick, then
// read back four things: the player's state, the HUD lines, the powerup's flags and the records
// caught by the send watch.
class PowerupTest : public MultisafeTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the lines below write to the ship and install a watch
    // on top of what it prepares.
    MultisafeTest::SetUp();
    // Table texts that are formats: the shield value, counts, and amounts with their tenths.
    strings_.Set(636, "E636 %d");
    // Each text carries its own table number, so an expected line such as "E624 2" proves both
    // which entry was chosen and which number was put into it.
    for (int t : {622, 623, 624, 625, 645, 649, 652, 655, 714}) strings_.Set(t, "E" + std::to_string(t) + " %d");
    for (int t : {626, 628, 630}) strings_.Set(t, "E" + std::to_string(t) + " %d.%d");
    // Difficulty 2 has a shield factor of 1.0, so a boost is exactly 12 and 100 becomes 112. Both
    // settings are equal so that single player and network cases expect the same numbers.
    Game_difficulty = 2;
    Netgame.difficulty = 2;
    ResetHUDMessages();
    SentPowerups().clear();
    // The table is static because only its address is handed over, and it has to stay valid after
    // SetUp returns. The first callback records calls together with their id, the last one only
    // powerup records.
    static const multisafe_calls calls{[](uint8_t id, const msafe_struct* ms) {
                                         SentCalls().push_back({id, *ms});
                                       },
                                       nullptr, [](const msafe_struct* ms) { SentPowerups().push_back(*ms); }};
    MultisafeInstallSendWatch(&calls);

    Players[0].ship_index = 0;
    // Energy and shields start at half of their cap of 200, which leaves room for a boost to show
    // in full.
    Players[0].energy = 100;
    ship().shields = 100;
    // Slots 0 to 9 hold up to 1000 rounds and slots 10 to 19 up to 12 missiles; the expected caps
    // in the cases below rest on these two numbers.
    for (int s = 0; s < 20; ++s) Ships[0].max_ammo[s] = s < 10 ? 1000 : 12;
    Ships[0].static_wb[1].ammo_usage = 1;  // the Vauss fires ammunition
    Ships[0].static_wb[6].ammo_usage = 1;
    Ships[0].static_wb[2].ammo_usage = 0;  // the Microwave fires energy
    // With no battery flags, ammunition counts are shown whole, so 50 reads "50.0". One case sets
    // a flag to see tenths.
    for (uint8_t& f : Ships[0].battery_flags) f = 0;
    for (uint8_t& v : Automap_visited) v = 0;
  }
  void TearDown() override {
    // The visited map and the difficulty are globals, so they are put back here to keep one test
    // from influencing the next.
    for (uint8_t& v : Automap_visited) v = 0;
    Game_difficulty = 0;
    MultisafeTest::TearDown();
  }

  // A powerup of a generic kind of that name (made once per name) carrying count, next to the ship.
  int Powerup(const char* name, int32_t count = 0) {
    // Looking the name up first keeps repeated calls from using up a new object kind each time,
    // and lets a test find the same kind again by name, as the inventory checks do.
    int kind = FindObjectInfoByName(name);
    if (kind < 0) {
      kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
      if (kind < 0) return -1;
      std::snprintf(Object_info[kind].name, sizeof Object_info[kind].name, "%s", name);
    }
    const vector pos{8, 8, 8};
    const int n = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(kind), 0, &pos);
    // A negative result means that no kind or no object was free. It must not be used as an index,
    // which is why callers assert on it before relying on the object.
    if (n < 0) return -1;
    Objects[n].control_type = CT_POWERUP;
    Objects[n].type_state.powerup.powerup_count = count;
    return n;
  }
  // Unlike Powerup, this makes a new weapon on every call, so call it once per name in a test.
  // Returns a negative number when none is free.
  int Weapon(const char* name) {
    const int w = AllocWeapon();
    if (w >= 0) std::snprintf(Weapons[w].name, sizeof Weapons[w].name, "%s", name);
    return w;
  }
  // Picks the powerup up with the ship of player 0 (or of another ship object).
  void Pick(int powerup, int ship_object = -1, uint8_t play_sound = 0) {
    // The record starts with its fields filled rather than zeroed, and only the three set here are
    // chosen by the test.
    msafe_struct ms = FilledRecord();
    ms.subject_handle = Objects[powerup].handle;
    // A negative ship_object stands for the ship of player 0.
    ms.other_handle = Objects[ship_object < 0 ? ship_num : ship_object].handle;
    ms.play_sound = play_sound;
    msafe_DoPowerup(&ms);
  }
  // Copies the lines into strings so that a whole expected list can be compared at once, which
  // also catches extra or missing messages.
  static std::vector<std::string> Hud() {
    std::vector<std::string> lines;
    for (int i = 0; i < HUD_messages.count; ++i) lines.emplace_back(HUD_messages.text[i]);
    return lines;
  }
  // Being taken shows as a flag on the object, so a test can still read its handle afterwards.
  static bool Taken(int powerup) { return (Objects[powerup].flags & OF_DEAD) != 0; }
  // Replaces the whole mode instead of adding a bit, and nothing here undoes it. Loops that mix
  // modes set GameModeFlags back to 1 before each case.
  static void Network(uint8_t role) {
    GameModeFlags = NETWORK_GAME;
    Netgame.local_role = role;
  }

  // Entries not set explicitly come out as a bare E and their number, as in the expected "E637".
  FakeStringTable strings_;
};

using Lines = std::vector<std::string>;

// Every pickup name: the state before, what the player has after, the texts and taken or left.
TEST_F(PowerupTest, PickupsByNameGiveWithinTheirCaps) {
  // The countermeasure pickups need weapons of these names to exist. None is made for
  // GunboyPowerup, and its case relies on that: it gives nothing and is left.
  const int chaff = Weapon("Chaff");
  const int betty = Weapon("Betty");
  const int seeker = Weapon("SeekerMine");
  ASSERT_GE(chaff, 0);
  ASSERT_GE(betty, 0);
  ASSERT_GE(seeker, 0);
  player& pl = Players[0];
  // For each case, before adjusts the common starting state, check looks at the player after the
  // pickup, hud is the complete list of lines in order, and taken says whether the powerup was
  // marked dead.
  struct Case {
    const char* what;
    const char* name;
    int32_t count;
    bool network;
    std::function<void()> before;
    std::function<void()> check;
    Lines hud;
    bool taken;
  } cases[] = {
      {"shield boost", "Shield", 0, false, [] {}, [&] { EXPECT_FLOAT_EQ(ship().shields, 112); }, {"E636 112"}, true},
      {"shield cap",
       "Shield",
       0,
       false,
       [&] { ship().shields = 195; },
       [&] { EXPECT_FLOAT_EQ(ship().shields, 200); },
       {"E636 200"},
       true},
      {"shields full",
       "shield",
       0,
       true,
       [&] { ship().shields = 200; },
       [&] { EXPECT_FLOAT_EQ(ship().shields, 200); },
       {"E635"},
       false},
      {"energy boost", "Energy", 0, false, [] {}, [&] { EXPECT_FLOAT_EQ(pl.energy, 112); }, {"E637"}, true},
      {"energy above the cap, single player",
       "Energy",
       0,
       false,
       [&] { pl.energy = 250; },
       [&] { EXPECT_FLOAT_EQ(pl.energy, 200); },
       {"E43"},
       false},
      {"energy above the cap, network",
       "Energy",
       0,
       true,
       [&] { pl.energy = 250; },
       [&] { EXPECT_FLOAT_EQ(pl.energy, 200); },
       {"E43"},
       true},
      {"quad lasers",
       "QuadLaser",
       0,
       false,
       [] {},
       [&] {
         // The flag is looked for on batteries 0 and 5, the two that the loop below clears before
         // each case.
         EXPECT_TRUE(ship().weapon_batteries[0].flags & DWBF_QUAD);
         EXPECT_TRUE(ship().weapon_batteries[5].flags & DWBF_QUAD);
         // The quad laser also has to land in the inventory as an item, besides changing the
         // batteries.
         EXPECT_EQ(pl.inventory.GetTypeIDCount(OBJ_POWERUP, FindObjectInfoByName("QuadLaser")), 1);
       },
       {"E638"},
       true},
      {"quad lasers held",
       "QuadLaser",
       0,
       false,
       [&] { ship().weapon_batteries[0].flags |= DWBF_QUAD; },
       [] {},
       {"E639"},
       false},
      {"headlight",
       "HeadlightPowerup",
       0,
       false,
       [&] { pl.flags = PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE; },
       [&] { EXPECT_EQ(pl.flags, 0u); },
       {"E811"},
       true},
      {"headlight held",
       "HeadlightPowerup",
       0,
       false,
       [&] { pl.flags = 0; },
       [&] { EXPECT_EQ(pl.flags, 0u); },
       {"E812"},
       false},
      {"invulnerability",
       "Invulnerability",
       0,
       false,
       [] {},
       [&] { EXPECT_TRUE(pl.flags & PLAYER_FLAGS_INVULNERABLE); },
       {"E640"},
       true},
      {"invulnerable already",
       "Invulnerability",
       0,
       false,
       [&] { pl.flags = PLAYER_FLAGS_INVULNERABLE; },
       [] {},
       {"E641"},
       false},
      {"cloak", "Cloak", 0, false, [] {}, [&] { EXPECT_TRUE(ship().effects->flags & EF_FADING_OUT); }, {"E642"}, true},
      {"cloaked already", "Cloak", 0, false, [&] { ship().effects->flags |= EF_CLOAKED; }, [] {}, {"E643"}, false},
      // Weapons: new, held in a network game, held in single player with and without ammunition.
      {"new weapon",
       "Vauss",
       50,
       false,
       [] {},
       [&] {
         // Bit 1 of weapon_flags and slot 1 of ammo both belong to the Vauss; a new weapon sets
         // the bit and brings its count as ammunition.
         EXPECT_TRUE(pl.weapon_flags & (1u << 1));
         EXPECT_EQ(pl.ammo[1], 50);
       },
       {"E585", "E178"},
       true},  // the new weapon is selected or named
      {"new weapon, a negative count takes nothing away",
       "Vauss",
       -5,
       false,
       [&] { pl.ammo[1] = 30; },
       [&] { EXPECT_EQ(pl.ammo[1], 30); },
       {"E585"},  // usable at once: selected without naming it
       true},
      {"weapon held, network",
       "Vauss",
       50,
       true,
       [&] {
         // In a network game a weapon already held gives no ammunition: the 10 rounds stay 10 and
         // the powerup is left for others.
         pl.weapon_flags = 1u << 1;
         pl.ammo[1] = 10;
       },
       [&] { EXPECT_EQ(pl.ammo[1], 10); },
       {"E773"},
       false},
      {"weapon held, its ammunition",
       "Vauss",
       50,
       false,
       [&] {
         // In single player the same pickup turns into ammunition: 10 + 50 = 60, well under the
         // cap of 1000.
         pl.weapon_flags = 1u << 1;
         pl.ammo[1] = 10;
       },
       [&] { EXPECT_EQ(pl.ammo[1], 60); },
       {"E626 50.0"},
       true},
      {"weapon held, ammunition in tenths",
       "Vauss",
       55,
       false,
       [&] {
         pl.weapon_flags = 1u << 1;
         pl.ammo[1] = 10;
         // This flag on battery 1 makes the text count in tenths, so 55 is shown as "5.5" where it
         // would otherwise read "55.0".
         Ships[0].battery_flags[1] = 0x8;
       },
       [] {},
       {"E626 5.5"},
       true},
      {"weapon held, ammunition full",
       "Vauss",
       50,
       false,
       [&] {
         pl.weapon_flags = 1u << 1;
         // Already at the cap set in SetUp, so nothing fits, the full text is shown and the
         // powerup stays.
         pl.ammo[1] = 1000;
       },
       [&] { EXPECT_EQ(pl.ammo[1], 1000); },
       {"E627"},
       false},
      {"energy weapon held: energy",
       "Microwave",
       0,
       false,
       [&] { pl.weapon_flags = 1u << 2; },
       [&] { EXPECT_FLOAT_EQ(pl.energy, 110); },
       {},
       true},
      {"energy weapon held at full energy",
       "Microwave",
       0,
       false,
       [&] {
         // An energy weapon held gives energy instead of rounds. At the cap of 200 there is
         // nothing to give, and no text is shown either way.
         pl.weapon_flags = 1u << 2;
         pl.energy = 200;
       },
       [&] { EXPECT_FLOAT_EQ(pl.energy, 200); },
       {},
       false},
      // Missiles: one, several within the cap, full (taken anyway in a network game).
      {"one missile, new",
       "Frag",
       1,
       false,
       [] {},
       [&] {
         EXPECT_EQ(pl.ammo[15], 1);
         EXPECT_TRUE(pl.weapon_flags & (1u << 15));
       },
       {"E602", "E192"},
       true},
      {"four-pack to the cap",
       "4PackFrag",
       4,
       false,
       [&] {
         // Four missiles on top of 10 would make 14, but the slot stops at 12, so the text reports
         // the 2 that fitted.
         pl.weapon_flags = 1u << 15;
         pl.ammo[15] = 10;
       },
       [&] { EXPECT_EQ(pl.ammo[15], 12); },
       {"E624 2"},
       true},
      {"missiles full", "Concussion", 1, false, [&] { pl.ammo[10] = 12; }, [] {}, {"E613"}, false},
      {"missiles full, network", "4PackConc", 4, true, [&] { pl.ammo[10] = 12; }, [] {}, {"E613"}, true},
      // Ammunition.
      {"ammunition",
       "MassDriverAmmo",
       20,
       false,
       [&] { pl.weapon_flags = 1u << 6; },
       [&] { EXPECT_EQ(pl.ammo[6], 20); },
       {"E628 20.0", "E183"},
       true},
      {"ammunition full", "Vauss clip", 20, false, [&] { pl.ammo[1] = 1000; }, [] {}, {"E627"}, false},
      {"ammunition full, network", "Vauss clip", 20, true, [&] { pl.ammo[1] = 1000; }, [] {}, {"E627"}, true},
      // Countermeasures.
      {"chaff to the cap",
       "Chaff",
       0,
       false,
       [&] {
         // Ten are held and the cap is 12, so only 2 are added and the text names that number.
         for (int i = 0; i < 10; ++i) pl.counter_measures.AddCounterMeasure(chaff);
       },
       [&] { EXPECT_EQ(pl.counter_measures.GetTypeIDCount(OBJ_WEAPON, chaff), 12); },
       {"E645 2"},
       true},
      {"chaff full",
       "Chaff",
       0,
       false,
       [&] {
         for (int i = 0; i < 12; ++i) pl.counter_measures.AddCounterMeasure(chaff);
       },
       [&] { EXPECT_EQ(pl.counter_measures.GetTypeIDCount(OBJ_WEAPON, chaff), 12); },
       {"E647"},
       false},
      {"chaff full, network",
       "Chaff",
       0,
       true,
       [&] {
         // Unlike missiles and ammunition, a full countermeasure is left behind in a network game
         // too.
         for (int i = 0; i < 12; ++i) pl.counter_measures.AddCounterMeasure(chaff);
       },
       [] {},
       {"E647"},
       false},
      {"four bouncing mines",
       "Betty4Pack",
       0,
       false,
       [] {},
       [&] { EXPECT_EQ(pl.counter_measures.GetTypeIDCount(OBJ_WEAPON, betty), 4); },
       {"E649 4"},
       true},
      {"one seeker fits",
       "Seeker3Pack",
       0,
       false,
       [&] {
         // With 11 held, a single mine of the pack fits, which selects the text without a number.
         for (int i = 0; i < 11; ++i) pl.counter_measures.AddCounterMeasure(seeker);
       },
       [&] { EXPECT_EQ(pl.counter_measures.GetTypeIDCount(OBJ_WEAPON, seeker), 12); },
       {"E651"},
       true},
      {"no such countermeasure weapon", "GunboyPowerup", 0, false, [] {}, [] {}, {}, false},
      // Inventory items.
      {"afterburner",
       "Afterburner",
       0,
       false,
       [] {},
       [&] {
         // A failed ASSERT returns from this lambda only, not from the test. It keeps the next
         // line from following a null pointer.
         ASSERT_NE(pl.inventory.Root(), nullptr);
         // The item's name comes from the string table, entry 809, not from the powerup's kind
         // name.
         EXPECT_EQ(pl.inventory.Root()->name, "E809");
       },
       {"E657"},
       true},
      {"afterburner held",
       "Afterburner",
       0,
       false,
       [&] { pl.inventory.Add(OBJ_POWERUP, FindObjectInfoByName("Afterburner")); },
       [&] { EXPECT_EQ(pl.inventory.GetTypeIDCount(OBJ_POWERUP, FindObjectInfoByName("Afterburner")), 1); },
       {"E658"},
       false},
  };
  // The cases share one player and one ship, so everything a before function may change has to be
  // reset here. A new case that touches other state needs its reset added as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pl.flags = 0;
    pl.energy = 100;
    pl.weapon_flags = 0;
    for (uint16_t& a : pl.ammo) a = 0;
    pl.inventory.RemoveAll();
    pl.counter_measures.RemoveAll();
    ship().shields = 100;
    ship().weapon_batteries[0].flags = ship().weapon_batteries[5].flags = 0;
    ship().effects->flags = 0;
    Ships[0].battery_flags[1] = 0;
    GameModeFlags = 1;
    Netgame.local_role = LR_SERVER;
    if (c.network) Network(LR_SERVER);
    // Made ahead of before(), because the setup of the held afterburner looks up the kind by name
    // and needs it to exist.
    const int powerup = Powerup(c.name, c.count);
    ASSERT_GE(powerup, 0);
    c.before();
    // Cleared after the setup and right before the pickup, so that only what the pickup itself
    // produces is compared.
    ResetHUDMessages();
    SentPowerups().clear();
    Pick(powerup);
    c.check();
    EXPECT_EQ(Hud(), c.hud);
    EXPECT_EQ(Taken(powerup), c.taken);
    ASSERT_EQ(SentPowerups().size(), 1u) << "a known name is passed on, taken or not";
    EXPECT_EQ(SentPowerups()[0].subject_handle, Objects[powerup].handle);
    // Frees the object, so powerups that were left do not pile up over the cases.
    ObjDelete(powerup);
  }
}

// Shields and energy both grow by twelve times the shield factor of the difficulty: the game's in
// single player, the netgame's in a network game.
TEST_F(PowerupTest, BoostsFollowTheDifficulty) {
  // Indexed by difficulty 0 to 4. At 0 a boost is 12 * 2.25 = 27, at 4 it is 12 * 0.5 = 6.
  const float shield_factor[] = {2.25f, 1.5f, 1.0f, 0.75f, 0.5f};
  for (int network = 0; network < 2; ++network) {
    for (int d = 0; d < 5; ++d) {
      SCOPED_TRACE(std::to_string(d) + (network ? " network" : " single player"));
      GameModeFlags = 1;
      if (network) Network(LR_SERVER);
      // The setting that must not be used gets the mirrored value, so reading the wrong one shows.
      // For d = 0 in a network game the right result is 127, the wrong one 106. Only d = 2 cannot
      // tell them apart.
      Game_difficulty = static_cast<uint8_t>(network ? 4 - d : d);
      Netgame.difficulty = static_cast<uint8_t>(network ? d : 4 - d);
      ship().shields = 100;
      Players[0].energy = 100;
      Pick(Powerup("Shield"));
      Pick(Powerup("Energy"));
      EXPECT_FLOAT_EQ(ship().shields, 100 + 12 * shield_factor[d]);
      EXPECT_FLOAT_EQ(Players[0].energy, 100 + 12 * shield_factor[d]);
    }
  }
}

TEST_F(PowerupTest, SpecialAbilitiesAndTheFullMap) {
  // One secret room among the others shows that the map pickup skips it while rooms 0 and 1 are
  // marked.
  Room_table[2].flags |= RF_SECRET;
  const int map = Powerup("FullMap");
  Pick(map);
  EXPECT_TRUE(Taken(map));
  EXPECT_EQ(Hud(), Lines{"E661"});
  EXPECT_EQ(Automap_visited[0], 1);
  EXPECT_EQ(Automap_visited[1], 1);
  EXPECT_EQ(Automap_visited[2], 0) << "a secret room stays hidden";

  // Another player's full map changes nothing on this machine and shows nothing.
  for (uint8_t& v : Automap_visited) v = 0;
  Players[1].ship_index = 0;
  const vector pos{6, 6, 6};
  const int other = ObjCreate(OBJ_PLAYER, 1, 0, &pos);
  ASSERT_GE(other, 0);
  // The object was created with player number 1 as its id; this is the link back from the player
  // to the object.
  Players[1].objnum = other;
  ResetHUDMessages();
  const int map2 = Powerup("FullMap");
  Pick(map2, other);
  // The powerup is used up although the local map and HUD stay as they were.
  EXPECT_TRUE(Taken(map2));
  EXPECT_EQ(Automap_visited[0], 0);
  EXPECT_EQ(HUD_messages.count, 0);

  // This kind grants a lasting ability, checked through the ship's handle, rather than being
  // judged by the visited rooms.
  const int thief = Powerup("ThiefAutoMap");
  ResetHUDMessages();
  Pick(thief);
  EXPECT_TRUE(Taken(thief));
  EXPECT_EQ(Hud(), Lines{"E810"});
  EXPECT_TRUE(PlayerHasSpecialAbility(ship().handle, PLAYER_ABILITY_FULL_MAP));
}

// Table texts are formats only when their conversions take the numbers shown; otherwise the
// built-in text is shown.
TEST_F(PowerupTest, TableTextsThatDoNotTakeTheNumbersAreNotFormats) {
  // The rejected texts have a conversion of the wrong type, an extra one, or one %d where the
  // amount needs two for whole and tenths. The last text is accepted, because %% takes no number.
  struct Case {
    int text;
    const char* table;
    const char* name;
    int32_t count;
    const char* shown;
  } cases[] = {
      {636, "Shields %s", "Shield", 0, "Shields boosted to 112"},
      {636, "Shields %d%n", "Shield", 0, "Shields boosted to 112"},
      {624, "%d %d", "4PackFrag", 4, "4 added"},
      {626, "%s rounds", "Vauss clip", 30, "30.0 ammunition added"},
      {626, "%d rounds", "Vauss clip", 30, "30.0 ammunition added"},
      {636, "Shields at %d%%", "Shield", 0, "Shields at 112%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    strings_.Set(c.text, c.table);
    ship().shields = 100;
    // Empty slots let the full count fit, so the expected numbers are simply the counts of the
    // powerups.
    Players[0].ammo[1] = Players[0].ammo[15] = 0;
    // Marks the missile in slot 15 as held, so that the four-pack reports an added count.
    Players[0].weapon_flags = 1u << 15;
    ResetHUDMessages();
    const int powerup = Powerup(c.name, c.count);
    Pick(powerup);
    // Only the first line is compared, since an ammunition pickup can add a second one naming a
    // weapon.
    ASSERT_GE(HUD_messages.count, 1);
    EXPECT_STREQ(HUD_messages.text[0], c.shown);
  }
}

TEST_F(PowerupTest, TakenPowerupIsRemovedWithItsSoundWhereTheGameIsOwned) {
  // The stage is set up at the position where Powerup places its objects.
  ScopedSoundStage stage({8, 8, 8}, 0);
  ASSERT_TRUE(stage.started);
  struct Case {
    const char* what;
    uint8_t mode;  // 0 single player, 1 server, 2 client
    uint8_t play_sound;
    // The play_sound field decides which removal flag a server sets. The sound on this machine
    // does not depend on it: the silent server case still expects one play. Zero means that the
    // powerup is not removed.
    uint32_t flags;  // removal flags the powerup gets
  } cases[] = {
      {"single player", 0, 0, OF_DEAD | OF_MP_REMOVE},
      {"server, with sound", 1, 1, OF_DEAD | OF_MP_REMOVE_2},
      {"server, silent", 1, 0, OF_DEAD | OF_MP_REMOVE},
      {"client", 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameModeFlags = 1;
    if (c.mode) Network(c.mode == 1 ? LR_SERVER : LR_CLIENT);
    ship().shields = 100;
    const int powerup = Powerup("Shield");
    Heard_sounds.clear();
    ResetHUDMessages();
    Pick(powerup, -1, c.play_sound);
    // Masked to the three removal bits, so other flags on the object do not matter.
    EXPECT_EQ(Objects[powerup].flags & (OF_DEAD | OF_MP_REMOVE | OF_MP_REMOVE_2), c.flags);
    EXPECT_FLOAT_EQ(ship().shields, 112) << "every machine applies the pickup to its copy of the player";
    EXPECT_EQ(Hud(), Lines{"E636 112"});
    // Other sound operations may be recorded as well; only starts of positioned sounds count here.
    std::vector<HeardSound> plays;
    for (const HeardSound& h : Heard_sounds)
      if (h.op == "play3d") plays.push_back(h);
    if (c.flags) {
      ASSERT_EQ(plays.size(), 1u);
      EXPECT_EQ(plays[0].sound, 11);
      EXPECT_EQ(plays[0].priority, 3);
      EXPECT_FLOAT_EQ(plays[0].volume, 1.0f);
      // The sound has to come from the powerup itself, not from the ship that picked it up.
      EXPECT_EQ(ObjectAtSound(plays[0]), powerup);
    } else {
      EXPECT_TRUE(plays.empty()) << "a client never removes a powerup";
    }
    ObjDelete(powerup);
  }
}

TEST_F(PowerupTest, BadInputAndUnknownNamesDoNothing) {
  const int shield = Powerup("Shield");
  // A live object with a valid handle, so the name alone is the reason it is turned away.
  const int rock = Powerup("Rock");
  ASSERT_GE(shield, 0);
  ASSERT_GE(rock, 0);
  // Stale handles are made by adding one count step to a live handle, which tests that the whole
  // handle is compared and not just the object it points to.
  struct Case {
    const char* what;
    uint32_t powerup, ship;
  } cases[] = {
      {"unknown name", Objects[rock].handle, ship().handle},
      {"stale powerup", Objects[shield].handle + HANDLE_COUNT_INCREMENT, ship().handle},
      {"no powerup", 0xFFFFFFFFu, ship().handle},
      {"no ship", Objects[shield].handle, 0},
      {"stale ship", Objects[shield].handle, ship().handle + HANDLE_COUNT_INCREMENT},
      {"not a player ship", Objects[shield].handle, thing().handle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    msafe_struct ms = FilledRecord();
    ms.subject_handle = c.powerup;
    ms.other_handle = c.ship;
    msafe_DoPowerup(&ms);
    // Nothing is passed on here, in contrast to a known name that merely gives nothing, which
    // still sends its record.
    EXPECT_TRUE(SentPowerups().empty());
    EXPECT_FALSE(Taken(shield) || Taken(rock));
    EXPECT_FLOAT_EQ(ship().shields, 100);
    EXPECT_EQ(HUD_messages.count, 0);
  }
  // A null record has to return quietly, without reading it or sending anything.
  msafe_DoPowerup(nullptr);
  EXPECT_TRUE(SentPowerups().empty());
}

TEST_F(PowerupTest, DemoPlaybackPerformsOnlyTheRecordedPickups) {
  // During playback an ordinary call is dropped before it has any effect, so shields, sent records
  // and the powerup all stay untouched.
  DemoState = DS_PLAYING;
  const int powerup = Powerup("Shield");
  Pick(powerup);
  EXPECT_FLOAT_EQ(ship().shields, 100) << "a script's pickup during playback is ignored";
  EXPECT_TRUE(SentPowerups().empty());
  EXPECT_FALSE(Taken(powerup));

  msafe_struct ms{};
  ms.subject_handle = Objects[powerup].handle;
  ms.other_handle = ship().handle;
  // The same kind of record takes effect through this entry, which opens the playback gate for the
  // length of one call.
  MsafeDoPowerupReplayed(&ms);
  EXPECT_FLOAT_EQ(ship().shields, 112) << "the recorded pickup is performed once";
  EXPECT_TRUE(Taken(powerup));
  EXPECT_EQ(SentPowerups().size(), 1u);
  // An ordinary call after the replayed one must be ignored again; a second boost would show as
  // 124.
  Pick(powerup);
  EXPECT_FLOAT_EQ(ship().shields, 112) << "the gate is lowered again after the replayed call";
}

}  // namespace
}  // namespace ks_test

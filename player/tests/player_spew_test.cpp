// The spew of a dead ship's equipment, counted object by object per kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "platform/gamerand.h"
#include "objects/fireball.h"
#include "player/player_death.h"
#include "player/tests/players_fixture.h"
#include "player/weapon_battery_info.h"

namespace {

using ks_test::PlayersTest;

class PlayerSpew : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    shield_ = kind(OBJ_POWERUP, "Shield");
    energy_ = kind(OBJ_POWERUP, "Energy");
    vauss_ = kind(OBJ_POWERUP, "Vauss");
    conc_ = kind(OBJ_POWERUP, "Concussion");
    four_ = kind(OBJ_POWERUP, "4packConc");
    napalm_ = kind(OBJ_POWERUP, "NapalmRocket");
    item_p_ = kind(OBJ_POWERUP, "P");
    item_q_ = kind(OBJ_POWERUP, "Q");
    item_r_ = kind(OBJ_POWERUP, "R");
    flare_ = kind(OBJ_POWERUP, "ChaffPack");
    chaff_weapon_ = weapon("Chaff");
    for (int32_t& k : Ships[0].spew_powerup) k = -1;
    Ships[0].spew_powerup[0] = vauss_;  // the laser never spews, even with a powerup
    Ships[0].spew_powerup[1] = vauss_;
    Ships[0].spew_powerup[11] = conc_;
    Ships[0].spew_powerup[13] = napalm_;
    ship_ = ship(0, 0, {5, 5, 5});
    Players[0].objnum = ship_;
    Players[0].ship_index = 0;
  }

  // Slot 0 owns and has selected the primary of slot 1 and the napalm rockets of slot 13 (with
  // that many rounds).
  static void SelectVaussAndNapalm(int rockets) {
    player& p = Players[0];
    p.weapon_flags = (1u << 1) | (1u << 13);
    p.ammo[13] = rockets;
    p.weapon_state[0].current_slot = 1;
    p.weapon_state[1].current_slot = 13;
  }

  // Powerups the ship threw, by kind.
  std::map<int, int> Spewed() const {
    std::map<int, int> out;
    for (int i = 0; i <= Highest_object_index; ++i)
      if (Objects[i].type == OBJ_POWERUP && Objects[i].parent == Objects[ship_].handle) out[Objects[i].id]++;
    return out;
  }
  int CountOf(int kind) const {
    for (int i = 0; i <= Highest_object_index; ++i)
      if (Objects[i].type == OBJ_POWERUP && Objects[i].id == kind) return Objects[i].type_state.powerup.powerup_count;
    return -1;
  }

  int shield_, energy_, vauss_, conc_, four_, napalm_, item_p_, item_q_, item_r_, flare_, chaff_weapon_, ship_;
};

TEST_F(PlayerSpew, SinglePlayerThrowsOrbsWeaponsFourPacksItemsAndCountermeasures) {
  player& p = Players[0];
  p.weapon_flags = (1u << 0) | (1u << 1) | (1u << 11) | (1u << 13) | (1u << 12);
  p.ammo[1] = 500;
  p.ammo[11] = 12;  // one four-pack carrying all twelve
  p.ammo[13] = 5;   // no four-pack: three singles
  p.ammo[12] = 9;   // owned, but the ship has no powerup for it
  // P is kept through deaths; the walk still reaches Q and R behind it.
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_p_, -1, -1, INVAF_KEEP_DEATH));
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_q_));
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_r_));
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_r_));
  ASSERT_TRUE(p.counter_measures.AddCounterMeasure(chaff_weapon_, OBJ_POWERUP, flare_));
  for (int i = 0; i < 4; ++i) p.counter_measures.AddCounterMeasure(chaff_weapon_, OBJ_POWERUP, flare_);
  ASSERT_EQ(p.counter_measures.GetTypeIDCount(OBJ_WEAPON, chaff_weapon_), 5);
  Objects[ship_].weapon_batteries[3].flags = DWBF_QUAD;

  PlayerSpewInventory(&Objects[ship_], true, false);
  const std::map<int, int> want = {{shield_, 1}, {energy_, 1}, {vauss_, 1},  {four_, 1},
                                   {napalm_, 3}, {item_q_, 1}, {item_r_, 2}, {flare_, 2}};
  EXPECT_EQ(Spewed(), want);
  EXPECT_EQ(CountOf(vauss_), 500) << "a primary carries the player's ammunition";
  EXPECT_EQ(CountOf(four_), 12);
  EXPECT_EQ(p.inventory.Size(), 1) << "only P stays";
  EXPECT_TRUE(p.inventory.FindPos(OBJ_POWERUP, item_p_));
  EXPECT_EQ(p.counter_measures.GetTypeIDCount(OBJ_WEAPON, chaff_weapon_), 3) << "at most two of an entry";
  EXPECT_EQ(Objects[ship_].weapon_batteries[3].flags & DWBF_QUAD, 0u);
  for (int i = 0; i <= Highest_object_index; ++i)
    if (Objects[i].type == OBJ_POWERUP)
      EXPECT_FALSE(Objects[i].flags & OF_USES_LIFELEFT) << "single player: no timeout";

  // All items: P goes as well; the missing four-pack falls back to singles.
  FreeObjectInfo(four_);
  p.ammo[11] = 2;
  PlayerSpewInventory(&Objects[ship_], false, true);
  EXPECT_EQ(p.inventory.Size(), 0);
  EXPECT_EQ(Spewed()[item_p_], 1);
  EXPECT_EQ(Spewed()[conc_], 2);
}

TEST_F(PlayerSpew, NetworkServerClientAndObserver) {
  player& p = Players[0];
  SelectVaussAndNapalm(7);
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_q_, -1, -1, INVAF_FLAG_80));
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_p_, -1, -1, INVAF_KEEP_DEATH));
  GameModeFlags = NETWORK_GAME;

  // A client only empties its inventories (all but the kept entries).
  Netgame.local_role = LR_CLIENT;
  PlayerSpewInventory(&Objects[ship_], true, false);
  EXPECT_TRUE(Spewed().empty());
  EXPECT_EQ(p.inventory.Size(), 1);

  // A server throws the selected weapons and times the throws out.
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_q_, -1, -1, INVAF_FLAG_80));
  Netgame.local_role = LR_SERVER;
  PlayerSpewInventory(&Objects[ship_], true, false);
  const std::map<int, int> want = {{shield_, 1}, {energy_, 1}, {vauss_, 1}, {napalm_, 3}, {item_q_, 1}};
  EXPECT_EQ(Spewed(), want);
  for (int i = 0; i <= Highest_object_index; ++i) {
    const object& o = Objects[i];
    if (o.type != OBJ_POWERUP) continue;
    const float want_life = (o.id == shield_ || o.id == energy_) ? 180.0f : 20.0f;
    EXPECT_TRUE(o.flags & OF_USES_LIFELEFT) << o.id;
    EXPECT_FLOAT_EQ(o.life_left, want_life) << o.id;
  }
  // A netgame without spew timeouts keeps them for good.
  Netgame.flags |= NGF_SPEW_NO_TIMEOUT;
  const int n = PlayerSpewObject(&Objects[ship_], OBJ_POWERUP, shield_, SPEW_LIFETIME_LONG);
  ASSERT_GE(n, 0);
  EXPECT_FALSE(Objects[n].flags & OF_USES_LIFELEFT);

  // An observer throws nothing.
  Netgame.flags = 0;
  GameModeFlags = 1;
  const auto before = Spewed();
  Objects[ship_].type = OBJ_OBSERVER;
  PlayerSpewInventory(&Objects[ship_], true, true);
  Objects[ship_].type = OBJ_PLAYER;
  EXPECT_EQ(Spewed(), before);
  EXPECT_EQ(PlayerSpewObject(&Objects[ship_], OBJ_POWERUP, -1, 0), -1);
}

TEST_F(PlayerSpew, FourPackLookupAndSpewVelocity) {
  EXPECT_EQ(GetFourPackIndex(conc_), four_);
  EXPECT_EQ(GetFourPackIndex(napalm_), -1);
  EXPECT_EQ(GetFourPackIndex(-1), -1);
  EXPECT_EQ(GetFourPackIndex(MAX_OBJECT_IDS), -1);
  // The three draws go to x, z and y, each within +-20.
  const vector at{3, 3, 3};
  const int n = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(shield_), 1, &at);
  ASSERT_GE(n, 0);
  Game_rand_seed = 5;
  const int a = game_rand(), b = game_rand(), c = game_rand();
  Game_rand_seed = 5;
  SpewObjectSetup(&Objects[n], SPEW_LIFETIME_LONG, 0, &Objects[ship_].pos);
  EXPECT_EQ(Objects[n].room, 0);
  EXPECT_FLOAT_EQ(Objects[n].pos.x, 5);
  const vector v = Objects[n].phys.velocity;
  EXPECT_FLOAT_EQ(v.x, (a / 32767.0f - 0.5f) * 40);
  EXPECT_FLOAT_EQ(v.z, (b / 32767.0f - 0.5f) * 40);
  EXPECT_FLOAT_EQ(v.y, (c / 32767.0f - 0.5f) * 40);
}

TEST_F(PlayerSpew, ExplodingShipThrowsItsEquipmentAndRings) {
  player& p = Players[0];
  ASSERT_TRUE(p.inventory.Add(OBJ_POWERUP, item_q_));
  Objects[ship_].size = 4;
  Viewer_object = &Objects[ship_];
  PlayerShipExplode(&Objects[ship_], 40);
  Viewer_object = nullptr;
  EXPECT_TRUE(p.flags & PLAYER_FLAGS_DEAD);
  const std::map<int, int> want = {{shield_, 1}, {energy_, 1}, {item_q_, 1}};
  EXPECT_EQ(Spewed(), want);
  int rings = 0;
  for (int i = 0; i <= Highest_object_index; ++i)
    if (Objects[i].type == OBJ_FIREBALL && Objects[i].id == FB_BLAST_RING_ORANGE && Objects[i].size == 12) rings++;
  EXPECT_EQ(rings, 1) << "one ring three times the ship's size";
}

TEST_F(PlayerSpew, NetworkSpewSkipsBannedKindsAndRecordsEachLifeLeft) {
  SelectVaussAndNapalm(2);
  Object_info[vauss_].allowed = 0;  // banned from this network game
  static std::vector<std::pair<int, float>> lives;
  lives.clear();
  demo_write_calls rec{};
  rec.obj_life_left = [](object* obj) { lives.emplace_back(obj->id, obj->life_left); };
  DemoInstallTestCalls(&rec);
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_SERVER;
  PlayerSpewInventory(&Objects[ship_], true, false);
  DemoInstallTestCalls(nullptr);
  const std::map<int, int> want = {{shield_, 1}, {energy_, 1}, {napalm_, 2}};
  EXPECT_EQ(Spewed(), want) << "no banned primary";
  const std::vector<std::pair<int, float>> want_lives = {
      {shield_, 180.0f}, {energy_, 180.0f}, {napalm_, 20.0f}, {napalm_, 20.0f}};
  EXPECT_EQ(lives, want_lives) << "each thrown object's life goes to a recorded demo";
  // Single player spews a banned kind all the same.
  GameModeFlags = 1;
  Netgame = {};
  EXPECT_GE(PlayerSpewObject(&Objects[ship_], OBJ_POWERUP, vauss_, 0), 0);
}

// A held object comes back out of its hold: un-ghosted, thrown from the ship, and on a server the
// clients are told with packet 78 (read back once with Python's struct).
TEST_F(PlayerSpew, HeldObjectIsUnGhostedAndTheClientsAreTold) {
  const int held = thing(OBJ_CLUTTER, kind(OBJ_CLUTTER, "Crate"), {15, 5, 5});
  ASSERT_GE(held, 0);
  ASSERT_TRUE(Players[0].inventory.AddObject(Objects[held].handle));
  ASSERT_EQ(Objects[held].type, OBJ_GHOST);
  std::vector<std::vector<uint8_t>>& sent = ks_test::WatchServerSends();
  PlayerSpewInventory(&Objects[ship_], false, false);
  EXPECT_EQ(Objects[held].type, OBJ_CLUTTER);
  EXPECT_EQ(Objects[held].room, 0);
  EXPECT_FLOAT_EQ(Objects[held].pos.x, 5) << "thrown from the ship";
  EXPECT_EQ(Players[0].inventory.Size(), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ks_test::UnpackWithPython("<BHHB", sent[0]), "78 6 " + std::to_string(held) + " 0\n");
  // A client tells nobody.
  sent.clear();
  Netgame.local_role = LR_CLIENT;
  MultiSendGhostObject(&Objects[held], true);
  EXPECT_TRUE(sent.empty());
}

TEST_F(PlayerSpew, CarriedGuidebotComesOutAsATumblingWreck) {
  // The guidebot is robot kind 0.
  const object_info saved = Object_info[0];
  Object_info[0].type = OBJ_ROBOT;
  std::snprintf(Object_info[0].name, sizeof Object_info[0].name, "GuideBot");
  Object_info[0].size = 3;
  object& s = Objects[ship_];
  vm_SetIdentity(&s.orient);
  s.phys.velocity = {1, 2, 3};
  static int recorded = -1;
  recorded = -1;
  demo_write_calls rec{};
  rec.obj_life_left = [](object* obj) { recorded = OBJNUM(obj); };
  DemoInstallTestCalls(&rec);
  ASSERT_TRUE(Players[0].inventory.Add(OBJ_ROBOT, 0));
  Game_rand_seed = 7;
  const int r[4] = {game_rand(), game_rand(), game_rand(), game_rand()};
  Game_rand_seed = 7;
  PlayerSpewInventory(&s, false, false);
  DemoInstallTestCalls(nullptr);
  EXPECT_EQ(Players[0].inventory.Size(), 0);
  int wreck = -1;
  for (int i = 0; i <= Highest_object_index; ++i)
    if (Objects[i].type == OBJ_DEBRIS) wreck = i;
  ASSERT_GE(wreck, 0);
  const object& w = Objects[wreck];
  EXPECT_EQ(recorded, wreck);
  EXPECT_EQ(w.parent, OBJECT_HANDLE_NONE);
  EXPECT_EQ(w.subobj_flags, -1);
  EXPECT_FLOAT_EQ(w.size, 3);
  EXPECT_FLOAT_EQ(w.phys.mass, 40);
  EXPECT_EQ(w.phys.bounces_left, 5);
  EXPECT_EQ(w.control_type, CT_DEBRIS);
  EXPECT_FLOAT_EQ(w.phys.velocity.z, 33) << "the ship's speed plus 30 along its nose";
  EXPECT_FLOAT_EQ(w.phys.rotvel.x, (16383 - r[0]) * 120000.0f / 16383.0f);
  EXPECT_FLOAT_EQ(w.phys.rotvel.z, (16383 - r[2]) * 120000.0f / 16383.0f);
  EXPECT_TRUE(w.flags & OF_USES_LIFELEFT);
  EXPECT_FLOAT_EQ(w.life_left, 5 + (r[3] % 50) * 0.05f);
  EXPECT_TRUE(Spewed().empty()) << "no powerup for the guidebot";
  Object_info[0] = saved;
}

// With two or more entries each pass picks on a random bit; the objects a pick throws draw three
// numbers each. Pinned seeds against that walk: the entries picked and how many of each.
TEST_F(PlayerSpew, CountermeasurePicksWithPinnedSeeds) {
  const int kinds[3] = {kind(OBJ_POWERUP, "FlareA"), kind(OBJ_POWERUP, "FlareB"), kind(OBJ_POWERUP, "FlareC")};
  const int weapons[3] = {weapon("CmA"), weapon("CmB"), weapon("CmC")};
  const int held[3] = {3, 1, 2};
  // How many draws one thrown object takes, measured once.
  Game_rand_seed = 99;
  ASSERT_GE(PlayerSpewObject(&Objects[ship_], OBJ_POWERUP, kinds[0], 0), 0);
  const int32_t after = Game_rand_seed;
  Game_rand_seed = 99;
  int draws_per_throw = 0;
  while (Game_rand_seed != after && draws_per_throw < 100) {
    game_rand();
    draws_per_throw++;
  }
  ASSERT_GE(draws_per_throw, 3);
  for (int seed : {1, 2, 3, 11, 12345}) {
    player& p = Players[0];
    p.counter_measures.Reset(false, INVRESET_ALL);
    for (int e = 0; e < 3; ++e)
      for (int u = 0; u < held[e]; ++u)
        ASSERT_TRUE(p.counter_measures.AddCounterMeasure(weapons[e], OBJ_POWERUP, kinds[e]));
    // The walk, drawn by hand in ring order: a bit per pass; a pick throws min(count, 2), each
    // throw taking the draws one spewed object takes (its creation's and the three of its speed).
    std::vector<std::pair<int, int>> ring;  // kind, count
    const inven_item* node = p.counter_measures.Root();
    for (int i = 0; node && i < p.counter_measures.Size(); ++i, node = node->next)
      ring.emplace_back(node->aux_id, node->count);
    ASSERT_EQ(ring.size(), 3u);
    Game_rand_seed = seed;
    std::map<int, int> want;
    int picks = 0;
    for (const auto& [k, count] : ring) {
      if (picks >= 3) break;
      if (!(game_rand() & 1)) continue;
      picks++;
      const int n = count < 2 ? count : 2;
      want[k] += n;
      for (int d = 0; d < draws_per_throw * n; ++d) game_rand();
    }
    FreeAllObjects();
    InitObjects();
    ship_ = ship(0, 0, {5, 5, 5});
    p.objnum = ship_;
    Game_rand_seed = seed;
    PlayerSpewInventory(&Objects[ship_], false, false);
    EXPECT_EQ(Spewed(), want) << "seed " << seed;
    for (int e = 0; e < 3; ++e)
      EXPECT_EQ(p.counter_measures.GetTypeIDCount(OBJ_WEAPON, weapons[e]),
                held[e] - (want.count(kinds[e]) ? want[kinds[e]] : 0))
          << "seed " << seed << " entry " << e;
  }
}

}  // namespace

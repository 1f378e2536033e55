// Weapon selection: number keys with their pair toggles, next-weapon cycling, the automatic choice
// after a pick-up or when a weapon runs dry, the order lists (hostile pilot values included), the
// key toggles' file bytes and the weapon a slot fires.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "tests/support/ai_listener.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_time.h"
#include "player/weapon_select.h"
#include "view/reticle.h"
#include "players_fixture.h"
#include "tests/support/tempdir.h"
#include "view/view_objects.h"

namespace {

// The list sits in a function-local static because the text hook installed in SetUp is a plain
// function pointer. Its lambda can capture nothing, so it needs a list it can reach without the
// fixture.
std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}

// A small string table with the selection texts; restored afterwards.
class StringTableScope {
 public:
  // The old table pointer and count are saved before anything is replaced, so the destructor can
  // put both back.
  StringTableScope() : saved_(String_table), saved_count_(String_table_count) {
    // All entries start null, and 250 of them cover the highest index filled below, 242.
    texts_.assign(250, nullptr);
    texts_[240] = const_cast<char*>("You don't have it!");
    texts_[242] = const_cast<char*>("%s selected");
    for (int s = 0; s < 20; s++) {
      std::snprintf(names_[s], sizeof names_[s], "W%d", s);
      // Weapon names start at index 177, so slot 11 puts "W11" at 188. The table points into this
      // object's own buffers, so the object must stay where it is while installed.
      texts_[177 + s] = names_[s];
    }
    String_table = texts_.data();
    String_table_count = static_cast<int>(texts_.size());
  }
  ~StringTableScope() {
    // The destructor body runs before the members are destroyed, so the global never points at
    // freed strings.
    String_table = saved_;
    String_table_count = saved_count_;
  }

 private:
  std::vector<char*> texts_;
  char names_[20][8] = {};
  char** saved_;
  int saved_count_;
};

class WeaponSelect : public ks_test::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    // Order lists, toggles and clock are globals. Each test starts from known values, whatever ran
    // before it.
    ResetAutoSelectOrders();
    Weapon_key_toggles = 0;
    Game_time = 50;
    // Primaries use energy (1 a shot) except slot 4, which uses ammunition; secondaries use one
    // missile a shot except slot 12, which takes two.
    struct ship& s = Ships[0];
    // The nested choice gives slot 12 a cost of 2, the other slots from 10 up a cost of 1, and
    // among the lower slots only slot 4 an ammunition cost. The energy cost of 1 covers slots 0 to
    // 9, slot 4 included.
    for (int slot = 0; slot < 20; slot++) {
      s.static_wb[slot].energy_usage = slot < 10 ? 1.0f : 0.0f;
      s.static_wb[slot].ammo_usage = slot == 4 ? 1.0f : (slot >= 10 ? (slot == 12 ? 2.0f : 1.0f) : 0.0f);
      s.max_ammo[slot] = slot >= 10 ? 20 : 500;
    }
    vector pos = {5, 5, 5};
    const int n = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
    // A negative number must not index Objects below; the assertion leaves SetUp at once.
    ASSERT_GE(n, 0);
    Players[0].objnum = n;
    Players[0].ship_index = 0;
    Player_object = &Objects[n];
    Heard().clear();
    // The struct is static because its address is handed over and must stay valid after SetUp
    // returns. Only the text callback is supplied, and it records each message.
    static const view_object_calls view{nullptr, [](const char* text) { Heard().push_back(text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
  }
  void TearDown() override {
    // The hook goes first, so nothing during the rest of the teardown adds to the list.
    ViewObjectsInstallTestCalls(nullptr);
    ResetAutoSelectOrders();
    Weapon_key_toggles = 0;
    PlayersTest::TearDown();
  }
  // The player holds these slots, with these ammunition counts and energy.
  void hold(std::initializer_list<int> slots, std::initializer_list<std::pair<int, int>> ammo = {},
            float energy = 100) {
    player& p = Players[0];
    p.weapon_flags = 0;
    // One bit per slot: slots 0 and 5 give flags 0x21.
    for (int s : slots) p.weapon_flags |= 1u << s;
    // Counts are cleared first, so a slot not named in the ammo list has none, even if an earlier
    // setup filled it. The current slots are left alone.
    for (uint16_t& a : p.ammo) a = 0;
    for (auto [slot, count] : ammo) p.ammo[slot] = static_cast<uint16_t>(count);
    p.energy = energy;
  }
  StringTableScope strings_;
};

TEST_F(WeaponSelect, KeysNextPickUpsAndRunningDry) {
  enum Action { KEY, NEXT, PICK_UP, DRY };
  struct Case {
    const char* name;
    std::vector<int> held;
    std::vector<std::pair<int, int>> ammo;
    float energy;
    int primary, secondary;  // current slots before
    // Bit k belongs to key k, and is set when the upper slot of its pair was chosen. Keys 0 to 4
    // pair slots k and k+5, keys 5 to 9 pair k+5 and k+10. Choosing slot 7 sets bit 2 (0x4), and
    // choosing slot 17 sets bit 7 (0x80).
    uint32_t toggles;
    Action action;
    // The meaning follows the action: a key number for KEY, the kind (0 primary, 1 secondary) for
    // NEXT and DRY, the gained slot for PICK_UP.
    int arg;
    // The result is the slot reached for NEXT and 1 for a pick-up that switched. DRY rows expect 0
    // even when the slot changes, and KEY rows keep the initial 0.
    int primary_after, secondary_after, result;
    std::string message;  // "" none
    uint32_t toggles_after;
  } cases[] = {
      {"key 0 goes to the partner", {0, 5}, {}, 100, 0, 10, 0, KEY, 0, 5, 10, 0, "W5 selected", 0x1},
      {"key 0 again comes back", {0, 5}, {}, 100, 5, 10, 0x1, KEY, 0, 0, 10, 0, "W0 selected", 0},
      {"lone current slot", {0}, {}, 100, 0, 10, 0, KEY, 0, 0, 10, 0, "You don't have it!", 0},
      {"key 0 from 1, toggle set", {0, 1, 5}, {}, 100, 1, 10, 0x1, KEY, 0, 5, 10, 0, "W5 selected", 0x1},
      {"key 0 from 1, no toggle", {0, 1, 5}, {}, 100, 1, 10, 0, KEY, 0, 0, 10, 0, "W0 selected", 0},
      {"pair not held", {0}, {}, 100, 0, 10, 0, KEY, 2, 0, 10, 0, "You don't have it!", 0},
      {"partner, no missiles", {10, 15}, {{10, 3}}, 100, 0, 10, 0, KEY, 5, 0, 10, 0, "You don't have it!", 0},
      {"secondary held", {10, 11}, {{10, 3}, {11, 3}}, 100, 0, 10, 0, KEY, 6, 0, 11, 0, "W11 selected", 0},
      {"secondary upper", {10, 17}, {{10, 3}, {17, 1}}, 100, 0, 10, 0, KEY, 7, 0, 17, 0, "W17 selected", 0x80},
      {"next primary", {0, 3, 7}, {}, 100, 3, 10, 0, NEXT, 0, 7, 10, 7, "W7 selected", 0x4},
      {"next primary wraps", {0, 3, 7}, {}, 100, 7, 10, 0, NEXT, 0, 0, 10, 0, "W0 selected", 0},
      {"next skips unusable", {0, 4, 6}, {}, 100, 0, 10, 0, NEXT, 0, 6, 10, 6, "W6 selected", 0x2},
      {"next, nothing usable", {0, 4}, {}, 100, 0, 10, 0, NEXT, 0, 0, 10, 0, "", 0},
      {"next skips guided", {10, 16, 17}, {{16, 4}, {17, 1}}, 100, 0, 10, 0, NEXT, 1, 0, 17, 17, "W17 selected", 0x80},
      {"pick-up preferred", {0, 9}, {}, 100, 0, 10, 0, PICK_UP, 9, 9, 10, 1, "W9 selected", 0x10},
      {"pick-up lesser, usable", {2, 5}, {}, 100, 5, 10, 0, PICK_UP, 2, 5, 10, 0, "", 0},
      {"pick-up lesser, dry", {2, 5}, {}, 0, 5, 10, 0, PICK_UP, 2, 2, 10, 1, "W2 selected", 0},
      {"pick-up guided", {10, 16}, {{10, 5}, {16, 1}}, 100, 0, 10, 0, PICK_UP, 16, 0, 10, 0, "", 0},
      {"pick-up secondary", {10, 13}, {{10, 5}, {13, 2}}, 100, 0, 10, 0, PICK_UP, 13, 0, 13, 1, "W13 selected", 0},
      {"dry: best usable", {0, 2, 9}, {}, 100, 9, 10, 0, DRY, 0, 2, 10, 0, "W2 selected", 0},
      {"dry: none usable", {4}, {}, 100, 4, 10, 0, DRY, 0, 4, 10, 0, "", 0},
      {"dry: too few missiles", {10, 12, 14}, {{10, 2}, {12, 1}}, 100, 0, 14, 0, DRY, 1, 0, 10, 0, "W10 selected", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player& p = Players[0];
    // Slot 9 runs dry in the "running dry" case: it uses ammunition and has none.
    hold({}, {});
    // The rows keep vectors, which cannot be passed as the initializer lists that hold takes, so
    // its work is repeated here after it has cleared everything.
    for (int s : c.held) p.weapon_flags |= 1u << s;
    for (auto [slot, count] : c.ammo) p.ammo[slot] = static_cast<uint16_t>(count);
    p.energy = c.energy;
    // Written on every pass, so the cost given to slot 9 for one row is back to 0 for the next.
    Ships[0].static_wb[9].ammo_usage = c.action == DRY && c.primary == 9 ? 1.0f : 0.0f;
    p.weapon_state[0].current_slot = c.primary;
    p.weapon_state[1].current_slot = c.secondary;
    Weapon_key_toggles = c.toggles;
    Heard().clear();
    int result = 0;
    switch (c.action) {
      case KEY: SelectWeaponByKey(c.arg); break;
      case NEXT: result = SelectNextWeapon(c.arg); break;
      case PICK_UP: result = AutoSelectWeapon(c.arg >= 10 ? 1 : 0, c.arg); break;
      // A slot of -1 means nothing was picked up, so the search is for any usable weapon of that
      // kind.
      case DRY: result = AutoSelectWeapon(c.arg, -1); break;
    }
    // Both kinds are checked, so a switch of one that disturbs the other fails.
    EXPECT_EQ(p.weapon_state[0].current_slot, c.primary_after);
    EXPECT_EQ(p.weapon_state[1].current_slot, c.secondary_after);
    EXPECT_EQ(result, c.result);
    // The whole list is compared, so a missing, extra or repeated message fails too.
    EXPECT_EQ(Heard(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(Weapon_key_toggles, c.toggles_after);
  }
}

TEST_F(WeaponSelect, SwitchingStopsFiringMakesNoiseAndRestartsTheWait) {
  hold({0, 1, 10, 11}, {{10, 2}, {11, 2}});
  player& p = Players[0];
  object& ship = Objects[p.objnum];
  // Both firing times start above zero, so a later 0 shows that the switch cleared them.
  p.weapon_state[0] = {0, 0.4f, -1};
  p.weapon_state[1] = {10, 0.6f, -1};
  ship.weapon_fire_flags = 0x3;
  // 0xFFFF serves as a marker: a changed mask means the reticle was rebuilt, an unchanged one that
  // it was left alone.
  Reticle_primary_mask = Reticle_secondary_mask = 0xFFFF;
  // Robots beside the ship hear every switch as far as 60.
  const ks_test::NoiseBracket ears = ks_test::BracketNoise(&ship, 60);
  auto heard = [&] {
    const bool exactly = ears.Exactly();
    // Awareness is reset after the answer is taken; otherwise the next check would still see the
    // previous noise.
    for (int n : {ears.low, ears.high}) Objects[n].ai->awareness = 0;
    return exactly;
  };
  SwitchPrimaryWeapon(1, 1);
  EXPECT_TRUE(heard());
  EXPECT_NE(Reticle_primary_mask, 0xFFFF) << "the reticle marks the new weapon's guns";
  EXPECT_EQ(p.weapon_state[0].firing_time, 0) << "the primary stopped firing";
  EXPECT_EQ(ship.weapon_fire_flags, 0);
  // 50 is the Game_time set in SetUp, so the wait counts from the moment of the switch.
  EXPECT_FLOAT_EQ(ship.weapon_batteries[1].last_fire_time, 50) << "the full wait runs before it fires";
  EXPECT_EQ(Heard(), (std::vector<std::string>{"W1 selected"}));

  // Re-selecting the current secondary still stops its firing, and nothing else.
  Heard().clear();
  Reticle_primary_mask = 0xFFFF;
  SwitchSecondaryWeapon(10, 5);
  EXPECT_EQ(Reticle_primary_mask, 0xFFFF);
  EXPECT_EQ(p.weapon_state[1].firing_time, 0);
  EXPECT_TRUE(Heard().empty());
  EXPECT_FALSE(heard());
  SwitchSecondaryWeapon(11, 6);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"W11 selected"}));
  EXPECT_TRUE(heard());
  // A refusal makes its own noise.
  Heard().clear();
  // Key 4 covers slots 4 and 9, and neither is held here.
  SelectWeaponByKey(4);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"You don't have it!"}));
  EXPECT_TRUE(heard());
  // Keys do nothing unless the local object is a ship.
  Player_object = nullptr;
  Heard().clear();
  // Slot 1 is current and its partner 6 is not held, so with a ship this key would give the
  // refusal text. Silence shows that the key was ignored.
  SelectWeaponByKey(1);
  EXPECT_TRUE(Heard().empty());
}

TEST_F(WeaponSelect, AddingWeaponsCapsAmmunitionAndAutoSelects) {
  hold({0});
  player& p = Players[0];
  p.weapon_state[0].current_slot = 0;
  p.weapon_state[1].current_slot = 10;
  EXPECT_EQ(AddWeaponToPlayer(0, 12, 15), 1);
  EXPECT_EQ(p.ammo[12], 15);
  EXPECT_EQ(p.weapon_state[1].current_slot, 12) << "preferred over slot 10";
  // 15 + 15 would be 30; the ship's maximum of 20 cuts it.
  EXPECT_EQ(AddWeaponToPlayer(0, 12, 15), 1);
  EXPECT_EQ(p.ammo[12], 20) << "never beyond the ship's maximum";
  p.ammo[13] = 60;
  AddWeaponToPlayer(0, 13, 1);
  EXPECT_EQ(p.ammo[13], 20) << "a count above the maximum comes down to it";
  // Slot 3 has an ammunition cost of 0, so the 40 are dropped, while slot 4 below keeps its 40.
  AddWeaponToPlayer(0, 3, 40);
  EXPECT_EQ(p.ammo[3], 0) << "an energy weapon keeps no ammunition";
  AddWeaponToPlayer(0, 4, 40);
  EXPECT_EQ(p.ammo[4], 40);
  EXPECT_TRUE(p.weapon_flags & (1u << 3));
  // Another player's pick-up selects nothing for the local player.
  Players[1].ship_index = 0;
  EXPECT_EQ(AddWeaponToPlayer(1, 9, 0), 1);
  // Slot 4 is current from the local player's own pick-up above; slot 9 went to player 1 only.
  EXPECT_EQ(p.weapon_state[0].current_slot, 4);
  EXPECT_EQ(AddWeaponToPlayer(32, 1, 1), 0);
  EXPECT_EQ(AddWeaponToPlayer(0, 21, 1), 0);
  EXPECT_EQ(AddWeaponToPlayer(0, -1, 1), 0);
}

TEST_F(WeaponSelect, OrderListsTakeOnlySlotsOfTheirKindFromPilots) {
  // Position p is stored at index p + 1: the separator sits at index 0, the ten slots at 1 to 10
  // and the end marker at 11.
  EXPECT_EQ(GetAutoSelectPrimary(-1), AUTOSELECT_SEPARATOR);
  EXPECT_EQ(GetAutoSelectPrimary(0), 0);
  EXPECT_EQ(GetAutoSelectPrimary(9), 9);
  EXPECT_EQ(GetAutoSelectPrimary(10), AUTOSELECT_NONE) << "the end marker";
  EXPECT_EQ(GetAutoSelectPrimary(100), AUTOSELECT_NONE);
  EXPECT_EQ(GetAutoSelectPrimary(-2), AUTOSELECT_NONE);
  // 0x8010 is slot 16 with bit 15 set, the slot that the cycling and pick-up rows above pass over.
  EXPECT_EQ(GetAutoSelectSecondary(6), 0x8010);

  // Values a pilot file may hold: only slots of the kind, bit 15 allowed, at positions 0..9.
  struct Case {
    bool secondary;
    int position;
    uint16_t value;
    bool taken;
  } cases[] = {
      {false, 0, 9, true},           {false, 1, 0x8003, true}, {false, 2, 10, false},    {false, 3, 0x7fff, false},
      {false, 4, 0x7ffe, false},     {false, -1, 3, false},    {false, 10, 3, false},    {false, 5, 0xffff, false},
      {true, 0, 19, true},           {true, 9, 0x8010, true},  {true, 3, 9, false},      {true, 4, 20, false},
      {true, 2, 0x8000 | 21, false}, {true, 11, 12, false},    {true, 7, 0x7fff, false},
  };
  for (const Case& c : cases) {
    ResetAutoSelectOrders();
    uint16_t* list = c.secondary ? Secondary_autoselect_order : Primary_autoselect_order;
    uint16_t copy[AUTOSELECT_LIST_LEN];
    // The copy is the expected list. Comparing every entry also catches a refused write at
    // position -1 or 10 that hits the separator or the end marker.
    std::copy(list, list + AUTOSELECT_LIST_LEN, copy);
    if (c.secondary)
      SetAutoSelectSecondary(c.position, c.value);
    else
      SetAutoSelectPrimary(c.position, c.value);
    if (c.taken) copy[c.position + 1] = c.value;
    for (int i = 0; i < AUTOSELECT_LIST_LEN; i++) EXPECT_EQ(list[i], copy[i]) << c.position << " " << c.value;
  }

  // A list a pilot filled with one slot everywhere still ends every walk.
  ResetAutoSelectOrders();
  // Slot 0 is no longer in the list, yet it is the current slot, so the walk must cope with a
  // start it cannot find.
  for (int pos = 0; pos < 10; pos++) SetAutoSelectPrimary(pos, 3);
  hold({0, 3});
  Players[0].weapon_state[0].current_slot = 0;
  EXPECT_EQ(SelectNextWeapon(0), 3);
  EXPECT_EQ(SelectNextWeapon(0), 3) << "nothing else to step to";
  EXPECT_EQ(AutoSelectWeapon(0, 0), 0);
  // Both held slots cost energy, so none is usable and the search has to stop at the end of the
  // list.
  Players[0].energy = 0;
  EXPECT_EQ(AutoSelectWeapon(0, -1), 0);
}

TEST_F(WeaponSelect, KeyTogglesTravelAsTwoLittleEndianBytes) {
  ks_test::TempDir dir;
  const std::string path = dir.path() + "/toggles";
  // The upper half is filled on purpose, to show that it is lost.
  SetWeaponKeyToggles(0xabcd1234);
  CFILE* out = cf_Open(path, "wb");
  ASSERT_NE(out, nullptr);
  WriteWeaponKeyToggles(out);
  cf_Close(out);
  CFILE* in = cf_Open(path, "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(cf_GetLength(in), 2);
  uint8_t bytes[2] = {};
  cf_ReadBytes(bytes, 2, in);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  cf_Close(in);
  in = cf_Open(path, "rb");
  // Cleared first, so the value checked next can only come from the file.
  SetWeaponKeyToggles(0);
  ReadWeaponKeyToggles(in);
  EXPECT_EQ(Weapon_key_toggles, 0x1234u) << "only the low 16 bits travel";
  // The two bytes are used up, so this read must replace 0x1234 with 0 and not leave it standing.
  ReadWeaponKeyToggles(in);
  EXPECT_EQ(Weapon_key_toggles, 0u) << "no bytes left: 0";
  cf_Close(in);
}

TEST_F(WeaponSelect, SlotsAndTheirState) {
  EXPECT_FALSE(IsSecondaryWeaponSlot(9));
  EXPECT_TRUE(IsSecondaryWeaponSlot(10));
  EXPECT_TRUE(WeaponSlotHeld(0x8, 3, 1));
  // The flag bit alone is not enough: with a third argument of 0 the slot does not count as held.
  EXPECT_FALSE(WeaponSlotHeld(0x8, 3, 0));
  EXPECT_FALSE(WeaponSlotHeld(0x8, 2, 5));
  // Slots 40 and -1 lie outside the 32 flag bits, and shifting by such an amount is undefined in
  // C++, so the range has to be checked first.
  EXPECT_FALSE(WeaponSlotHeld(0xffffffff, 40, 5));
  EXPECT_FALSE(WeaponSlotHeld(0xffffffff, -1, 5));
  EXPECT_EQ(GetPlayerSlotWeapon(0, 0), nullptr) << "a ship without a model fires nothing";
  EXPECT_EQ(GetPlayerSlotWeapon(0, 25), nullptr);
  EXPECT_EQ(GetPlayerSlotWeapon(40, 0), nullptr);
}

}  // namespace

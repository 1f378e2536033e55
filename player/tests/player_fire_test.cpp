// The player's fire control: energy and ammunition use (quad fire, continuous weapons, too little
// of either), charge weapons, the zoom over time, guided and timeout missiles, the fire-mask step
// of a fire request and the release of a trigger.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/stringtable.h"
#include "objects/game_events.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/viewer_shake.h"
#include "tables/ship.h"
#include "physics/phys_state.h"
#include "platform/gamerand.h"
#include "player/player_fire.h"
#include "player/weapon_select.h"
#include "players_fixture.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

namespace {

// One log shared by the recorders below. They are lambdas without captures, stored as plain
// function pointers, so they cannot reach the fixture and need a log outside it. It outlives a
// test, so SetUp empties it.
std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}

// A ship of the local player in room 0, facing along z, with slot 0 as its primary and slot 10 as
// its secondary. HUD texts and network calls go to Heard() as strings, so a test can compare both
// their wording and their order.
class PlayerFire : public ks_test::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    ResetAutoSelectOrders();
    Game_time = 10;
    Frametime = 0.1f;
    Zoom_timer = 0;
    Last_charge_damage_time = 0;
    Render_FOV = ZOOM_FOV_NORMAL;
    vector pos = {5, 5, 5};
    const int n = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
    ASSERT_GE(n, 0);
    obj_ = &Objects[n];
    vm_SetIdentity(&obj_->orient);
    player& p = Players[0];
    p.objnum = n;
    p.ship_index = 0;
    p.weapon_recharge_scalar = 1;
    p.turn_scalar = 1;
    p.energy = 100;
    p.weapon_state[0] = {0, 0, -1};
    p.weapon_state[1] = {10, 0, -1};
    Player_object = obj_;
    ks_test::BuildKitBoxes();
    // Without waits a battery is ready again on the very next frame, so consecutive fire() calls
    // are held back only where a test sets a wait itself.
    for (static_wb_info& b : Ships[0].static_wb)
      for (float& wait : b.fire_wait) wait = 0;
    // The zoom test relies on this mass: the expected shake of 6 is twice 3.
    Ships[0].phys_info.mass = 3;
    Heard().clear();
    // The tables are static because their addresses are handed over and have to stay valid after
    // SetUp returns.
    static const view_object_calls view{
        nullptr, [](const char* text) { Heard().push_back(std::string("hud ") + text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
    static multi_object_calls multi{};
    multi.request_fire = [](int slot, int mask, float scale) {
      char b[64];
      std::snprintf(b, sizeof b, "request %d mask %d scale %.2f", slot, mask, static_cast<double>(scale));
      Heard().push_back(b);
    };
    multi.player_message = [](const char* what, int a, int b) {
      Heard().push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
    };
    MultiObjectsInstallTestCalls(&multi);
  }
  // The recorders and the view globals are put back first, then the base fixture takes down the
  // world they refer to.
  void TearDown() override {
    ViewObjectsInstallTestCalls(nullptr);
    MultiObjectsInstallTestCalls(nullptr);
    ResetAutoSelectOrders();
    Render_FOV = ZOOM_FOV_NORMAL;
    Zoom_timer = 0;
    Player_object = nullptr;
    PlayersTest::TearDown();
  }
  // One frame of fire control, then the clock moves on.
  void fire(int kind, int count, float held) {
    // The clock moves only after the call, so a shot is stamped with the Game_time from before
    // fire(). A test that checks the stamp has to save the time first.
    FireWeaponFromPlayer(obj_, kind, count, held);
    Game_time += Frametime;
  }
  float fired_at(int slot) const { return obj_->weapon_batteries[slot].last_fire_time; }
  // A client of a game whose server fires: every firing shows as a request with its scale.
  void ask_server() {
    GameModeFlags = 4;
    Netgame.local_role = LR_CLIENT;
    Netgame.flags = 0x2000;
  }
  object* obj_ = nullptr;
};

// Each row fires once from a freshly set battery and checks cost, shot and message together. A
// quad row doubles the use, so 2 energy takes 50 to 46. Ammunition is worked out as a fraction and
// then cut: 2 - 1.5 = 0.5 is stored as 0.
TEST_F(PlayerFire, EnergyAndAmmunitionOfOneFiring) {
  struct Case {
    const char* name;
    int kind, slot;
    float energy_use, ammo_use;
    bool quad, continuous;
    // Matters for the cost of the continuous rows, which pay 20 times their use per second: 0.1 s
    // costs 2 (50 to 48) and 0.025 s costs 0.5 (50 to 49.5). The other rows pay per shot.
    float frame_time, energy;
    int ammo;
    bool fires;
    float energy_after;
    int ammo_after;
    const char* message;  // null: none
  } cases[] = {
      {"laser", 0, 0, 2, 0, false, false, 0.1f, 50, 0, true, 48, 0, nullptr},
      {"quad laser uses twice the energy", 0, 0, 2, 0, true, false, 0.1f, 50, 0, true, 46, 0, nullptr},
      {"energy never goes below 0", 0, 0, 2, 0, false, false, 0.1f, 1, 0, true, 0, 0, nullptr},
      {"no energy", 0, 0, 2, 0, false, false, 0.1f, 0, 0, false, 0, 0, "hud no energy"},
      {"ammunition weapon", 0, 1, 0, 1, false, false, 0.1f, 50, 10, true, 50, 9, nullptr},
      {"primary out of ammunition", 0, 1, 0, 1, false, false, 0.1f, 50, 0, false, 50, 0, "hud no primary"},
      {"missile", 1, 10, 0, 1, false, false, 0.1f, 50, 3, true, 50, 2, nullptr},
      {"too few missiles for one shot", 1, 12, 0, 2, false, false, 0.1f, 50, 1, false, 50, 1, "hud no secondary"},
      {"the rest is truncated", 1, 12, 0, 1.5f, false, false, 0.1f, 50, 2, true, 50, 0, nullptr},
      {"quad takes more than is left: none left", 0, 1, 0, 1, true, false, 0.1f, 50, 1, true, 50, 0, nullptr},
      {"continuous weapon at 10 frames a second", 0, 2, 1, 0, false, true, 0.1f, 50, 0, true, 48, 0, nullptr},
      {"continuous weapon at 40 frames a second", 0, 2, 1, 0, false, true, 0.025f, 50, 0, true, 49.5f, 0, nullptr},
  };
  // The table must reach past index 245, the last message used here. The real table is saved and
  // put back after the loop; the checks in between are EXPECTs, which do not leave the test early.
  char* texts[250] = {};
  texts[243] = const_cast<char*>("no energy");
  texts[244] = const_cast<char*>("no primary");
  texts[245] = const_cast<char*>("no secondary");
  char** saved = String_table;
  const int saved_count = String_table_count;
  String_table = texts;
  String_table_count = 250;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player& p = Players[0];
    static_wb_info& b = Ships[0].static_wb[c.slot];
    b.energy_usage = c.energy_use;
    b.ammo_usage = c.ammo_use;
    b.flags = c.continuous ? WBF_ON_OFF : 0;
    dynamic_wb_info& d = obj_->weapon_batteries[c.slot];
    d.flags = c.quad ? (d.flags | DWBF_QUAD) : (d.flags & ~DWBF_QUAD);
    // The clock starts at 10, so -1 can never be a real firing time. Whatever replaces it proves
    // that the battery fired.
    d.last_fire_time = -1;
    Frametime = c.frame_time;
    p.energy = c.energy;
    p.ammo[c.slot] = static_cast<uint16_t>(c.ammo);
    // Only the slot under test is owned, so a weapon that runs dry has no other to change to and
    // the refusal shows up as a message.
    p.weapon_flags = 1u << c.slot;
    p.weapon_state[c.kind] = {c.slot, 0, -1};
    p.level_shots = 0;
    obj_->weapon_fire_flags = 0;
    Heard().clear();
    fire(c.kind, 1, 0);
    EXPECT_EQ(fired_at(c.slot) != -1, c.fires);
    EXPECT_FLOAT_EQ(p.energy, c.energy_after);
    // The count is an unsigned 16-bit number, so the quad row with 1 round left has to stop at 0;
    // going below would wrap round to a huge count.
    EXPECT_EQ(p.ammo[c.slot], c.ammo_after);
    EXPECT_EQ(p.level_shots, c.fires ? 1 : 0);
    EXPECT_EQ(Heard(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ((obj_->weapon_fire_flags & WFF_ON_OFF) != 0, c.continuous);
    EXPECT_FLOAT_EQ(p.weapon_state[c.kind].firing_time, c.fires ? 0.01f : 0) << "a tap counts as 0.01 s";
  }
  String_table = saved;
  String_table_count = saved_count;

  // A battery that is not ready: no shot and no cost.
  player& p = Players[0];
  // Clears the flags and costs the loop left in slot 0. With a wait of 5 s and a last shot at the
  // present time, none of the wait has passed, so the 2 energy must not be taken.
  Ships[0].static_wb[0] = static_wb_info{};
  Ships[0].static_wb[0].energy_usage = 2;
  Ships[0].static_wb[0].fire_wait[0] = 5;
  Ships[0].static_wb[0].num_masks = 1;
  p.weapon_state[0] = {0, 0, -1};
  obj_->weapon_batteries[0].last_fire_time = Game_time;
  p.energy = 50;
  fire(0, 1, 0);
  EXPECT_FLOAT_EQ(p.energy, 50);
}

TEST_F(PlayerFire, RunningDryMakesTheAutomaticChoice) {
  player& p = Players[0];
  Ships[0].static_wb[1].ammo_usage = 1;
  Ships[0].static_wb[0].energy_usage = 1;
  // Slots 0 and 1 are both owned. Slot 1 is selected but needs a round it does not have, while
  // slot 0 has the energy it needs, so the choice can fall only on slot 0.
  p.weapon_flags = 0x3;
  p.weapon_state[0] = {1, 0, -1};
  p.ammo[1] = 0;
  fire(0, 1, 0.1f);
  EXPECT_EQ(p.weapon_state[0].current_slot, 0) << "the laser takes over";
}

// The scale is 1 plus the seconds held: 20 frames of 0.1 s give 3.00 and 45 frames give 5.50. The
// call with count 0 is the release that fires. It also sets the firing time back to 0, without
// which the second row would start with the first row's charge.
TEST_F(PlayerFire, ChargeWeaponsFireOnReleaseWithTheirCharge) {
  ask_server();
  Ships[0].battery_flags[0] = SHIP_WEAPON_CHARGE;
  struct Case {
    int frames;
    const char* request;
  } cases[] = {{20, "request 0 mask 0 scale 3.00"}, {45, "request 0 mask 0 scale 5.50"}};
  for (const Case& c : cases) {
    Heard().clear();
    for (int i = 0; i < c.frames; i++) fire(0, 1, 0.1f);
    EXPECT_TRUE(Heard().empty()) << "nothing fires while held";
    fire(0, 0, 0);
    EXPECT_EQ(Heard(), std::vector<std::string>{c.request});
    EXPECT_EQ(Players[0].weapon_state[0].firing_time, 0);
  }
}

TEST_F(PlayerFire, ChargeOverheatsFromThreeSecondsAndShakesTheShip) {
  Ships[0].battery_flags[0] = SHIP_WEAPON_CHARGE;
  // A fixed seed makes the random shakes, and with them the number of damaging frames, the same on
  // every run.
  game_srand(7);
  obj_->phys.velocity = {};
  // The overheating hurts the ship itself: count the frames whose firing took shields.
  Player_object = obj_;
  obj_->flags |= OF_DESTROYABLE;
  // Far more shields than the overheating takes, so the ship lives through all 45 frames.
  obj_->shields = 1000;
  Players[0].armor_scalar = 1;
  Ships[0].damage_scale = 1;
  int damages = 0;
  for (int i = 0; i < 45; i++) {
    float shields = obj_->shields;
    fire(0, 1, 0.1f);
    if (obj_->shields < shields) {
      damages++;
      // fire() has already moved the clock here, so the first damage shows at about 13. The margin
      // of 0.05 absorbs the rounding of adding 0.1 thirty times.
      EXPECT_GE(Game_time, 12.95f) << "damage only from three seconds on";
    }
  }
  // 14 or 15 frames past full charge; a frame whose sideways draw is 0 deals no damage.
  EXPECT_GE(damages, 10);
  EXPECT_LE(damages, 15);
  EXPECT_LT(obj_->shields, 1000);
  EXPECT_GT(vm_Length(&obj_->phys.velocity), 0) << "the charge shakes the ship sideways";
  // The ship faces along z, so a purely sideways shake leaves this component alone.
  EXPECT_EQ(obj_->phys.velocity.z, 0);
  EXPECT_GE(Last_charge_damage_time, 12.95f);
  // Each charging frame queues a magenta flash; once over-heated its amount stays at a quarter.
  ASSERT_GE(FindEventByID(1), 0);
  // Earlier flashes may still be queued and their slots need not be in time order, so the latest
  // start time decides.
  int flash = -1;  // the latest frame's flash
  for (int i = 0; i < MAX_EVENTS; i++)
    if (Game_events[i].used && Game_events[i].id == 1 &&
        (flash < 0 || Game_events[i].start_time > Game_events[flash].start_time))
      flash = i;
  EXPECT_EQ(Game_events[flash].type, RENDER_EVENT);
  float tint[4];
  std::memcpy(tint, Game_events[flash].data, sizeof tint);
  EXPECT_FLOAT_EQ(tint[0], 1);
  EXPECT_FLOAT_EQ(tint[1], 0);
  EXPECT_FLOAT_EQ(tint[2], 1);
  EXPECT_FLOAT_EQ(tint[3], 0.25f);
  ClearAllEvents();

  // A client asks its server for the damage instead.
  Heard().clear();
  // The trigger was never released, so the charge is already past three seconds and requests can
  // begin at once. Ten frames are run because a single one may draw 0 and ask for nothing.
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  Damage_request = 0;
  Damage_request_type = 0;
  float before = Damage_request;
  bool grew = false;
  for (int i = 0; i < 10; i++) {
    fire(0, 1, 0.1f);
    grew = grew || Damage_request > before;
    before = Damage_request;
  }
  EXPECT_TRUE(grew);
  EXPECT_EQ(Damage_request_type, 1);
  EXPECT_TRUE(Heard().empty()) << "no damage applied here";
  // The request is a global, so it is cleared for the tests that follow.
  Damage_request = 0;
}

TEST_F(PlayerFire, ZoomNarrowsTheViewOverTimeAndLingers) {
  Ships[0].battery_flags[0] = SHIP_WEAPON_ZOOM;
  player& p = Players[0];
  // Field of view after each frame of 0.1 s held (the update reads the time held before it).
  const float views[] = {72, 72, 72, 72, 72, 72, 61.2f, 50.4f, 39.6f, 28.8f, 18, 18};
  for (float want : views) {
    fire(0, 1, 0.1f);
    EXPECT_NEAR(Render_FOV, want, 1e-3) << p.weapon_state[0].firing_time;
  }
  EXPECT_FLOAT_EQ(p.turn_scalar, 0.3f);
  EXPECT_TRUE(p.flags & PLAYER_FLAGS_ZOOMED);
  EXPECT_FALSE(p.flags & PLAYER_FLAGS_ZOOM_TARGET) << "the ray met a wall";
  EXPECT_NEAR(p.zoom_distance, 15, 0.01) << "from z 5 to the wall at 20";
  EXPECT_FLOAT_EQ(Zoom_timer, 0.25f);

  // Released: the shot, twice the mass in shake, then the view lingers 0.25 s.
  Heard().clear();
  SetShakeMagnitude(0);
  const float before = Game_time;
  fire(0, 0, 0);
  EXPECT_FLOAT_EQ(fired_at(0), before);
  EXPECT_TRUE(Heard().empty());
  EXPECT_FLOAT_EQ(Shake_magnitude, 6);
  SetShakeMagnitude(0);
  // Two further frames make 0.2 s, still within the 0.25 s; the third passes it, so the normal
  // view, turn rate and flags return together and the timer rests at exactly 0.
  const float lingering[] = {18, 18, 72};
  for (float want : lingering) {
    fire(0, 0, 0);
    EXPECT_FLOAT_EQ(Render_FOV, want);
  }
  EXPECT_FLOAT_EQ(p.turn_scalar, 1.0f);
  EXPECT_FALSE(p.flags & PLAYER_FLAGS_ZOOMED);
  EXPECT_EQ(Zoom_timer, 0);
}

TEST_F(PlayerFire, PressesLetGoOfMissilesInFlightFirst) {
  player& p = Players[0];
  p.weapon_flags = 1u << 10;
  p.ammo[10] = 5;
  Ships[0].static_wb[10].ammo_usage = 1;
  vector at = {5, 5, 15};
  const int w = weapon("Missile");
  const int m = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &at);
  ASSERT_GE(m, 0);
  object& missile = Objects[m];
  // Letting go clears only bit 0x100000 and leaves 0x80000 set.
  missile.phys.phys_flags = 0x180000;
  p.guided_missile = &missile;
  fire(1, 1, 0);
  EXPECT_EQ(p.guided_missile, nullptr);
  EXPECT_EQ(missile.phys.phys_flags, 0x80000u) << "still homing, no longer steered";
  EXPECT_EQ(p.ammo[10], 5) << "no shot";
  // The press that lets go stamps the battery although it spends no missile, so a battery with a
  // wait would have to sit it out before the next press fires.
  EXPECT_FLOAT_EQ(fired_at(10), 10);
  fire(1, 1, 0);
  EXPECT_EQ(p.ammo[10], 4) << "the next press fires";

  // A timeout missile goes off, and a network game hears of it.
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  const int t = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(w), 0, &at);
  ASSERT_GE(t, 0);
  object& timed = Objects[t];
  p.timeout_missile = &timed;
  Heard().clear();
  fire(1, 1, 0);
  EXPECT_EQ(p.timeout_missile, nullptr);
  EXPECT_TRUE(timed.flags & OF_DEAD);
  // The timeout release is sent before the missile release. The ammunition check below shows that
  // this press, too, was used up without a shot.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"timeout release 0 0", "missile release 0 0"}));
  EXPECT_EQ(p.ammo[10], 4);
}

TEST_F(PlayerFire, FireRequestsStepTheMaskAndReleaseEndsFiring) {
  ask_server();
  player& p = Players[0];
  Ships[0].static_wb[0].num_masks = 3;
  fire(0, 1, 0);
  fire(0, 1, 0);
  fire(0, 1, 0);
  // A request carries the mask from before the step: the three taps send 0, 1 and 2, and the step
  // after 2 wraps to 0. The scale stays 1.00 because nothing was charged.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"request 0 mask 0 scale 1.00", "request 0 mask 1 scale 1.00",
                                               "request 0 mask 2 scale 1.00"}));
  EXPECT_EQ(obj_->weapon_batteries[0].cur_firing_mask, 0) << "three masks: back to the first";
  EXPECT_FLOAT_EQ(p.last_fire_time, fired_at(0));

  // A continuous weapon starts at mask 0 and stops with the release.
  Ships[0].static_wb[0].flags = WBF_ON_OFF | WBF_SPRAY;
  obj_->weapon_batteries[0].cur_firing_mask = 2;
  fire(0, 1, 0.1f);
  EXPECT_EQ(obj_->weapon_fire_flags, WFF_ON_OFF | WFF_SPRAY);
  // The release undoes both flags set by the firing above, and also clears the firing time and the
  // sound handle.
  ReleaseWeaponFire(obj_, 0);
  EXPECT_EQ(obj_->weapon_fire_flags, 0);
  EXPECT_EQ(p.weapon_state[0].firing_time, 0);
  EXPECT_EQ(p.weapon_state[0].fire_sound, -1);
}

}  // namespace

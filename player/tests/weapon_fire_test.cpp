// Weapon batteries and firing: readiness, masks and their stepping, shots leaving the guns with
// their speeds and scatter, what a shot tells the network, the demo and the AI, missiles, fire
// animations, hostile battery definitions, and the pairs of objects that must not collide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_time.h"
#include "common/settings.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "players_fixture.h"
#include "player/weapon_battery.h"
#include "player/weapon_calls.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "view/small_views.h"
#include "world/aabb.h"

namespace ks_test {
namespace {

// Tests in this file fire weapons in a small world and check the shots left in the object table,
// the state kept in the batteries, and what the firing code reports outward. Beam hits and visual
// effects go through calls that the fixture replaces, and this record collects them. It also
// steers the replacements: damage is taken from the object hit, and effects_succeed is the answer
// given for an effect. Models are written to a temporary directory and loaded from there, and the
// clock, difficulty and random seed are fixed before each test.
struct WeaponCalls {
  std::vector<std::string> lines;
  std::vector<int> collided;  // slots the beam hit
  std::vector<weapon_vis_effect> effects;
  bool effects_succeed = true;
  float damage = 0;  // shields a beam's hit takes
};

// The replacement calls are lambdas without captures, so they reach the record through this
// function's static instead of through the fixture.
WeaponCalls& Seen() {
  static WeaponCalls calls;
  return calls;
}

// Provides the models, weapons, ships and robots the tests combine. Helpers that return a value
// check with EXPECT, because a fatal gtest assertion can only be used in a function returning
// void.
class WeaponFire : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    angle_InitTables();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
    BuildRayBoxes();
    // The record is static and outlives a test, so hits, effects and settings left by the previous
    // one are dropped here.
    Seen() = WeaponCalls{};
    // Static, so the address handed to the installer stays good after SetUp returns.
    static weapon_outside_calls outside{};
    outside.collide_objects = [](object*, object* hit, const vector*, const vector*) {
      Seen().collided.push_back(OBJNUM(hit));
      // The hit takes the set damage from the target at once, so code that reads the shields
      // before and after the call sees the loss. The default of 0 leaves the target unhurt.
      hit->shields -= Seen().damage;
    };
    outside.vis_effect = [](const weapon_vis_effect* fx) {
      Seen().effects.push_back(*fx);
      return Seen().effects_succeed;
    };
    WeaponOutsideCallsInstallTestCalls(&outside);
    Game_time = 100;
    Frametime = 0.1f;
    // Difficulty 2 is the neutral level in these tests: a robot's shots fly at their plain speed
    // and a robot without spread fires exactly.
    Game_difficulty = 2;
    game_srand(1);
  }
  void TearDown() override {
    // Takes the replacements out before the rest is torn down, so a later test outside this
    // fixture does not write into the record.
    WeaponOutsideCallsInstallTestCalls(nullptr);
    ResetSmallViews();
    PlayersTest::TearDown();
    FreeAllPolyModels();
    cf_ClearSearchPaths();
    Game_time = 0;
    Game_difficulty = 2;
  }

  // A box model with `guns` gun points along x at z = 1.5, all facing +z, in one battery.
  int gun_model(int guns, const char* name = "guns.bof") {
    // The guns are a quarter unit apart, starting at -0.5. Four guns stand at x = -0.5, -0.25, 0
    // and 0.25, and gun 1 is at -0.25 whatever the count.
    BofModel m = BoxChainModel(1);
    BofBattery battery;
    for (int j = 0; j < guns; j++) {
      m.guns.push_back(BofPoint{0, {0.25f * static_cast<float>(j) - 0.5f, 0, 1.5f}, {0, 0, 1}});
      battery.guns.push_back(j);
    }
    m.batteries = {battery};
    const std::string path = dir_.file(name);
    EXPECT_TRUE(WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  // A straight-flying weapon of a speed.
  int shot_weapon(const char* name, float speed, uint32_t phys_flags = PF_FIXED_VELOCITY) {
    int w = weapon(name);
    // The speed lies along z, the weapon's own forward axis. Beams and thrust-driven weapons pass
    // 0 here and set what they need afterwards.
    Weapons[w].physics.velocity.z = speed;
    Weapons[w].physics.flags = phys_flags;
    Weapons[w].physics.mass = 1;
    Weapons[w].physics.drag = 0.1f;
    Weapons[w].life_time = 2;
    Weapons[w].size = 0.25f;
    return w;
  }
  // The local player's ship in room 0 at (5, 5, 5) facing +z, with the gun model when given.
  object& local_ship(int model = -1) {
    // With the default of -1 the ship has no model and so no gun points, and shots leave from its
    // centre. The recharge and speed multipliers are set to 1, so a test that wants scaling sets
    // it itself.
    Ships[0].model_handle = model;
    Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 1;
    Players[0].weapon_recharge_scalar = Players[0].weapon_speed_scalar = 1;
    object& obj = Objects[ship(0, 0, {5, 5, 5})];
    vm_SetIdentity(&obj.orient);
    return obj;
  }
  // An AI robot with the gun model at (5, 5, 5) facing +z.
  object& robot(int model, vector pos = {5, 5, 5}) {
    // A new record is taken for each robot, so changing the batteries of one does not touch
    // another. It is filled in before the object is created from it. Tests write through obj.ai
    // without asking, so a robot that came without AI data is reported here.
    const int k = AllocObjectInfo(OBJ_ROBOT, false, true, true);
    EXPECT_GE(k, 0);
    std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "Gunner%d", k);
    Object_info[k].model_handle = model;
    Object_info[k].flags = OIF_CONTROL_AI;
    object& obj = Objects[ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), 0, &pos)];
    vm_SetIdentity(&obj.orient);
    EXPECT_NE(obj.ai, nullptr);
    return obj;
  }
  // The weapon objects in the table, by slot.
  std::vector<int> shots() const {
    // The slots come out in ascending order. The last entry is the highest slot in use, which need
    // not be the newest shot once slots have been freed.
    std::vector<int> out;
    for (int i = 0; i < MAX_OBJECTS; i++)
      if (Objects[i].type == OBJ_WEAPON) out.push_back(i);
    return out;
  }
  TempDir dir_{"ks-weapon-fire"};
};

// How many game_rand draws a call takes: the seed it leaves equals the seed after n draws.
template <typename F>
int draws_of(F&& call) {
  // The next number after the call is compared with the number that follows n draws from the same
  // seed. If the call draws three times, it leaves the fourth number of seed 77, and that is first
  // met at n = 3. The random sequence is left somewhere after seed 77, so nothing later may count
  // on the old seed.
  game_srand(77);
  call();
  const int after = game_rand();
  game_srand(77);
  for (int n = 0; n < 16; n++) {
    game_srand(77);
    for (int i = 0; i < n; i++) game_rand();
    if (game_rand() == after) return n;
  }
  // No match within 0 to 15 draws.
  return -1;
}

TEST_F(WeaponFire, ReadinessIsStrictAndQuadWaitsAnUnscaledQuarter) {
  object& obj = local_ship();
  static_wb_info& def = Ships[0].static_wb[0];
  def.fire_wait[0] = 1.0f;
  struct Case {
    float scalar;
    bool quad, animating;
    float now;
    bool ready;
  };
  // The last shot was at 10 and the wait is 1. With a multiplier of 0.5 and quad fire the battery
  // is ready after 10 + 0.5 + 0.25 = 10.75, so 10.74 fails and 10.76 passes. Were the quarter
  // scaled as well, the limit would be 10.625 and 10.74 would already pass.
  const Case cases[] = {
      {1, false, false, 11.0f, false},     // exactly the wait: not yet
      {1, false, false, 11.01f, true},     //
      {0.5f, false, false, 10.51f, true},  // the player's fire-rate multiplier scales the wait
      {0.5f, false, false, 10.49f, false}, {1, true, false, 11.24f, false},     // quad adds a quarter
      {1, true, false, 11.26f, true},      {0.5f, true, false, 10.74f, false},  // 0.5 + 0.25: the quarter is not scaled
      {0.5f, true, false, 10.76f, true},   {1, false, true, 500.0f, false},     // a running fire animation
  };
  for (const Case& c : cases) {
    Players[0].weapon_recharge_scalar = c.scalar;
    dynamic_wb_info& dyn = obj.weapon_batteries[0];
    dyn.last_fire_time = 10;
    // The flags are assigned whole, so a quad or animating bit from the case before does not
    // linger.
    dyn.flags = DWBF_ENABLED | (c.quad ? DWBF_QUAD : 0) | (c.animating ? DWBF_ANIMATING : 0);
    Game_time = c.now;
    // Both forms are asked: one is given the definition, the other has to find it from the object.
    EXPECT_EQ(WBIsBatteryReady(&obj, &def, 0), c.ready) << c.scalar << " " << c.quad << " " << c.now;
    EXPECT_EQ(WBIsBatteryReady(&obj, 0), c.ready) << "the player's ship reads its ship's definition";
  }
  // MAX_PLAYER_WEAPONS is one past the last battery, so it is the first number that has to be
  // refused.
  EXPECT_FALSE(WBIsBatteryReady(&obj, &def, MAX_PLAYER_WEAPONS)) << "no battery 21";
  EXPECT_FALSE(WBIsBatteryReady(&obj, nullptr, 0));
}

TEST_F(WeaponFire, MasksPickTheGunsAndStepInOrderOrAtRandom) {
  const int model = gun_model(4);
  ASSERT_GE(model, 0);
  object& obj = local_ship(model);
  const int w = shot_weapon("Pea", 50);
  static_wb_info& def = Ships[0].static_wb[0];
  // Every gun gets the same weapon, so the number of new shots equals the number of guns the mask
  // let fire.
  for (uint16_t& g : def.gun_weapon) g = static_cast<uint16_t>(w);
  def.num_masks = 3;
  def.masks[0] = 0x1;  // gun 0
  def.masks[1] = 0x6;  // guns 1 and 2
  def.masks[2] = 0x0;  // none
  def.quad_mask = 0xF;
  std::vector<int> order;
  std::vector<size_t> fired;
  for (int i = 0; i < 4; i++) {
    // The mask is noted before firing, because firing moves it on to the next one. The fourth
    // round shows the step from the last mask back to 0.
    order.push_back(obj.weapon_batteries[0].cur_firing_mask);
    const size_t before = shots().size();
    WBFireBattery(&obj, 0, 1.0f);
    fired.push_back(shots().size() - before);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(fired, (std::vector<size_t>{1, 2, 0, 1}));
  // The shots above fired at Game_time, and so did the empty mask in between; an empty mask is a
  // turn like the others, not one to skip.
  EXPECT_FLOAT_EQ(obj.weapon_batteries[0].last_fire_time, Game_time) << "a mask without guns still takes its time";
  EXPECT_FLOAT_EQ(Players[0].last_fire_time, Game_time);

  obj.weapon_batteries[0].flags |= DWBF_QUAD;
  // The current mask is 1 by now, which would fire two guns. Four new shots therefore can only
  // come from quad_mask.
  size_t before = shots().size();
  WBFireBattery(&obj, 0, 2.0f);
  EXPECT_EQ(shots().size() - before, 4u) << "quad fire takes the quad mask";
  // Earlier rounds were fired at a scale of 1, so 2 shows that the scale passed to this firing
  // reached the shot.
  EXPECT_FLOAT_EQ(Objects[shots().back()].type_state.weapon.weapon_damage_scale, 2.0f);
  obj.weapon_batteries[0].flags &= ~DWBF_QUAD;

  def.num_masks = 1;
  obj.weapon_batteries[0].cur_firing_mask = 0;
  WBFireBattery(&obj, 0, 1.0f);
  EXPECT_EQ(obj.weapon_batteries[0].cur_firing_mask, 0) << "one mask stays 0";

  // Masks 3 and 4 were not given any guns here, so some of the random turns fire nothing. The
  // check is only that the chosen number stays below num_masks.
  def.num_masks = 5;
  def.flags = WBF_RANDOM_FIRE_ORDER;
  for (int seed = 0; seed < 300; seed++) {
    // A new seed for each round spreads the choices, and the seed in the failure message is enough
    // to repeat one.
    game_srand(seed);
    WBFireBattery(&obj, 0, 1.0f);
    ASSERT_LT(obj.weapon_batteries[0].cur_firing_mask, 5) << seed;
  }
  EXPECT_EQ(draws_of([&] {
              obj.weapon_batteries[0].cur_firing_mask = 3;  // mask 3 has no guns: only the mask draw
              WBFireBattery(&obj, 0, 1.0f);
            }),
            1);
}

TEST_F(WeaponFire, HostileDefinitionsStayInBounds) {
  const int model = gun_model(8);
  ASSERT_GE(model, 0);
  object& obj = local_ship(model);
  const int w = shot_weapon("Pea", 50);
  static_wb_info& def = Ships[0].static_wb[0];
  for (uint16_t& g : def.gun_weapon) g = static_cast<uint16_t>(w);
  // The model claims one more gun than the definition has weapons for, while the masks below have
  // all eight bits set. The loop over guns must stop at eight and not follow the model's count.
  Poly_models[model].poly_wb[0].num_gps = 9;  // a ninth gun the definition cannot name
  struct Case {
    uint8_t num_masks;
    uint8_t start_mask;
    int want_next;
  };
  // A count of 255 behaves as eight: mask 7 steps to 0, and a start of 200 also ends at 0. A count
  // of 0 stays at mask 0. The last case is a valid one, 6 stepping to 7, and shows that the limit
  // does not cut off a legal mask.
  for (const Case& c : {Case{0, 0, 0}, Case{255, 7, 0}, Case{255, 200, 0}, Case{8, 6, 7}}) {
    def.num_masks = c.num_masks;
    for (uint8_t& m : def.masks) m = 0xFF;
    obj.weapon_batteries[0].cur_firing_mask = c.start_mask;
    const size_t before = shots().size();
    WBFireBattery(&obj, 0, 1.0f);
    EXPECT_EQ(shots().size() - before, 8u) << "eight guns at most";
    EXPECT_EQ(obj.weapon_batteries[0].cur_firing_mask, c.want_next) << int(c.num_masks) << " " << int(c.start_mask);
    // Puts the last shot 101 seconds back, so the answer does not hang on the wait.
    obj.weapon_batteries[0].last_fire_time = -1;
    EXPECT_TRUE(WBIsBatteryReady(&obj, &def, 0));
  }
  // The value fits the 16-bit field but lies beyond the weapon table, so the lookup has to reject
  // it before a shot is made.
  def.gun_weapon[0] = 60000;  // no such weapon
  def.masks[0] = 0x1;
  def.num_masks = 1;
  const size_t before = shots().size();
  WBFireBattery(&obj, 0, 1.0f);
  EXPECT_EQ(shots().size(), before) << "an unused weapon number fires nothing";
  EXPECT_EQ(FireWeaponFromObject(&obj, -5, 0), -1);

  // An animation of no length ends in its step with its shot, instead of never firing again.
  def.gun_weapon[0] = static_cast<uint16_t>(w);
  // Start and end are the same frame, the time is 0 and the fire frame lies past the end. Frames
  // over time would be 0 over 0 here, and a plain comparison with the fire frame might never come
  // true.
  def.anim_start_frame[0] = def.anim_end_frame[0] = 3;
  def.anim_fire_frame[0] = 4;
  def.anim_time[0] = 0;
  obj.weapon_batteries[0].cur_firing_mask = 0;
  WBSetupFireAnim(&obj, &def, 0);
  EXPECT_EQ(shots().size(), before);
  // One update must both fire the shot and clear the two animation bits. If either bit stayed, the
  // battery would not count as ready again.
  EXPECT_EQ(WBUpdateFireAnim(&obj, &def, 0) & (DWBF_ANIMATING | DWBF_ANIM_FIRED), 0u);
  EXPECT_EQ(shots().size(), before + 1);
  EXPECT_FLOAT_EQ(obj.weapon_batteries[0].anim_frame, 0);
  // A battery number out of range reports no running animation, so a caller that tests the flag
  // simply goes on.
  EXPECT_FALSE(WBUpdateFireAnim(&obj, &def, 99) & DWBF_ANIMATING);
}

TEST_F(WeaponFire, FireAnimationFiresOnceAtItsFireFrame) {
  const int model = gun_model(1);
  object& obj = local_ship(model);
  const int w = shot_weapon("Pea", 50);
  static_wb_info& def = Ships[0].static_wb[0];
  def.gun_weapon[0] = static_cast<uint16_t>(w);
  def.anim_start_frame[0] = 0;
  def.anim_fire_frame[0] = 2;
  def.anim_end_frame[0] = 4;
  // Steps reach 0.4, 0.8, 1.2, 1.6 and 2.0, so the shot comes in the fifth, which is counts[4].
  // The end frame 4 is reached in the tenth step, and the eleventh leaves room for rounding.
  def.anim_time[0] = 1;  // 4 frames a second: 0.4 a frame of 0.1 s
  WBSetupFireAnim(&obj, &def, 0);
  std::vector<size_t> counts;
  for (int i = 0; i < 11; i++) {
    WBUpdateFireAnim(&obj, &def, 0);
    // The total is kept after each step, so a second shot later in the animation would show as 2
    // at the end.
    counts.push_back(shots().size());
  }
  EXPECT_EQ(counts[3], 0u);
  EXPECT_EQ(counts[4], 1u) << "frame 2.0 reached in the fifth step";
  EXPECT_EQ(counts[10], 1u);
  EXPECT_FALSE(obj.weapon_batteries[0].flags & DWBF_ANIMATING);

  def.anim_fire_frame[0] = 0;  // fires as the animation starts, and not again
  WBSetupFireAnim(&obj, &def, 0);
  // Setup itself fires when the fire frame is not after the start frame; this is the second shot
  // in total. The eleven updates that follow must see that it is done.
  EXPECT_EQ(shots().size(), 2u);
  for (int i = 0; i < 11; i++) WBUpdateFireAnim(&obj, &def, 0);
  EXPECT_EQ(shots().size(), 2u);
}

TEST_F(WeaponFire, ShotSpeedsFollowTheShooterAndTheDifficulty) {
  const int model = gun_model(1);
  const float speed = 80;
  const int inherit = shot_weapon("Inherit", speed, PF_FIXED_VELOCITY | 0x400);
  object& ship_obj = local_ship(model);
  struct Case {
    vector ship_velocity;
    vector want;
  };
  // The ship faces +z, so z is the axis of flight and x and y are sideways. The last case mixes
  // both rules: 20 sideways gives 2, while the 5 backward is dropped and leaves 80, not 75.
  const Case cases[] = {
      {{0, 0, 10}, {0, 0, speed + 10}},  // forward motion adds in full
      {{0, 0, -10}, {0, 0, speed}},      // backward adds nothing along the axis
      {{20, -30, 0}, {2, -3, speed}},    // a tenth of the sideways motion
      {{20, 0, -5}, {2, 0, speed}},
  };
  for (const Case& c : cases) {
    ship_obj.phys.velocity = c.ship_velocity;
    const int n = FireWeaponFromObject(&ship_obj, inherit, 0);
    ASSERT_GE(n, 0);
    const vector v = Objects[n].phys.velocity;
    EXPECT_NEAR(v.x, c.want.x, 1e-3);
    EXPECT_NEAR(v.y, c.want.y, 1e-3);
    EXPECT_NEAR(v.z, c.want.z, 1e-3);
  }
  Players[0].weapon_speed_scalar = 1.5f;
  // A ship at rest adds nothing, so the 120 expected is the multiplier alone: 80 x 1.5.
  ship_obj.phys.velocity = {0, 0, 0};
  EXPECT_NEAR(Objects[FireWeaponFromObject(&ship_obj, inherit, 0)].phys.velocity.z, speed * 1.5f, 1e-3)
      << "the player's shot-speed multiplier";

  const int plain = shot_weapon("Plain", speed);
  object& bot = robot(model, {5, 5, 12});
  // Indexed by difficulty from 0 to 4. At speed 80 a robot's shot flies at 40 on the lowest level
  // and at 112 on the highest.
  const float scale[] = {0.5f, 0.75f, 1.0f, 1.2f, 1.4f};
  for (int d = 0; d < 5; d++) {
    Game_difficulty = static_cast<uint8_t>(d);
    bot.ai->flags = 0;
    EXPECT_NEAR(vm_Length(&Objects[FireWeaponFromObject(&bot, plain, 0)].phys.velocity), speed * scale[d], 1e-3) << d;
    // The same robot fires twice at each level with only this flag changed, so a difference in
    // speed can come from nothing else.
    bot.ai->flags = AIF_TEAM_PLAYER;
    EXPECT_NEAR(vm_Length(&Objects[FireWeaponFromObject(&bot, plain, 0)].phys.velocity), speed, 1e-3)
        << "a player-side robot fires at full speed";
  }
  GameModeFlags = 4;
  // The two difficulties are set to opposite ends, so the answer shows which of them was read.
  Netgame.difficulty = 0;
  Game_difficulty = 4;
  bot.ai->flags = 0;
  EXPECT_EQ(WeaponDifficultyLevel(), 0) << "a network game takes the netgame's difficulty";
  GameModeFlags = 1;

  // This weapon has no speed of its own, so the difficulty can only show in its thrust: 30 x 0.5
  // is 15.
  const int thruster = shot_weapon("Thruster", 0, PF_USES_THRUST);
  Weapons[thruster].physics.max_thrust = 30;
  Game_difficulty = 0;
  const object& t = Objects[FireWeaponFromObject(&bot, thruster, 0)];
  EXPECT_NEAR(vm_Length(&t.phys.thrust), 15.0f, 1e-3) << "thrust scales with the difficulty too";
}

TEST_F(WeaponFire, AiScatterDrawsThreeNumbersOnlyWhenThereIsSpread) {
  struct SpreadCase {
    float fire_spread;
    int difficulty;
    bool player_team;
    int want;
  };
  // The spread is fire_spread x 16768, raised to a floor that depends on the difficulty, then cut
  // to a whole number. At difficulty 0 the floor is 0.3, so 0.1 becomes 0.3 x 16768 = 5030; at
  // difficulty 2 there is none and 0.1 gives 1676. The huge negative value ends on the floor of
  // its level, and a NaN counts as no spread.
  const SpreadCase spreads[] = {
      {0, 1, false, 2515},                               // 0.15 x 16768
      {0, 2, false, 0},                                  // exact at difficulty 2
      {0, 0, true, 0},                                   // the players' side has no floor
      {0.1f, 2, false, 1676},  {0.1f, 0, false, 5030},   // the floor wins
      {1.0f, 4, false, 5000},  {1e9f, 2, false, 32767},  // clamped before the 16-bit cut
      {-1e9f, 1, false, 2515}, {NAN, 2, false, 0},
  };
  for (const SpreadCase& c : spreads)
    EXPECT_EQ(WeaponAISpread(c.fire_spread, c.difficulty, c.player_team), c.want)
        << c.fire_spread << " " << c.difficulty;

  const int model = gun_model(1);
  const int w = shot_weapon("Pea", 50);
  object& bot = robot(model);
  struct DrawCase {
    float fire_spread;
    int difficulty;
    int draws;
  };
  // With no spread the call must not touch the random sequence at all, since an extra draw would
  // shift every number taken after it. The middle case has a fire_spread of 0 and draws only
  // because of the floor at difficulty 1.
  for (const DrawCase& c : {DrawCase{0, 2, 0}, DrawCase{0, 1, 3}, DrawCase{0.2f, 3, 3}}) {
    // The first behaviour parameter is where the firing code finds the robot's fire_spread.
    bot.ai->behaviour_params[0] = c.fire_spread;
    Game_difficulty = static_cast<uint8_t>(c.difficulty);
    EXPECT_EQ(draws_of([&] { FireWeaponFromObject(&bot, w, 0); }), c.draws) << c.fire_spread << " " << c.difficulty;
  }
  Game_difficulty = 1;
  bot.ai->behaviour_params[0] = 0;
  const int n = FireWeaponFromObject(&bot, w, 0);
  const vector d = Objects[n].orient.fvec;
  EXPECT_LT(d.z, 1.0f) << "scattered";
  // A full circle is 65536 angle units, so 2515 is about 13.8 degrees and its cosine about 0.971.
  // The direction must lie between that and straight ahead.
  EXPECT_GT(d.z, std::cos(2515.0f / 65536.0f * 2 * 3.14159265f)) << "within the spread";
}

TEST_F(WeaponFire, GunPointsFollowTheObjectAndFallBackToItsCentre) {
  const int model = gun_model(2);
  object& bot = robot(model);
  // 0x4000 is a quarter of 65536. After the turn the gun's local z no longer points along the
  // world's z, so an untransformed gun point would be caught.
  vm_MatrixFromAngles(&bot.orient, 0, 0x4000, 0);  // a quarter turn of heading
  vector pos, dir;
  ASSERT_TRUE(WeaponCalcGun(&pos, &dir, &bot, 1));
  const vector local{-0.25f, 0, 1.5f};
  // Turns the local point into the world by hand, one body axis for each coordinate, and adds the
  // position of the object.
  const vector want = bot.orient.rvec * local.x + bot.orient.uvec * local.y + bot.orient.fvec * local.z + bot.pos;
  EXPECT_NEAR(pos.x, want.x, 1e-4);
  EXPECT_NEAR(pos.z, want.z, 1e-4);
  // The product of two unit vectors is the cosine of the angle between them, so 1 means the same
  // direction.
  EXPECT_NEAR(dir * bot.orient.fvec, 1.0f, 1e-4);
  // A false return still fills in the outputs, here with the centre of the object, so a caller can
  // fire from there.
  EXPECT_FALSE(WeaponCalcGun(&pos, &dir, &bot, 2)) << "no gun 2";
  EXPECT_FLOAT_EQ(pos.x, bot.pos.x);
  // Both outputs may be null, and a negative gun number is refused just like one that is too high.
  EXPECT_FALSE(WeaponCalcGun(nullptr, nullptr, &bot, -3));
  object& bare = local_ship();
  EXPECT_FALSE(WeaponCalcGun(&pos, &dir, &bare, 0)) << "no model";
  EXPECT_FLOAT_EQ(pos.y, bare.pos.y);

  const int w = shot_weapon("Pea", 50);
  const int shot = FireWeaponFromObject(&bot, w, 1);
  ASSERT_GE(shot, 0);
  // The shot keeps the gun, the shooter's handle and the shooter's type, so it can be traced to
  // its origin later.
  EXPECT_EQ(Objects[shot].type_state.weapon.weapon_gun, 1);
  EXPECT_EQ(Objects[shot].parent, bot.handle);
  EXPECT_EQ(Objects[shot].type_state.weapon.weapon_parent_type, OBJ_ROBOT);
  EXPECT_FLOAT_EQ(Objects[shot].type_state.weapon.weapon_damage_scale, 1.0f);
  EXPECT_EQ(Objects[shot].type_state.weapon.weapon_lights, 1);
  EXPECT_EQ(Objects[shot].type_state.weapon.weapon_state, 2u) << "a straight shot stores the wall ahead";

  // A gun point on the far side of a wall fires nothing. A ship held against a wall meets that at
  // every shot, so it is told at debug severity only, never as a warning.
  object& at_wall = robot(model, {5, 5, 19.5f});
  // The robot stands at z = 19.5 and its gun 1.5 ahead, at 21, which is behind the wall at 20.
  // Both rounds must refuse the shot; only the message depends on the threshold.
  for (const int threshold : {KS_LOG_INFO, KS_LOG_DEBUG}) {
    Log_threshold = threshold;
    ks_test::OutputCapture out;
    EXPECT_EQ(FireWeaponFromObject(&at_wall, w, 0), -1);
    // The log has to be flushed before the captured text is read, or a message still waiting in it
    // would be missed.
    log_Flush();
    const bool told = out.text().find("weapon point is in a wall or object, didn't fire!") != std::string::npos;
    EXPECT_EQ(told, threshold == KS_LOG_DEBUG) << threshold;
  }
  // A shot fired by a shot belongs to the first shooter.
  const int child = CreateAndFireWeapon(&Objects[shot].pos, &dir, &Objects[shot], w);
  ASSERT_GE(child, 0);
  // The child was fired by a shot, yet its parent is the robot, not that shot.
  EXPECT_EQ(Objects[child].parent, bot.handle);
}

TEST_F(WeaponFire, ShotsTellTheNetworkTheDemoAndTheAi) {
  const int model = gun_model(1);
  const int w = shot_weapon("Pea", 50);
  object& bot = robot(model);
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Player_num = 0;
  // Three slots tell the relay rule apart: 0 is the server itself, 1 is playing, and 2 is
  // connected but still waiting for the world.
  for (int s : {0, 1, 2}) {
    NetPlayers[s].flags = NPF_CONNECTED;
    NetPlayers[s].join_state = JOIN_PLAYING;
    Multi_batch_size[s] = 0;
  }
  NetPlayers[2].join_state = JOIN_WAIT_WORLD;
  // The recorder is a lambda without captures, so it needs a static to write to. A static keeps
  // its contents between runs, hence the clear.
  static std::vector<std::string> demo;
  demo.clear();
  static demo_write_calls recorder{};
  // One line per call holding the shooter's object number, the weapon, the shot's object number
  // and the gun.
  recorder.weapon_fire = [](int objnum, const vector*, const vector*, int weapon, int shot, int gun) {
    demo.push_back(std::to_string(objnum) + " " + std::to_string(weapon) + " " + std::to_string(shot) + " " +
                   std::to_string(gun));
  };
  DemoInstallTestCalls(&recorder);
  DemoState = DS_RECORDING;
  const int n = FireWeaponFromObject(&bot, w, 0);
  ASSERT_GE(n, 0);
  EXPECT_EQ(Multi_batch_size[0], 0) << "not to the server's own slot";
  EXPECT_EQ(Multi_batch_size[1], MP_ROBOT_FIRE_LEN);
  EXPECT_EQ(Multi_batch_size[2], 0) << "only to playing slots";
  // The recorded shot number is the one that FireWeaponFromObject returned, so the record is made
  // after the shot exists.
  EXPECT_EQ(demo, std::vector<std::string>{std::to_string(OBJNUM(&bot)) + " " + std::to_string(w) + " " +
                                           std::to_string(n) + " 0"});

  // A blocked shot is still relayed and recorded.
  object& at_wall = robot(model, {5, 5, 19.5f});
  // The gun is behind the wall, so no shot is made. The batch for slot 1 still grows by a second
  // message of the same length.
  EXPECT_EQ(FireWeaponFromObject(&at_wall, w, 0), -1);
  EXPECT_EQ(Multi_batch_size[1], 2 * MP_ROBOT_FIRE_LEN);
  ASSERT_EQ(demo.size(), 2u);
  // The tail of the line holds -1 where the shot's number would stand, then gun 0.
  EXPECT_EQ(demo[1].substr(demo[1].size() - 5), " -1 0");
  // The demo state, the net slots and the batch sizes are global. They are put back here so that a
  // later test does not record or relay.
  DemoState = DS_NONE;
  DemoInstallTestCalls(nullptr);
  for (netplayer& np : NetPlayers) np = netplayer{};
  for (int32_t& s : Multi_batch_size) s = 0;
}

TEST_F(WeaponFire, RecoilMissilesAndTheClientsOwnBattery) {
  const int model = gun_model(2);
  object& obj = local_ship(model);
  const int w = shot_weapon("Kicker", 50);
  Weapons[w].recoil_force = 5;
  static_wb_info& def = Ships[0].static_wb[10];
  // Both guns fire the same weapon under mask 0x3, so a firing gives two shots, and a recoil
  // applied per shot would show as double.
  def.gun_weapon[0] = def.gun_weapon[1] = static_cast<uint16_t>(w);
  def.masks[0] = 0x3;
  def.flags = WBF_GUIDED;
  // The recoil goes through the flying simulation's applied force: velocity changes by force / mass.
  obj.movement_type = MT_PHYSICS;
  obj.phys.mass = 2;
  // A locked axis could hold the ship in place and hide the push, so the lock bits are cleared
  // first.
  obj.phys.phys_flags &= ~PF_LOCK_MASK;
  obj.phys.velocity = {};
  WBFireBattery(&obj, 10, 1.0f);
  // The force of 5 on a mass of 2 changes the velocity by 2.5, against the direction of fire. Two
  // pushes would give -5.
  EXPECT_FLOAT_EQ(obj.phys.velocity.z, -2.5f) << "one push of 5 per firing, not per gun";
  obj.phys.velocity = {};
  // The player keeps a pointer to the missile being flown. It is copied here because the next
  // firing replaces it.
  object* first = Players[0].guided_missile;
  ASSERT_NE(first, nullptr);
  // Both bits are set while the missile is flown. Once the second one takes over, the first keeps
  // 0x80000 and loses 0x100000.
  EXPECT_EQ(first->phys.phys_flags & 0x180000u, 0x180000u);
  WBFireBattery(&obj, 10, 1.0f);
  object* second = Players[0].guided_missile;
  EXPECT_NE(second, first);
  // The local player's guided missile is shown in the small view of the "MissileView" window.
  EXPECT_EQ(Small_views[0].objhandle, static_cast<int>(second->handle));
  EXPECT_EQ(Small_views[0].flags, 19u);
  EXPECT_FLOAT_EQ(Small_views[0].zoom, 0.726f);
  // The view's label holds 19 characters at most, so the table string is compared only up to
  // there.
  EXPECT_EQ(std::string(Small_views[0].label), std::string(GetTableString(547)).substr(0, 19));
  EXPECT_TRUE(Guided_missile_small_view);
  EXPECT_EQ(first->phys.phys_flags & 0x180000u, 0x80000u) << "the first missile is let go: it homes, unsteered";
  // The setting names the window; Off (-1) opens none, and the missile is flown from the main view.
  const struct {
    int32_t setting;
    int window;
  } windows[] = {{2, 2}, {-1, -1}};
  for (const auto& c : windows) {
    SCOPED_TRACE(c.setting);
    // Closes the views of the round before; otherwise an old window could pass for a new one, or
    // spoil the case that opens none.
    ResetSmallViews();
    Game_settings.missile_view = c.setting;
    WBFireBattery(&obj, 10, 1.0f);
    const object* flown = Players[0].guided_missile;
    ASSERT_NE(flown, nullptr);
    // All the small views are checked, so a missile shown in a second window by mistake would be
    // found as well.
    for (int v = 0; v < NUM_SMALL_VIEWS; v++)
      EXPECT_EQ(Small_views[v].objhandle, v == c.window ? static_cast<int>(flown->handle) : -1) << v;
    EXPECT_EQ(Guided_missile_small_view, c.window >= 0);
  }
  Game_settings.missile_view = 0;

  def.flags = WBF_USER_TIMEOUT;
  Seen().lines.clear();
  WBFireBattery(&obj, 10, 1.0f);
  object* timed = Players[0].timeout_missile;
  ASSERT_NE(timed, nullptr);
  WBFireBattery(&obj, 10, 1.0f);
  // The missile is only marked dead at this point, so its object can still be read through the old
  // pointer.
  EXPECT_TRUE(timed->flags & OF_DEAD) << "the first timeout missile goes off before the second flies";

  // A client whose server fires for it leaves its battery to the server's answer.
  def.flags = 0;
  // With two masks and a current mask of 1, a step would show as 0. With one mask the number would
  // stay 0 either way.
  def.num_masks = 2;
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  Netgame.flags = NGF_SERVER_FIRES;
  dynamic_wb_info& dyn = obj.weapon_batteries[10];
  // The old time of 42 is far from the present 200, so a client that stamped its own battery would
  // be seen.
  dyn.last_fire_time = 42;
  dyn.cur_firing_mask = 1;
  Game_time = 200;
  // Shots from the earlier firings are still in the table, so the slots are noted first and only
  // new ones are examined.
  const std::vector<int> before = shots();
  WBFireBattery(&obj, 10, 1.0f);
  EXPECT_FLOAT_EQ(dyn.last_fire_time, 42);
  EXPECT_EQ(dyn.cur_firing_mask, 1);
  for (int s : shots()) {
    if (std::find(before.begin(), before.end(), s) != before.end()) continue;
    EXPECT_TRUE(Objects[s].flags & SHOT_FLAG_CLIENT_PREDICTED) << "the new shot waits for the server";
  }

  // Otherwise a network shot leaves a fire record.
  Netgame.flags = 0;
  // Cleared so that the values below come from the next firing and not from the ones before it.
  Fire_record = {};
  dyn.flags |= DWBF_QUAD;
  def.quad_mask = 0x1;
  WBFireBattery(&obj, 10, 0.5f);
  EXPECT_EQ(Fire_record.pending, 1);
  // The top bit marks quad fire on the battery number, so battery 10 is stored as 10 + 128 = 138.
  EXPECT_EQ(Fire_record.battery, 10 | 0x80);
  EXPECT_EQ(Fire_record.mask, 1);
  // The damage scale travels as a small whole number: 0.5 is stored as 32.
  EXPECT_EQ(Fire_record.damage_scale, 32);
}

TEST_F(WeaponFire, AiBatteriesSetTheirWeaponSpeedAndTheGuideRobotJoinsIn) {
  const int model = gun_model(2);
  const int fast = shot_weapon("Fast", 120);
  // This weapon has no fixed speed. Its speed is taken as thrust over drag, 40 / 0.5 = 80, far
  // enough from the 120 of the other to tell them apart.
  const int pushed = shot_weapon("Pushed", 0, PF_USES_THRUST);
  Weapons[pushed].physics.max_thrust = 40;
  Weapons[pushed].physics.drag = 0.5f;
  object& bot = robot(model);
  static_wb_info& def = Object_info[bot.id].static_wb[0];
  def.gun_weapon[0] = static_cast<uint16_t>(fast);
  def.gun_weapon[1] = static_cast<uint16_t>(pushed);
  def.num_masks = 2;
  def.masks[0] = 0x1;
  def.masks[1] = 0x2;
  // Firing uses mask 0, the fast weapon, and then steps to mask 1. The speed stored is that of the
  // coming shot, 80; the second firing steps back to mask 0 and stores 120.
  WBFireBattery(&bot, 0, 1.0f);
  EXPECT_FLOAT_EQ(bot.ai->weapon_speed, 80.0f) << "the next mask's first gun: thrust over drag";
  WBFireBattery(&bot, 0, 1.0f);
  EXPECT_FLOAT_EQ(bot.ai->weapon_speed, 120.0f);

  object& me = local_ship(model);
  object& buddy = robot(model, {5, 5, 9});
  Buddy_handle[0] = buddy.handle;
  // The flag alone is not enough: the robot must also be the one named in the player's
  // Buddy_handle.
  buddy.ai->flags = AIF_FIRE_WITH_PLAYER;
  static_wb_info& mine = Ships[0].static_wb[0];
  mine.gun_weapon[0] = static_cast<uint16_t>(fast);
  mine.gun_weapon[1] = static_cast<uint16_t>(pushed);
  // The player fires both guns at once, so a firing gives two shots, and a third can only be the
  // guide robot's.
  mine.masks[0] = 0x3;
  for (int b : {0, 7}) {
    // Battery 7 gets the same definition as battery 0, so the battery number is the only thing
    // that differs between the rounds.
    Ships[0].static_wb[b] = mine;
    const size_t before = shots().size();
    WBFireBattery(&me, b, 1.0f);
    int from_buddy = 0, weapon_of_buddy = -1;
    // Counts over the whole table, including shots from the round before. That is why the count is
    // 1 in both rounds: the robot's shot for battery 0 is still there, and battery 7 adds none.
    for (int s : shots()) {
      if (Objects[s].parent != buddy.handle) continue;
      from_buddy++;
      weapon_of_buddy = Objects[s].id;
    }
    EXPECT_EQ(shots().size() - before, b == 0 ? 3u : 2u) << b;
    if (b == 0) {
      EXPECT_EQ(weapon_of_buddy, pushed) << "the last gun's weapon";
    }
    EXPECT_EQ(from_buddy, 1) << "battery 7 is not mimicked";
  }
}

TEST_F(WeaponFire, OnOffWeaponsAndTheEnableSwitch) {
  const int model = gun_model(1);
  const int w = shot_weapon("Stream", 50);
  object& bot = robot(model);
  Object_info[bot.id].static_wb[0].gun_weapon[0] = static_cast<uint16_t>(w);
  // The AI names the battery of its stream here, and FireOnOffWeapon reads the number from there.
  bot.ai->anim_fire_battery = 0;
  FireOnOffWeapon(&bot);
  EXPECT_EQ(shots().size(), 1u);
  // Game_time has not moved since the first shot, and readiness needs time to have passed.
  FireOnOffWeapon(&bot);
  EXPECT_EQ(shots().size(), 1u) << "not ready again in the same instant";
  bot.ai->anim_fire_battery = 21;
  // The clock is moved on, so that the refusal is due to the battery number and not to the wait.
  Game_time += 10;
  FireOnOffWeapon(&bot);
  EXPECT_EQ(shots().size(), 1u) << "battery 21 does not exist";

  // Battery -1 stands for no single battery, yet battery 0 goes off with it. A number past the
  // model's batteries, as in the last call, changes nothing.
  WBEnableBattery(&bot, -1, false);
  EXPECT_FALSE(bot.weapon_batteries[0].flags & DWBF_ENABLED);
  WBEnableBattery(&bot, 0, true);
  EXPECT_TRUE(bot.weapon_batteries[0].flags & DWBF_ENABLED);
  WBEnableBattery(&bot, 5, false);  // beyond the model's one battery: ignored
  EXPECT_TRUE(bot.weapon_batteries[0].flags & DWBF_ENABLED);
}

TEST_F(WeaponFire, BeamsHitTheNearestTargetInTheirCone) {
  const int beam = shot_weapon("Zap", 0, PF_HOMING);
  Weapons[beam].flags |= WF_BEAM;
  const int model = gun_model(1);
  object& me = local_ship();
  // The ship gets back a tenth of the shields its target lost: 30 / 10 is 3. From 98 that would
  // make 101, which is held at 100; from 50 it makes 53.
  me.shields = 98;
  Seen().damage = 30;
  // The two robots stand one unit to either side of the line of fire at the same depth, so their
  // distances are equal and the tie has to be settled by object number.
  object& a = robot(model, {4, 5, 15});
  object& b = robot(model, {6, 5, 15});
  robot(model, {5, 5, 1});  // behind the ship: outside the cone
  const int n = FireWeaponFromObject(&me, beam, GUN_CENTER);
  ASSERT_GE(n, 0);
  // One beam hits one target, though two are in the cone.
  ASSERT_EQ(Seen().collided.size(), 1u);
  EXPECT_EQ(Seen().collided[0], std::max(OBJNUM(&a), OBJNUM(&b))) << "equal distance: the higher number wins";
  // The beam remembers whom it hit by handle, which later drawing can use to find its end.
  EXPECT_EQ(Objects[n].type_state.weapon.weapon_track_handle, Objects[Seen().collided[0]].handle);
  EXPECT_FLOAT_EQ(Objects[n].pos.z, 5) << "the beam stays at its gun";
  EXPECT_FLOAT_EQ(me.shields, 100) << "a tenth of the 30 taken, capped at 100";
  me.shields = 50;
  FireWeaponFromObject(&me, beam, GUN_CENTER);
  EXPECT_FLOAT_EQ(me.shields, 53);
}

TEST_F(WeaponFire, DirectionsAlongTheAimAndWithoutAny) {
  const int model = gun_model(1);
  const int w = shot_weapon("Pea", 50);
  object& bot = robot(model);
  // The aim is at a right angle to the gun's +z, so a shot along x can only have come from
  // vec_to_target.
  bot.ai->vec_to_target = {1, 0, 0};
  EXPECT_NEAR(Objects[FireWeaponFromObject(&bot, w, 0, false, true)].orient.fvec.x, 1, 1e-4) << "along the aim";
  // A zero vector has no direction to normalise, so this is the case that needs the fallback.
  bot.ai->vec_to_target = {0, 0, 0};
  EXPECT_NEAR(Objects[FireWeaponFromObject(&bot, w, 0, false, true)].orient.fvec.z, 1, 1e-4)
      << "no aim: the gun's own direction";
  // 0x1000 is a sixteenth of a circle, a pitch of 22.5 degrees. This time the flag for the
  // object's forward vector is passed instead of the one for the aim.
  vm_MatrixFromAngles(&bot.orient, 0x1000, 0, 0);
  EXPECT_NEAR(Objects[FireWeaponFromObject(&bot, w, 0, true, false)].orient.fvec * bot.orient.fvec, 1, 1e-4)
      << "along the object's forward vector";

  // Without a direction the shot takes its orientation from the parent's up vector. The checks fix
  // that axis and the speed along the shot's own forward vector, but not which way across it
  // flies.
  const int n = CreateAndFireWeapon(&bot.pos, nullptr, &bot, w);
  ASSERT_GE(n, 0);
  const matrix& o = Objects[n].orient;
  EXPECT_NEAR(o.uvec * bot.orient.uvec, 1, 1e-4) << "the shot's up is the parent's up";
  EXPECT_NEAR(o.fvec * bot.orient.uvec, 0, 1e-4) << "and it flies across it";
  EXPECT_NEAR(Objects[n].phys.velocity * o.fvec, 50, 1e-3);
}

TEST_F(WeaponFire, MuzzleFlashAndTheMassDriversTrail) {
  const int flash = shot_weapon("Flash", 50);
  Weapons[flash].flags |= WF_MUZZLE_FLASH;
  object& me = local_ship();
  // The ship moves with a different speed on each axis, so velocity carried over into an effect
  // can be recognised.
  me.phys.velocity = {1, 2, 3};
  ASSERT_GE(FireWeaponFromObject(&me, flash, GUN_CENTER), 0);
  // The flash comes first and the smoke second, and the checks below rely on that order.
  ASSERT_EQ(Seen().effects.size(), 2u);
  const weapon_vis_effect& fx = Seen().effects[0];
  EXPECT_EQ(fx.id, 20);
  // The ship stands at z = 5 and faces +z, so one whole unit of direction ahead is 6.
  EXPECT_FLOAT_EQ(fx.pos.z, 6) << "a whole direction ahead for the local ship";
  EXPECT_FLOAT_EQ(fx.life, 0.08f);
  EXPECT_EQ(Seen().effects[1].id, 7);
  // The ship's own upward speed is 2; the smoke leaves at 12.
  EXPECT_FLOAT_EQ(Seen().effects[1].velocity.y, 12) << "the smoke rises";
  Seen().effects.clear();
  Seen().effects_succeed = false;
  FireWeaponFromObject(&me, flash, GUN_CENTER);
  EXPECT_EQ(Seen().effects.size(), 1u) << "no smoke without its flash";

  Seen().effects.clear();
  // The trail hangs on the weapon's name, not on a flag. No muzzle flash is set for it, so the
  // trail is the only effect expected.
  const int driver = shot_weapon("Mass Driver", 200);
  ASSERT_GE(FireWeaponFromObject(&me, driver, GUN_CENTER), 0);
  ASSERT_EQ(Seen().effects.size(), 1u);
  const weapon_vis_effect& trail = Seen().effects[0];
  EXPECT_EQ(trail.id, 48);
  EXPECT_TRUE(trail.has_end);
  EXPECT_NEAR(trail.end.z, 20, 1e-3) << "to the wall ahead";
  EXPECT_EQ(trail.color, 0x3195);
  EXPECT_EQ(trail.flags, 0x120u);
  // The size is the length of the trail, from the ship at z = 5 to the wall at 20.
  EXPECT_NEAR(trail.size, 15, 1e-3);

  // The kept number follows the record's name, not the number it once had.
  std::snprintf(Weapons[driver].name, sizeof Weapons[driver].name, "Slug");
  Seen().effects.clear();
  ASSERT_GE(FireWeaponFromObject(&me, driver, GUN_CENTER), 0);
  EXPECT_TRUE(Seen().effects.empty()) << "a renamed record draws no trail";
  // Another weapon is fired while no record bears the name, so the weapon number kept for the
  // trail has to be looked up again after the name returns.
  ASSERT_GE(FireWeaponFromObject(&me, flash, GUN_CENTER), 0);
  std::snprintf(Weapons[driver].name, sizeof Weapons[driver].name, "mass driver");
  Seen().effects.clear();
  ASSERT_GE(FireWeaponFromObject(&me, driver, GUN_CENTER), 0);
  ASSERT_EQ(Seen().effects.size(), 1u) << "named again, in any case, it trails again";
  EXPECT_EQ(Seen().effects[0].id, 48);
}

TEST_F(WeaponFire, RelatedObjectsTable) {
  const int w = shot_weapon("Pea", 50);
  object& me = local_ship();
  auto make = [&](uint8_t type, uint16_t id, vector pos) { return ObjCreate(type, id, 0, &pos); };
  const int chaff_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  // The ship fires twice and the rock once, which gives a pair of siblings and a pair of shots
  // from different shooters.
  const int s1 = CreateAndFireWeapon(&me.pos, &me.orient.fvec, &me, w);
  const int s2 = CreateAndFireWeapon(&me.pos, &me.orient.fvec, &me, w);
  const int rock = make(OBJ_CLUTTER, static_cast<uint16_t>(chaff_kind), {8, 8, 8});
  ASSERT_GE(s1, 0);
  ASSERT_GE(s2, 0);
  ASSERT_GE(rock, 0);
  const int other = CreateAndFireWeapon(&Objects[rock].pos, &me.orient.fvec, &Objects[rock], w);
  ASSERT_GE(other, 0);
  const int ship = OBJNUM(&me);
  struct Case {
    const char* what;
    int a, b;
    bool related;
  };
  // The pairs are given as object numbers, so numbers below 0, past the table or of a free slot
  // must be answered with false before anything is read from them.
  const std::vector<Case> cases = {
      {"a shot and its shooter", s1, ship, true},    {"the same, exchanged", ship, s1, true},
      {"two shots of one shooter", s1, s2, true},    {"shots of different shooters", s1, other, true},
      {"a shot and someone else", s1, rock, false},  {"a negative number", -1, ship, false},
      {"a free slot", ship, MAX_OBJECTS - 1, false}, {"a number beyond the table", ship, MAX_OBJECTS + 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ObjectsAreRelated(c.a, c.b), c.related) << c.what;

  // Setting the bit on one of the two siblings is enough. From here on each step builds on the
  // flags left by those above it, so their order matters.
  Objects[s2].phys.phys_flags |= 0x4000;
  EXPECT_FALSE(ObjectsAreRelated(s1, s2)) << "siblings that may hit each other";
  Objects[s1].phys.phys_flags &= ~PF_NO_PARENT_COLLIDE;
  EXPECT_FALSE(ObjectsAreRelated(s1, ship)) << "a shot that may hit its parent";
  // The rock is not the parent of this shot. The two are related only because the shot passes
  // through what it hits and remembers the last one, which keeps it from hitting the same object
  // again.
  Objects[s1].phys.phys_flags |= PF_PERSISTENT;
  Objects[s1].type_state.weapon.weapon_last_hit = Objects[rock].handle;
  EXPECT_TRUE(ObjectsAreRelated(rock, s1)) << "a passing shot and what it just hit";
  Objects[rock].movement_type = MT_PHYSICS;
  Objects[rock].phys.phys_flags = PF_NO_COLLIDE;
  EXPECT_TRUE(ObjectsAreRelated(ship, rock)) << "an object that collides with nothing";
  // Cleared first, or the rule for objects that collide with nothing would answer for the parent
  // and child checks below.
  Objects[rock].phys.phys_flags = 0;
  Objects[rock].parent = me.handle;
  Objects[rock].creation_time = Game_time - 1;
  EXPECT_TRUE(ObjectsAreRelated(rock, ship)) << "a young child and its parent";
  // At an age of 1 second the child was still related to its parent; at 4 seconds it is not, so
  // the two may collide again.
  Objects[rock].creation_time = Game_time - 4;
  EXPECT_FALSE(ObjectsAreRelated(rock, ship));
}

}  // namespace
}  // namespace ks_test

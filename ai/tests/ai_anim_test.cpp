// Robot animation on the kit's rooms with a robot model read by the model loader: the state machine
// over the whole table, frames gained per frame, walkers, fire animations firing through the real
// batteries, melee reach, strike and drain, flinch delays, the client's replay and turret smoothing,
// and hostile values from tables, records and scripts.
#include <cmath>
#include <vector>

#include "ai/ai_anim.h"
#include "ai/tests/ai_fixture.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_objects.h"
#include "objects/object_model.h"
#include "platform/gamerand.h"
#include "player/weapon_battery.h"
#include "savegame/demo.h"
#include "sound/sound_files.h"
#include "tests/support/sound_fake.h"

namespace {

using ai_test::AiTest;
using ai_test::Events;

constexpr uint32_t LOOP = 1, NOTIFY = 2;

// The table entry the fixture writes for class k and state n: all distinct, some silent.
anim_entry entry_of(int k, int n) {
  anim_entry e{};
  e.from = static_cast<int16_t>(3 * n + k);
  e.to = static_cast<int16_t>(3 * n + k + 2 + n % 3);
  e.time = 0.2f + 0.05f * static_cast<float>(k) + 0.01f * static_cast<float>(n);
  e.sound = n % 4 == 3 ? 0 : 200 + 24 * k + n;
  return e;
}

// What each state plays: its flags and the state after it.
struct Rule {
  uint32_t flags;
  int next;
};
Rule rule_of(int n) {
  if (n == AS_ALERT || n == AS_IDLE) return {LOOP, -1};
  if (n == AS_DEATH) return {0, -1};
  if (n == AS_BIRTH || n == AS_IDLE_VARIANT || (n >= 14 && n <= 18)) return {NOTIFY, AS_IDLE};
  if (n == AS_MELEE1) return {NOTIFY, AS_MELEE1_RECOIL};
  if (n == AS_MELEE2) return {NOTIFY, AS_MELEE2_RECOIL};
  return {NOTIFY, AS_ALERT};
}

class AiAnim : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    Frametime = 0.1f;
    game_srand(3);
  }
  void TearDown() override {
    AiTest::TearDown();
    Game_difficulty = 2;
    Netgame = {};
    GameModeFlags = 1;
    DemoState = DS_NONE;
  }

  // A robot of an animated kind on a model of two batteries (two guns, two turrets each); battery
  // 0 fires `shot_` from both guns with a fire animation 10 -> 14 -> 20 over one second.
  object& anim_robot(vector pos = {5, 5, 5}) {
    const int model = robot_model(2, 2, 2);
    const int k = robot_kind();
    object_info& oi = Object_info[k];
    oi.model_handle = model;
    oi.size = 1;
    for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
      for (int n = 0; n < NUM_ANIMS_PER_CLASS; n++) oi.anim[c][n] = entry_of(c, n);
    shot_ = AllocWeapon();
    EXPECT_GE(shot_, 0);
    Weapons[shot_].physics.velocity.z = 30;
    Weapons[shot_].physics.mass = 1;
    Weapons[shot_].physics.drag = 0.1f;
    Weapons[shot_].life_time = 2;
    Weapons[shot_].size = 0.25f;
    for (int b = 0; b < 2; b++) {
      static_wb_info& wb = oi.static_wb[b];
      for (uint16_t& g : wb.gun_weapon) g = static_cast<uint16_t>(shot_);
      wb.num_masks = 1;
      wb.masks[0] = 0x3;
      wb.fire_wait[0] = 1;
      wb.anim_start_frame[0] = 10;
      wb.anim_fire_frame[0] = 14;
      wb.anim_end_frame[0] = 20;
      wb.anim_time[0] = 1.0f;
    }
    object& r = Objects[robot(k, pos)];
    vm_SetIdentity(&r.orient);
    EXPECT_NE(r.weapon_batteries, nullptr);
    EXPECT_EQ(r.num_turrets, 4);
    return r;
  }
  // Puts the robot into state n of class k as AIUpdateAnim would.
  static void enter(object& r, int k, int n) {
    r.ai->movement_class = static_cast<uint8_t>(k);
    r.ai->anim_state = AS_ALERT;
    r.ai->next_anim_state = static_cast<int8_t>(n);
    AIUpdateAnim(&r);
  }
  int shots() const {
    int n = 0;
    for (const object& o : Objects) n += o.type == OBJ_WEAPON;
    return n;
  }
  // Runs the animation for `frames` frames of Frametime, advancing the game time.
  static void run(object& r, int frames) {
    for (int i = 0; i < frames; i++) {
      ai_do_animation(&r, Frametime);
      Game_time += Frametime;
    }
  }
  int shot_ = -1;
};

// ---- The state machine ----

TEST_F(AiAnim, EveryClassAndStateOfTheTable) {
  object& r = anim_robot();
  const int slot = OBJNUM(&r);
  for (int k = 0; k < NUM_MOVEMENT_CLASSES; k++) {
    for (int n = 0; n < NUM_ANIMS_PER_CLASS; n++) {
      SCOPED_TRACE("class " + std::to_string(k) + " state " + std::to_string(n));
      r.movement_type = MT_PHYSICS;
      r.shields = 100;
      Game_time = 10;
      enter(r, k, n);
      const anim_entry e = entry_of(k, n);
      const Rule want = rule_of(n);
      EXPECT_EQ(r.ai->anim_state, n);
      EXPECT_FLOAT_EQ(r.anim_start_frame, e.from);
      EXPECT_FLOAT_EQ(r.anim_end_frame, e.to);
      EXPECT_FLOAT_EQ(r.anim_time, e.time);
      EXPECT_FLOAT_EQ(r.anim_frame, e.from);
      EXPECT_EQ(r.anim_flags, want.flags);
      EXPECT_EQ(r.ai->next_anim_state, want.next);
      EXPECT_EQ(r.ai->anim_sound, e.sound == 0 ? -1 : e.sound);
      if (n == AS_FLINCH) {
        EXPECT_FLOAT_EQ(r.ai->next_flinch_time, 10 + 4.3f);
      }
      if (n < AS_IDLE_TO_CLASS_0) continue;
      // Leaving a transition state changes the class, and the next state plays from the new row.
      const int to = (n - AS_IDLE_TO_CLASS_0) % NUM_MOVEMENT_CLASSES;
      AIUpdateAnim(&r);
      EXPECT_EQ(r.ai->movement_class, to);
      EXPECT_EQ(r.movement_type, to == 1 || to == 4 ? MT_PHYSICS : MT_WALKING);
      EXPECT_EQ(r.ai->anim_state, want.next);
      EXPECT_FLOAT_EQ(r.anim_start_frame, entry_of(to, want.next).from);
    }
  }
  // Class 0 leaves an object that cannot move as it is.
  r.movement_type = MT_NONE;
  enter(r, 2, AS_ALERT_TO_CLASS_0);
  AIUpdateAnim(&r);
  EXPECT_EQ(r.movement_type, MT_NONE);
  EXPECT_EQ(r.ai->movement_class, 0);

  // Looping states wrap without a word; a state played once ends with one notification that moves on.
  Events() = ai_test::Seen{};
  r.movement_type = MT_PHYSICS;
  enter(r, 1, AS_ALERT);
  const anim_entry alert = entry_of(1, AS_ALERT);
  run(r, static_cast<int>(std::ceil(alert.time / Frametime)) + 3);
  EXPECT_EQ(r.ai->anim_state, AS_ALERT);
  EXPECT_EQ(Events().count(slot, AIN_ANIM_COMPLETE), 0);
  enter(r, 1, AS_DEATH);
  run(r, 20);
  EXPECT_EQ(r.ai->anim_state, AS_DEATH) << "the death animation holds its last frame";
  EXPECT_FLOAT_EQ(r.anim_frame, entry_of(1, AS_DEATH).to);
  EXPECT_EQ(Events().count(slot, AIN_ANIM_COMPLETE), 0);
  enter(r, 1, 3);
  run(r, 20);
  EXPECT_EQ(Events().count(slot, AIN_ANIM_COMPLETE), 1);
  EXPECT_EQ(r.ai->anim_state, AS_ALERT);
}

TEST_F(AiAnim, FramesGainedAreTheTableRateTimesTheTime) {
  object& r = anim_robot();
  const int slot = OBJNUM(&r);
  struct Case {
    int k, n;
    float frametime;
    int frames;
  } cases[] = {{1, AS_ALERT, 0.01f, 7}, {0, AS_IDLE, 0.05f, 13}, {3, AS_BIRTH, 0.02f, 5}, {4, AS_IDLE, 0.1f, 41}};
  for (const Case& c : cases) {
    SCOPED_TRACE("class " + std::to_string(c.k) + " state " + std::to_string(c.n));
    enter(r, c.k, c.n);
    Frametime = c.frametime;
    const anim_entry e = entry_of(c.k, c.n);
    const float span = static_cast<float>(e.to - e.from);
    run(r, c.frames);
    float want = span / e.time * c.frametime * static_cast<float>(c.frames);
    want = std::fmod(want, span);
    EXPECT_NEAR(r.anim_frame - static_cast<float>(e.from), want, 1e-3f);
  }

  // Birth (once, then idle): it ends inside a frame, says so once, and idle starts with the rest.
  Events() = ai_test::Seen{};
  enter(r, 1, AS_BIRTH);
  const anim_entry birth = entry_of(1, AS_BIRTH), idle = entry_of(1, AS_IDLE);
  Frametime = 0.07f;
  const int frames = static_cast<int>(birth.time / Frametime) + 2;
  run(r, frames);
  EXPECT_EQ(Events().count(slot, AIN_ANIM_COMPLETE), 1);
  EXPECT_EQ(r.ai->anim_state, AS_IDLE);
  const float rest = Frametime * static_cast<float>(frames) - birth.time;
  const float idle_span = static_cast<float>(idle.to - idle.from);
  EXPECT_NEAR(r.anim_frame - idle.from, std::fmod(idle_span / idle.time * rest, idle_span), 1e-3f);
}

TEST_F(AiAnim, WalkersStepWithTheirSpeed) {
  object& r = anim_robot();
  struct Case {
    float speed, max_velocity, rot;
    int next;
    float rate;  // share of the table's rate
  } cases[] = {
      {5, 10, 0, -1, 0.5f},      // half speed
      {8, 10, 0, -1, 0.8f},      // above 0.7 the turning adds nothing
      {0, 10, 8000, -1, 0.2f},   // standing, turning
      {0, 10, 80000, -1, 1.0f},  // at most the full rate
      {0, 10, 0, -1, 0.0f},      // standing still: no step
      {0, 10, 0, AS_ALERT_TO_CLASS_0, 0.15f},
      {0, 10, 0, AS_IDLE_TO_CLASS_0, 0.15f},
      {4, 0, 0, -1, 0.0f},  // no top speed: the walk cycle stands
      {20, 10, 0, -1, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    r.movement_type = MT_WALKING;
    enter(r, MC_WALKING, AS_ALERT);
    r.ai->next_anim_state = static_cast<int8_t>(c.next);
    r.ai->max_velocity = c.max_velocity;
    r.phys.velocity = {0, 0, c.speed};
    r.phys.rotvel = {0, c.rot, 0};
    const anim_entry e = entry_of(MC_WALKING, AS_ALERT);
    ai_do_animation(&r, 0.01f);
    EXPECT_NEAR(r.anim_frame - e.from, (e.to - e.from) / e.time * c.rate * 0.01f, 1e-4f);
  }
}

// ---- Fire animations ----

TEST_F(AiAnim, FireAnimationFiresItsBatteryAtTheFireFrame) {
  object& r = anim_robot();
  enter(r, 1, AS_ALERT);
  const uint8_t command[3] = {0, 0, 0};  // battery 0, mask 0
  ASSERT_EQ(GoalAddGoal(&r, AIG_FIRE_AT_OBJ, command, 100, 1.0f, 0, -1, 0), 0);
  Frametime = 0.01f;
  // The alert loop runs to its end, then the fire animation takes 0.4 s to the fire frame.
  float fire_start = -1, fired_at = -1, recoil_end = -1;
  for (int i = 0; i < 300 && recoil_end < 0; i++) {
    const int before = r.ai->anim_state;
    ai_do_animation(&r, Frametime);
    Game_time += Frametime;
    if (before != AS_FIRE && r.ai->anim_state == AS_FIRE) fire_start = Game_time;
    if (fired_at < 0 && shots() > 0) {
      fired_at = Game_time;
      EXPECT_EQ(r.ai->anim_state, AS_FIRE_RECOIL) << "the shot leaves as the fire state ends";
      EXPECT_EQ(shots(), 2) << "both guns of the mask";
      EXPECT_FLOAT_EQ(r.anim_start_frame, 14);
      EXPECT_FLOAT_EQ(r.anim_end_frame, 20);
      EXPECT_NEAR(r.anim_time, 0.6f, 1e-5f);
    }
    if (before == AS_FIRE_RECOIL && r.ai->anim_state == AS_ALERT) recoil_end = Game_time;
  }
  ASSERT_GT(fire_start, 0);
  EXPECT_NEAR(fired_at - fire_start, 0.4f, 0.011f);
  EXPECT_NEAR(recoil_end - fired_at, 0.6f, 0.011f);
  EXPECT_EQ(shots(), 2) << "one volley";
  EXPECT_EQ(r.ai->status & AIS_FIRE_PENDING, 0u);

  // Start, fire and end frame together: no time, one volley, straight back to alert.
  static_wb_info& wb = Object_info[r.id].static_wb[1];
  wb.anim_start_frame[0] = wb.anim_fire_frame[0] = wb.anim_end_frame[0] = 12;
  r.ai->fire_battery = 1;
  r.ai->next_anim_state = AS_FIRE;
  AIUpdateAnim(&r);
  EXPECT_EQ(shots(), 4);
  EXPECT_EQ(r.ai->anim_state, AS_ALERT);
  EXPECT_FLOAT_EQ(r.anim_time, entry_of(r.ai->movement_class, AS_ALERT).time);

  // While the fire state plays, a spraying battery raises the spray bit for the AI frame.
  wb.flags = WBF_SPRAY | WBF_ON_OFF;
  r.ai->anim_fire_battery = 1;
  r.ai->anim_state = AS_FIRE;
  r.weapon_fire_flags = 0;
  ai_do_animation(&r, 0.0f);
  EXPECT_EQ(r.weapon_fire_flags, 0x3);
}

// ---- Melee and flinches ----

TEST_F(AiAnim, MeleeReachFollowsTheClosingSpeed) {
  object& r = anim_robot({5, 5, 5});
  object& s = ship({5, 5, 15});
  r.ai->flags |= AIF_MELEE1;
  r.ai->target_handle = s.handle;
  enter(r, 1, AS_ALERT);
  r.anim_frame = r.anim_end_frame;  // nothing left of the current animation
  const float t = entry_of(1, AS_MELEE1).time;
  const float radius = s.size + r.size + 4.5f;
  struct Case {
    const char* what;
    float gap;  // centre distance
    vector v_robot, v_ship;
    uint8_t robot_moves;
    float seen;
    bool reach;
  } cases[] = {
      {"within 5", 5, {}, {}, MT_PHYSICS, 5, true},
      {"too far seen", 5, {}, {}, MT_PHYSICS, 101, false},
      {"at rest outside the sphere", radius + 0.5f, {}, {}, MT_PHYSICS, 10, false},
      {"at rest inside the sphere", radius - 0.5f, {}, {}, MT_PHYSICS, 10, true},
      {"closing in time", radius + 1, {0, 0, 1.05f / (t + 0.1f)}, {}, MT_PHYSICS, 10, true},
      {"closing too slowly", radius + 1, {0, 0, 0.95f / (t + 0.1f)}, {}, MT_PHYSICS, 10, false},
      {"backing off", radius - 0.5f, {0, 0, -1}, {}, MT_PHYSICS, 10, false},
      {"target comes to a walker", radius + 1, {}, {0, 0, -1.05f / (t + 0.1f)}, MT_WALKING, 10, true},
      {"target leaves a walker", radius + 1, {}, {0, 0, 3}, MT_WALKING, 10, false},
  };
  Frametime = 0.1f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.pos = r.pos + vector{0, 0, c.gap};
    r.movement_type = c.robot_moves;
    r.phys.velocity = c.v_robot;
    s.phys.velocity = c.v_ship;
    r.ai->dist_to_target_seen = c.seen;
    r.ai->last_vec_to_target = {0, 0, 1};
    EXPECT_EQ(AIMeleeCanReach(&r), c.reach);
  }

  // The decision: sensed, aware, facing, and an attack the goal code takes.
  s.pos = r.pos + vector{0, 0, 4};
  r.movement_type = MT_PHYSICS;
  r.phys.velocity = s.phys.velocity = {};
  r.ai->awareness = 50;
  r.ai->last_see_target_time = Game_time;
  r.ai->dist_to_target_seen = 4;
  EXPECT_TRUE(AITryMelee(&r));
  EXPECT_EQ(r.ai->next_anim_state, AS_MELEE1);
  EXPECT_TRUE(r.ai->status & AIS_MELEE_ENGAGED);
  EXPECT_FALSE(AITryMelee(&r)) << "an attack is already coming";
  r.ai->next_anim_state = -1;
  r.ai->last_vec_to_target = {1, 0, 0};
  EXPECT_FALSE(AITryMelee(&r)) << "not facing the target";
  r.ai->last_vec_to_target = {0, 0, 1};
  r.ai->awareness = 15;
  EXPECT_FALSE(AITryMelee(&r));
  EXPECT_FALSE(r.ai->status & AIS_MELEE_ENGAGED);
}

TEST_F(AiAnim, MeleeStrikesAndDrainsWithPinnedSeeds) {
  object& r = anim_robot({5, 5, 5});
  object& s = ship({5, 5, 9});
  const int slot = OBJNUM(&r);
  r.ai->target_handle = s.handle;
  s.flags |= OF_DESTROYABLE;
  Players[Player_num].armor_scalar = 1;
  Ships[0].damage_scale = 1;
  struct Case {
    float damage;
    int difficulty;
    int seed;
    float energy;
    float gap;  // dist_to_target
  } cases[] = {
      {0, 0, 11, 100, 3}, {0, 2, 12, 100, 3},  {0, 4, 13, 100, 3},  {0, 4, 14, 5, 3},
      {0, 1, 15, 100, 6}, {25, 2, 16, 100, 3}, {25, 2, 17, 100, 6}, {0.5f, 2, 18, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("damage " + std::to_string(c.damage) + " difficulty " + std::to_string(c.difficulty));
    Events() = ai_test::Seen{};
    Game_difficulty = c.difficulty;
    Players[Player_num].energy = c.energy;
    s.shields = 100;
    r.ai->melee_damage[0] = c.damage;
    r.ai->melee_latency[0] = 1.5f;
    r.ai->dist_to_target = c.gap;
    r.ai->anim_state = AS_MELEE1;
    r.ai->next_anim_state = AS_MELEE1_RECOIL;
    game_srand(c.seed);
    int draw = game_rand();
    game_srand(c.seed);
    AIUpdateAnim(&r);
    EXPECT_FLOAT_EQ(r.ai->next_melee_time, Game_time + 1.5f);
    EXPECT_EQ(Events().count(slot, AIN_MELEE_ATTACK), 1) << "told even when it misses";
    const bool hit = c.gap <= 5;
    EXPECT_EQ(Events().count(slot, AIN_MELEE_HIT), hit ? 1 : 0);
    float drained = 0;
    if (hit && c.damage == 0)
      drained =
          std::min(c.energy, static_cast<float>(draw % 5 + 14) * Diff_scale_table[DIFF_MELEE_DRAIN][c.difficulty]);
    EXPECT_FLOAT_EQ(Players[Player_num].energy, c.energy - drained);
    EXPECT_GE(Players[Player_num].energy, 0.0f);
    EXPECT_FLOAT_EQ(s.shields, hit && c.damage >= 1 ? 100.0f - c.damage : 100.0f);
    Game_time += 2;
  }
}

TEST_F(AiAnim, FlinchBlocksTheNextFlinchByShields) {
  object& r = anim_robot();
  struct Case {
    float shields, delay;
  } cases[] = {{100, 4.3f}, {20, 3.0f}, {0, 1.0f}, {33, 4.3f}, {-50, -4.0f}, {std::nanf(""), 1.0f}};
  for (const Case& c : cases) {
    r.shields = c.shields;
    Game_time = 7;
    enter(r, 1, AS_FLINCH);
    EXPECT_FLOAT_EQ(r.ai->next_flinch_time, 7 + c.delay) << c.shields;
  }
}

// ---- Sounds ----

TEST_F(AiAnim, HeldSoundStopsLoopingAndTheFireSoundPlaysThreeTimesInFour) {
  ks_test::ScopedSoundStage stage({5, 5, 5});
  ASSERT_TRUE(stage.started);
  const int hum = ks_test::AddFakeSound("Hum", 10, SPF_LOOPED);
  const int bark = ks_test::AddFakeSound("Bark", 10, 0);
  object& r = anim_robot();
  Object_info[r.id].anim[1][AS_ALERT].sound = hum;
  enter(r, 1, AS_ALERT);
  const int held = r.ai->anim_sound_handle;
  ks_test::HearSounds();
  enter(r, 1, AS_ALERT_VARIANT);
  ASSERT_FALSE(ks_test::Heard_sounds.empty());
  EXPECT_EQ(ks_test::Heard_sounds[0].op, "stop");
  EXPECT_EQ(ks_test::Heard_sounds[0].handle, held);
  EXPECT_FALSE(ks_test::Heard_sounds[0].immediately) << "the sound ends after its current play";

  r.ai->sound[0] = bark;
  int played = 0;
  for (int seed = 0; seed < 200; seed++) {
    game_srand(seed);
    const bool want = (game_rand() & 3) != 0;
    game_srand(seed);
    ks_test::HearSounds();
    Game_time += 6;
    r.ai->fire_battery = 0;
    r.ai->anim_state = AS_ALERT;
    r.ai->next_anim_state = AS_FIRE;
    AIUpdateAnim(&r);
    int barks = 0;
    for (const ks_test::HeardSound& h : ks_test::Heard_sounds) barks += h.op == "play3d" && h.sound == bark;
    EXPECT_EQ(barks, want ? 1 : 0) << seed;
    played += barks;
    EXPECT_FLOAT_EQ(r.ai->last_sound_time[0], Game_time);
  }
  EXPECT_NEAR(played, 150, 25);
  // Within 5 s of the last one there is no draw and no sound.
  ks_test::HearSounds();
  Game_time += 1;
  r.ai->anim_state = AS_ALERT;
  r.ai->next_anim_state = AS_FIRE;
  AIUpdateAnim(&r);
  for (const ks_test::HeardSound& h : ks_test::Heard_sounds) EXPECT_NE(h.sound, bark);
}

// ---- Clients and demo playback ----

TEST_F(AiAnim, ClientsReplayReceivedRecordsAndSmoothTurrets) {
  object& r = anim_robot();
  enter(r, 1, AS_ALERT);
  GameModeFlags = 0x20;
  Netgame.local_role = LR_CLIENT;
  anim_state_record rec{};
  rec.frame_256 = 7 * 256 + 128;
  rec.start_frame = 5;
  rec.end_frame = 9;
  rec.anim_time = std::nanf("");
  rec.flags = ASR_LOOPING;
  ObjSetAnimUpdate(OBJNUM(&r), &rec);
  ai_do_animation(&r, 0.0f);
  EXPECT_FLOAT_EQ(r.anim_frame, 9) << "a record's NaN time counts as 0: the frame goes to its end";
  EXPECT_FLOAT_EQ(r.anim_start_frame, 5);
  EXPECT_EQ(r.anim_flags, LOOP);
  EXPECT_EQ(r.anim_update.flags & ASR_APPLIED, ASR_APPLIED);
  EXPECT_TRUE(std::isfinite(r.anim_time));
  // Applied once: a later step leaves the animation running.
  r.anim_time = 1;
  r.anim_frame = 6;
  ai_do_animation(&r, 0.25f);
  EXPECT_FLOAT_EQ(r.anim_frame, 7);

  // Turrets: halfway through the packet interval they are halfway, the short way across the wrap.
  NetPlayers[Player_num].packets_per_second = 0;  // counts as 1
  float now_angles[4] = {0.2f, 0.9f, 0.5f, 0.0f};
  float new_angles[4] = {0.4f, 0.1f, 0.5f, 0.6f};
  for (int i = 0; i < 4; i++) r.weapon_batteries[i / 2].turret_target[i % 2] = now_angles[i];
  Game_time = 20;
  turret_state_record tr{20, 4, new_angles};
  ObjSetTurretUpdate(OBJNUM(&r), &tr);
  ai_do_animation(&r, 0.0f);
  EXPECT_EQ(r.turret_update_pending, 2);
  Game_time = 20.5f;
  ai_do_animation(&r, 0.0f);
  const float half[4] = {0.3f, 0.0f, 0.5f, 0.8f};
  for (int i = 0; i < 4; i++) {
    const float got = r.weapon_batteries[i / 2].turret_target[i % 2];
    EXPECT_NEAR(std::fmod(got + 1.0f, 1.0f), half[i], 1e-5f) << i;
  }
  Game_time = 21;
  ai_do_animation(&r, 0.0f);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(r.weapon_batteries[i / 2].turret_target[i % 2], new_angles[i]);
  EXPECT_EQ(r.turret_update_pending, 0);

  // Ten packets a second end the smoothing a tenth of a second after the update.
  NetPlayers[Player_num].packets_per_second = 10;
  ObjSetTurretUpdate(OBJNUM(&r), &tr);
  ai_do_animation(&r, 0.0f);
  Game_time += 0.1f;
  ai_do_animation(&r, 0.0f);
  EXPECT_EQ(r.turret_update_pending, 0);
}

// A server queues every state change for its clients and a recording demo writes it, a request of
// no new state (-1) included; single player does neither, and a state whose data cannot be used
// changes nothing to tell.
TEST_F(AiAnim, ServersAndRecordersPassStateChangesOn) {
  static std::vector<int> sent, written;
  sent.clear();
  written.clear();
  multi_object_calls mc{};
  mc.obj_anim_update = [](int objnum) { sent.push_back(objnum); };
  MultiObjectsInstallTestCalls(&mc);
  demo_write_calls dc{};
  dc.obj_anim = [](int objnum) { written.push_back(objnum); };
  DemoInstallTestCalls(&dc);

  object& r = anim_robot();
  const int n = OBJNUM(&r);
  enter(r, 1, AS_ALERT);
  EXPECT_TRUE(sent.empty() && written.empty()) << "single player tells nobody";

  GameModeFlags = 0x20;
  Netgame.local_role = LR_SERVER;
  enter(r, 1, AS_FLINCH);
  enter(r, 1, -1);
  EXPECT_EQ(sent, (std::vector<int>{n, n}));
  r.ai->next_anim_state = 40;  // no such state: the animation holds
  AIUpdateAnim(&r);
  EXPECT_EQ(sent.size(), 2u);

  GameModeFlags = 1;
  Netgame = {};
  DemoState = DS_RECORDING;
  enter(r, 1, AS_ALERT);
  EXPECT_EQ(written, (std::vector<int>{n}));
  EXPECT_EQ(sent.size(), 2u);
  DemoState = DS_NONE;

  MultiObjectsInstallTestCalls(nullptr);
  DemoInstallTestCalls(nullptr);
}

// ---- Hostile values ----

TEST_F(AiAnim, HostileTimesIndicesAndRecordsHoldTheFrame) {
  object& r = anim_robot();
  const int slot = OBJNUM(&r);
  // A looping animation of a billionth of a second, told of each end: at most 32 ends a frame.
  enter(r, 1, AS_ALERT);
  r.anim_time = 1e-9f;
  r.anim_flags = LOOP | NOTIFY;
  r.ai->next_anim_state = -1;
  Events() = ai_test::Seen{};
  ai_do_animation(&r, 0.1f);
  EXPECT_LE(Events().count(slot, AIN_ANIM_COMPLETE), 32);
  EXPECT_GE(r.anim_frame, r.anim_start_frame);
  EXPECT_LE(r.anim_frame, r.anim_end_frame);

  const float bad_times[] = {0.0f, -3.0f, std::nanf(""), INFINITY};
  for (float t : bad_times) {
    Object_info[r.id].anim[1][3].time = t;
    enter(r, 1, 3);
    EXPECT_FLOAT_EQ(r.anim_time, 0) << t;
    ai_do_animation(&r, 0.1f);
    EXPECT_EQ(r.ai->anim_state, AS_ALERT) << "a state without time ends at once";
  }

  // Raw indices: the current animation stays as it is.
  struct Case {
    const char* what;
    int movement_class, next, fire_battery, mask;
  } cases[] = {
      {"class 5", 5, AS_IDLE, 0, 0},     {"class 255", 255, AS_IDLE, 0, 0},    {"state 30", 1, 30, 0, 0},
      {"state -7", 1, -7, 0, 0},         {"battery 2 of 2", 1, AS_FIRE, 2, 0}, {"battery 21", 1, AS_FIRE, 21, 0},
      {"battery -3", 1, AS_FIRE, -3, 0}, {"mask 8", 1, AS_FIRE, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter(r, 1, AS_IDLE);
    const float start = r.anim_start_frame, frame = r.anim_frame;
    r.ai->movement_class = static_cast<uint8_t>(c.movement_class);
    r.ai->next_anim_state = static_cast<int8_t>(c.next);
    r.ai->fire_battery = static_cast<int8_t>(c.fire_battery);
    r.weapon_batteries[0].anim_mask = static_cast<uint8_t>(c.mask);
    AIUpdateAnim(&r);
    EXPECT_EQ(r.ai->anim_state, AS_IDLE);
    EXPECT_FLOAT_EQ(r.anim_start_frame, start);
    EXPECT_FLOAT_EQ(r.anim_frame, frame);
    ai_do_animation(&r, 0.05f);
    r.weapon_batteries[0].anim_mask = 0;
  }
  EXPECT_EQ(shots(), 0);

  // A script's own animation: NaN time and a next state beyond the states are made harmless.
  r.ai->movement_class = 1;
  r.anim_update = anim_state_record{};
  r.anim_update.start_frame = 2;
  r.anim_update.end_frame = 6;
  r.anim_update.anim_time = std::nanf("");
  r.anim_update.flags = NOTIFY;
  r.anim_update.next_anim_type = 99;
  enter(r, 1, AS_SCRIPTED);
  EXPECT_EQ(r.ai->anim_state, AS_SCRIPTED);
  EXPECT_FLOAT_EQ(r.anim_time, 0);
  EXPECT_EQ(r.ai->next_anim_state, -1);
  // The states past the table hold the frame they start from, then return to alert.
  for (int n : {24, 25, 26}) {
    enter(r, 1, AS_IDLE);
    r.anim_frame = r.anim_start_frame + 1;
    const float held = r.anim_frame;
    r.ai->next_anim_state = static_cast<int8_t>(n);
    AIUpdateAnim(&r);
    EXPECT_EQ(r.ai->anim_state, n);
    EXPECT_FLOAT_EQ(r.anim_start_frame, held);
    EXPECT_FLOAT_EQ(r.anim_end_frame, held);
    ai_do_animation(&r, 0.1f);
    EXPECT_EQ(r.ai->anim_state, AS_ALERT);
  }
}

}  // namespace

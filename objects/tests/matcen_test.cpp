// Matcens over time: the table, the choice of slots (against the game random generator written
// out again), the production cycle with its sounds, effects and objects, activation by nearness,
// the alive limit, the creation point's damage and push, the reset and the script accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "objects/fireball.h"
#include "world/aabb.h"
#include "objects/matcen.h"
#include "objects/tests/matcen_fixture.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/renderer.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_fake.h"
#include "tests/support/sound_fake.h"

namespace {

using ks_test::ModelRand;

constexpr float kStep = 0.125f;  // exact in binary: phase times add up without rounding

class MatcenCycle : public ks_test::MatcenWorldTest {
 protected:
  std::optional<ks_test::GlFake> gl_;
  void SetUp() override {
    MatcenWorldTest::SetUp();
    // The matcens' effects draw through the fake GL, seen from the origin.
    rend_Close();
    gl_.emplace();
    ks_test::ResetDrawingState(640, 480);
    ks_test::ResetInstanceStack();
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    sound_ = std::make_unique<ks_test::ScopedFakeSound>();
    ASSERT_TRUE(sound_->started);
    // Both loop, so that they keep a handle (the production sound's looping is stopped at once, and
    // the test sees that); a listener in room 0 hears them all.
    run_ = ks_test::AddFakeSound("AmbMatCenRun", 10, SPF_LOOPED);
    produce_ = ks_test::AddFakeSound("AmbMatCenProduce", 10, SPF_LOOPED);
    pop_ = ks_test::AddFakeSound("Pop", 10, 0);
    crate_ = kind(OBJ_CLUTTER, "Crate");
    barrel_ = kind(OBJ_CLUTTER, "Barrel");
    Object_info[crate_].size = 2;
    Object_info[barrel_].size = 3;
    Object_info[crate_].sounds[0] = static_cast<int16_t>(pop_);
    Frametime = kStep;
    game_srand(7);
    listener_.emplace(vector{10, 10, 10}, 0);
    ks_test::HearSounds();
  }
  void TearDown() override {
    listener_.reset();
    sound_.reset();
    ks_test::ReleaseDrawingState();
    gl_.reset();
    MatcenWorldTest::TearDown();
  }
  // The handles of the sounds let go, in order.
  static std::vector<int> stopped() {
    std::vector<int> v;
    for (const ks_test::HeardSound& h : ks_test::Heard_sounds)
      if (h.op == "stop") v.push_back(h.handle);
    return v;
  }
  // The sounds started, in order.
  static std::vector<int> started() {
    std::vector<int> v;
    for (const ks_test::HeardSound& h : ks_test::Heard_sounds)
      if (h.op == "play3d") v.push_back(h.sound);
    return v;
  }
  std::optional<ks_test::ScopedListener> listener_;

  // A matcen on the floor of room 0 (face KIT_BOX_MIN_Y, centre (10, 0, 10)) making crates then
  // barrels, three of each, active.
  matcen& FloorMatcen(const char* name = "Bay") {
    const int index = CreateMatcen(name);
    EXPECT_GE(index, 0);
    matcen& m = *Matcens[index];
    m.SetAttachType(MATTACH_ROOM);
    m.SetAttach(0);
    m.SetNumSpawnPoints(1);
    m.SetSpawnPoint(0, ks_test::KIT_BOX_MIN_Y);
    m.SetNumProdTypes(2);
    const int weights[2] = {100, 50};
    const int kinds[2] = {crate_, barrel_};
    const float time = 0.5f;
    for (int i = 0; i < 2; i++) m.SetProdInfo(i, &kinds[i], &weights[i], &time, nullptr);
    m.SetMaxProduced(-1);
    return m;
  }
  // One game frame of the matcens and one drawn frame; room 0 counts as just drawn.
  void Frame() {
    Game_time += kStep;
    Room_table[0].last_render_time = Game_time;
    Room_table[1].last_render_time = Game_time;
    DoAllMatcenFrames();
    RenderAllMatcens();
  }
  // The sound-table entry and position of a played handle.
  const sound_object* Played(int handle) {
    const int index = Sound_system.SoundObjectOfHandle(handle);
    return index < 0 ? nullptr : &Sound_system.SoundObject(index);
  }
  int CountObjects(int type) {
    int n = 0;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == type && !(Objects[i].flags & OF_DEAD)) n++;
    return n;
  }
  // The local player's ship (slot 0), destroyable, 100 shields, scales 1.
  object& Ship(vector pos) {
    Ships[0].used = 1;
    Ships[0].model_handle = Ships[0].dying_model_handle = -1;
    Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 1;
    Ships[0].damage_scale = 1;
    Players[0].ship_index = 0;
    const int n = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.flags |= OF_DESTROYABLE;
    obj.shields = 100;
    obj.size = 1;
    Players[0].objnum = n;
    Players[0].armor_scalar = Players[0].damage_scalar = 1;
    Player_object = &obj;
    return obj;
  }

  std::unique_ptr<ks_test::ScopedFakeSound> sound_;
  int run_ = -1, produce_ = -1, pop_ = -1, crate_ = -1, barrel_ = -1;
};

// The table: 60 entries, names found without regard to case, a new matcen's defaults.
TEST_F(MatcenCycle, TableAndDefaults) {
  EXPECT_EQ(FindMatcenIndex(nullptr), -1);
  EXPECT_FALSE(MatcenExists(0));
  for (int i = 0; i < MAX_MATCENS; i++) ASSERT_EQ(CreateMatcen(("m" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(CreateMatcen("one more"), -1);
  EXPECT_EQ(Num_matcens, MAX_MATCENS);
  EXPECT_EQ(FindMatcenIndex("M42"), 42);
  EXPECT_TRUE(MatcenExists(59));
  EXPECT_FALSE(MatcenExists(60));
  EXPECT_FALSE(MatcenExists(-1));
  const matcen& m = *Matcens[0];
  EXPECT_EQ(m.max_produced, 0);
  EXPECT_TRUE(m.status & MSTAT_DONE) << "nothing may be produced yet";
  EXPECT_EQ(m.attach_type, MATTACH_NONE);
  EXPECT_EQ(m.max_alive, -1);
  EXPECT_EQ(m.sounds[0], run_);
  EXPECT_EQ(m.sounds[1], -1);
  EXPECT_EQ(m.sounds[2], produce_);
  EXPECT_EQ(m.prod_weight[7], 100);
  EXPECT_EQ(m.prod_max[7], 3);
  EXPECT_FLOAT_EQ(m.pre_prod_time, 1.5f);
  DestroyAllMatcens();
  EXPECT_EQ(Num_matcens, 0);
  EXPECT_EQ(Matcens[0], nullptr);
}

// Priority order takes the heaviest eligible slot (the first of equal weights); random order draws
// r = game_rand() % sum and the first eligible slot wins r 0..weight (one value more than its
// weight). Each r is reached through a seed found with the generator written out again.
TEST_F(MatcenCycle, SlotsChosenByPriorityOrByWeightedDraw) {
  matcen& m = FloorMatcen();
  EXPECT_TRUE(m.ComputeNextProdInfo());
  EXPECT_EQ(m.cur_prod_slot, 0);
  EXPECT_FLOAT_EQ(m.next_prod_time, Game_time + 0.5f);
  int w = 100;
  m.SetProdInfo(1, nullptr, &w, nullptr, nullptr);
  m.ComputeNextProdInfo();
  EXPECT_EQ(m.cur_prod_slot, 0) << "the first of equal weights";
  w = 50;
  m.SetProdInfo(1, nullptr, &w, nullptr, nullptr);

  struct Case {
    const char* what;
    std::vector<int> weights;
    std::vector<bool> used_up;                // prod_count at prod_max
    int modulus;                              // the sum of the eligible weights
    std::vector<std::pair<int, int>> ranges;  // r from .. to (inclusive) chooses the slot in order
    std::vector<int> slots;
  } cases[] = {
      {"100 and 50", {100, 50}, {false, false}, 150, {{0, 100}, {101, 149}}, {0, 1}},
      {"middle slot used up", {10, 20, 30}, {false, true, false}, 40, {{0, 10}, {11, 39}}, {0, 2}},
      {"three slots", {5, 5, 5}, {false, false, false}, 15, {{0, 5}, {6, 10}, {11, 14}}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.weights.size());
    m.SetNumProdTypes(n);
    m.SetStatus(MSTAT_RANDOM_ORDER, true);
    for (int i = 0; i < n; i++) {
      m.prod_weight[i] = c.weights[i];
      m.prod_id[i] = crate_;
      m.prod_max[i] = 3;
      m.prod_count[i] = c.used_up[i] ? 3 : 0;
    }
    std::map<int, int> seed_of_r;
    for (int seed = 1; static_cast<int>(seed_of_r.size()) < c.modulus && seed < 200000; seed++) {
      ModelRand model{static_cast<uint32_t>(seed)};
      seed_of_r.emplace(model.next() % c.modulus, seed);
    }
    ASSERT_EQ(static_cast<int>(seed_of_r.size()), c.modulus);
    std::vector<int> wins(MAX_PROD_TYPES, 0);
    for (const auto& [r, seed] : seed_of_r) {
      game_srand(seed);
      ASSERT_TRUE(m.ComputeNextProdInfo());
      int want = -1;
      for (size_t k = 0; k < c.ranges.size(); k++)
        if (r >= c.ranges[k].first && r <= c.ranges[k].second) want = c.slots[k];
      EXPECT_EQ(m.cur_prod_slot, want) << "r = " << r;
      wins[m.cur_prod_slot]++;
    }
    EXPECT_EQ(wins[c.slots[0]], c.ranges[0].second + 1);
  }
  // No eligible weight: done, no slot.
  for (int i = 0; i < 3; i++) m.prod_count[i] = 3;
  EXPECT_FALSE(m.ComputeNextProdInfo());
  EXPECT_EQ(m.cur_prod_slot, -1);
  EXPECT_TRUE(m.status & MSTAT_DONE);
}

// The whole cycle: activation starts the run sound; when the slot is due the production sound
// plays once at the creation point and the lead-in runs its bolt; after 1.5 s the object appears
// at the creation point, fading in, with its creation sound and the level script told; 1 s of rest;
// after six productions (three of each slot) the matcen is done, deactivates at its next idle
// frame and its run sound ends.
TEST_F(MatcenCycle, ProductionCycleOverTime) {
  matcen& m = FloorMatcen();
  EXPECT_FLOAT_EQ(m.create_point.x, 10.0f);
  EXPECT_FLOAT_EQ(m.create_point.y, 8.0f) << "pushed off the floor by 8 while no slot is chosen";
  EXPECT_FLOAT_EQ(m.create_point.z, 10.0f);
  EXPECT_EQ(m.create_room, 0);
  m.SetStatus(MSTAT_ACTIVE, true);
  const sound_object* run = Played(m.run_sound);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->sound, run_);
  EXPECT_FLOAT_EQ(run->position.y, 8.0f);

  std::vector<std::string> timeline;
  int last_phase = m.phase;
  int produce_plays = 0;
  for (int frame = 1; frame <= 200 && !(m.status & MSTAT_DONE && m.phase == MPHASE_IDLE && !(m.status & MSTAT_ACTIVE));
       frame++) {
    const uint32_t played = Sound_system.SoundsPlayed();
    Frame();
    if (Sound_system.SoundsPlayed() != played && m.phase == MPHASE_PRE && m.phase_timer == 0) {
      // The production sound was handed to the sound system and let go at once.
      produce_plays++;
      ASSERT_FALSE(stopped().empty());
      const sound_object* p = Played(stopped().back());
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->sound, produce_);
    }
    if (m.phase != last_phase) {
      timeline.push_back(std::to_string(frame) + ":" + std::to_string(m.phase));
      last_phase = m.phase;
    }
  }
  // Due at 0.5 s (frame 4); 1.5 s of lead-in (12 frames); 1 s of rest (8 frames); the next slot is
  // due 0.5 s after it was chosen at the end of the rest.
  ASSERT_GE(timeline.size(), 4u);
  EXPECT_EQ(timeline[0], "4:1");
  EXPECT_EQ(timeline[1], "16:2");
  EXPECT_EQ(timeline[2], "24:0");
  EXPECT_EQ(timeline[3], "28:1");
  EXPECT_EQ(produce_plays, 6);
  EXPECT_EQ(m.num_produced, 6);
  EXPECT_EQ(m.prod_count[0], 3);
  EXPECT_EQ(m.prod_count[1], 3);
  EXPECT_EQ(CountObjects(OBJ_CLUTTER), 6);
  EXPECT_TRUE(m.status & MSTAT_DONE);
  EXPECT_FALSE(m.status & MSTAT_ACTIVE);
  EXPECT_EQ(stopped().back(), m.run_sound) << "the run sound is let go last";

  // The objects: made at the creation point facing nothing in particular (no ship), fading in; the
  // crates' creation sound played at each of them; the level script heard each production.
  const object& last = Objects[OBJNUM(ObjGet(static_cast<uint32_t>(m.last_prod_handle)))];
  EXPECT_EQ(last.id, barrel_);
  EXPECT_FLOAT_EQ(last.pos.y, 4.0f) << "the creation point is recomputed for the barrel's size + 1";
  EXPECT_TRUE(last.effects->flags & EF_FADING_IN);
  EXPECT_FLOAT_EQ(last.effects->fade_total, 1.0f);
  int pops = 0;
  for (const int sound : started())
    if (sound == pop_) pops++;
  EXPECT_EQ(pops, 3);
  int told = 0;
  for (const auto& l : ks_test::Calls().lines)
    if (l == "level event " + ks_test::hex(SEV_MATCEN_CREATED) + " goal " + std::to_string(m.last_prod_handle)) told++;
  EXPECT_EQ(told, 1) << "the last production's handle in the event's first field";

  // Each production made one bolt (the effects are not moved here, so none has died).
  EXPECT_EQ(CountEffects(FB_ELECTRIC_BOLT), 6);
}

// The lead-in's bolts: one set per production (lightning: two sets on the first two frames), kept
// on the creation point and the spawn centre; none for MEFFECT_NONE; waves lead in for 0.25 s and
// do not rest.
TEST_F(MatcenCycle, LeadInEffectsByEffectType) {
  const struct {
    int type;
    int id;
    int per_production;
    int lead_frames;  // frames of kStep in the lead-in
    int rest_frames;
  } cases[] = {{MEFFECT_BOLTS, FB_ELECTRIC_BOLT, 1, 12, 8},
               {MEFFECT_WAVES, FB_SINE_WAVE, 1, 2, 1},
               {MEFFECT_LIGHTNING, FB_LIGHTNING_BOLT, 2, 12, 8},
               {MEFFECT_NONE, -1, 0, 12, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    DestroyAllMatcens();
    VisEffectDeleteAll();
    matcen& m = FloorMatcen();
    ASSERT_TRUE(m.SetEffectType(c.type));
    m.SetStatus(MSTAT_ACTIVE, true);
    while (m.phase != MPHASE_PRE) Frame();
    int frames = 0;
    while (m.phase == MPHASE_PRE) {
      Frame();
      frames++;
      if (frames == 3 && c.id >= 0) {
        EXPECT_EQ(CountEffects(c.id), c.per_production);
        EXPECT_EQ(m.num_effect_sets, c.per_production);
        const vis_effect& e = Vis_effects[m.effect_indices[0][0]];
        EXPECT_FLOAT_EQ(e.end_pos.y, 0.0f) << "ends on the spawn face's centre";
        EXPECT_FLOAT_EQ(e.pos.y, m.create_point.y);
        if (c.type == MEFFECT_LIGHTNING) {
          EXPECT_EQ(e.lighting_color, 0x7FFF);
          EXPECT_EQ(e.width, 1) << "max(1, 1.5 x size / 2)";
          EXPECT_FLOAT_EQ(e.size, m.create_point.y) << "the distance from the creation point to the centre";
          EXPECT_TRUE(e.flags & VF_FOLLOW_VIEWER);
        }
      }
    }
    EXPECT_EQ(frames, c.lead_frames);
    int rest = 0;
    while (m.phase == MPHASE_POST) {
      Frame();
      rest++;
    }
    EXPECT_EQ(rest, c.rest_frames);
  }
}

// max_alive 2: two living products stop production; when one dies production resumes.
TEST_F(MatcenCycle, AliveLimitHoldsProduction) {
  matcen& m = FloorMatcen();
  ASSERT_TRUE(m.SetMaxAlive(2));
  m.SetStatus(MSTAT_ACTIVE, true);
  for (int i = 0; i < 120; i++) Frame();
  EXPECT_EQ(m.num_produced, 2);
  EXPECT_EQ(m.num_alive, 2);
  EXPECT_EQ(m.phase, MPHASE_IDLE);
  object* first = ObjGet(static_cast<uint32_t>(m.alive_handles[0]));
  ASSERT_NE(first, nullptr);
  const uint32_t second = static_cast<uint32_t>(m.alive_handles[1]);
  first->flags |= OF_DEAD;
  ObjDeleteDead();
  for (int i = 0; i < 20; i++) Frame();
  EXPECT_EQ(m.num_produced, 3);
  ASSERT_EQ(m.num_alive, 2);
  EXPECT_EQ(static_cast<uint32_t>(m.alive_handles[0]), second) << "the order is kept";
}

// A matcen attached to an object makes its objects at the object; when the object is gone it
// stops for good.
TEST_F(MatcenCycle, ObjectMatcenStopsWhenItsObjectIsGone) {
  const int host = make(OBJ_VIEWER, {30, 10, 10}, 1);
  ASSERT_GE(host, 0);
  matcen& m = FloorMatcen();
  m.SetAttachType(MATTACH_OBJECT);
  m.SetAttach(static_cast<int>(Objects[host].handle));
  m.SetNumSpawnPoints(0);
  EXPECT_FLOAT_EQ(m.GetCreatePoint().x, 30.0f);
  EXPECT_EQ(m.GetCreateRoom(), 1);
  m.SetStatus(MSTAT_ACTIVE, true);
  for (int i = 0; i < 10; i++) Frame();
  ASSERT_EQ(m.phase, MPHASE_PRE);
  Objects[host].flags |= OF_DEAD;
  ObjDeleteDead();
  Frame();
  EXPECT_EQ(m.attach_type, MATTACH_NONE);
  EXPECT_EQ(m.phase, MPHASE_IDLE);
  for (int i = 0; i < 100; i++) Frame();
  EXPECT_EQ(m.num_produced, 0);
  EXPECT_EQ(m.phase, MPHASE_IDLE);
}

// A ship in the creation point while it produces takes 20 damage a second and is pushed away; with
// MSTAT_NO_SPAWN_DAMAGE, or outside the point, nothing happens to it.
TEST_F(MatcenCycle, ShipInTheCreationPointIsHurtAndPushed) {
  const struct {
    const char* what;
    vector pos;
    uint32_t status;
    float damage;  // over the 12 lead-in frames
    bool pushed;
  } cases[] = {
      {"in the point", {10, 9.5f, 10}, 0, 20 * 1.5f, true},
      {"no spawn damage", {10, 9.5f, 10}, MSTAT_NO_SPAWN_DAMAGE, 0, false},
      {"too far", {10, 19.5f, 10}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DestroyAllMatcens();
    FreeAllObjects();
    InitObjects();
    object& ship = Ship(c.pos);
    matcen& m = FloorMatcen();
    m.SetStatus(MSTAT_ACTIVE | c.status, true);
    while (m.phase != MPHASE_PRE) Frame();
    // The ship is put back before each frame so that every frame finds it in the point.
    float taken = 0;
    bool pushed_up = false;
    for (int i = 0; i < 12 && m.phase == MPHASE_PRE; i++) {
      ship.shields = 100;
      ObjSetPos(&ship, &c.pos, 0);
      ship.phys.velocity = {0, 0, 0};
      Frame();
      taken += 100 - ship.shields;
      if (ship.phys.velocity.y > 0) pushed_up = true;
    }
    EXPECT_NEAR(taken, c.damage, 0.01f);
    EXPECT_EQ(pushed_up, c.pushed);
  }
}

// MACT_PLAYER_NEAR_LATCH: once the ship has come near the matcen stays active after it leaves;
// MACT_PLAYER_NEAR follows the ship. Checks come every 3.5 to 4.5 s.
TEST_F(MatcenCycle, NearActivationAndLatch) {
  for (int mode : {MACT_PLAYER_NEAR, MACT_PLAYER_NEAR_LATCH}) {
    SCOPED_TRACE(mode);
    DestroyAllMatcens();
    FreeAllObjects();
    InitObjects();
    object& ship = Ship({30, 10, 10});  // in room 1, next to the matcen's room through the portal
    matcen& m = FloorMatcen();
    m.SetActivation(mode);
    const float never = 1000;  // only activation is watched: no production comes due
    m.SetProdInfo(0, nullptr, nullptr, &never, nullptr);
    m.ComputeNextProdInfo();
    Frame();
    EXPECT_TRUE(m.status & MSTAT_ACTIVE) << "a portal joins the ship's room";
    EXPECT_GE(m.next_activation_check, Game_time + 3.5f - kStep);
    EXPECT_LE(m.next_activation_check, Game_time + 4.5f);
    ship.room = 5;  // far away: no room the portals reach
    for (int i = 0; i < 40; i++) Frame();
    EXPECT_EQ((m.status & MSTAT_ACTIVE) != 0, mode == MACT_PLAYER_NEAR_LATCH);
    ship.room = 1;
  }
  // Without a local ship (a dedicated server) nothing is ever near.
  DestroyAllMatcens();
  Player_object = nullptr;
  matcen& m = FloorMatcen();
  m.SetActivation(MACT_PLAYER_NEAR);
  Frame();
  EXPECT_FALSE(m.status & MSTAT_ACTIVE);
}

// MACT_PLAYER_VISIBLE: active while a clear line joins the creation point and the ship (through
// the portal into room 1), not when a wall stands between them; the ship itself is no obstacle.
TEST_F(MatcenCycle, SightActivation) {
  const struct {
    const char* what;
    vector ship;
    bool active;
  } cases[] = {
      {"through the portal", {30, 8, 10}, true},
      {"in the same room", {15, 8, 15}, true},
      {"behind the far wall", {10, 8, 30}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DestroyAllMatcens();
    FreeAllObjects();
    InitObjects();
    Ship(c.ship);
    // The ray cast tests faces through the rooms' boxes, built afresh.
    AABB_mine_checksum = 0;
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
    ComputeAABB(true);
    matcen& m = FloorMatcen();
    m.SetActivation(MACT_PLAYER_VISIBLE);
    const float never = 1000;
    m.SetProdInfo(0, nullptr, nullptr, &never, nullptr);
    m.ComputeNextProdInfo();
    Frame();
    EXPECT_EQ((m.status & MSTAT_ACTIVE) != 0, c.active);
    EXPECT_EQ(m.run_sound != -1, c.active) << "the run sound starts with the activation";
  }
  // No later test may take these rooms' checksums for its own.
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
}

// The level start's reset: counts, timers and the per-level bits go, MSTAT_DISABLED stays, and the
// next slot is chosen again.
TEST_F(MatcenCycle, ResetKeepsDisabledAndChoosesAgain) {
  matcen& m = FloorMatcen();
  m.SetStatus(MSTAT_ACTIVE | MSTAT_HOLD | MSTAT_LATCHED | 0x100 | 0x200 | MSTAT_RANDOM_ORDER, true);
  m.num_produced = 4;
  m.prod_count[0] = 3;
  m.last_prod_slot = 1;
  m.last_prod_handle = 99;
  m.script_time = 5;
  m.was_active = 1;
  ResetAllMatcens();
  EXPECT_EQ(m.status, MSTAT_RANDOM_ORDER);
  EXPECT_EQ(m.num_produced, 0);
  EXPECT_EQ(m.prod_count[0], 0);
  EXPECT_EQ(m.last_prod_slot, -1);
  EXPECT_EQ(m.last_prod_handle, -1);
  EXPECT_FLOAT_EQ(m.script_time, 0);
  EXPECT_EQ(m.was_active, 0);
  EXPECT_GE(m.cur_prod_slot, 0);
  m.SetStatus(MSTAT_DISABLED, true);
  m.Reset();
  EXPECT_TRUE(m.status & MSTAT_DISABLED);
  EXPECT_EQ(m.cur_prod_slot, -1) << "a disabled matcen chooses nothing";
  // An idle disabled matcen does nothing per frame.
  const float timer = m.phase_timer;
  Frame();
  EXPECT_FLOAT_EQ(m.phase_timer, timer);
}

// The script accessors refuse values outside their ranges (negative ones included) and change
// nothing then.
TEST_F(MatcenCycle, AccessorsRefuseOutOfRange) {
  matcen& m = *Matcens[CreateMatcen("Acc")];
  const struct {
    const char* what;
    bool (*set)(matcen&, int);
    int good, bad_low, bad_high;
  } cases[] = {
      {"max produced", [](matcen& x, int v) { return x.SetMaxProduced(v); }, 5, -2, -2},
      {"attach type", [](matcen& x, int v) { return x.SetAttachType(v); }, 1, -1, 3},
      {"activation", [](matcen& x, int v) { return x.SetActivation(v); }, 4, -1, 5},
      {"spawn points", [](matcen& x, int v) { return x.SetNumSpawnPoints(v); }, 4, -1, 5},
      {"prod types", [](matcen& x, int v) { return x.SetNumProdTypes(v); }, 8, -1, 9},
      {"effect type", [](matcen& x, int v) { return x.SetEffectType(v); }, 3, -1, 4},
      {"max alive", [](matcen& x, int v) { return x.SetMaxAlive(v); }, 32, 0, 33},
      {"spawn point index", [](matcen& x, int v) { return x.SetSpawnPoint(v, 7); }, 3, -1, 4},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.set(m, c.good)) << c.what;
    EXPECT_FALSE(c.set(m, c.bad_low)) << c.what;
    EXPECT_FALSE(c.set(m, c.bad_high)) << c.what;
  }
  EXPECT_EQ(m.max_produced, 5);
  EXPECT_EQ(m.max_alive, 32);
  EXPECT_EQ(m.GetSpawnPoint(3), 7);
  EXPECT_EQ(m.GetSpawnPoint(4), -1);
  EXPECT_EQ(m.GetSpawnPoint(-1), -1);
  EXPECT_EQ(m.GetSound(3), -1);
  EXPECT_EQ(m.GetSound(-1), -1);
  EXPECT_FALSE(m.SetSound(0, pop_));
  EXPECT_EQ(m.GetSound(0), run_);
  EXPECT_FALSE(m.SetPreProdTime(2.5f));
  EXPECT_FALSE(m.SetPostProdTime(-0.1f));
  EXPECT_FALSE(m.SetPreProdTime(NAN));
  EXPECT_FALSE(m.SetScriptScale(-1));
  EXPECT_FALSE(m.GetProdInfo(8, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(m.GetProdInfo(-1, nullptr, nullptr, nullptr, nullptr));
  // SetProdInfo takes each value that passes its own check.
  const int id = crate_, bad_weight = -5, max = -1;
  const float bad_time = -1;
  EXPECT_TRUE(m.SetProdInfo(2, &id, &bad_weight, &bad_time, &max));
  int got_id, got_weight, got_max;
  float got_time;
  ASSERT_TRUE(m.GetProdInfo(2, &got_id, &got_weight, &got_time, &got_max));
  EXPECT_EQ(got_id, crate_);
  EXPECT_EQ(got_weight, 100);
  EXPECT_FLOAT_EQ(got_time, 1.0f);
  EXPECT_EQ(got_max, -1);
  EXPECT_FALSE(m.SetProdInfo(8, &id, nullptr, nullptr, nullptr));
  // The create point is set by hand only with MSTAT_MANUAL_CREATE_POINT.
  const vector p{1, 2, 3};
  EXPECT_FALSE(m.SetCreatePoint(&p));
  m.SetStatus(MSTAT_MANUAL_CREATE_POINT, true);
  EXPECT_TRUE(m.SetCreatePoint(&p));
  EXPECT_TRUE(m.SetCreateRoom(1));
  EXPECT_FLOAT_EQ(m.GetCreatePoint().z, 3.0f);
  EXPECT_EQ(m.GetCreateRoom(), 1);
  // Waves lead in for 0.25 s and do not rest.
  ASSERT_TRUE(m.SetEffectType(MEFFECT_WAVES));
  EXPECT_FLOAT_EQ(m.GetPreProdTime(), 0.25f);
  EXPECT_FLOAT_EQ(m.GetPostProdTime(), 0.0f);
  // A smaller max_alive keeps the first handles.
  m.AddAliveHandle(11);
  m.AddAliveHandle(12);
  m.AddAliveHandle(13);
  ASSERT_TRUE(m.SetMaxAlive(2));
  EXPECT_EQ(m.num_alive, 2);
  EXPECT_EQ(m.alive_handles[1], 12);
  ASSERT_TRUE(m.SetMaxAlive(-1));
  EXPECT_EQ(m.num_alive, 0);
  EXPECT_EQ(m.alive_handles, nullptr);
  // Raising the slot count of a done matcen chooses again.
  matcen& d = FloorMatcen("Done");
  d.SetNumProdTypes(0);
  d.ComputeNextProdInfo();
  ASSERT_TRUE(d.status & MSTAT_DONE);
  ASSERT_TRUE(d.SetNumProdTypes(1));
  EXPECT_FALSE(d.status & MSTAT_DONE);
  EXPECT_EQ(d.cur_prod_slot, 0);
}

}  // namespace

// Particle spewers: the correction of requests, handles and slot reuse, clearing (forced, stale,
// out of range), the emissions of fixed and object spewers with their random variation, the cap of
// five a frame, longevity, losing the object, and slots full of hostile bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "objects_fixture.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"

using namespace ks_test;

namespace {

class Spew : public ModelObjectsTest {
 protected:
  Spew() : ModelObjectsTest("ks-spew") {}
  void SetUp() override {
    ModelObjectsTest::SetUp();
    SpewInit();
    Frametime = 0.25f;  // exact in binary, so that due times fall where they are written
  }
  void TearDown() override {
    SpewInit();
    ModelObjectsTest::TearDown();
  }

  // A fixed-position request at (5, 5, 5) in room 0 blowing along +x.
  static spew_request fixed(float interval = 0.5f) {
    spew_request r{};
    r.source.pos = {5, 5, 5};
    r.direction = {1, 0, 0};
    r.room = 0;
    r.effect_id = FB_SMOKE_PUFF;
    r.interval = interval;
    r.life_time = 2;
    r.size = 3;
    r.speed = 10;
    r.mass = 1;
    r.drag = 0.5f;
    return r;
  }

  // A model of two boxes: gun 0 on the still root at (1, 0, 0) firing along +x, gun 1 on the
  // second box, which turns when `rotating`.
  int gun_model(bool rotating) {
    BofModel m = BoxChainModel(2);
    if (rotating) {
      BofSubmodel& sm = m.submodels[1];
      sm.properties = "$rotate=1";
      sm.rot_keys = {BofRotKey{0, {0, 0, 1}, 0}, BofRotKey{1, {0, 0, 1}, 0}};  // a rotator needs keys
      sm.rot_last = 1;
    }
    m.guns = {BofPoint{0, {1, 0, 0}, {1, 0, 0}}, BofPoint{1, {0, 1, 0}, {0, 1, 0}}};
    const std::string path = dir_.file(rotating ? "turning.bof" : "still.bof");
    EXPECT_TRUE(WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  // An object carrying the model at pos, facing +z.
  object& carrier(int model, vector pos = {5, 5, 5}) {
    object& obj = Objects[make(OBJ_VIEWER, pos)];
    obj.flags |= OF_POLYGON_OBJECT;
    obj.model_num = static_cast<int16_t>(model);
    vm_SetIdentity(&obj.orient);
    return obj;
  }
  static spew_request on_object(const object& obj, int gun) {
    spew_request r = fixed();
    r.use_obj = 1;
    r.source.obj.obj_handle = static_cast<int32_t>(obj.handle);
    r.source.obj.gun_point = gun;
    return r;
  }
  // Effects of the pool in use, in index order.
  static std::vector<const vis_effect*> effects() {
    std::vector<const vis_effect*> out;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE) out.push_back(&Vis_effects[i]);
    return out;
  }
  // Frames until the pool holds one effect (at most ten).
  static void emit_until_one() {
    for (int i = 0; i < 10 && effects().empty(); i++) SpewEmitAll();
  }
  static void expect_cleared(const spewer& s) {
    EXPECT_EQ(s.in_use, 0);
    EXPECT_EQ(s.effect_id, FB_SMOKE_PUFF);
    EXPECT_EQ(s.phys_flags, 0x800u);
    EXPECT_EQ(s.handle, 0);
  }
};

TEST_F(Spew, RequestsAreCorrectedInPlaceAndBadIdsRefused) {
  spew_request r = fixed(0);
  r.size = 0.5f;
  r.drag = -1;
  r.mass = -2;
  r.life_time = -3;
  r.longevity = -4;
  r.speed = -5;
  const int32_t h = SpewCreate(&r);
  ASSERT_NE(h, -1);
  EXPECT_FLOAT_EQ(r.interval, 0.001f);
  EXPECT_FLOAT_EQ(r.size, 1);
  EXPECT_EQ(r.drag, 0);
  EXPECT_EQ(r.mass, 0);
  EXPECT_EQ(r.life_time, 0);
  EXPECT_EQ(r.longevity, 0);
  EXPECT_EQ(r.speed, 0);
  const spewer& s = Spew_table[h & 0xFF];
  EXPECT_FLOAT_EQ(s.interval, 0.001f);
  EXPECT_FLOAT_EQ(s.time_until_next, 0.001f);
  EXPECT_FLOAT_EQ(s.size, 1);

  struct Case {
    int32_t id;
    bool made;
  } cases[] = {{0, true}, {51, true}, {52, false}, {-1, false}, {1000, false}};
  for (const Case& c : cases) {
    spew_request q = fixed(-1);
    q.effect_id = c.id;
    q.drag = -1;
    EXPECT_EQ(SpewCreate(&q) != -1, c.made) << c.id;
    EXPECT_EQ(q.drag, 0) << "drag is corrected before the id is checked";
    EXPECT_FLOAT_EQ(q.interval, c.made ? 0.001f : -1) << "the rest only after it";
  }
  EXPECT_EQ(SpewCreate(nullptr), -1);
}

TEST_F(Spew, HandlesCarryTheCreationCountAndTheTableHoldsFifty) {
  Game_time = 7;
  spew_request r = fixed();
  r.state_flags = 0xFF;  // ignored, as are in_use and handle
  r.in_use = 0;
  r.handle = 1234;
  r.random_flags = SPF_RANDOM_SIZE;
  r.longevity = 3;
  r.phys_flags = 0x44;
  EXPECT_EQ(SpewCreate(&r), 0x10000);
  const spewer& s = Spew_table[0];
  EXPECT_EQ(s.in_use, 1);
  EXPECT_EQ(s.state_flags, 0);
  EXPECT_EQ(s.handle, 0x10000);
  EXPECT_FLOAT_EQ(s.start_time, 7);
  EXPECT_EQ(s.random_flags, SPF_RANDOM_SIZE);
  EXPECT_EQ(s.phys_flags, 0x44u);
  EXPECT_FLOAT_EQ(s.longevity, 3);
  EXPECT_FLOAT_EQ(s.source.pos.x, 5);
  EXPECT_FLOAT_EQ(s.direction.x, 1);
  for (int i = 1; i < MAX_SPEWERS; i++) {
    spew_request q = fixed();
    EXPECT_EQ(SpewCreate(&q), i | (i + 1) << 16);
  }
  spew_request q = fixed();
  EXPECT_EQ(SpewCreate(&q), -1) << "all fifty in use";
  EXPECT_EQ(Spew_count, 50);

  // The 256th spewer has 0 in bits 16-23; slot 3 is taken again and again.
  while (Spew_count < 255) {
    SpewClear(3, 1);
    spew_request again = fixed();
    ASSERT_EQ(SpewCreate(&again) & 0xFF, 3);
  }
  SpewClear(3, 1);
  spew_request last = fixed();
  EXPECT_EQ(SpewCreate(&last), 3);
}

TEST_F(Spew, ClearingNeedsTheSlotsOwnHandleOrForce) {
  spew_request r = fixed();
  const int32_t first = SpewCreate(&r);
  SpewClear(first, 0);
  expect_cleared(Spew_table[0]);
  const int32_t second = SpewCreate(&r);
  ASSERT_EQ(second & 0xFF, 0);
  ASSERT_NE(second, first);
  struct Case {
    int32_t handle;
    uint8_t force;
    bool clears;
  } cases[] = {
      {first, 0, false},        // a stale handle of the same slot
      {second | 50, 0, false},  // slot numbers of 50 and more are ignored
      {255, 1, false},          // even forced
      {-1, 1, false},           // no spewer
      {first, 1, true},         // forced
  };
  for (const Case& c : cases) {
    if (!Spew_table[0].in_use) {
      ASSERT_GE(SpewCreate(&r), 0);
    }
    const int32_t now = Spew_table[0].handle;
    SpewClear(c.handle, c.force);
    EXPECT_EQ(Spew_table[0].in_use == 0, c.clears) << std::hex << c.handle;
    if (!c.clears) {
      EXPECT_EQ(Spew_table[0].handle, now);
    }
  }
  EXPECT_GE(SpewCreate(&r), 0);
  SpewInit();
  EXPECT_EQ(Spew_count, 0);
  for (const spewer& s : Spew_table) expect_cleared(s);
}

TEST_F(Spew, FixedSpewersEmitEveryIntervalAndEndWithTheirLongevity) {
  spew_request r = fixed(0.625f);
  r.longevity = 2;
  r.phys_flags = 0x8;
  Game_time = 1;
  const int32_t h = SpewCreate(&r);
  ASSERT_GE(h, 0);
  int frames = 0;
  std::vector<size_t> made;
  while (Spew_table[0].in_use && frames < 50) {
    Game_time += Frametime;
    SpewEmitAll();
    made.push_back(effects().size());
    frames++;
  }
  // 0.25 s frames against a 0.625 s interval: due in frames 3, 6 and 8 (not 5, which ends exactly
  // at 0); over once 2 s have passed, after that frame's emission.
  EXPECT_EQ(made, (std::vector<size_t>{0, 0, 1, 1, 1, 2, 2, 3}));
  for (const vis_effect* e : effects()) {
    EXPECT_EQ(e->id, FB_SMOKE_PUFF);
    EXPECT_FLOAT_EQ(e->pos.x, 5);
    EXPECT_FLOAT_EQ(e->velocity.x, 10);
    EXPECT_FLOAT_EQ(e->life_time, 2);
    EXPECT_FLOAT_EQ(e->size, 3);
    EXPECT_FLOAT_EQ(e->mass, 1);
    EXPECT_FLOAT_EQ(e->drag, 0.5f);
    EXPECT_EQ(e->phys_flags, 0x8u);
    EXPECT_TRUE(e->flags & VF_MOVING);
  }
  expect_cleared(Spew_table[0]);

  // Without a longevity the spewer runs on.
  r.longevity = 0;
  ASSERT_GE(SpewCreate(&r), 0);
  for (int i = 0; i < 200; i++) {
    Game_time += Frametime;
    SpewEmitAll();
  }
  EXPECT_EQ(Spew_table[0].in_use, 1);
}

TEST_F(Spew, AtMostFiveAFrameAndTheBacklogIsDropped) {
  Frametime = 0.02f;
  spew_request r = fixed(0.001f);
  const int32_t h = SpewCreate(&r);
  OutputCapture out;
  for (int frame = 1; frame <= 3; frame++) {
    SpewEmitAll();
    EXPECT_EQ(effects().size(), 5u * frame);
    EXPECT_FLOAT_EQ(Spew_table[0].time_until_next, 0.001f);
  }
  const std::string text = out.text();
  const std::string line = "Max spews per frame hit! Handle=" + std::to_string(h) + " Interval=0.001000";
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  EXPECT_EQ(n, 3u) << text;
}

TEST_F(Spew, RandomFlagsVarySizeSpeedAndLifeInThatOrder) {
  struct Case {
    uint32_t flags;
    uint8_t napalm;
  } cases[] = {{SPF_RANDOM_SIZE | SPF_RANDOM_SPEED | SPF_RANDOM_LIFE, 0},
               {SPF_RANDOM_LIFE, 0},
               {SPF_RANDOM_SPEED, 0},
               {SPF_RANDOM_SIZE | SPF_RANDOM_LIFE, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    SpewInit();
    VisEffectDeleteAll();
    spew_request r = fixed(0.2f);  // one emission in the first frame
    r.random_flags = c.flags;
    r.make_napalm = c.napalm;
    ASSERT_GE(SpewCreate(&r), 0);
    game_srand(77);
    ModelRand model{77};
    SpewEmitAll();
    if (c.napalm) {
      EXPECT_EQ(Spew_table[0].random_flags, 0u) << "napalm is never varied";
      continue;
    }
    auto vary = [&](float v) { return v + v * 0.5f * static_cast<float>(16383 - model.next()) / 32767.0f; };
    const float size = (c.flags & SPF_RANDOM_SIZE) ? vary(3) : 3;
    const float speed = (c.flags & SPF_RANDOM_SPEED) ? vary(10) : 10;
    const float life = (c.flags & SPF_RANDOM_LIFE) ? vary(2) : 2;
    ASSERT_EQ(effects().size(), 1u);
    const vis_effect& e = *effects()[0];
    EXPECT_FLOAT_EQ(e.size, size);
    EXPECT_FLOAT_EQ(e.velocity.x, speed);
    EXPECT_FLOAT_EQ(e.life_time, life);
    EXPECT_GE(size, 0.75f * 3 - 1e-4);
    EXPECT_LE(size, 1.25f * 3 + 1e-4);
    EXPECT_EQ(game_rand(), model.next()) << "no other draws";
  }
}

TEST_F(Spew, ObjectSpewersNeedALiveObjectWithThatGun) {
  const int still = gun_model(false);
  ASSERT_GE(still, 0);
  object& obj = carrier(still);
  object& plain = Objects[make(OBJ_VIEWER)];
  struct Case {
    const char* what;
    int32_t handle;
    int32_t gun;
    bool made;
  } cases[] = {
      {"gun 0", static_cast<int32_t>(obj.handle), 0, true},
      {"gun 1", static_cast<int32_t>(obj.handle), 1, true},
      {"no such gun", static_cast<int32_t>(obj.handle), 2, false},
      {"negative gun", static_cast<int32_t>(obj.handle), -1, false},
      {"handle 0", 0, 0, false},
      {"handle -1", -1, 0, false},
      {"stale handle", static_cast<int32_t>(obj.handle + HANDLE_COUNT_INCREMENT), 0, false},
      {"slot above the table", 0x7ff, 0, false},
      {"no model", static_cast<int32_t>(plain.handle), 0, false},
  };
  for (const Case& c : cases) {
    spew_request r = on_object(obj, c.gun);
    r.source.obj.obj_handle = c.handle;
    const int32_t h = SpewCreate(&r);
    EXPECT_EQ(h != -1, c.made) << c.what;
    if (h != -1) {
      EXPECT_EQ(Spew_table[h & 0xFF].state_flags, SPS_RECOMPUTE_GUN) << c.what << ": a still gun";
    }
  }

  const int turning = gun_model(true);
  object& turner = carrier(turning);
  EXPECT_FALSE(IsGunOnMovingSubmodel(&turner, 0)) << "the root does not turn";
  EXPECT_TRUE(IsGunOnMovingSubmodel(&turner, 1));
  EXPECT_FALSE(IsGunOnMovingSubmodel(&turner, 2));
  EXPECT_FALSE(IsGunOnMovingSubmodel(&plain, 0));
  EXPECT_FALSE(IsGunOnMovingSubmodel(nullptr, 0));
  spew_request r = on_object(turner, 1);
  const int32_t h = SpewCreate(&r);
  ASSERT_NE(h, -1);
  EXPECT_EQ(Spew_table[h & 0xFF].state_flags, SPS_RECOMPUTE_GUN | SPS_MOVING_GUN);
}

TEST_F(Spew, ObjectSpewersFollowTheGunAndEndWithTheObject) {
  object& obj = carrier(gun_model(false), {5, 5, 5});
  spew_request r = on_object(obj, 0);
  const int32_t h = SpewCreate(&r);
  ASSERT_NE(h, -1);
  spewer& s = Spew_table[h & 0xFF];
  emit_until_one();
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_NEAR(effects()[0]->pos.x, 6, 1e-4) << "the gun point, one unit along x";
  EXPECT_NEAR(effects()[0]->velocity.x, 10, 1e-4) << "along the gun";
  EXPECT_EQ(s.state_flags, SPS_GUN_DONE);
  EXPECT_NEAR(s.gun_pos.x, 6, 1e-4);

  // A still object keeps its computed gun; one that moved gets it computed again.
  obj.pos = {20, 5, 5};
  VisEffectDeleteAll();
  emit_until_one();
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_NEAR(effects()[0]->pos.x, 6, 1e-4) << "not moved by physics: the old gun point";
  obj.flags |= OF_MOVING;
  VisEffectDeleteAll();
  emit_until_one();
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_NEAR(effects()[0]->pos.x, 21, 1e-4);

  // The object goes: the spewer ends at its next frame, before emitting.
  ObjDelete(OBJNUM(&obj));
  VisEffectDeleteAll();
  SpewEmitAll();
  expect_cleared(s);
  EXPECT_TRUE(effects().empty());
}

TEST_F(Spew, HostileSlotsNeverCrashAndBadIdsEndTheSpewer) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; round++) {
    for (spewer& s : Spew_table) {
      auto* bytes = reinterpret_cast<uint8_t*>(&s);
      for (size_t i = 0; i < sizeof s; i++) bytes[i] = static_cast<uint8_t>(rng());
      s.in_use = 1;
      if (round % 2) {
        // Plausible numbers, so that emissions actually happen.
        s.interval = 0.001f;
        s.time_until_next = -1;
        s.size = 2;
        s.life_time = 1;
        s.source.pos = {5, 5, 5};
        s.room = static_cast<int32_t>(rng() % 3) - 1;
      }
    }
    SpewEmitAll();
    // Every slot of the plausible rounds reached an emission, where the id is checked.
    for (const spewer& s : Spew_table)
      if (round % 2 && s.in_use) {
        EXPECT_LE(static_cast<uint32_t>(s.effect_id), 51u);
      }
    VisEffectDeleteAll();
    FreeAllObjects();
  }
}

}  // namespace

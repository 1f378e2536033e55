// The dynamic light each kind of object casts, read off a probe object standing at the light: its
// strongest light's strength is the radius and its colour the light's. Each light kind at chosen
// game times, with dynamic lighting on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "files/lightmap.h"
#include "files/procedural.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "objects/fireball.h"
#include "objects/object_model.h"
#include "objects_fixture.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "tables/page_subrecords.h"
#include "tests/support/output_capture.h"
#include "view/view_objects.h"
#include "world/aabb.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"

using namespace ks_test;

namespace {

// The tests look at radius and colour after checking lit, because light() copies those fields from
// the probe whether or not a light reached it.
struct Seen {
  bool lit;
  float radius, r, g, b;
};

// The probe and the tested objects share the point kAt, so distance takes nothing off a light and
// the strength read back is its full radius. Tests that change Detail_settings need not restore
// it, since TearDown does.
class ObjectLight : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    fvi_InstallWorldQueries();  // the lighting lists what is near a light through the collision code
    angle_InitTables();
    lm_InitLightmaps();
    InitLightmapEntryPool();
    InitDynamicLighting();
    // Saved before the three changes below, so TearDown can hand the next test the settings this
    // one found.
    saved_detail_ = Detail_settings;
    Detail_settings.specular_mapping = true;
    Detail_settings.dynamic_lighting = true;
    Detail_settings.fast_headlight = false;
    Frame_count = 10;
    int n = make(OBJ_CAMERA, kAt);
    ASSERT_GE(n, 0);
    probe_ = &Objects[n];
    // A camera comes without an effects record, and the light results are read from one, so the
    // probe gets its own. The zero fill means nothing counts as listed before the first light.
    probe_->effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
    probe_->effects->flags = EF_TRACK_ROOM_CHANGE;
    Viewer_object = probe_;
  }
  // The local player's ship (a ship kind without models) at kAt; null when it cannot be made.
  object* player_ship() {
    Ships[0].used = 1;
    // With -1 in the four model handles the ship can be created without loading a model file.
    Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    vector pos = kAt;
    int n = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(Player_num), 0, &pos);
    return n >= 0 ? &Objects[n] : nullptr;
  }
  void TearDown() override {
    // The lighting is undone while the probe and the lit objects still exist, before the base
    // class takes the world down.
    RestoreDynamicLightmaps();
    Detail_settings = saved_detail_;
    // The water test leaves this global set or cleared depending on its last case, so it is reset
    // for whatever runs next.
    Water_stamp_request = false;
    ViewObjectsInstallTestCalls(nullptr);
    ObjectsTest::TearDown();
  }
  // Runs the object's light alone and reads the probe.
  Seen light(object& obj) {
    // Undoes the previous call's light first. Tests call this many times with the same probe, and
    // a strength left from an earlier call would otherwise mix with the new one.
    RestoreDynamicLightmaps();
    object_effects& fx = *probe_->effects;
    // Plain assignment, not an OR, drops any flag an earlier light put on the probe and keeps the
    // one the fixture set up.
    fx.flags = EF_TRACK_ROOM_CHANGE;
    DoObjectLight(&obj);
    // dyn_light_listed tells whether the light reached the probe at all, and that is what the
    // tests mean by lit.
    Seen s{fx.dyn_light_listed != 0, fx.dyn_light_strength, fx.dyn_light_r, fx.dyn_light_g, fx.dyn_light_b};
    return s;
  }
  // A generic object of that type with a light description, drawn last frame.
  object& lamp(uint8_t type, const light_info& li) {
    int k = kind(type, "Lamp");
    Object_info[k].light = li;
    vector pos = kAt;
    int n = ObjCreate(type, static_cast<uint16_t>(k), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    // The flag stands in for a real frame having drawn the object. Without it the light depends on
    // the view, as UnseenDeadAndNegativeLights shows.
    obj.flags |= OF_RENDERED;
    obj.lightmap_object = 1;  // the lamp itself is not a probe
    return obj;
  }
  // A shot of a weapon, drawn last frame.
  object& thing_weapon(int id) {
    // The id must be a weapon slot that is already set up, because the shot takes its light from
    // Weapons[id].
    vector pos = kAt;
    int n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(id), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.flags |= OF_RENDERED;
    obj.lightmap_object = 1;
    return obj;
  }
  // A steady light, as the zeroed description has no light flags. It casts 1.5 x dist, so
  // plain(10) gives radius 15. The second colour matters to the fade test alone.
  static light_info plain(float dist) {
    light_info li{};
    li.light_distance = dist;
    li.red1 = 1;
    li.green1 = 0.5f;
    li.blue1 = 0.25f;
    li.red2 = 0;
    li.green2 = 1;
    li.blue2 = 0;
    return li;
  }
  static constexpr vector kAt = {5, 5, 5};
  object* probe_ = nullptr;
  detail_settings saved_detail_{};
};

// Robots and powerups go dark when dynamic lighting is off, while clutter and buildings keep their
// light. The table holds both settings for robots, powerups and clutter.
TEST_F(ObjectLight, GenericKindsWithLightingOnAndOff) {
  struct Case {
    uint8_t type;
    bool lighting;
    bool lit;
  } cases[] = {{OBJ_ROBOT, true, true},     {OBJ_ROBOT, false, false},  {OBJ_POWERUP, true, true},
               {OBJ_POWERUP, false, false}, {OBJ_CLUTTER, false, true}, {OBJ_BUILDING, false, true},
               {OBJ_CLUTTER, true, true}};
  for (const Case& c : cases) {
    Detail_settings.dynamic_lighting = c.lighting;
    object& obj = lamp(c.type, plain(10));
    Seen s = light(obj);
    EXPECT_EQ(s.lit, c.lit) << int(c.type) << " lighting " << c.lighting;
    if (s.lit) {
      EXPECT_FLOAT_EQ(s.radius, 15) << "1.5 x the description's distance";
      EXPECT_FLOAT_EQ(s.r, 1);
      EXPECT_FLOAT_EQ(s.g, 0.5f);
      EXPECT_FLOAT_EQ(s.b, 0.25f);
    }
    // The lamp goes before the next case creates its own, so lamps of different types do not pile
    // up at the same point.
    ObjDelete(OBJNUM(&obj));
  }
}

// At time 3, t = 3 / 2 = 1.5, which folds back to 0.5; the scale is 0.8 x 0.5 + 0.2 = 0.6 and the
// radius 15 x 0.6 = 9. Time 4.5 is past the double period: t = 0.25, scale 0.4, radius 6.
TEST_F(ObjectLight, PulseScalesTheRadiusOverTwoPeriods) {
  light_info li = plain(10);
  li.light_flags = LF_PULSE;
  li.time_interval = 2;
  li.flicker_distance = 0.2f;  // the lowest brightness
  object& obj = lamp(OBJ_CLUTTER, li);
  // t = (time mod 4) / 2, folded above 1; scale = 0.8 t + 0.2.
  struct Case {
    float time, radius;
  } cases[] = {{0.0f, 3.0f}, {1.0f, 9.0f}, {2.0f, 15.0f}, {3.0f, 9.0f}, {4.5f, 6.0f}};
  for (const Case& c : cases) {
    Game_time = c.time;
    EXPECT_NEAR(light(obj).radius, c.radius, 1e-4) << c.time;
  }
}

// The mix runs to the second colour in one interval and back in the next. At 2.5, t = 1.25 folds
// to 0.75, so red is 1 - 0.75 = 0.25 and green 0.5 + 0.5 x 0.75 = 0.875.
TEST_F(ObjectLight, ColourCycleGoesToTheSecondColourAndBack) {
  light_info li = plain(10);
  li.light_flags = LF_FADE;
  li.time_interval = 2;
  object& obj = lamp(OBJ_CLUTTER, li);
  struct Case {
    float time, r, g;  // first colour (1, 0.5), second (0, 1)
  } cases[] = {{0.5f, 0.75f, 0.625f}, {1.0f, 0.5f, 0.75f}, {2.5f, 0.25f, 0.875f}, {3.5f, 0.75f, 0.625f}};
  for (const Case& c : cases) {
    Game_time = c.time;
    Seen s = light(obj);
    EXPECT_NEAR(s.r, c.r, 1e-5) << c.time;
    EXPECT_NEAR(s.g, c.g, 1e-5) << c.time;
  }
}

// With a period of 8 an eighth lasts one unit of game time, and bit n of timebits covers the time
// from n to n + 1. 2.5 falls on bit 2, which is set in 0x5; 8.2 wraps to 0.2 and is back on bit 0.
TEST_F(ObjectLight, TimedBitsSwitchTheLightInEighthsOfThePeriod) {
  light_info li = plain(10);
  li.light_flags = LF_TIMER_BITS;
  li.time_interval = 8;
  li.timebits = 0x5;  // on in the first and third eighth
  object& obj = lamp(OBJ_CLUTTER, li);
  struct Case {
    float time;
    bool lit;
  } cases[] = {{0.5f, true}, {1.5f, false}, {2.5f, true}, {7.9f, false}, {8.2f, true}};
  for (const Case& c : cases) {
    Game_time = c.time;
    EXPECT_EQ(light(obj).lit, c.lit) << c.time;
  }
  // A zero period cannot be divided into eighths. Time 0.5 was lit in the first case above, so the
  // dark result here comes from the period alone.
  Object_info[obj.id].light.time_interval = 0;
  Game_time = 0.5f;
  EXPECT_FALSE(light(obj).lit) << "a timed light without a period gives no light";
}

TEST_F(ObjectLight, FlickerFollowsTheGameRandomNumbers) {
  light_info li = plain(10);
  li.light_flags = LF_FLICKER;
  object& obj = lamp(OBJ_CLUTTER, li);
  // An even number lights the lamp and an odd one leaves it dark. Seed 1 gives 2745024, whose
  // upper bits are 41, so no light; seed 3 gives 3173050, upper bits 48, so light.
  for (int seed : {1, 2, 3, 4, 5, 6}) {
    // The generator's next number, written out: x' = x * 214013 + 2531011, value = bits 16..30.
    uint32_t next = static_cast<uint32_t>(seed) * 214013u + 2531011u;
    bool odd = (next >> 16) & 1;
    // Seeded right before the call, so the light draws the very number computed above. Any other
    // draw in between would shift the sequence.
    Game_rand_seed = seed;
    EXPECT_EQ(light(obj).lit, !odd) << seed;
  }
}

// The whole-number factor 4 adds value % 4 - 2, that is -2 to 1, to the steady radius of 15. Seed
// 7 draws 61, and 61 % 4 = 1, so the radius is 14.
TEST_F(ObjectLight, SlightFlickerVariesTheRadiusAndAZeroFactorWarns) {
  light_info li = plain(10);
  li.light_flags = LF_FLICKER_SLIGHTLY;
  li.flicker_distance = 4;
  object& obj = lamp(OBJ_CLUTTER, li);
  for (int seed : {7, 8, 9}) {
    uint32_t next = static_cast<uint32_t>(seed) * 214013u + 2531011u;
    int value = static_cast<int>((next >> 16) & 0x7fff);
    Game_rand_seed = seed;
    EXPECT_FLOAT_EQ(light(obj).radius, 15 + value % 4 - 2) << seed;
  }
  Object_info[obj.id].light.flicker_distance = 0.5f;  // truncates to 0
  for (int frame = 0; frame < 2; frame++) {
    // A new capture for each pass, so the second frame has to print the warning itself and cannot
    // pass on the first one's text.
    OutputCapture out;
    EXPECT_FALSE(light(obj).lit);
    EXPECT_NE(out.text().find("You have a flicker_slightly light that has a flicker factor of zero!"),
              std::string::npos)
        << "every frame";
  }
}

TEST_F(ObjectLight, UnseenDeadAndNegativeLights) {
  object& obj = lamp(OBJ_CLUTTER, plain(10));
  // Takes away the drawn mark that lamp() set, which leaves the view test as the one way for the
  // light to count.
  obj.flags &= ~OF_RENDERED;
  EXPECT_FALSE(light(obj).lit) << "not drawn and its sphere not in view";
  // The eye stands at z = -100 looking along +z, straight at the lamp at z = 5.
  SetObjectsView({5, 5, -100}, {0, 0, 1});
  EXPECT_TRUE(light(obj).lit) << "not drawn but in view";
  ASSERT_NE(obj.effects, nullptr) << "generic objects have an effects record";
  // A negative light keeps its size but flips its colour: 1 becomes -1 and 0.25 becomes -0.25, so
  // it darkens what it reaches.
  obj.effects->flags = EF_NEGATIVE_LIGHT;
  Seen s = light(obj);
  EXPECT_FLOAT_EQ(s.r, -1);
  EXPECT_FLOAT_EQ(s.b, -0.25f);
  // The view still covers the lamp, so the missing render type alone puts it out. The type is put
  // back before the dead flag is tried, for the same reason.
  obj.render_type = RT_NONE;
  EXPECT_FALSE(light(obj).lit);
  obj.render_type = RT_POLYOBJ;
  obj.flags |= OF_DEAD;
  EXPECT_FALSE(light(obj).lit);
}

// With f = 1 - life_left / life_time, brightness is 2f up to the middle of the life and 2(1 - f)
// after it, times a peak radius of 40. At f = 0.9 that is 0.2 x 40 = 8.
TEST_F(ObjectLight, ExplosionsBrightenAndFade) {
  struct Case {
    int id;
    float life_left;
    bool lighting;
    float radius;  // 0: no light
  } cases[] = {
      {FB_EXPLOSION_AA, 0.75f, true, 20.0f},  // f = 0.25: brightness 0.5
      {FB_EXPLOSION_AA, 0.5f, true, 40.0f},   // f = 0.5: full
      {FB_EXPLOSION_AA, 0.1f, true, 8.0f},    // f = 0.9: 0.2
      {FB_EXPLOSION_AA, 0.02f, true, 0.0f},   // f = 0.98: 0.04, too faint
      {FB_EXPLOSION_AA, 0.5f, false, 0.0f},   // lighting off
      {FB_SMOKE_PUFF, 0.5f, true, 0.0f},      // not an explosion
  };
  for (const Case& c : cases) {
    Detail_settings.dynamic_lighting = c.lighting;
    vector pos = kAt;
    int n = ObjCreate(OBJ_FIREBALL, static_cast<uint16_t>(c.id), 0, &pos);
    ASSERT_GE(n, 0);
    object& fb = Objects[n];
    fb.flags |= OF_USES_LIFELEFT;
    // A life of 1 makes life_left the remaining fraction directly, so 0.75 in the table means a
    // quarter of the life has gone.
    fb.life_time = 1;
    fb.life_left = c.life_left;
    Seen s = light(fb);
    EXPECT_EQ(s.lit, c.radius > 0) << c.life_left;
    if (s.lit) {
      EXPECT_NEAR(s.radius, c.radius, 1e-4) << c.life_left;
      EXPECT_FLOAT_EQ(s.r, 1);
      EXPECT_FLOAT_EQ(s.g, 0.5f);
      EXPECT_FLOAT_EQ(s.b, 0);
    }
    ObjDelete(n);
  }
}

TEST_F(ObjectLight, WeaponsLightWhileTheirLightIsOnAndOnlyFlaresWithLightingOff) {
  int shot = AllocWeapon();
  int flare = AllocWeapon();
  ASSERT_GE(flare, 0);
  // The two weapons share one light description and are set up differently in their names alone,
  // so the flare's exception with lighting off hangs on the name.
  snprintf(Weapons[shot].name, sizeof Weapons[shot].name, "Spark");
  snprintf(Weapons[flare].name, sizeof Weapons[flare].name, "GreenFlare");
  Weapons[shot].light = Weapons[flare].light = plain(4);
  struct Case {
    int weapon;
    bool lighting, light_on, lit;
  } cases[] = {{shot, true, true, true},
               {shot, true, false, false},
               {shot, false, true, false},
               {flare, false, true, true},
               {flare, false, false, false}};
  for (const Case& c : cases) {
    Detail_settings.dynamic_lighting = c.lighting;
    object& w = thing_weapon(c.weapon);
    // The shot's own switch also applies to flares: the last case is dark although a flare is let
    // through with lighting off.
    w.type_state.weapon.weapon_lights = c.light_on;
    Seen s = light(w);
    EXPECT_EQ(s.lit, c.lit) << Weapons[c.weapon].name << " lighting " << c.lighting << " light " << c.light_on;
    if (s.lit) {
      // The 1.5 factor of the generic kinds holds here too: 1.5 x 4 = 6.
      EXPECT_FLOAT_EQ(s.radius, 6);
    }
    ObjDelete(OBJNUM(&w));
  }
}

TEST_F(ObjectLight, PlayerHeadlightShipLightAndBalls) {
  object* made = player_ship();
  ASSERT_NE(made, nullptr);
  object& ship = *made;
  ship.flags |= OF_RENDERED;
  vm_SetIdentity(&ship.orient);
  player& p = Players[Player_num];

  p.flags = PLAYER_FLAGS_HEADLIGHT;
  Seen s = light(ship);
  EXPECT_FLOAT_EQ(s.radius, 150) << "the directional headlight";
  EXPECT_FLOAT_EQ(s.r + s.g + s.b, 3);
  Detail_settings.dynamic_lighting = false;
  EXPECT_FLOAT_EQ(light(ship).radius, 150) << "the headlight does not ask for dynamic lighting";

  // Dropping the headlight flag leaves the ship light, which takes its radius straight from
  // light_dist, without the 1.5 factor.
  p.flags = 0;
  p.light_dist = 12;
  p.r = 0.5f;
  EXPECT_FALSE(light(ship).lit) << "the ship light needs dynamic lighting";
  Detail_settings.dynamic_lighting = true;
  s = light(ship);
  EXPECT_FLOAT_EQ(s.radius, 12);
  EXPECT_FLOAT_EQ(s.r, 0.5f);
  p.light_dist = 0.5f;
  EXPECT_FALSE(light(ship).lit) << "0.5 or less is no light";

  // Balls: placed by the players' code around the ship, each with its own colour; a count from
  // outside data is cut to the balls the record holds.
  p.ball_speed = 0;
  p.num_balls = 3;
  // light_dist is still 0.5 from the check above, so the ship light stays out and the probe reads
  // the balls.
  p.ball_g[0] = 0.75f;
  s = light(ship);
  EXPECT_TRUE(s.lit);
  EXPECT_GT(s.radius, 20) << "ball 0 sits just above the ship, next to the probe";
  EXPECT_LE(s.radius, 25);
  EXPECT_FLOAT_EQ(s.g, 0.75f);
  p.num_balls = 1000;  // from outside data
  const Seen many = light(ship);
  EXPECT_FLOAT_EQ(many.radius, s.radius);
  EXPECT_FLOAT_EQ(many.g, s.g);
}

TEST_F(ObjectLight, FastHeadlightOnWaterLateInTheLevelAsksForAWaterStamp) {
  object* made = player_ship();
  ASSERT_NE(made, nullptr);
  object& ship = *made;
  vm_SetIdentity(&ship.orient);  // looking along +z at the far wall of room 0
  Players[Player_num].flags = PLAYER_FLAGS_HEADLIGHT;
  Detail_settings.fast_headlight = true;
  InitTextures();
  // The headlight's ray ends on this wall, so the flags of texture 7 decide whether it has hit
  // water.
  Room_table[0].faces[KIT_BOX_MAX_Z].texture = 7;
  // The ray needs the rooms' boxes and face sectors.
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  ComputeAABB(true);
  // Three things are needed together: a game time past a limit between 14399 and 14401, a
  // procedural texture, and the water flag. Each refused case lacks one of them.
  struct Case {
    float time;
    uint32_t flags;
    bool stamp;
  } cases[] = {{14401, TXF_PROCEDURAL | TXF_WATER, true},
               {14399, TXF_PROCEDURAL | TXF_WATER, false},
               {20000, TXF_PROCEDURAL, false},
               {20000, TXF_WATER, false}};
  for (const Case& c : cases) {
    // Cleared before each case, since a request left from the first case would make the later ones
    // look as if they had asked too.
    Water_stamp_request = false;
    Textures[7].flags = c.flags;
    Game_time = c.time;
    // The light's reading is ignored here; the call matters for the request it may leave behind.
    light(ship);
    EXPECT_EQ(Water_stamp_request, c.stamp) << c.time << " " << c.flags;
  }
}

}  // namespace

// Weather frames from pinned seeds, checked against the game random generator written out again:
// the rain's drop rate, streaks and puddles (off the grid too), the snowflake cap, lightning and
// thunder; the switches; and a level load that leaves no matcen and no weather of the level before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/level_load.h"
#include "objects/fireball.h"
#include "objects/matcen.h"
#include "objects/tests/matcen_fixture.h"
#include "objects/weather.h"
#include "platform/gamerand.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "world/level_file.h"
#include "world/room.h"
#include "world/terrain.h"
#include "view/terrain_render.h"

namespace {

using ks_test::ModelRand;

class Weathers : public ks_test::MatcenWorldTest {
 protected:
  void SetUp() override {
    MatcenWorldTest::SetUp();
    Weather = weather_state{};
    memset(&viewer_, 0, sizeof viewer_);
    viewer_.type = OBJ_VIEWER;
    viewer_.pos = {2048, 10, 2048};
    viewer_.room = MAKE_ROOMNUM(128 + 128 * TERRAIN_SIZE);
    vm_SetIdentity(&viewer_.orient);
    Viewer_object = &viewer_;
    Player_object = nullptr;
    Game_time = 10;
    Terrain_last_render_time = Game_time;
    for (terrain_cell& c : Terrain_cells) c.ypos = 0;
  }
  void TearDown() override {
    Weather = weather_state{};
    MatcenWorldTest::TearDown();
  }
  object viewer_;
};

// The switches: rain density held to 0..1, the lightning chance to 0..32767 with the flash state
// cleared; off clears only the flag; the terrain reset (before every level's terrain) ends all
// weather.
TEST_F(Weathers, SwitchesAndTheTerrainResetEndingThem) {
  const struct { float density, kept; } densities[] = {{0.25f, 0.25f}, {-3, 0}, {NAN, 0}, {7, 1}};
  for (const auto& d : densities) {
    SetRainState(1, d.density);
    EXPECT_FLOAT_EQ(Weather.rain_density, d.kept);
  }
  const struct { int chance, kept; } chances[] = {{100, 100}, {-5, 0}, {40000, 32767}};
  for (const auto& c : chances) {
    Weather.flash_state = 2;
    SetLightningState(1, 2.0f, c.chance);
    EXPECT_EQ(Weather.lightning_chance, c.kept);
    EXPECT_EQ(Weather.flash_state, 0);
  }
  SetSnowState(1, 0.75f);
  EXPECT_EQ(Weather.flags, WEATHER_FLAGS_RAIN | WEATHER_FLAGS_LIGHTNING | WEATHER_FLAGS_SNOW);
  EXPECT_FLOAT_EQ(Weather.snow_value, 0.75f);
  SetRainState(0, 0.5f);
  EXPECT_EQ(Weather.flags, WEATHER_FLAGS_LIGHTNING | WEATHER_FLAGS_SNOW);
  EXPECT_FLOAT_EQ(Weather.rain_density, 1.0f) << "switching off keeps the density";
  Weather.last_lightning_time = 55;
  ResetTerrain();
  EXPECT_EQ(Weather.flags, 0u);
  EXPECT_FLOAT_EQ(Weather.last_lightning_time, 0);
}

// The rain's screen-drop divisor k: drawn once per frame for a player's ship on the terrain, a
// drop when the draw is a multiple of k. With no effect made (the terrain not drawn lately) every
// frame's draws follow from k alone, so 300 frames leave the generator where a model with the
// expected k leaves it.
TEST_F(Weathers, RainDropDivisorByDensityMotionAndAttitude) {
  Terrain_last_render_time = Game_time - 100;
  viewer_.type = OBJ_PLAYER;
  const struct {
    const char* what;
    float density;
    vector velocity;
    bool upside_down;
    int k;
  } cases[] = {
      {"full density at rest", 1.0f, {0, 0, 0}, false, 20},
      {"no density at rest", 0.0f, {0, 0, 0}, false, 51},
      {"half density", 0.5f, {0, 0, 0}, false, 26},
      {"flying fast forward", 1.0f, {0, 0, 1000}, false, 2},
      {"flying fast backward", 1.0f, {0, 0, -1000}, false, 80},
      {"sideways motion", 0.0f, {300, 0, 0}, false, 51},
      {"slowly forward", 1.0f, {0, 0, 50}, false, 5},
      {"upside down", 1.0f, {0, 0, 1000}, true, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Weather = weather_state{};
    SetRainState(1, c.density);
    viewer_.phys.velocity = c.velocity;
    vm_SetIdentity(&viewer_.orient);
    if (c.upside_down) viewer_.orient.uvec = {0, -1, 0};
    game_srand(1234);
    ModelRand model{1234};
    int drops = 0;
    for (int frame = 0; frame < 300; frame++) {
      DoWeatherFrame();
      if (model.next() % c.k == 0) {
        drops++;
        model.next();
        model.next();
      }
      const int n = model.next() % 15 + 20;
      for (int i = 0; i < 3 * n + 3 * (n / 2); i++) model.next();
    }
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed) << drops << " drops in the model";
    EXPECT_EQ(CountEffects(FB_RAINDROP), 0);
  }
}

// Streaks and puddles around a viewer at rest in the middle of the grid: n = draw % 15 + 20
// streaks of one frame, 20 high, pale blue; n / 2 puddles on the ground, facing up, 0.2 s. Only a
// player's ship gets screen drops.
TEST_F(Weathers, StreaksAndPuddlesAroundTheViewer) {
  SetRainState(1, 1.0f);
  game_srand(99);
  ModelRand model{99};
  const int n = model.next() % 15 + 20;
  DoWeatherFrame();
  const auto streaks = Effects(FB_LINE_SPARK);
  ASSERT_EQ(static_cast<int>(streaks.size()), n);
  for (const vis_effect* e : streaks) {
    EXPECT_FLOAT_EQ(e->end_pos.y - e->pos.y, 20.0f);
    EXPECT_FLOAT_EQ(e->life_time, 0.001f);
    EXPECT_EQ(e->lighting_color, 0x673F);
    EXPECT_TRUE(e->flags & VF_LINE);
    EXPECT_GE(e->pos.z, 2048.0f) << "ahead of the viewer";
    EXPECT_LE(e->pos.z, 2048.0f + 700);
    EXPECT_LE(std::fabs(e->pos.x - 2048.0f), 300.0f);
    EXPECT_LE(std::fabs(e->pos.y - 10.0f), 200.0f);
  }
  const auto puddles = Effects(FB_PUDDLE);
  ASSERT_EQ(static_cast<int>(puddles.size()), n / 2);
  for (const vis_effect* e : puddles) {
    EXPECT_FLOAT_EQ(e->pos.y, 0.0f) << "on the ground";
    EXPECT_FLOAT_EQ(e->end_pos.y, 1.0f) << "the flat ground's normal";
    EXPECT_TRUE(e->flags & VF_PLANAR);
    EXPECT_FLOAT_EQ(e->life_left, 0.2f);
  }
  EXPECT_EQ(CountEffects(FB_RAINDROP), 0);
  // Streaks use the heading only: a viewer pitched straight down still rains ahead along z.
  VisEffectDeleteAll();
  vm_MatrixFromAngles(&viewer_.orient, 0x3000, 0, 0);
  DoWeatherFrame();
  for (const vis_effect* e : Effects(FB_LINE_SPARK)) EXPECT_LE(std::fabs(e->pos.y - 10.0f), 200.0f);
  // Inside the mine nothing is made.
  VisEffectDeleteAll();
  viewer_.room = 0;
  viewer_.pos = {5, 5, 5};
  DoWeatherFrame();
  EXPECT_EQ(CountEffects(FB_LINE_SPARK) + CountEffects(FB_PUDDLE), 0);
}

// A viewer at the grid's west edge facing north: puddles whose point falls west of the grid are
// skipped, their draws still made; a made puddle draws once more.
TEST_F(Weathers, PuddlesOffTheGridAreSkippedWithTheirDraws) {
  SetRainState(1, 1.0f);
  viewer_.pos = {10, 10, 2048};
  for (uint32_t seed : {5u, 17u, 2024u}) {
    SCOPED_TRACE(seed);
    VisEffectDeleteAll();
    game_srand(static_cast<int>(seed));
    ModelRand model{seed};
    const int n = model.next() % 15 + 20;
    for (int i = 0; i < 3 * n; i++) model.next();
    int on_grid = 0;
    for (int i = 0; i < n / 2; i++) {
      model.next();
      const int b = model.next();
      model.next();
      const float side = static_cast<float>(b % 1000 - 500) / 500.0f * 300.0f;
      if (10 + side >= 0) {
        on_grid++;
        model.next();
      }
    }
    DoWeatherFrame();
    EXPECT_EQ(CountEffects(FB_PUDDLE), on_grid);
    EXPECT_LT(on_grid, n / 2) << "some fell off the grid";
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed);
  }
}

// Snow: up to 34 flakes a frame, never past 250 moved in a frame; flakes counted by the effect
// pass and the counter cleared each frame; nothing inside the mine.
TEST_F(Weathers, SnowflakeCap) {
  SetSnowState(1, 1.0f);
  const struct {
    int counted;  // flakes the effect pass moved this frame
    int made;     // -1: the draw's 20..34
  } cases[] = {{0, -1}, {240, 10}, {249, 1}, {250, 0}, {400, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counted);
    VisEffectDeleteAll();
    Weather.snow_count = c.counted;
    game_srand(3);
    ModelRand model{3};
    const int drawn = model.next() % 15 + 20;
    DoWeatherFrame();
    EXPECT_EQ(CountEffects(FB_WHITE_BALL), c.made < 0 ? drawn : c.made);
    EXPECT_EQ(Weather.snow_count, 0);
  }
  // The flakes' values, and the effect pass counting them.
  VisEffectDeleteAll();
  Weather.snow_count = 0;
  DoWeatherFrame();
  const auto flakes = Effects(FB_WHITE_BALL);
  ASSERT_GE(flakes.size(), 20u);
  for (const vis_effect* e : flakes) {
    EXPECT_GE(e->life_time, 1.5f);
    EXPECT_LT(e->life_time, 2.5f);
    EXPECT_GE(e->size, 0.5f);
    EXPECT_LT(e->size, 1.5f);
    EXPECT_FLOAT_EQ(e->velocity.y, -30.0f);
    EXPECT_EQ(e->lighting_color & 0xFFE0, 0x6720);
    EXPECT_GE(e->lighting_color & 0x1F, 25);
    EXPECT_TRUE((e->flags & (VF_USES_LIFELEFT | VF_LINE)) == (VF_USES_LIFELEFT | VF_LINE));
    EXPECT_GE(e->pos.y, 10.0f) << "up to 80 above the viewer";
    EXPECT_LT(e->pos.y, 90.0f);
  }
  Frametime = 0.01f;
  VisEffectMoveAll();
  EXPECT_EQ(Weather.snow_count, static_cast<int>(flakes.size()));
  viewer_.room = 0;
  DoWeatherFrame();
  EXPECT_EQ(Weather.snow_count, 0);
  EXPECT_EQ(CountEffects(FB_WHITE_BALL), static_cast<int>(flakes.size())) << "none made in the mine";
}

// Lightning: rolled only when more than the interval has passed; a draw at most the chance flashes
// (heard or not); where the player can hear the outside, "Lightning" on one draw in seven and
// thunder when a draw is a multiple of 3 x chance, "ThunderA" for an odd draw, else "ThunderB".
TEST_F(Weathers, LightningAndThunderRolls) {
  ks_test::ScopedFakeSound sound;
  ASSERT_TRUE(sound.started);
  int lightning = -1;
  for (int i = 1; i <= 25; i++) lightning = ks_test::AddFakeSound(("fixed " + std::to_string(i)).c_str(), 100, 0);
  ASSERT_EQ(lightning, 25);
  const int thunder_a = ks_test::AddFakeSound("ThunderA", 100, 0);
  const int thunder_b = ks_test::AddFakeSound("ThunderB", 100, 0);
  static object ship;
  memset(&ship, 0, sizeof ship);
  ship.type = OBJ_PLAYER;
  ship.room = 0;  // room 0 of the fixture: its one portal leads to room 1
  Player_object = &ship;

  auto plays = [&]() {
    std::vector<int> out;
    for (const auto& c : sound->Calls("play2d")) out.push_back(c.sound);
    return out;
  };
  const struct {
    const char* what;
    bool outside_room;  // room 1 is an outside room, so room 0 hears
    int chance;
  } cases[] = {{"deep in the mine", false, 2}, {"in an outside-facing room", true, 2}, {"every draw", true, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.outside_room)
      Room_table[1].flags |= RF_EXTERNAL;
    else
      Room_table[1].flags &= ~RF_EXTERNAL;
    Weather = weather_state{};
    SetLightningState(1, 2.0f, c.chance);
    sound->calls.clear();
    game_srand(11);
    ModelRand model{11};
    std::vector<int> want;
    int flashes = 0, rolls = 0;
    Game_time = 0;
    for (int frame = 0; frame < 400; frame++) {
      Game_time += 0.25f;
      Weather.flash_state = 0;
      DoWeatherFrame();
      bool flash = false;
      if (Weather.last_lightning_time == Game_time) {
        rolls++;
        if (model.next() <= c.chance) {
          flash = true;
          if (model.next() % 7 == 0 && c.outside_room) want.push_back(lightning);
        }
        if (c.outside_room && model.next() % (3 * c.chance) == 0)
          want.push_back(model.next() % 2 ? thunder_a : thunder_b);
      }
      EXPECT_EQ(Weather.flash_state == 1, flash) << "frame " << frame;
      flashes += flash;
    }
    // 100 s of frames of 0.25 s: 2 s after a roll is not yet more than the interval, so rolls come
    // every 2.25 s.
    EXPECT_EQ(rolls, 44);
    EXPECT_EQ(plays(), want);
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed);
    if (c.chance == 32767) {
      EXPECT_EQ(flashes, rolls);
    }
  }
  // A chance of 0 never thunders, heard or not.
  Weather = weather_state{};
  SetLightningState(1, 0.0f, 0);
  sound->calls.clear();
  for (int frame = 0; frame < 200; frame++) {
    Game_time += 0.25f;
    DoWeatherFrame();
  }
  for (int played : plays()) EXPECT_EQ(played, lightning);
  // A ship linked to no room hears nothing and reads no room.
  ship.room = -1;
  Room_table[1].flags |= RF_EXTERNAL;
  Weather = weather_state{};
  SetLightningState(1, 0.0f, 32767);
  sound->calls.clear();
  for (int frame = 0; frame < 20; frame++) {
    Game_time += 0.25f;
    DoWeatherFrame();
  }
  EXPECT_TRUE(plays().empty());
  Room_table[1].flags &= ~RF_EXTERNAL;
}

// A level load leaves nothing of the level before: no matcen and no weather, also when the file
// turns out damaged before its terrain is read.
TEST(LevelLoadClears, NoMatcenAndNoWeatherOfThePreviousLevel) {
  Log_threshold = KS_LOG_WARNING;
  ks_test::StartLevelWorld();
  ks_test::TempDir dir("matcen-level");
  DestroyAllMatcens();
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    CreateMatcen("old bay");
    SetRainState(1, 1.0f);
    SetLightningState(1, 1.0f, 5);
    ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
    b.Info("next", "", "", "");
    ks_test::LevelTerrain terrain;
    terrain.order = {};
    b.Terrain(terrain);
    const std::string path = dir.file("next.lvl");
    ASSERT_TRUE(b.Save(path));
    if (damaged) {
      // Cut inside the last chunk: the load fails and frees what it made.
      std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5);
    }
    EXPECT_EQ(LoadLevel(path.c_str()), damaged ? 0 : 1);
    EXPECT_EQ(Num_matcens, 0);
    EXPECT_EQ(Matcens[0], nullptr);
    EXPECT_EQ(Weather.flags, 0u);
  }
  FreeAllRooms();
  InitObjects();
  FreeTerrainTables();
  lm_ShutdownLightmaps();
  Log_threshold = KS_LOG_INFO;
}

}  // namespace

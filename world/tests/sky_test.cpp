// The sky set-up: dome points and texture coordinates, and the stars and satellites checked draw by
// draw against a model of the game's random numbers written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/fix.h"
#include "platform/gamerand.h"
#include "world/sky.h"
#include "world/terrain.h"

namespace {

// The game's generator, written out: seed = seed x 214013 + 2531011, result bits 16..30.
struct RandModel {
  uint32_t seed;
  int next() {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7fff);
  }
};

vector Forward(int pitch, int heading) {
  matrix m;
  vm_MatrixFromAngles(&m, static_cast<angle>(pitch), static_cast<angle>(heading), 0);
  return m.fvec;
}

TEST(Sky, StarsAndSatellitesFollowTheDrawOrder) {
  angle_InitTables();
  Terrain_sky.horizon_color = 0x802040;
  for (int seed : {1, 12345, -7}) {
    SCOPED_TRACE(seed);
    game_srand(seed);
    RandModel model{static_cast<uint32_t>(seed)};
    SetupSky(3000, SKYF_STARS | SKYF_ROTATE_DOME);
    EXPECT_FLOAT_EQ(Terrain_sky.radius, 3000);
    EXPECT_EQ(Terrain_sky.flags, SKYF_STARS | SKYF_ROTATE_DOME);

    int zenith = 0;
    for (int k = 0; k < SKY_NUM_STARS; k++) {
      int p = model.next() % 16334;
      while (zenith > 75 && p < 6000) p = model.next() % 16334;
      if (p < 6000) zenith++;
      int a = model.next(), b = model.next();
      vector f = Forward(p + 0xC000, (a * b) & 0xFFFF);
      float m = std::clamp(2 * f.y, 0.2f, 1.0f);
      int w = 255, v = 255;
      switch (model.next() % 6) {
        case 3: w = v = 200; break;
        case 4: w = 200; break;
        case 5: v = 200; break;
        default: break;
      }
      uint32_t want = (static_cast<uint32_t>(255 * m + 0x80 * (1 - m)) << 16) |
                      (static_cast<uint32_t>(w * m + 0x20 * (1 - m)) << 8) |
                      static_cast<uint32_t>(v * m + 0x40 * (1 - m));
      ASSERT_EQ(Sky_stars.color[k], want) << k;
      ASSERT_NEAR(Sky_stars.pos[k].x, f.x * 3000 * 500, 1.0) << k;
      ASSERT_NEAR(Sky_stars.pos[k].y, f.y * 3000 * 500, 1.0) << k;
    }
    EXPECT_LE(zenith, 76);
    for (int i = 0; i < MAX_SATELLITES; i++) {
      int p = model.next(), a = model.next(), b = model.next();
      vector f = Forward((p % 8167) + 0xD000, (a * b) & 0xFFFF);
      EXPECT_NEAR(Terrain_sky.satellite_pos[i].x, f.x * 9000, 1e-2) << i;
      EXPECT_NEAR(Terrain_sky.satellite_pos[i].y, f.y * 9000, 1e-2) << i;
      EXPECT_NEAR(Terrain_sky.satellite_pos[i].z, f.z * 9000, 1e-2) << i;
      EXPECT_GT(Terrain_sky.satellite_pos[i].y, 0);  // above the horizon
      EXPECT_FLOAT_EQ(Terrain_sky.satellite_size[i], 500);
    }
    // Nothing more was drawn.
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed);
  }
}

TEST(Sky, DomePointsAndTextureCoordinates) {
  angle_InitTables();
  SetupSky(2500, SKYF_STARS | SKYF_SATELLITES);
  // Ring 0 is the zenith for every column, 1250 up and lowered by 350.
  for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
    EXPECT_NEAR(Sky_dome_points[j][0].y, 900, 1e-2);
    EXPECT_NEAR(Sky_dome_points[j][0].x, 0, 1e-2);
  }
  // Ring 5 lies just above the horizon; column 4 looks along +x.
  EXPECT_NEAR(Sky_dome_points[4][5].x, 1250, 0.1);
  EXPECT_NEAR(Sky_dome_points[4][5].y, -350 + 1250 * 4.0 / 65536 * 6.2831853, 0.1);
  // A larger sky raises the dome by a quarter of the extra radius.
  SetupSky(3300, 0);
  EXPECT_NEAR(Sky_dome_points[0][0].y, 1100, 1e-2);
  // Ring 0 maps to the texture's centre, ring 4 to its edge.
  EXPECT_FLOAT_EQ(Sky_dome_u[0][0], 0.5f);
  EXPECT_FLOAT_EQ(Sky_dome_v[0][0], 0.5f);
  EXPECT_NEAR(Sky_dome_u[0][4], 1.0f, 1e-5);
  EXPECT_NEAR(Sky_dome_v[0][4], 0.5f, 1e-5);
  EXPECT_NEAR(Sky_dome_u[4][4], 0.5f, 1e-5);
  EXPECT_NEAR(Sky_dome_v[4][4], 1.0f, 1e-5);
  EXPECT_NEAR(Sky_dome_u[8][2], 0.25f, 1e-5);
}

}  // namespace

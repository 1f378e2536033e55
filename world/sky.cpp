// The sky set-up: dome points and texture coordinates, stars and default satellites. The order of
// the game_rand draws is fixed (demos and multiplayer games replay it).
#include "world/sky.h"

#include <algorithm>

#include "platform/fix.h"
#include "platform/gamerand.h"
#include "world/terrain.h"

// Builds the sky's geometry in one pass from a radius and the colours held in Terrain_sky. Dome
// points, stars and satellites are all directions made by ForwardOf and scaled by a distance. Star
// colours are mixed with the horizon colour as it stands at the call, so that must be set
// beforehand to have an effect.
vector Sky_dome_points[SKY_DOME_COLUMNS][SKY_DOME_RINGS];
float Sky_dome_u[SKY_DOME_COLUMNS][SKY_DOME_RINGS - 1];
float Sky_dome_v[SKY_DOME_COLUMNS][SKY_DOME_RINGS - 1];
sky_star_field Sky_stars;

namespace {

// The forward row of the orientation of (pitch, heading, 0).
vector ForwardOf(angle pitch, angle heading) {
  matrix m;
  vm_MatrixFromAngles(&m, pitch, heading, 0);
  return m.fvec;
}

}  // namespace

void SetupSky(float radius, uint32_t flags) {
  Terrain_sky.radius = radius;
  Terrain_sky.flags = flags;

  for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
    angle heading = static_cast<angle>(j * 4096);
    for (int i = 0; i < SKY_DOME_RINGS; i++) {
      // Ring 0 gets -0x4000, straight up, and ring 5 gets 5 * 3276 - 16384 = -4, almost level.
      angle pitch = static_cast<angle>(i * 3276 - 0x4000);
      vector p = ForwardOf(pitch, heading) * 1250.0f;
      p.y -= 350.0f;
      p.y += (radius - 2500.0f) / 4.0f;
      Sky_dome_points[j][i] = p;
    }
    for (int i = 0; i < SKY_DOME_RINGS - 1; i++) {
      // Ring 0 maps to the texture's centre (0.5, 0.5) and ring 4 to a circle touching its edges.
      Sky_dome_u[j][i] = (angle_Cos(heading) * i / 4.0f + 1.0f) / 2.0f;
      Sky_dome_v[j][i] = (angle_Sin(heading) * i / 4.0f + 1.0f) / 2.0f;
    }
  }

  int hr = (Terrain_sky.horizon_color >> 16) & 0xFF;
  int hg = (Terrain_sky.horizon_color >> 8) & 0xFF;
  int hb = Terrain_sky.horizon_color & 0xFF;
  int zenith_stars = 0;
  for (int k = 0; k < SKY_NUM_STARS; k++) {
    int p = game_rand() % 16334;
    // Once 76 stars lie near the zenith, further draws below 6000 are repeated until one falls
    // lower in the sky.
    if (zenith_stars > 75)
      while (p < 6000) p = game_rand() % 16334;
    if (p < 6000) zenith_stars++;
    // Separate statements fix which draw comes first; within one expression the order would be
    // unspecified.
    int a = game_rand();
    int b = game_rand();
    angle heading = static_cast<angle>(a * b);
    angle pitch = static_cast<angle>(p + 0xC000);
    vector fwd = ForwardOf(pitch, heading);
    Sky_stars.pos[k] = fwd * (radius * 500.0f);
    // Low stars fade into the horizon colour: at fwd.y = 0.1 or less a star keeps a fifth of its
    // own colour, from 0.5 up all of it.
    float m = std::clamp(2.0f * fwd.y, 0.2f, 1.0f);
    int w = 255, v = 255;
    switch (game_rand() % 6) {
      case 3: w = v = 200; break;
      case 4: w = 200; break;
      case 5: v = 200; break;
      default: break;
    }
    int red = static_cast<int>(255 * m + hr * (1 - m));
    int green = static_cast<int>(w * m + hg * (1 - m));
    int blue = static_cast<int>(v * m + hb * (1 - m));
    Sky_stars.color[k] = static_cast<uint32_t>((red << 16) | (green << 8) | blue);
  }

  for (int i = 0; i < MAX_SATELLITES; i++) {
    int p = game_rand();
    int a = game_rand();
    int b = game_rand();
    angle pitch = static_cast<angle>((p % 8167) + 0xD000);
    angle heading = static_cast<angle>(a * b);
    Terrain_sky.satellite_pos[i] = ForwardOf(pitch, heading) * (radius * 3.0f);
    Terrain_sky.satellite_size[i] = 500.0f;
  }
}

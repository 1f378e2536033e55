// The sky of the terrain: the dome of 16 columns by 6 rings around the viewer, its texture
// coordinates, 600 stars and the default satellites, built from the sky settings (Terrain_sky).
// The view draws it (view/sky_draw.h).
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

constexpr int SKY_DOME_COLUMNS = 16;
constexpr int SKY_DOME_RINGS = 6;  // ring 0 the zenith, ring 5 just above the horizon
constexpr int SKY_NUM_STARS = 600;

// Dome points relative to the viewer, [column][ring].
extern vector Sky_dome_points[SKY_DOME_COLUMNS][SKY_DOME_RINGS];
// Texture u, v of rings 0..4 of every column, [column][ring].
extern float Sky_dome_u[SKY_DOME_COLUMNS][SKY_DOME_RINGS - 1];
extern float Sky_dome_v[SKY_DOME_COLUMNS][SKY_DOME_RINGS - 1];

// The star field: positions relative to the viewer, 0x00RRGGBB colours, and the view-space
// positions of the previous main-view frame.
struct sky_star_field {
  vector pos[SKY_NUM_STARS];
  uint32_t color[SKY_NUM_STARS];
  vector last_view_pos[SKY_NUM_STARS];
};
extern sky_star_field Sky_stars;

// Stores radius and flags in Terrain_sky and builds the dome, its texture coordinates, the stars
// and the five default satellites. Draws from game_rand in a fixed order (stars, then satellites).
void SetupSky(float radius, uint32_t flags);

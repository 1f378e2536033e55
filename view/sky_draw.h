// The sky drawing of the terrain view: the dome, the stars, the satellites with their halos and
// haze, and the weather's lightning, from the dome and stars the world built (world/sky.h) and the
// weather state (world/weather_state.h). The terrain drawing draws it first (view/terrain_render.h),
// inside its 3D frame; depth test off while the sky draws, on afterwards.
#pragma once

#include "platform/vecmat.h"

// Draws the whole sky for the view at pos with the 3D pipeline's view matrix m: dome, stars,
// satellites and the weather's lightning (flash in one frame, the bolt in the next).
void DrawSky(const vector* pos, const matrix* m);
void DrawColoredSky();
void DrawTexturedSky();
void DrawStars(const matrix* m);
void DrawSatelliteHaze(const vector* centre, angle bank, float half_width, float half_height, int bitmap, float red,
                       float green, float blue);
void DrawSkyFlash();
void DrawSkyLightningBolt();
void DrawLightningSegment(const vector* from, const vector* to);

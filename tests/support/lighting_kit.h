// Lightmapped faces built in code for the lighting tests and benchmarks (free of the test
// framework): a lightmap entry on a room face, filled with one texel value, and the world
// position of an entry's texel centre.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

namespace ks_test {

// Start-up of what the lighting needs, in the game's order: the collision queries the lighting
// lists its faces, cells and objects through (world/world_fvi.h), angle tables, lightmaps, the
// entry pool, dynamic lighting, an empty object table and an empty room table.
void StartLightingWorld();
// The approximate distance as the lighting defines it (max + t + t/2, t = min/8 + mid/4), written
// out independently in double for expected values.
double ApproxDistanceModel(const vector& a, const vector& b);
// A used texel of 5-bit channels.
inline uint16_t LitTexel(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | (r << 10) | (g << 5) | b); }

// Gives face facenum of room roomnum a new lightmap entry of w x h texels of spacing units, held
// at (x, y) of lightmap lm, on the face's plane with texel (0, 0)'s outer corner at upper_left;
// every texel of the entry is set to texel. Sets FF_HAS_LIGHTMAP. The entry, or -1.
int AttachFaceLightmap(int roomnum, int facenum, uint16_t lm, int x, int y, int w, int h, int spacing,
                       vector upper_left, uint16_t texel);
// World position of the centre of texel (i, j) of an entry (the plane axes of the lighting code).
vector LightmapTexelCentre(int entry, int i, int j);
// Texel (i, j) of an entry, addressed through its lightmap.
uint16_t& EntryTexel(int entry, int i, int j);

}  // namespace ks_test

// Lightmapped faces built in code for the lighting tests and benchmarks (free of the test
// framework): a lightmap entry on a room face, filled with one texel value, and the world
// position of an entry's texel centre.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

namespace ks_test {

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

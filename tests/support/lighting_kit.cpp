// Lightmapped faces built in code for the lighting tests and benchmarks.
#include "tests/support/lighting_kit.h"

#include <algorithm>
#include <cmath>

#include "files/lightmap.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "tests/support/world_kit.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/room.h"

namespace ks_test {

// Builds lit room faces straight in the shared tables (Room_table, Lightmap_entries and the
// lightmap pixels) and works out the values to check them against. StartLightingWorld comes first,
// since it sets those tables up afresh. The entry index AttachFaceLightmap returns is what
// LightmapTexelCentre and EntryTexel take.
void StartLightingWorld() {
  fvi_InstallWorldQueries();
  angle_InitTables();
  lm_InitLightmaps();
  InitLightmapEntryPool();
  InitDynamicLighting();
  InitObjects();
  ClearKitRooms();
}

// Differences of 8, 16 and 40 give t = 1 + 4 = 5 and a result of 40 + 5 + 2.5 = 47.5.
double ApproxDistanceModel(const vector& a, const vector& b) {
  double d[3] = {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)};
  std::sort(d, d + 3);
  double t = d[0] / 8 + d[1] / 4;
  return d[2] + t + t / 2;
}

// The face needs its normal beforehand, because the entry copies it. The rectangle must lie inside
// lm, and x, y and spacing must fit a byte.
int AttachFaceLightmap(int roomnum, int facenum, uint16_t lm, int x, int y, int w, int h, int spacing,
                       vector upper_left, uint16_t texel) {
  int e = AllocLightmapEntry(w, h, 0, false);
  if (e < 0) return -1;
  face& f = Room_table[roomnum].faces[facenum];
  lightmap_entry& le = Lightmap_entries[e];
  le.lightmap = lm;
  le.x = static_cast<uint8_t>(x);
  le.y = static_cast<uint8_t>(y);
  le.x_spacing = static_cast<uint8_t>(spacing);
  le.y_spacing = static_cast<uint8_t>(spacing);
  le.normal = f.normal;
  le.upper_left = upper_left;
  uint16_t* px = lm_GetPixels(lm);
  const int pitch = lm_GetWidth(lm);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) px[(y + j) * pitch + x + i] = texel;
  f.lightmap_entry = static_cast<uint16_t>(e);
  f.flags |= FF_HAS_LIGHTMAP;
  return e;
}

vector LightmapTexelCentre(int entry, int i, int j) {
  const lightmap_entry& le = Lightmap_entries[entry];
  matrix m;
  vector back = -le.normal;
  vm_MatrixFromForward(&m, &back);
  // Half a texel is added to reach the centre: with spacing 4, i = 2 lies 10 units along rvec.
  // Rows run against uvec, hence the minus.
  return le.upper_left + m.rvec * (le.x_spacing * (i + 0.5f)) - m.uvec * (le.y_spacing * (j + 0.5f));
}

uint16_t& EntryTexel(int entry, int i, int j) {
  const lightmap_entry& le = Lightmap_entries[entry];
  return lm_GetPixels(le.lightmap)[(le.y + j) * lm_GetWidth(le.lightmap) + le.x + i];
}

}  // namespace ks_test

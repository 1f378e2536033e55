// Fuzz target of the height-map picture reader: the input is loaded by file name into the terrain
// (heights, level-of-detail tables, normals and sun light rebuilt on success), and every height
// is read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/lightmap.h"
#include "platform/fix.h"
#include "tests/fuzz/fuzz_input.h"
#include "world/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    angle_InitTables();
    lm_InitLightmaps();
    AllocTerrainTables();
    return true;
  }();
  (void)ready;
  std::string path = ks_fuzz::write_input("in.pcx", data, size);
  int ok = LoadPCXTerrain(path.c_str());
  if (ok != 0 && ok != 1) abort();
  uint64_t sum = 0;
  for (const terrain_cell& c : Terrain_cells) sum += c.ypos + static_cast<uint64_t>(c.height);
  ks_fuzz::keep(sum);
  return 0;
}

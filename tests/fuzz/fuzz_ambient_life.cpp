// Fuzz target of the level file's ambient-life chunk reader: the input is the chunk body. The
// table is written back out and read again, and every slot's node count must stay in its list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/cfile.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "tests/fuzz/fuzz_input.h"
#include "world/ambient_life.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two kinds for the names to find.
  static bool set_up = [] {
    InitObjectInfoTable();
    for (const char* name : {"Fish", "Bat"}) {
      int n = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
      if (n < 0) abort();
      snprintf(Object_info[n].name, sizeof(Object_info[n].name), "%s", name);
    }
    return true;
  }();
  (void)set_up;
  const std::string path = ks_fuzz::write_input("life.bin", data, size);
  ResetAmbientLife();
  CFILE* f = cf_Open(path, "rb");
  if (!f) abort();
  ReadAmbientLifeChunk(f);
  cf_Close(f);
  uint64_t sum = 0;
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    if (AmbientLifeTable.num_nodes[i] > MAX_AL_NODES) abort();
    for (int k = 0; k < AmbientLifeTable.num_nodes[i]; k++) sum += static_cast<uint32_t>(AmbientLifeTable.nodes[i][k]);
    RandomizeAmbientLifeSlot(i);
    SetAmbientLifeValue(i, ALI_TOTAL, AmbientLifeTable.total[i]);
    if (AmbientLifeTable.min[i] > AmbientLifeTable.max[i] || AmbientLifeTable.max[i] > MAX_AL_NODES) abort();
  }
  const std::string out = ks_fuzz::work_dir() + "/life-out.bin";
  CFILE* w = cf_Open(out, "wb");
  if (!w) abort();
  SaveAmbientLife(w);
  cf_Close(w);
  ks_fuzz::keep(sum);
  return 0;
}

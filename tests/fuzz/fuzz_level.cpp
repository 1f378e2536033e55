// Fuzz target of the level-file reader: the input is a whole level file. After each load the world
// is emptied by loading a bare header, and every lightmap entry the input made must be back in
// the pool: a damaged file may fail, but never leak, write out of bounds or leave rooms behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/level_setup.h"
#include "world/door_table.h"
#include "world/dynamic_lighting.h"
#include "world/level_file.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string empty = [] {
    ks_fuzz::work_dir();
    ks_test::StartLevelWorld();
    int t = AllocateTextureSlot();
    snprintf(Textures[t].name, sizeof(Textures[t].name), "rock");
    const uint8_t header[8] = {'K', 'S', 'L', 'V', 132, 0, 0, 0};
    return ks_fuzz::write_input("empty.lvl", header, sizeof header);
  }();
  static const int entries = Num_lightmap_entries;
  const std::string path = ks_fuzz::write_input("level.lvl", data, size);
  LoadLevel(path.c_str());
  if (LoadLevel(empty.c_str()) != 1) abort();
  if (Highest_room_index != -1 || Room_memory_block || Num_lightmap_entries != entries) abort();
  return 0;
}

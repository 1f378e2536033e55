// Fuzz target of the matcen block reader (level files' and saved games' matcens): the input is a
// count and its records. A block that loads keeps the table's limits, runs a few production frames
// and draws without harm, and what it loaded writes a block that reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/cfile.h"
#include "common/game_time.h"
#include "objects/matcen.h"
#include "tests/fuzz/fuzz_cfile.h"
#include "tests/fuzz/fuzz_input.h"
#include "world/level_file.h"

namespace {

std::string Save(const std::string& path) { return ks_fuzz::save_through_cfile(path, WriteMatcenBlock); }

// 1 loaded, 0 refused, -1 cut short.
int Load(const void* data, size_t size) {
  static const uint8_t none = 0;
  CFILE* f = cf_OpenMemory(size ? data : &none, static_cast<int>(size), "matcens");
  if (!f) abort();
  int result;
  try {
    result = ReadMatcenBlock(f, Level_texture_map, MAX_LEVEL_TEXTURES) ? 1 : 0;
  } catch (cfile_error*) {
    result = -1;
  }
  cf_Close(f);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string& dir = ks_fuzz::work_dir();
  for (int i = 0; i < MAX_LEVEL_TEXTURES; i++) Level_texture_map[i] = static_cast<int16_t>(i);
  if (Load(data, size) != 1) {
    if (Num_matcens != 0) abort();
    return 0;
  }
  if (Num_matcens < 0 || Num_matcens > MAX_MATCENS) abort();
  for (int i = 0; i < Num_matcens; i++) {
    const matcen* m = Matcens[i];
    if (!m || m->num_prod_types < 0 || m->num_prod_types > MAX_PROD_TYPES || m->num_spawn_points < 0 ||
        m->num_spawn_points > MAX_SPAWN_PNTS || m->max_alive < -1 || m->max_alive > MAX_MATCEN_ALIVE ||
        m->num_alive < 0 || (m->max_alive <= 0 && m->num_alive != 0) ||
        (m->max_alive > 0 && m->num_alive > m->max_alive))
      abort();
  }
  const std::string path = dir + "/matcens-out.bin";
  const std::string saved = Save(path);
  if (Load(saved.data(), saved.size()) != 1 || Save(path) != saved) abort();
  // The production cycle over hostile values: no room, object or sound exists here.
  Game_time = 0;
  Frametime = 0.5f;
  for (int frame = 0; frame < 8; frame++) {
    Game_time += Frametime;
    DoAllMatcenFrames();
    RenderAllMatcens();
  }
  ResetAllMatcens();
  DestroyAllMatcens();
  return 0;
}

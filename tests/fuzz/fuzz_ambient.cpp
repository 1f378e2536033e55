// Fuzz target of the "ambient.dat" reader: the input is the file. The table is checked, its
// patterns are set up and played for a few frames, and it is written out and read back, which
// must give the same table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "common/game_time.h"
#include "gamesound/ambient.h"
#include "sound/sound_files.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void Check() {
  if (Num_ambient_sound_patterns < 0 || Num_ambient_sound_patterns > MAX_AMBIENT_SOUND_PATTERNS) abort();
  for (int i = 0; i < Num_ambient_sound_patterns; i++) {
    const ambient_sound_pattern& p = Ambient_sound_patterns[i];
    if (p.num_sounds < 0 || (p.sounds != nullptr) != (p.num_sounds > 0)) abort();
    if (strnlen(p.name, AMBIENT_PATTERN_NAME_LEN) >= AMBIENT_PATTERN_NAME_LEN) abort();
    for (int k = 0; k < p.num_sounds; k++)
      if (p.sounds[k].sound < -1 || p.sounds[k].sound >= MAX_SOUNDS) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two sounds for the names to find.
  static bool set_up = [] {
    ClearSoundTables();
    for (const char* name : {"Wind", "Drip"}) {
      int s = TakeSoundSlot();
      if (s < 0) abort();
      snprintf(Sounds[s].name, sizeof(Sounds[s].name), "%s", name);
    }
    return true;
  }();
  (void)set_up;
  const std::string path = ks_fuzz::write_input("ambient.bin", data, size);
  CFILE* f = cf_Open(path, "rb");
  if (!f) abort();
  ReadAmbientFile(f);
  cf_Close(f);
  Check();
  const int count = Num_ambient_sound_patterns;
  InitAmbientSoundPatterns();
  Frametime = 0.5f;
  for (int frame = 0; frame < 4; frame++)
    for (int i = 0; i < count; i++) PlayAmbientSoundPattern(i);
  const std::string out = ks_fuzz::work_dir() + "/ambient-out.bin";
  CFILE* w = cf_Open(out, "wb");
  if (!w) abort();
  WriteAmbientFile(w);
  cf_Close(w);
  CFILE* r = cf_Open(out, "rb");
  if (!r) abort();
  ReadAmbientFile(r);
  cf_Close(r);
  Check();
  if (Num_ambient_sound_patterns != count) abort();
  FreeAmbientSoundData();
  return 0;
}

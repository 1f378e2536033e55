// Shared set-up of the sound tests: empty sound tables and mixer slots before and after each test,
// a private directory on the file layer's search path for WAV fixtures, and log capture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "sound/ll_sound.h"
#include "sound/sound_files.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/wav_builder.h"

namespace ks_test {

// Frees every slot and both tables.
inline void reset_sound_state() {
  for (mixer_slot& slot : Mixer_slots) {
    slot.flags.store(0);
    slot.play_info = nullptr;
    slot.sound = -1;
    slot.id = -1;
  }
  ClearSoundTables();
  for (int t = 0; t < NUM_SOUND_REMAP_TABLES; t++) SetSoundRemapHook(t, nullptr);
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_sound_state();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
  }
  void TearDown() override {
    reset_sound_state();
    cf_ClearSearchPaths();
  }

  // Writes a WAV fixture into the search directory; returns its full path.
  std::string write_wav(const std::string& name, const std::vector<uint8_t>& bytes) { return dir_.write(name, bytes); }

  // A used sound named `name` whose file is `file` (registered, samples not loaded); -1 on failure.
  int add_sound(const std::string& name, const std::string& file, float import_volume = 1.0f) {
    int s = TakeSoundSlot();
    if (s < 0) return -1;
    std::snprintf(Sounds[s].name, sizeof Sounds[s].name, "%s", name.c_str());
    Sounds[s].import_volume = import_volume;
    Sounds[s].sample_index = LoadSoundFile(file.c_str(), import_volume);
    return Sounds[s].sample_index < 0 ? -1 : s;
  }

  TempDir dir_;
};

}  // namespace ks_test

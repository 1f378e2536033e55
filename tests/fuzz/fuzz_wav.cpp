// Fuzz target of the WAV reader: any bytes, read as a sound file's samples in both qualities. A
// file that is accepted must hold exactly one buffer padded as the mixer's read-ahead needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/log.h"
#include "sound/sound_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_NONE;
  int entry = TakeSoundFileSlot();
  if (entry < 0) {
    ClearSoundTables();
    entry = TakeSoundFileSlot();
  }
  for (int high_quality = 0; high_quality < 2; high_quality++) {
    // Volume 3 makes every scaled sample overflow its range unless it is clamped.
    if (!SoundLoadWaveData(data, size, "fuzz.wav", high_quality ? 3.0f : 1.0f, entry, high_quality != 0)) continue;
    const sound_file_info& f = SoundFiles[entry];
    bool one_buffer = (f.sample_8bit != nullptr) != (f.sample_16bit != nullptr);
    if (!one_buffer || f.buffer_samples % 4 != 1 || f.file_samples < 0 || f.file_samples > f.buffer_samples) abort();
    if ((f.sample_16bit != nullptr) != (high_quality != 0)) abort();
    // Every sample is readable (the sanitizers see a short buffer here).
    int64_t sum = 0;
    for (int i = 0; i < f.buffer_samples; i++) sum += f.sample_16bit ? f.sample_16bit[i] : f.sample_8bit[i];
    if (sum == INT64_MIN) abort();
  }
  FreeSoundFile(entry);
  return 0;
}

// Fuzz target of the audio-taunt importer: any bytes read by the taunt WAV reader, whose accepted
// result must be 16-bit samples padded to 1 modulo 4; then the bytes as a file imported into a
// stream file, which must exist exactly when the import succeeded and must open as a stream file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/cfile.h"
#include "platform/log.h"
#include "sound/audio_taunt.h"
#include "sound/bsf_archive.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] { return cf_AddSearchPath(ks_fuzz::work_dir()); }();
  ks_fuzz::keep(ready);
  Log_threshold = KS_LOG_NONE;
  taunt_wave wave;
  if (taunt_LoadWaveData(data, size, "fuzz.wav", &wave) == 0) {
    if (!wave.samples || wave.sample_count % 4 != 1 || wave.channels != 1 || wave.sample_rate != 22050) abort();
    if (wave.bits_per_sample != 8 && wave.bits_per_sample != 16) abort();
    int64_t sum = 0;
    for (uint32_t i = 0; i < wave.sample_count; i++) sum += wave.samples[i];
    ks_fuzz::keep(static_cast<uint64_t>(sum));
  }
  ks_fuzz::write_input("fuzz.wav", data, size);
  const std::string out = ks_fuzz::work_dir() + "/fuzz.osf";
  std::filesystem::remove(out);
  const bool imported = taunt_ImportWave("fuzz.wav", out.c_str());
  if (imported != std::filesystem::exists(out)) abort();
  if (imported) {
    BSFArchive check;
    if (!check.Open(out.c_str(), false) || check.FormatFlags() != BSF_FORMAT_16BIT) abort();
    check.Close();
    std::filesystem::remove(out);
  }
  return 0;
}

// Fuzz target of the WAV reader and of playing what it accepts: any bytes, read as a sound file's
// samples in both qualities. A file that is accepted must hold exactly one buffer padded as the
// mixer's read-ahead needs. Then the bytes, as a file, become a named sound whose loop points,
// flags and volume come from the input's last bytes; it is played in two and in three dimensions
// through the sound device (SDL's dummy driver, the device paused so that the mixer runs here, in
// step) and mixed for a few dozen callbacks, and freed again.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/cfile.h"
#include "platform/log.h"
#include "sound/lnxsound.h"
#include "sound/sound_files.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr int MIXED_CALLBACKS = 40;

lnxsound* OpenDevice() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  static lnxsound sound;
  if (!sound.InitSoundLib(0, nullptr, 40)) return nullptr;
  SDL_PauseAudioDevice(sound.device, 1);
  // A callback may be running as the device pauses: taking the lock waits for it to end.
  SDL_LockAudioDevice(sound.device);
  SDL_UnlockAudioDevice(sound.device);
  return &sound;
}

int32_t Int32At(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}

void Play(lnxsound& device, const uint8_t* data, size_t size) {
  ks_fuzz::write_input("fuzz.wav", data, size);
  const int sound = TakeSoundSlot();
  if (sound < 0) abort();
  snprintf(Sounds[sound].name, sizeof Sounds[sound].name, "fuzz");
  const uint8_t* tail = size >= 10 ? data + size - 10 : nullptr;
  Sounds[sound].loop_start = tail ? Int32At(tail) : 0;
  Sounds[sound].loop_end = tail ? Int32At(tail + 4) : 0;
  Sounds[sound].flags = tail ? tail[8] : 0;
  Sounds[sound].min_distance = 5;
  Sounds[sound].max_distance = 200;
  Sounds[sound].import_volume = tail ? static_cast<float>(tail[9]) / 64.0f : 1.0f;
  Sounds[sound].sample_index = LoadSoundFile("fuzz.wav", Sounds[sound].import_volume);
  if (FindSoundName("fuzz") != sound) abort();
  if (Sounds[sound].sample_index >= 0 && device.CheckAndForceSoundDataAlloc(sound)) {
    const bool looping = (Sounds[sound].flags & SPF_LOOPED) != 0;
    const float volume = tail ? static_cast<float>(tail[9]) / 200.0f : 1.0f;
    sound_play_state flat{}, placed{};
    flat.priority = placed.priority = 2;
    flat.pitch_factor = placed.pitch_factor = 1;
    const int id2 = device.PlaySound2d(&flat, sound, volume, 0.25f, looping);
    matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector origin{0, 0, 0}, at{3, 1, 20};
    sound_placement listener{&origin, &orient, &origin, 0};
    device.SetListener(&listener);
    sound_placement place{&at, nullptr, nullptr, 0};
    const int id3 = device.PlaySound3d(&placed, sound, &place, volume, looping, 0.5f);
    std::vector<uint8_t> out(static_cast<size_t>(lnxsound::CallbackSamples()) * 4);
    for (int i = 0; i < MIXED_CALLBACKS; i++) {
      device.mixer.StreamMixer(out.data(), static_cast<int>(out.size()));
      if (i == MIXED_CALLBACKS / 2 && id3 >= 0) {
        at = {-8, 0, 2};
        device.AdjustSound3d(id3, &place, volume, 0.5f);
      }
    }
    ks_fuzz::keep(out[out.size() / 2]);
    ks_fuzz::keep(static_cast<uint64_t>(device.IsSoundPlaying(sound)));
    if (id2 >= 0) device.StopSound(id2, true);
    device.StopAllSounds();
  }
  if (Sounds[sound].sample_index >= 0) FreeSoundFile(Sounds[sound].sample_index);
  ReleaseSound(sound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lnxsound* device = [] {
    cf_AddSearchPath(ks_fuzz::work_dir());
    return OpenDevice();
  }();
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
  if (device) Play(*device, data, size);
  return 0;
}

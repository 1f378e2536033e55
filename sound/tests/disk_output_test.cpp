// End to end through SDL's disk audio driver: WAV files are registered, loaded and started on the
// real device, and the raw 16-bit stereo output the device wrote is checked sample by sample.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sound/lnxsound.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/x_server.h"

namespace {

TEST(SoundDiskOutput, MixedSoundsReachTheDeviceSampleBySample) {
  ks_test::TempDir out_dir;
  const std::string out_file = out_dir.file("mix.raw");
  ks_test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ks_test::ScopedEnv file("SDL_DISKAUDIOFILE", out_file);
  ks_test::ScopedEnv delay("SDL_DISKAUDIODELAY", "0");
  ks_test::reset_sound_state();
  ks_test::TempDir data;
  cf_ClearSearchPaths();
  ASSERT_TRUE(cf_AddSearchPath(data.path()));

  // A: 300 even samples 100, 102, ...; B: every fourth sample on a line of 400 per step, junk
  // between them, which the quarter-rate mode never reads.
  std::vector<int16_t> a, b;
  for (int i = 0; i < 300; i++) a.push_back(static_cast<int16_t>(100 + 2 * i));
  for (int i = 0; i <= 200; i++) b.push_back(static_cast<int16_t>(i % 4 == 0 ? 100 * i : 7777));
  data.write("a.wav", ks_test::wav_16bit(a));
  data.write("b.wav", ks_test::wav_16bit(b));
  int sa = TakeSoundSlot(), sb = TakeSoundSlot();
  Sounds[sa].import_volume = Sounds[sb].import_volume = 2.0f;  // samples kept as they are
  Sounds[sa].sample_index = LoadSoundFile("a.wav", 2.0f);
  Sounds[sb].sample_index = LoadSoundFile("b.wav", 2.0f);
  ASSERT_GE(Sounds[sa].sample_index, 0);
  ASSERT_GE(Sounds[sb].sample_index, 0);

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
  {
    lnxsound sound;
    ASSERT_TRUE(sound.InitSoundLib(0, nullptr, 40)) << sound.error_text;
    ASSERT_TRUE(sound.CheckAndForceSoundDataAlloc(sa));
    ASSERT_TRUE(sound.CheckAndForceSoundDataAlloc(sb));

    sound_play_state pa{}, pb{};
    pb.interpolation_mode = 4;
    int ida, idb;
    // Both start at the same callback.
    SDL_LockAudioDevice(sound.device);
    ida = sound.PlaySound2d(&pa, sa, 1.0f, 0.5f, false);   // left 0.5, right 1
    idb = sound.PlaySound2d(&pb, sb, 0.5f, -1.0f, false);  // left 0.5, right 0
    SDL_UnlockAudioDevice(sound.device);
    ASSERT_GE(ida, 0);
    ASSERT_GE(idb, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((sound.IsSoundInstancePlaying(ida) || sound.IsSoundInstancePlaying(idb)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_FALSE(sound.IsSoundInstancePlaying(ida));
    EXPECT_FALSE(sound.IsSoundInstancePlaying(idb));
    sound.DestroySoundLib();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);

  std::string raw = ks_test::read_file(out_file);
  ASSERT_EQ(raw.size() % 4, 0u);
  std::vector<int16_t> out(raw.size() / 2);
  std::memcpy(out.data(), raw.data(), raw.size());
  const size_t frames = out.size() / 2;
  size_t first = 0;
  while (first < frames && out[2 * first] == 0 && out[2 * first + 1] == 0) first++;
  ASSERT_LT(first + 300, frames) << "the device wrote " << frames << " frames";
  // Sounds start at the beginning of a callback.
  EXPECT_EQ(first % SOUND_DEFAULT_CALLBACK_SAMPLES, 0u);
  for (size_t k = 0; first + k < frames; k++) {
    int left = (k < 300 ? 50 + static_cast<int>(k) : 0) + (k <= 200 ? 50 * static_cast<int>(k) : 0);
    int right = k < 300 ? 100 + 2 * static_cast<int>(k) : 0;
    ASSERT_EQ(out[2 * (first + k)], left) << "frame " << k;
    ASSERT_EQ(out[2 * (first + k) + 1], right) << "frame " << k;
  }
  ks_test::reset_sound_state();
  cf_ClearSearchPaths();
}

}  // namespace

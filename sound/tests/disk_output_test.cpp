// End to end through SDL's disk audio driver: WAV files are registered, loaded and started on the
// real device, and the raw 16-bit stereo output the device wrote is checked sample by sample.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "objects/object.h"
#include "gamesound/hlsound.h"
#include "sound/audio_stream.h"
#include "sound/lnxsound.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/world_kit.h"
#include "tests/support/x_server.h"
#include "world/boa.h"

namespace {

// SDL's disk driver writes what the device mixes into a raw file; wave files are read from a
// fresh data directory.
class SoundDiskOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::reset_sound_state();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(data.path()));
  }

  ks_test::TempDir out_dir;
  const std::string out_file = out_dir.file("mix.raw");
  ks_test::ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
  ks_test::ScopedEnv file{"SDL_DISKAUDIOFILE", out_file};
  ks_test::ScopedEnv delay{"SDL_DISKAUDIODELAY", "0"};
  ks_test::TempDir data;
};

TEST_F(SoundDiskOutput, MixedSoundsReachTheDeviceSampleBySample) {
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

// The sound system over the real output: a 2D sound and a 3D sound in the listener's room, started
// through the sound objects and mixed by the device.
TEST_F(SoundDiskOutput, TheSoundSystemPlaysThroughTheDevice) {
  data.write("flat.wav", ks_test::wav_16bit(std::vector<int16_t>(400, 4000)));
  data.write("tone.wav", ks_test::wav_16bit(std::vector<int16_t>(400, 1000)));
  const int flat = TakeSoundSlot(), tone = TakeSoundSlot();
  Sounds[flat].import_volume = Sounds[tone].import_volume = 2.0f;  // samples kept as they are
  Sounds[flat].sample_index = LoadSoundFile("flat.wav", 2.0f);
  Sounds[tone].sample_index = LoadSoundFile("tone.wav", 2.0f);
  ASSERT_GE(Sounds[tone].sample_index, 0);
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  BOA_next_room_table[0][0] |= BOAF_SOUND_PROP;
  object viewer{};
  viewer.room = 0;
  viewer.pos = {10, 10, 10};
  vm_SetIdentity(&viewer.orient);
  Viewer_object = &viewer;

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  SoundSystemSetLowLevelMaker(nullptr);
  Game_settings.sound_quality = 1;  // 16-bit samples, mixed exactly
  ASSERT_TRUE(Sound_system.InitSoundLib(nullptr));
  EXPECT_EQ(Sound_system.GetSoundQuality(), 1);
  Sound_system.BeginSoundFrame(true);  // places the listener
  auto* device = static_cast<lnxsound*>(Sound_system.LowLevel());
  // Both start at the same callback; the 3D one straight ahead within its minimum distance.
  vector ahead{10, 10, 15};
  const sound_placement place{&ahead, nullptr, nullptr, 0};
  SDL_LockAudioDevice(device->device);
  const int h2 = Sound_system.Play2dSound(flat, 0.5f, 0.0f);
  const int h3 = Sound_system.Play3dSound(tone, &place, 1.0f);
  SDL_UnlockAudioDevice(device->device);
  ASSERT_NE(h2, -1);
  ASSERT_NE(h3, -1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Sound_system.IsSoundPlaying(h2) || Sound_system.IsSoundPlaying(h3)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(Sound_system.IsSoundPlaying(h2));
  Sound_system.BeginSoundFrame(true);
  Sound_system.EndSoundFrame();
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(h2), -1) << "ended sounds are freed by the frame";
  EXPECT_EQ(Sound_system.SoundObjectOfHandle(h3), -1);
  Sound_system.KillSoundLib(true);
  SoundSystemSetLowLevelMaker(nullptr);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  Game_settings = game_settings{};
  Viewer_object = nullptr;
  ks_test::ClearKitRooms();

  std::string raw = ks_test::read_file(out_file);
  std::vector<int16_t> out(raw.size() / 2);
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  const size_t frames = out.size() / 2;
  size_t first = 0;
  while (first < frames && out[2 * first] == 0 && out[2 * first + 1] == 0) first++;
  ASSERT_LT(first + 400, frames) << "the device wrote " << frames << " frames";
  // 2000 from the 2D sound at half volume on both sides, 1000 from the 3D one at full volume.
  for (size_t k = 0; k < 400; k++) {
    ASSERT_EQ(out[2 * (first + k)], 3000) << "frame " << k;
    ASSERT_EQ(out[2 * (first + k) + 1], 3000) << "frame " << k;
  }
  ks_test::reset_sound_state();
  cf_ClearSearchPaths();
}

// A stream file played by the one-shot call: two buffers of stereo data, handed from the game
// thread's ring to the mixer, reach the device sample for sample.
TEST_F(SoundDiskOutput, AStreamFileReachesTheDeviceSampleForSample) {
  constexpr size_t kFrames = 55125;  // 2.5 s: two buffers
  std::vector<int16_t> pcm(2 * kFrames);
  for (size_t i = 0; i < kFrames; i++) {
    pcm[2 * i] = static_cast<int16_t>(static_cast<int>(i * 7 % 20000) - 10000);
    pcm[2 * i + 1] = static_cast<int16_t>(static_cast<int>(i * 13 % 30000) - 15000);
  }
  data.write("voice.bsf", ks_test::bsf_exact_file(pcm, 2));

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  {
    lnxsound sound;
    ASSERT_TRUE(sound.InitSoundLib(0, nullptr, 40)) << sound.error_text;
    AudioStream::InitSystem(&sound);
    SDL_LockAudioDevice(sound.device);
    const int slot = PlayStreamFile("voice.bsf", 1.0f);
    SDL_UnlockAudioDevice(sound.device);
    ASSERT_GE(slot, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetStreamFileSoundHandle(slot) != -1 && std::chrono::steady_clock::now() < deadline) {
      AudioStream::Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(GetStreamFileSoundHandle(slot), -1) << "the stream ended and closed itself";
    AudioStream::Shutdown();
    sound.DestroySoundLib();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);

  std::string raw = ks_test::read_file(out_file);
  std::vector<int16_t> out(raw.size() / 2);
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  const size_t frames = out.size() / 2;
  size_t first = 0;
  while (first < frames && out[2 * first] == 0 && out[2 * first + 1] == 0) first++;
  ASSERT_LE(first + kFrames, frames) << "the device wrote " << frames << " frames";
  for (size_t k = 0; k < kFrames; k++) {
    ASSERT_EQ(out[2 * (first + k)], pcm[2 * k]) << "frame " << k;
    ASSERT_EQ(out[2 * (first + k) + 1], pcm[2 * k + 1]) << "frame " << k;
  }
  for (size_t k = first + kFrames; k < frames; k++) ASSERT_EQ(out[2 * k], 0) << "silence after the stream";
  ks_test::reset_sound_state();
  cf_ClearSearchPaths();
}

}  // namespace

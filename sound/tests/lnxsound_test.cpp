// The low-level sound system on SDL's dummy audio driver: the device opens (or, when it cannot,
// the game goes on without sound), sounds start in slots with their volume and pan, 3D placement,
// stop, pause, slot take-over, sample loading and the quality switch while the mixer runs, and the
// mixer's errors turning into a fatal error.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/args.h"
#include "sound/lnxsound.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"

namespace {

using ks_test::OutputCapture;

// Keeps the mixer callback out for a scope (an ASSERT's early return unlocks too).
class AudioLock {
 public:
  // SDL does not run the device's callback while this lock is held, so a test can start sounds and
  // look at slots without the mixer moving them on in between.
  explicit AudioLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
  ~AudioLock() { SDL_UnlockAudioDevice(device_); }
  // A copy would unlock the device a second time when it is destroyed.
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  SDL_AudioDeviceID device_;
};

// Fixture for the tests that need a real lnxsound. SDL's audio subsystem is up for the whole test,
// and a test that wants the mixer thread running calls open(), which keeps the object in sound_
// until TearDown. Sounds, SoundFiles and Mixer_slots are globals, so the tests can inspect
// directly what the object did.
class LnxSoundTest : public ks_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // SDL counts these calls. TearDown quits once for this init, so a test that quits the
    // subsystem itself has to init it again to keep the count even.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // Arguments are global. Cleared here and again in TearDown, so a buffer size given in one test
    // does not reach the device of another.
    ResetArgs();
  }
  void TearDown() override {
    sound_.reset();  // closes the device before the tables free their samples
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ResetArgs();
    SoundTest::TearDown();
  }

  // Starts sound with the arguments as they are now. The failure check is an EXPECT because
  // gtest's ASSERT macros work only in functions returning void; a test goes on even if the start
  // failed, with SDL's reason in the output.
  lnxsound& open() {
    sound_ = std::make_unique<lnxsound>();
    EXPECT_TRUE(sound_->InitSoundLib(0, nullptr, 40)) << sound_->error_text;
    return *sound_;
  }

  // A loaded sound of n 16-bit samples of the given value (long ones keep playing during a test).
  int loaded_sound(const std::string& file, int n, int16_t value = 1000) {
    // At one sample per output frame and 22050 frames a second, n of 22050 lasts one second. Tests
    // choose n either to outlast their checks or to end quickly.
    write_wav(file, ks_test::wav_16bit(std::vector<int16_t>(n, value)));
    int s = add_sound(file, file);
    EXPECT_GE(s, 0);
    // A sound refers to its samples through an index into SoundFiles. The load fills that file
    // entry, so sounds that share a file would share its samples as well.
    int f = Sounds[s].sample_index;
    EXPECT_TRUE(SoundLoadWaveFile(SoundFiles[f].name, 2.0f, f, true, true));
    return s;
  }

  // Starts from all zeros, so position is 0 and no stream callback is set. A started slot works on
  // the caller's object through a pointer, which is why tests can read volumes and position back
  // from the state they passed in.
  static sound_play_state play(uint8_t priority = 2) {
    sound_play_state pi{};
    pi.priority = priority;
    pi.pitch_factor = 1.0f;
    return pi;
  }

  std::unique_ptr<lnxsound> sound_;
};

TEST_F(LnxSoundTest, OpensTheDefaultDevice) {
  lnxsound& s = open();
  // All zero beforehand, so the values checked below must have been filled in by the call.
  uint32_t device = 0, rate = 0, bits = 0, channels = 0;
  ASSERT_TRUE(s.GetDeviceSettings(&device, &rate, &bits, &channels));
  EXPECT_NE(device, 0u);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(bits, 16u);
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(s.GetSoundQuality(), 1);
  EXPECT_EQ(s.play_counter, 0);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PLAYING);
  // The mixer starts once per object.
  EXPECT_FALSE(s.InitSoundLib(0, nullptr, 40));
  // Closing the device also takes its settings away: the same query that succeeded above now
  // returns false.
  s.DestroySoundLib();
  EXPECT_FALSE(s.GetDeviceSettings(&device, &rate, &bits, &channels));
  EXPECT_EQ(s.GetLastErrorText(), std::string("No Error Given"));
}

TEST_F(LnxSoundTest, NoDeviceMeansNoSound) {
  // Loading needs just the sound tables, so it works before any device is opened.
  int sound = loaded_sound("a.wav", 100);
  // Without the audio subsystem no device opens: the start fails with SDL's reason, and nothing plays.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // A local object instead of open(), because open() expects the start to succeed.
  lnxsound s;
  EXPECT_FALSE(s.InitSoundLib(0, nullptr, 40));
  // The text has moved on from its starting value, so the reason for the failure was written into
  // it.
  EXPECT_STRNE(s.error_text, SOUND_ERROR_TEXT_START);
  EXPECT_GT(std::strlen(s.error_text), 0u);
  sound_play_state pi = play();
  EXPECT_EQ(s.PlaySound2d(&pi, sound, 1.0f, 0.0f, false), -1);
  // The placement is null, so this passes only if the call gives up without reading through it.
  EXPECT_EQ(s.PlaySound3d(&pi, sound, nullptr, 1.0f, false, 0.5f), -1);
  EXPECT_EQ(s.PlayStream(&pi), -1);
  EXPECT_EQ(s.IsSoundPlaying(sound), -1);
  for (const mixer_slot& slot : Mixer_slots) EXPECT_EQ(slot.flags.load(), 0);
  // Evens out the quit above: open() needs the subsystem, and TearDown quits it once more.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);

  // The dummy driver has one device: a second one cannot open while the first plays.
  lnxsound& first = open();
  lnxsound second;
  EXPECT_FALSE(second.InitSoundLib(0, nullptr, 40));
  // The failed second start must leave the first object's device and slots working, so a sound is
  // still able to start there.
  EXPECT_TRUE(first.IsSoundInstancePlaying(first.PlaySound2d(&pi, sound, 1.0f, 0.0f, true)));
}

// CallbackSamples is static and depends on the command line alone, so no device is opened. A
// missing, zero, negative or too large number gives the default of 1024. SDL keeps the size in 16
// bits, where 70000 would turn into 70000 - 65536 = 4464.
TEST_F(LnxSoundTest, CallbackSizeFromTheCommandLine) {
  const struct {
    const char* line;
    int samples;
  } cases[] = {{"", 1024},
               {"-sdlSndSize 512", 512},
               {"-sdlSndSize 0", 1024},
               {"-sdlSndSize", 1024},
               {"-sdlSndSize -5", 1024},
               {"-sdlSndSize 70000", 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this the size from the previous case would still be among the arguments.
    ResetArgs();
    GatherArgs(c.line);
    EXPECT_EQ(lnxsound::CallbackSamples(), c.samples);
  }
}

// Volume is limited to 0..1 and pan to -1..1, then pan lowers the side it points away from and
// leaves the other at full volume. For volume 2 and pan 0.5 the volume becomes 1, the left side 1
// * (1 - 0.5) = 0.5 and the right side stays 1. Pan 3 counts as 1 and silences the left.
TEST_F(LnxSoundTest, VolumeAndPan) {
  lnxsound& s = open();
  int sound = loaded_sound("a.wav", 22050);
  const struct {
    float volume, pan, left, right;
  } cases[] = {{0.8f, 0.0f, 0.8f, 0.8f},  {0.8f, 1.0f, 0.0f, 0.8f}, {0.8f, -0.5f, 0.8f, 0.4f}, {2.0f, 0.5f, 0.5f, 1.0f},
               {-1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 3.0f, 0.0f, 1.0f}, {1.0f, -1.0f, 1.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
    sound_play_state pi = play();
    int id = s.PlaySound2d(&pi, sound, c.volume, c.pan, false);
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(pi.left_volume, c.left);
    EXPECT_FLOAT_EQ(pi.right_volume, c.right);
    // Adjusting takes the volume as given.
    s.AdjustSound2d(id, 0.5f, -1.0f, 22050);
    EXPECT_FLOAT_EQ(pi.left_volume, 0.5f);
    EXPECT_FLOAT_EQ(pi.right_volume, 0.0f);
    // Ends the slot before pi goes out of scope at the end of this pass.
    s.StopSound(id, true);
  }
}

// With 20 samples the valid loop points are 0 to 19. The start is limited to that range first,
// then the end is limited to start..19. So 50 and 10 become 19 and 19, and 8 and 2 become 8 and 8:
// a loop turned backwards shrinks to one sample rather than staying reversed.
TEST_F(LnxSoundTest, SlotGetsTheSoundIdAndClampedLoopPoints) {
  lnxsound& s = open();
  int sound = loaded_sound("a.wav", 20);
  const struct {
    int start, end, slot_start, slot_end;
  } cases[] = {{5, 9, 5, 9}, {50, 10, 19, 19}, {-3, 1000, 0, 19}, {8, 2, 8, 8}};
  for (const auto& c : cases) {
    Sounds[sound].loop_start = c.start;
    Sounds[sound].loop_end = c.end;
    sound_play_state pi = play();
    AudioLock lock(s.device);  // the looping slot must not change before it is looked at
    int id = s.PlaySound2d(&pi, sound, 1.0f, 0.0f, true);
    ASSERT_GE(id, 0);
    int slot = s.SlotOfSoundId(id);
    ASSERT_GE(slot, 0);
    // The low 8 bits of an id are the slot and the rest is the play counter, which the start has
    // already raised. The first sound in slot 0 therefore gets 1 * 256 + 0 = 256, and a later
    // start in the same slot gets another id.
    EXPECT_EQ(id, s.play_counter * 256 + slot);
    EXPECT_EQ(Mixer_slots[slot].sound, sound);
    EXPECT_EQ(Mixer_slots[slot].flags.load(), MIXER_SLOT_LOOPING);
    EXPECT_EQ(Mixer_slots[slot].loop_start, c.slot_start);
    EXPECT_EQ(Mixer_slots[slot].loop_end, c.slot_end);
    s.StopSound(id, true);
  }
}

// A start does not load samples by itself. The last two lines load them and start the same sound,
// which shows that missing samples were the reason for the first refusal.
TEST_F(LnxSoundTest, SoundWithoutSamplesIsRefused) {
  lnxsound& s = open();
  write_wav("b.wav", ks_test::wav_16bit({1, 2, 3}));
  int sound = add_sound("b", "b.wav");  // registered only
  sound_play_state pi = play();
  EXPECT_EQ(s.PlaySound2d(&pi, sound, 1.0f, 0.0f, false), -1);
  EXPECT_EQ(s.PlaySound2d(&pi, 0, 1.0f, 0.0f, false), -1);
  EXPECT_EQ(s.PlaySound2d(&pi, -5, 1.0f, 0.0f, false), -1);
  // MAX_SOUNDS is the first index past the table, so together with -5 both ends of the range are
  // covered.
  EXPECT_EQ(s.PlaySound2d(&pi, MAX_SOUNDS, 1.0f, 0.0f, false), -1);
  ASSERT_TRUE(s.CheckAndForceSoundDataAlloc(sound));
  EXPECT_GE(s.PlaySound2d(&pi, sound, 1.0f, 0.0f, false), 0);
}

// Volume falls in a straight line from min_distance to max_distance: at 55 it is (100 - 55) / (100
// - 10) = 0.5, at 20 it is 80 / 90 = 8/9. Inside 10 it stays full, and from 100 on the start is
// refused. Pan is the sideways part of the direction, so a source straight to the right leaves the
// left side at 0.
TEST_F(LnxSoundTest, ThreeDimensionalPlacement) {
  lnxsound& s = open();
  int sound = loaded_sound("a.wav", 22050);
  Sounds[sound].min_distance = 10.0f;
  Sounds[sound].max_distance = 100.0f;
  // Unrotated listener at the origin: +x is to its right, so the expected pan can be read straight
  // from each position.
  matrix orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  vector origin{0, 0, 0};
  sound_placement listener{&origin, &orient, &origin, 0};
  s.SetListener(&listener);
  const struct {
    const char* what;
    vector at;
    float volume;
    int result;  // 0 plays, -1 refused
    float left, right;
  } cases[] = {
      {"at max distance", {0, 0, 100}, 1.0f, -1, 0, 0},
      {"beyond", {0, -150, 0}, 1.0f, -1, 0, 0},
      {"within min distance", {0, 0, 5}, 0.7f, 0, 0.7f, 0.7f},
      {"at min distance", {0, 10, 0}, 1.0f, 0, 1.0f, 1.0f},
      {"halfway, to the right", {55, 0, 0}, 1.0f, 0, 0.0f, 0.5f},
      {"to the left", {-20, 0, 0}, 1.0f, 0, 8.0f / 9.0f, 0.0f},
      {"at the listener: straight ahead", {0, 0.05f, 0}, 1.0f, 0, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vector at = c.at;
    // A source is given by its position alone here; the other two pointers stay null, and the call
    // has to manage without them.
    sound_placement place{&at, nullptr, nullptr, 0};
    sound_play_state pi = play();
    int id = s.PlaySound3d(&pi, sound, &place, c.volume, false, 0.5f);
    // A refused start has no slot, so there is nothing to adjust or stop.
    if (c.result < 0) {
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_GE(id, 0);
    EXPECT_NEAR(pi.left_volume, c.left, 1e-5);
    EXPECT_NEAR(pi.right_volume, c.right, 1e-5);
    // Moved out of range the sound is silenced, not stopped.
    vector far{0, 0, 100};
    sound_placement away{&far, nullptr, nullptr, 0};
    // At the same distance of 100 a new start is refused, but a sound already playing keeps its
    // slot and id. It could be heard again after a later adjustment.
    s.AdjustSound3d(id, &away, 1.0f, 0.5f);
    EXPECT_EQ(pi.left_volume, 0.0f);
    EXPECT_EQ(pi.right_volume, 0.0f);
    EXPECT_TRUE(s.IsSoundInstancePlaying(id));
    s.StopSound(id, true);
  }
  // The samples are still loaded and the new position is well within range, so the refusal can
  // come just from the entry being marked unused.
  Sounds[sound].used = 0;
  vector near{0, 0, 1};
  sound_placement place{&near, nullptr, nullptr, 0};
  sound_play_state pi = play();
  EXPECT_EQ(s.PlaySound3d(&pi, sound, &place, 1.0f, false, 0.5f), -1);
}

TEST_F(LnxSoundTest, StopPauseResume) {
  lnxsound& s = open();
  int sound = loaded_sound("a.wav", 44100);
  sound_play_state pi = play(), other = play();
  // Both sounds loop, so neither can end by itself while the flags are compared.
  int id = s.PlaySound2d(&pi, sound, 1.0f, 0.0f, true);
  int id2 = s.PlaySound2d(&other, sound, 1.0f, 0.0f, true);
  ASSERT_GE(id, 0);
  int slot = s.SlotOfSoundId(id);
  // Two slots play this sound; the answer is the id of the one started first, which sits in the
  // lower slot.
  EXPECT_EQ(s.IsSoundPlaying(sound), id);
  EXPECT_EQ(s.IsSoundPlaying(sound + 1), -1);

  s.PauseSound(id);
  // Pausing adds a bit and keeps the loop bit, so resuming has to remove just that bit to restore
  // the slot. A paused sound still counts as playing.
  EXPECT_EQ(Mixer_slots[slot].flags.load(), MIXER_SLOT_LOOPING | MIXER_SLOT_PAUSED);
  EXPECT_TRUE(s.IsSoundInstancePlaying(id));
  s.ResumeSound(id);
  EXPECT_EQ(Mixer_slots[slot].flags.load(), MIXER_SLOT_LOOPING);
  s.PauseSounds();
  EXPECT_TRUE(Mixer_slots[s.SlotOfSoundId(id2)].flags.load() & MIXER_SLOT_PAUSED);
  s.ResumeSounds();
  EXPECT_FALSE(Mixer_slots[s.SlotOfSoundId(id2)].flags.load() & MIXER_SLOT_PAUSED);
  // Pausing leaves free slots free.
  EXPECT_EQ(Mixer_slots[200].flags.load(), 0);

  // Not immediately: the loop bit becomes the once bit, and the sample plays out.
  s.StopSound(id, false);
  // The sound lasts 44100 / 22050 = 2 seconds, so the slot is still busy when its flags are read
  // here.
  EXPECT_EQ(Mixer_slots[slot].flags.load(), MIXER_SLOT_ONCE);
  s.StopSound(id, true);
  EXPECT_EQ(Mixer_slots[slot].flags.load(), 0);
  EXPECT_FALSE(s.IsSoundInstancePlaying(id));
  // A stale id no longer reaches its slot once the slot is reused.
  int id3 = s.PlaySound2d(&pi, sound, 1.0f, 0.0f, true);
  EXPECT_EQ(s.SlotOfSoundId(id3), slot);
  // Both calls use the old id, whose slot number is right but whose counter is not. If the slot
  // alone were compared, they would stop or pause the new sound.
  s.StopSound(id, true);
  s.PauseSound(id);
  EXPECT_EQ(Mixer_slots[slot].flags.load(), MIXER_SLOT_LOOPING);

  s.StopAllSounds();
  for (const mixer_slot& m : Mixer_slots) EXPECT_EQ(m.flags.load(), 0);
}

// Nothing in the test stops the sound: the mixer on SDL's audio thread has to reach the end of the
// 100 samples and free the slot.
TEST_F(LnxSoundTest, TheAudioThreadEndsAOneShotSound) {
  lnxsound& s = open();
  int sound = loaded_sound("short.wav", 100);
  sound_play_state pi = play();
  int id = s.PlaySound2d(&pi, sound, 1.0f, 0.0f, false);
  ASSERT_GE(id, 0);
  // At the default size one callback covers 1024 / 22050 seconds, about 46 ms, so the sound
  // normally ends in the first one or two. The deadline keeps a stuck mixer from hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.IsSoundInstancePlaying(id) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(s.IsSoundInstancePlaying(id));
  // The position stops at the file's own 100 samples; padding behind them is not played.
  EXPECT_EQ(pi.position, 100);
}

// When no slot is free, a new sound may take the slot with the lowest replacement volume, provided
// it is at least as loud as that one. Slots that loop or stream are left out of the search.
TEST_F(LnxSoundTest, FullSlotsAreTakenOverByWeight) {
  lnxsound& s = open();
  // Four seconds of sound, so no slot becomes free by itself while all of them are being filled
  // and tested.
  int sound = loaded_sound("long.wav", 22050 * 4);
  // One state for each slot, plus two for the sounds started when the slots are full. The vector
  // keeps its size from here on, because slots hold pointers into it.
  std::vector<sound_play_state> states(MAX_MIXER_SLOTS + 2, play());
  std::vector<int> ids;
  for (int i = 0; i < MAX_MIXER_SLOTS; i++) ids.push_back(s.PlaySound2d(&states[i], sound, 0.5f, 0.0f, false));
  // Free slots are handed out from the lowest number up, which the take-over checks below rely on.
  for (int i = 0; i < MAX_MIXER_SLOTS; i++) ASSERT_EQ(s.SlotOfSoundId(ids[i]), i);

  // A quieter sound does not push out a louder one.
  EXPECT_EQ(s.PlaySound2d(&states[256], sound, 0.25f, 0.0f, false), -1);
  // An equal one takes over the lowest-numbered slot; the old sound is gone.
  int taken = s.PlaySound2d(&states[256], sound, 0.5f, 0.0f, false);
  EXPECT_EQ(s.SlotOfSoundId(taken), 0);
  EXPECT_FALSE(s.IsSoundInstancePlaying(ids[0]));
  // The quietest slot goes first, wherever it is.
  s.StopSound(ids[77], true);
  // Slot 77 is the one free slot, so this sound gets it without a take-over. At 0.1 among slots at
  // 0.5 it is then the quietest, and the next start has to push it out.
  int quiet = s.PlaySound2d(&states[77], sound, 0.1f, 0.0f, false);
  EXPECT_EQ(s.SlotOfSoundId(quiet), 77);
  int next = s.PlaySound2d(&states[257], sound, 1.0f, 0.0f, false);
  EXPECT_EQ(s.SlotOfSoundId(next), 77);

  // Looping sounds and streams are never taken over.
  s.StopAllSounds();
  // Static, so the lambda can use it without a capture and still convert to a plain function
  // pointer. It also outlives this test's body.
  static std::vector<int16_t> endless(2048, 0);
  auto again = [](void*, int, int* bytes) -> void* {
    *bytes = 4096;
    return endless.data();
  };
  {
    AudioLock lock(s.device);  // the mixer may still hold the states of the sounds just stopped
    for (int i = 0; i < MAX_MIXER_SLOTS; i++) {
      states[i] = play();
      // Every other slot loops at 0.1 and the rest stream. By volume alone the new sound at 1.0
      // could easily push out a looping one, so its refusal shows that loops do not take part.
      if (i % 2 == 0) {
        ASSERT_GE(s.PlaySound2d(&states[i], sound, 0.1f, 0.0f, true), 0);
      } else {
        states[i].format = STREAM_FORMAT_16_MONO;
        states[i].buffer = endless.data();
        states[i].byte_count = 4096;
        states[i].stream_callback = again;
        ASSERT_GE(s.PlayStream(&states[i]), 0);
      }
    }
    EXPECT_EQ(s.PlaySound2d(&states[256], sound, 1.0f, 0.0f, false), -1);
  }
  s.StopAllSounds();
}

TEST_F(LnxSoundTest, PlayCounterWrapsSoIdsStayPositive) {
  lnxsound& s = open();
  int sound = loaded_sound("a.wav", 22050);
  sound_play_state pi = play();
  // The largest counter that fits: 0x7FFFFF * 256 + 255 is 0x7FFFFFFF, the top of a 32-bit int.
  // One more would make the id overflow, so the counter goes back to 1 and the id becomes 256 +
  // slot. Restarting at 0 would give ids below 256.
  s.play_counter = 0x7FFFFF;
  int id = s.PlaySound2d(&pi, sound, 1.0f, 0.0f, true);
  EXPECT_EQ(id, 256 + s.SlotOfSoundId(id));
  EXPECT_EQ(s.play_counter, 1);
  // One below the limit: the start raises the counter to 0x7FFFFF, which is still used and still
  // gives a positive id.
  s.play_counter = 0x7FFFFE;
  int high = s.PlaySound2d(&pi, sound, 1.0f, 0.0f, true);
  EXPECT_GT(high, 0);
  EXPECT_EQ(high, 0x7FFFFF * 256 + s.SlotOfSoundId(high));
}

TEST_F(LnxSoundTest, StreamSlotsHaveNoSound) {
  lnxsound& s = open();
  int sound = loaded_sound("a.wav", 22050);
  sound_play_state tune = play();
  int id = s.PlaySound2d(&tune, sound, 1.0f, 0.0f, true);
  int slot = s.SlotOfSoundId(id);
  // Frees the slot but leaves it as the stream will find it, after having played a sound.
  s.StopSound(id, true);
  // The stream takes the same slot, and is not taken for the sound the slot played before.
  std::vector<int16_t> buffer(4096, 0);
  sound_play_state stream = play(5);
  stream.format = STREAM_FORMAT_16_STEREO;
  stream.buffer = buffer.data();
  stream.byte_count = 8192;
  // Two different volumes, so that the check of replacement_volume below shows which counts: the
  // louder side, 0.6.
  stream.left_volume = 0.3f;
  stream.right_volume = 0.6f;
  // Held to the end of the test. The stream has no callback to give it more data, so a running
  // mixer would end it after its 2048 frames and clear the flags being checked.
  AudioLock lock(s.device);
  int sid = s.PlayStream(&stream);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(s.SlotOfSoundId(sid), slot);
  EXPECT_EQ(Mixer_slots[s.SlotOfSoundId(sid)].sound, -1);
  EXPECT_EQ(Mixer_slots[s.SlotOfSoundId(sid)].flags.load(), MIXER_SLOT_STREAM);
  EXPECT_FLOAT_EQ(Mixer_slots[s.SlotOfSoundId(sid)].replacement_volume, 0.6f);
  EXPECT_EQ(s.IsSoundPlaying(sound), -1);
  // A stream is not placed in 3D and not affected by a soft stop.
  s.AdjustSound3d(sid, nullptr, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(stream.left_volume, 0.3f);
  s.StopSound(sid, false);
  EXPECT_EQ(Mixer_slots[s.SlotOfSoundId(sid)].flags.load(), MIXER_SLOT_STREAM);
  // Stopped while the lock is still held, so the mixer gets no chance to read buffer, which is
  // destroyed with this scope.
  s.StopSound(sid, true);
}

TEST_F(LnxSoundTest, SamplesLoadInTheCurrentQuality) {
  lnxsound& s = open();
  write_wav("q.wav", ks_test::wav_16bit({2560, -2560, 0}));
  int sound = add_sound("q", "q.wav", 2.0f);
  ASSERT_GE(sound, 0);
  // Quality 0 keeps samples as unsigned 8-bit values, quality 1 as 16-bit ones. Set before
  // loading, it decides which of the two buffers the load fills.
  ASSERT_TRUE(s.SetSoundQuality(0));
  EXPECT_EQ(s.GetSoundQuality(), 0);
  ASSERT_TRUE(s.CheckAndForceSoundDataAlloc(sound));
  const sound_file_info& f = SoundFiles[Sounds[sound].sample_index];
  ASSERT_NE(f.sample_8bit, nullptr);
  EXPECT_EQ(f.sample_8bit[0], 137);                   // (2560 + 32767) >> 8
  EXPECT_TRUE(s.CheckAndForceSoundDataAlloc(sound));  // already loaded

  // An index of -1 means the sound has no file, so there is nothing to load.
  Sounds[sound].sample_index = -1;
  EXPECT_FALSE(s.CheckAndForceSoundDataAlloc(sound));
  EXPECT_FALSE(s.CheckAndForceSoundDataAlloc(-1));
  // Three bytes cannot hold a wave header. The file exists and the sound can be added, but the
  // load has to fail.
  write_wav("bad.wav", {1, 2, 3});
  int bad = add_sound("bad", "bad.wav");
  OutputCapture quiet;
  EXPECT_FALSE(s.CheckAndForceSoundDataAlloc(bad));
}

TEST_F(LnxSoundTest, QualitySwitchKeepsPlayingSoundsPlayable) {
  lnxsound& s = open();
  std::vector<int16_t> samples(22050);
  // A rising ramp from -22000 to 22098: no two samples are equal, so a lost or shifted sample
  // would show in the comparison after the switch back.
  for (size_t i = 0; i < samples.size(); i++) samples[i] = static_cast<int16_t>(static_cast<int>(i) * 2 - 22000);
  write_wav("q.wav", ks_test::wav_16bit(samples));
  int sound = add_sound("q", "q.wav", 2.0f);
  ASSERT_TRUE(s.CheckAndForceSoundDataAlloc(sound));
  sound_play_state a = play(), b = play();
  int playing = s.PlaySound2d(&a, sound, 1.0f, 0.0f, true);
  // Paused before the switch, while the other sound keeps running. The switch must not resume this
  // one, nor leave the other one paused.
  int paused = s.PlaySound2d(&b, sound, 1.0f, 0.0f, true);
  s.PauseSound(paused);
  // A reference to the table entry rather than a copy, so each check below sees the buffers the
  // latest switch left there.
  const sound_file_info& f = SoundFiles[Sounds[sound].sample_index];

  // 1 -> 0 converts in memory; 0 -> 1 reads the file again. The mixer runs all along.
  ASSERT_TRUE(s.SetSoundQuality(0));
  ASSERT_NE(f.sample_8bit, nullptr);
  EXPECT_EQ(f.sample_16bit, nullptr);
  // 10767 >> 8 is 42.
  EXPECT_EQ(f.sample_8bit[0], (-22000 + 32767) >> 8);
  ASSERT_TRUE(s.SetSoundQuality(1));
  ASSERT_NE(f.sample_16bit, nullptr);
  EXPECT_EQ(f.sample_8bit, nullptr);
  // Exact equality is possible just because the file is read again: the 8-bit value 42 stands for
  // (42 - 128) * 256 = -22016, not -22000.
  for (size_t i = 0; i < samples.size(); i++) ASSERT_EQ(f.sample_16bit[i], samples[i]) << i;
  EXPECT_EQ(f.file_samples, 22050);
  EXPECT_TRUE(s.IsSoundInstancePlaying(playing));
  EXPECT_TRUE(Mixer_slots[s.SlotOfSoundId(paused)].flags.load() & MIXER_SLOT_PAUSED) << "own pause kept";
  EXPECT_FALSE(Mixer_slots[s.SlotOfSoundId(playing)].flags.load() & MIXER_SLOT_PAUSED);
  // Asking for the quality already in use succeeds too.
  EXPECT_TRUE(s.SetSoundQuality(1));

  // A file that no longer reads keeps its 8-bit samples.
  ASSERT_TRUE(s.SetSoundQuality(0));
  // The 16-bit samples were dropped by the switch to 0, so with the file gone there is no source
  // to restore them from.
  std::remove(dir_.file("q.wav").c_str());
  OutputCapture quiet;
  // The switch as a whole still succeeds. One unreadable file costs that sound its quality, not
  // its samples, and it goes on playing.
  ASSERT_TRUE(s.SetSoundQuality(1));
  EXPECT_NE(f.sample_8bit, nullptr);
  EXPECT_TRUE(s.IsSoundInstancePlaying(playing));
}

TEST_F(LnxSoundTest, FreeingSamplesStopsTheirSlotsFirst) {
  lnxsound& s = open();
  int a = loaded_sound("a.wav", 44100);
  int b = loaded_sound("b.wav", 44100);
  sound_play_state pa = play(), pb = play();
  int ida = s.PlaySound2d(&pa, a, 1.0f, 0.0f, true);
  int idb = s.PlaySound2d(&pb, b, 1.0f, 0.0f, true);
  // Frees the samples but keeps the file's entry, so the sound can be loaded again below. The
  // slots using them must stop first, or the mixer would read freed memory; the other file's slot
  // is not touched.
  FreeSoundData(Sounds[a].sample_index);
  EXPECT_FALSE(s.IsSoundInstancePlaying(ida));
  EXPECT_TRUE(s.IsSoundInstancePlaying(idb));
  // Loaded again, it plays again.
  ASSERT_TRUE(s.CheckAndForceSoundDataAlloc(a));
  ida = s.PlaySound2d(&pa, a, 1.0f, 0.0f, true);
  EXPECT_TRUE(s.IsSoundInstancePlaying(ida));
  FreeSoundFile(Sounds[b].sample_index);
  EXPECT_FALSE(s.IsSoundInstancePlaying(idb));
  // Clearing everything has to stop the remaining slot in the same way.
  ClearSoundTables();
  EXPECT_FALSE(s.IsSoundInstancePlaying(ida));
}

TEST_F(LnxSoundTest, MixerErrorsAreCollectedInTheErrorText) {
  lnxsound& s = open();
  // Closes the device so that the audio thread cannot call the mixer at the same time as the test.
  // The mixer object itself can still be called.
  s.DestroySoundLib();  // the test calls the mixer itself
  // A frame is two 16-bit samples, 4 bytes, so 6 is not a whole number of frames.
  std::vector<uint8_t> buffer(6);
  OutputCapture quiet;
  s.mixer.StreamMixer(buffer.data(), 6);
  EXPECT_EQ(s.error_code.load(), SOUND_ERROR_ALIGNMENT);
  EXPECT_STREQ(s.error_text,
               "Internal Sound Error: \nASSERT((len % ll_sound_ptr->m_primary_alignment) == 0)\nLen:6 PrA:4");
  // Lines are added while they fit in 512 bytes.
  for (int i = 0; i < 20; i++) {
    // While a code is set the mixer puts out silence instead of working, so the code is cleared
    // each time to get another report.
    s.error_code.store(0);
    s.mixer.StreamMixer(buffer.data(), 6);
  }
  size_t length = std::strlen(s.error_text);
  // The heading has 23 characters and each report 66, so seven reports make 23 + 7 * 66 = 485. An
  // eighth would need 551.
  EXPECT_LT(length, 512u);
  EXPECT_GT(length, 400u);
  // Any code other than -1, -2, -3 is cleared at the end of the sound frame.
  s.error_code.store(7);
  s.SoundEndFrame();
  EXPECT_EQ(s.error_code.load(), 0);
  EXPECT_STREQ(s.error_text, SOUND_ERROR_TEXT_START);
}

TEST_F(LnxSoundTest, MixerErrorsEndTheGameAtTheEndOfTheSoundFrame) {
  // In this style gtest starts the test program again for each death test instead of just forking,
  // which matters where other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int32_t code;
    const char* message;
  } cases[] = {{SOUND_ERROR_ALIGNMENT, "Mixer alignment check failed."},
               {SOUND_ERROR_NO_DATA, "Sample had no data."},
               {SOUND_ERROR_GENERIC, "Generic error."}};
  for (const auto& c : cases) {
    // No device is needed: the end of the sound frame acts on the error code alone.
    lnxsound s;
    s.error_code.store(c.code);
    // The statement runs in a child process, so its exit does not end the test program. The child
    // has to exit with code 1 and write the message to stderr.
    EXPECT_EXIT(s.SoundEndFrame(), testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace

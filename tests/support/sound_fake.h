// A recording low-level sound system for tests of the high-level sound system and its callers:
// every call is kept with its arguments, sounds "play" until stopped, and a scoped helper makes the
// sound system start on it. Sound-table entries with a given number of samples can be made
// without WAV files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vecmat.h"
#include "sound/ll_sound.h"

namespace ks_test {

// One call the fake received.
struct FakeSoundCall {
  std::string op;  // "play2d", "play3d", "adjust3d", "stop", "pause", "resume", "reverb", "obstruct", ...
  int id = -1;     // the id handed out or named
  int sound = -1;
  float volume = 0;
  float pan = 0;
  vector position{};  // 3D plays and adjustments: the apparent position
  bool looping = false;
  bool immediately = false;
  uint8_t priority = 0;
  uint8_t mode = 0;  // the play state's interpolation mode at the call
  float value[3]{};  // reverb: volume, decay, damping; obstruction: the amount in value[0]
};

class FakeSound : public llsSystem {
 public:
  FakeSound();
  ~FakeSound() override;

  void SetSoundCard(const char* name) override;
  bool InitSoundLib(uint8_t mixer_type, void* application, uint8_t sound_quantity) override;
  void DestroySoundLib() override;
  bool ReservedQuery1() override { return false; }
  bool ReservedQuery2() override { return false; }
  bool SetSoundQuality(uint8_t quality) override;
  uint8_t GetSoundQuality() override { return quality; }
  bool SetSoundMixer(uint8_t mixer_type) override;
  uint8_t GetSoundMixer() override { return mixer; }
  int PlaySound2d(sound_play_state* play_info, int sound, float volume, float pan, bool looping) override;
  int PlayStream(sound_play_state* play_info) override;
  void SetListener(const sound_placement* listener) override;
  int PlaySound3d(sound_play_state* play_info, int sound, const sound_placement* place, float volume, bool looping,
                  float factor) override;
  void AdjustSound3d(int id, const sound_placement* place, float volume, float factor) override;
  void AdjustSound2d(int id, float volume, float pan, uint16_t frequency) override;
  void StopAllSounds() override;
  bool IsSoundInstancePlaying(int id) override;
  int IsSoundPlaying(int sound) override;
  void StopSound(int id, bool immediately) override;
  void PauseSounds() override;
  void ResumeSounds() override;
  void PauseSound(int id) override;
  void ResumeSound(int id) override;
  bool CheckAndForceSoundDataAlloc(int sound) override;
  void SoundStartFrame() override {}
  void SoundEndFrame() override { frames_ended++; }
  bool SetReverbPreset(float volume, float decay, float damping) override;
  void ReservedHook1() override {}
  void ReservedHook2() override {}
  void ReservedHook3() override {}
  void ReservedHook4() override {}
  bool HasObstruction() override { return obstruction; }
  void SetObstruction(int id, float amount) override;

  // The calls of one kind, in order.
  std::vector<FakeSoundCall> Calls(const std::string& op) const;
  // Lets a sound end by itself (as the mixer does at its end).
  void End(int id) { playing.erase(id); }

  std::vector<FakeSoundCall> calls;
  std::map<int, int> playing;  // id -> sound (-1 for streams), while it plays
  std::map<int, sound_play_state*> states;
  bool open = false;
  bool init_answer = true;    // what InitSoundLib answers
  bool refuse_plays = false;  // every play answers -1
  bool obstruction = false;   // what HasObstruction answers
  std::string card;           // the last sound card name ("" for none)
  uint8_t quality = 1;
  uint8_t mixer = 0;
  uint8_t init_mixer = 0;  // the mixer type InitSoundLib got
  int frames_ended = 0;
  sound_placement listener{};
  vector listener_position{};
  // When set, told every call as it is recorded.
  void (*observer)(const FakeSoundCall& call) = nullptr;

 private:
  void Record(const FakeSoundCall& c);
  // Gives a play its id (none when plays are refused), keeps it playing and records the call.
  int Admit(FakeSoundCall& c, int sound, sound_play_state* play_info);
  int next_id_ = 256;
};

// The fake the sound system made last, while it lives; null otherwise.
FakeSound* CurrentFakeSound();
// Makes the sound system start on a FakeSound (for SoundSystemSetLowLevelMaker).
llsSystem* MakeFakeSound();

// Within its scope the sound system runs on a FakeSound: started at construction (master volume
// 1, not paused), killed (samples freed) and set back to lnxsound at the end.
class ScopedFakeSound {
 public:
  ScopedFakeSound();
  ~ScopedFakeSound();
  ScopedFakeSound(const ScopedFakeSound&) = delete;
  ScopedFakeSound& operator=(const ScopedFakeSound&) = delete;
  FakeSound* operator->() const { return CurrentFakeSound(); }
  FakeSound& operator*() const { return *CurrentFakeSound(); }
  bool started;
};

// The entry of the sound system's sound-object table behind a call of the fake: for a play, the one
// whose play state was handed over; for a call naming a low-level id, the one holding that id. -1
// when none does.
int SoundObjectOfCall(const FakeSoundCall& call);

// A play or a stop of the sound system as the current fake took it, with what the sound object
// behind it held at that moment.
struct HeardSound {
  std::string op;  // "play2d", "play3d" or "stop"
  int sound = -1;
  int handle = -1;           // the sound object's handle
  int priority = 0;          // the play's priority
  float volume = 0;          // the volume the caller asked for (before distance and master volume)
  vector position{};         // where the sound was placed
  int room = -1;             // and in which room
  bool immediately = false;  // stops: at once, or only its looping
};
// The slot of the one live object standing where a sound was placed (its position and room); -1
// when none or more than one does.
int ObjectAtSound(const HeardSound& heard);
// Every play and stop the current fake took since HearSounds, in order.
extern std::vector<HeardSound> Heard_sounds;
// Empties Heard_sounds and makes the current fake note every play and stop there from now on, also
// handing each to then (when set) as it happens.
void HearSounds(void (*then)(const HeardSound& heard) = nullptr);

// A listener for the sound system while it lives: Viewer_object is an object of its own (outside the
// object table) at pos in room, facing +z, and every room hears its own sounds (the sound way of
// each room to itself in the BOA table). Both are put back at the end.
class ScopedListener {
 public:
  ScopedListener(vector pos, int room);
  ~ScopedListener();
  ScopedListener(const ScopedListener&) = delete;
  ScopedListener& operator=(const ScopedListener&) = delete;

 private:
  struct saved_state;
  saved_state* saved_;
};

// The stage for tests of the sound system's callers while it lives: the sound tables hold a
// one-second sound in every fixed-sound entry from 1 on (named after the fixed sound), the sound
// system runs on a FakeSound, a listener stands at listener_pos in room (ScopedListener), and every
// play and stop is heard (HearSounds, then as given). At the end the tables are emptied.
class ScopedSoundStage {
 public:
  explicit ScopedSoundStage(vector listener_pos = {10, 10, 10}, int room = 0,
                            void (*then)(const HeardSound& heard) = nullptr);
  ~ScopedSoundStage();
  ScopedSoundStage(const ScopedSoundStage&) = delete;
  ScopedSoundStage& operator=(const ScopedSoundStage&) = delete;
  FakeSound* operator->() const { return CurrentFakeSound(); }
  bool started = false;  // every table entry was made and the sound system started

 private:
  ScopedFakeSound* sound_ = nullptr;
  ScopedListener* listener_ = nullptr;
};

// A used sound-table entry named name whose sound file holds `samples` samples (no WAV behind
// it), with the given SPF_ flags and maximum distance; its index, or -1 when a table is full.
int AddFakeSound(const char* name, int samples, int32_t flags, float max_distance = 256.0f);

}  // namespace ks_test

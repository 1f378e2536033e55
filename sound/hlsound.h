// The high-level sound system as far as the object code plays sounds at objects, the game pauses
// them and the settings set the volume and the number of sounds mixed. Until it is built it plays
// nothing and answers -1, and only keeps the two values; tests record and answer the calls
// through SoundSystemInstallTestCalls.
#pragma once

#include <cstdint>

struct object;

class hlsSystem {
 public:
  // Plays a sound at an object's place, linked to it; the sound handle, or -1 when nothing plays.
  int Play3dSoundAtObject(int sound, int priority, object* obj, float volume = 1.0f, uint32_t flags = 0,
                          float offset = 0.0f);
  // Stops a playing sound: at once (and frees it), or lets the current play finish without
  // looping. A handle that no longer names a playing sound is ignored.
  void StopSound(int handle, bool at_once = true);
  // Pauses every playing sound; with block set, new 2D sounds are held back until ResumeSounds.
  void PauseSounds(bool block = false);
  // Resumes every paused sound and lifts the block on new 2D sounds.
  void ResumeSounds();
  // Sets the master volume (0 to 1; 1 at start).
  void SetMasterVolume(float volume);
  // The master volume.
  float GetMasterVolume() const { return master_volume_; }
  // Sets how many sounds are mixed at once: n, at most 40 (30 at start).
  void SetLLSoundQuantity(int n);
  // How many sounds are mixed at once.
  int GetLLSoundQuantity() const { return sound_quantity_; }

 private:
  float master_volume_ = 1.0f;
  int sound_quantity_ = 30;
};

// The program's sound system.
extern hlsSystem Sound_system;

// The calls above as a record, for tests (offset: the start offset in seconds).
struct sound_system_calls {
  int (*play)(int sound, int priority, object* obj, float volume, float offset);
  void (*stop)(int handle, bool at_once);
  void (*pause)(bool block);
  void (*resume)();
};
// Tests only: each call goes to the record's member (copied) when it is not null, and the play
// member's answer is the handle. A null record puts the stand-ins back. The program never
// installs one.
void SoundSystemInstallTestCalls(const sound_system_calls* calls);

// The high-level sound system as far as the object code plays sounds at objects. Until it is
// built it plays nothing and answers -1; a test may install an observer (Sound_system_observer).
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
};

// The program's sound system.
extern hlsSystem Sound_system;

// What a test installs to see the sounds asked for (null: nothing plays).
extern int (*Sound_system_observer)(int sound, int priority, object* obj, float volume);
// What a test installs to see every play request with its start offset in seconds, and every stop
// (null: not called). The play observer answers the handle when it is set.
extern int (*Sound_play_observer)(int sound, int priority, object* obj, float volume, float offset);
extern void (*Sound_stop_observer)(int handle, bool at_once);

// The high-level sound system: the stand-in for sounds played at objects.
#include "sound/hlsound.h"

hlsSystem Sound_system;
int (*Sound_system_observer)(int sound, int priority, object* obj, float volume) = nullptr;
int (*Sound_play_observer)(int sound, int priority, object* obj, float volume, float offset) = nullptr;
void (*Sound_stop_observer)(int handle, bool at_once) = nullptr;

int hlsSystem::Play3dSoundAtObject(int sound, int priority, object* obj, float volume, uint32_t, float offset) {
  if (Sound_play_observer) return Sound_play_observer(sound, priority, obj, volume, offset);
  if (Sound_system_observer) return Sound_system_observer(sound, priority, obj, volume);
  return -1;
}

void hlsSystem::StopSound(int handle, bool at_once) {
  if (Sound_stop_observer) Sound_stop_observer(handle, at_once);
}

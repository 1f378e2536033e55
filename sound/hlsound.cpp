// The high-level sound system: the stand-in for sounds played at objects.
#include "sound/hlsound.h"

hlsSystem Sound_system;
int (*Sound_system_observer)(int sound, int priority, object* obj, float volume) = nullptr;

int hlsSystem::Play3dSoundAtObject(int sound, int priority, object* obj, float volume, uint32_t, float) {
  if (Sound_system_observer) return Sound_system_observer(sound, priority, obj, volume);
  return -1;
}

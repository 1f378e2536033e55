// The high-level sound system: the stand-in for sounds played at objects and for pausing them.
#include "sound/hlsound.h"

hlsSystem Sound_system;

namespace {

sound_system_calls g_test_calls{};

}  // namespace

void SoundSystemInstallTestCalls(const sound_system_calls* calls) {
  g_test_calls = calls ? *calls : sound_system_calls{};
}

int hlsSystem::Play3dSoundAtObject(int sound, int priority, object* obj, float volume, uint32_t, float offset) {
  if (g_test_calls.play) return g_test_calls.play(sound, priority, obj, volume, offset);
  return -1;
}

void hlsSystem::StopSound(int handle, bool at_once) {
  if (g_test_calls.stop) g_test_calls.stop(handle, at_once);
}

void hlsSystem::PauseSounds(bool block) {
  if (g_test_calls.pause) g_test_calls.pause(block);
}

void hlsSystem::ResumeSounds() {
  if (g_test_calls.resume) g_test_calls.resume();
}

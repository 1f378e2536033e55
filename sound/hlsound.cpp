// The high-level sound system: the stand-in for sounds played at objects and for pausing them,
// keeping the master volume and the number of sounds mixed.
#include "sound/hlsound.h"

#include "platform/log.h"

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

void hlsSystem::SetMasterVolume(float volume) { master_volume_ = volume; }

void hlsSystem::SetLLSoundQuantity(int n) {
  sound_quantity_ = n <= 40 ? n : 40;
  LOG_DEBUG("SNDLIB: Allow %d sounds to be mixed.", sound_quantity_);
}

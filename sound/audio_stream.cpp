// The streamed-audio player's stand-in: no stream ever plays, so every step has nothing to do.
#include "sound/audio_stream.h"

namespace {

audio_stream_calls g_test_calls{};
float g_master_factor = 1.0f;

}  // namespace

void AudioStreamInstallTestCalls(const audio_stream_calls* calls) {
  g_test_calls = calls ? *calls : audio_stream_calls{};
}

void AudioStream::InitSystem(llsSystem* lls) {
  if (g_test_calls.init_system) g_test_calls.init_system(lls);
}

void AudioStream::Shutdown() {
  if (g_test_calls.shutdown) g_test_calls.shutdown();
}

void AudioStream::Frame() {
  if (g_test_calls.frame) g_test_calls.frame();
}

void AudioStream::PauseAll() {
  if (g_test_calls.pause_all) g_test_calls.pause_all();
}

void AudioStream::ResumeAll() {
  if (g_test_calls.resume_all) g_test_calls.resume_all();
}

int PlayStreamFile(const char* name, float volume) {
  return g_test_calls.play_file ? g_test_calls.play_file(name, volume) : -1;
}

int GetStreamFileSoundHandle(int slot) {
  return g_test_calls.file_sound_handle ? g_test_calls.file_sound_handle(slot) : -1;
}

void SetStreamFileMasterVolume(float factor) { g_master_factor = factor; }

float GetStreamFileMasterVolume() { return g_master_factor; }

// The music sequencer's stand-in: the music volume and the allowed flag, and pause and resume calls that do nothing.
#include "sound/music.h"

namespace {

float g_music_volume = 0.5f;
bool g_music_enabled = true;
music_calls g_test_calls{};

}  // namespace

void KSMusicInit(bool enabled) { g_music_enabled = enabled; }

bool KSMusicIsEnabled() { return g_music_enabled; }

void KSMusicSetVolume(float volume) { g_music_volume = volume; }

float KSMusicGetVolume() { return g_music_volume; }

void MusicInstallTestCalls(const music_calls* calls) { g_test_calls = calls ? *calls : music_calls{}; }

music_frame_info Music_state{};

void KSMusicDoFrame(music_frame_info* info) {
  if (g_test_calls.do_frame && info) g_test_calls.do_frame(info);
}

void KSMusicStart(const char* name) {
  if (g_test_calls.start) g_test_calls.start(name ? name : "");
}

void KSMusicEnd() {
  if (g_test_calls.end) g_test_calls.end();
}

void KSMusicPause() {
  if (g_test_calls.pause) g_test_calls.pause();
}

void KSMusicResume() {
  if (g_test_calls.resume) g_test_calls.resume();
}

void KSMusicRequestRegion(int region, bool immediate) {
  if (g_test_calls.request_region) g_test_calls.request_region(region, immediate);
}

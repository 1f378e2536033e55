// The music sequencer: the stand-in for pausing and resuming the music.
#include "sound/music.h"

namespace {

music_calls g_test_calls{};

}  // namespace

void MusicInstallTestCalls(const music_calls* calls) { g_test_calls = calls ? *calls : music_calls{}; }

void KSMusicPause() {
  if (g_test_calls.pause) g_test_calls.pause();
}

void KSMusicResume() {
  if (g_test_calls.resume) g_test_calls.resume();
}

// The music sequencer's stand-in: the music volume.
#include "sound/music.h"

namespace {

float g_music_volume = 0.5f;

}  // namespace

void KSMusicSetVolume(float volume) { g_music_volume = volume; }

float KSMusicGetVolume() { return g_music_volume; }

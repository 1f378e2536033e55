// The music sequencer as far as the settings and the game flow use it. Until it is built it plays
// nothing and only keeps the music volume.
#pragma once

// Sets the music volume (0 to 1; 0.5 at start).
void KSMusicSetVolume(float volume);
// The music volume.
float KSMusicGetVolume();

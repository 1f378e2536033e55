// The music sequencer as far as the settings and the game flow use it. Until the sequencer is
// built it plays nothing: it keeps the music volume and whether music is allowed, and pausing and resuming do nothing (tests
// record them through MusicInstallTestCalls).
#pragma once

// Start-up: music off, and allowed unless enabled is false ("-nomusic").
void KSMusicInit(bool enabled);
// Whether music is allowed (KSMusicInit's enabled; true before it runs).
bool KSMusicIsEnabled();

// Sets the music volume (0 to 1; 0.5 at start).
void KSMusicSetVolume(float volume);
// The music volume.
float KSMusicGetVolume();

// Pauses the music streams that are playing.
void KSMusicPause();
// Resumes the music streams that were paused.
void KSMusicResume();

// The pause calls as a record, for tests.
struct music_calls {
  void (*pause)();
  void (*resume)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void MusicInstallTestCalls(const music_calls* calls);

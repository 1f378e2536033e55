// The music sequencer as far as the game pauses and resumes it. Until the sequencer is built
// both calls do nothing; tests record them through MusicInstallTestCalls.
#pragma once

// Pauses the music streams that are playing.
void KSMusicPause();
// Resumes the music streams that were paused.
void KSMusicResume();

// The calls above as a record, for tests.
struct music_calls {
  void (*pause)();
  void (*resume)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void MusicInstallTestCalls(const music_calls* calls);

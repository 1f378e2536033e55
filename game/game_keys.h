// The game's keys and buttons as the game frame reads them each frame. Until they are built no key
// is handled; tests record the calls through GameKeysInstallTestCalls.
#pragma once

// Handles the queued keys of this frame (game keys, demo-playback keys, small-view keys).
void ProcessKeys();
// Handles the held buttons of this frame.
void ProcessButtons();

// The calls above as a record, for tests.
struct game_key_calls {
  void (*keys)();
  void (*buttons)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void GameKeysInstallTestCalls(const game_key_calls* calls);

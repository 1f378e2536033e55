// The voice system as far as the high-level sound system and the game frame use it. Until it is
// built every call does nothing (InitVoices answers true); tests record them through VoicesInstallTestCalls.
#pragma once

// Sets the voice system up: no voice playing, the queue empty; true.
bool InitVoices();
// Stops the current voice.
void CloseVoices();
// Once per game frame: starts the next queued voice when none is playing.
void UpdateVoices();

// The calls above as a record, for tests.
struct voice_calls {
  void (*init)();
  void (*close)();
  void (*update)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void VoicesInstallTestCalls(const voice_calls* calls);

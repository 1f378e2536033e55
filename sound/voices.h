// The voice system as far as the high-level sound system starts and closes it. Until it is built
// both do nothing (InitVoices answers true); tests record them through VoicesInstallTestCalls.
#pragma once

// Sets the voice system up: no voice playing, the queue empty; true.
bool InitVoices();
// Stops the current voice.
void CloseVoices();

// The calls above as a record, for tests.
struct voice_calls {
  void (*init)();
  void (*close)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void VoicesInstallTestCalls(const voice_calls* calls);

// The particle spewers as the timed events call them. Until they are built there is no spewer to
// reset or emit; tests record the calls through SpewInstallTestCalls.
#pragma once

// Level start, level end and saved-game load: every spewer slot free, the creation count 0.
void SpewInit();
// Once a frame after the timed events: every active spewer emits its particles.
void SpewEmitAll();

// The calls above as a record, for tests.
struct spew_calls {
  void (*init)();
  void (*emit_all)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void SpewInstallTestCalls(const spew_calls* calls);

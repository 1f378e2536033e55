// Cheat input as the game keys feed it. Until cheats are built a typed key does nothing; tests
// record the keys through CheatInstallTestCalls.
#pragma once

// Takes one typed key code (after the game keys handled it).
void CheatKeyTyped(int key);

// The call above as a record, for tests.
struct cheat_calls {
  void (*key)(int key);
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void CheatInstallTestCalls(const cheat_calls* calls);

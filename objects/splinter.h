// Splinters as the object renderer draws them. Until splinters are built nothing is drawn; tests
// record the drawing through SplinterInstallTestCalls.
#pragma once

struct object;

// Draws a splinter (render type RT_SPLINTER) in the current 3D view.
void DrawSplinterObject(object* obj);

// The call above as a record, for tests.
struct splinter_calls {
  void (*draw)(object* obj);
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void SplinterInstallTestCalls(const splinter_calls* calls);

// The cockpit as the level start and end use it. Until the cockpit is built no ship has one: it is
// prepared, opened and freed without doing anything; tests record the calls through
// CockpitInstallTestCalls.
#pragma once

// Prepares the cockpit of the ship kind (its model and gauges) for the level.
void InitCockpit(int ship_index);
// Opens the prepared cockpit (HUD mode 2).
void OpenCockpit();
// Frees the cockpit at the level end.
void FreeCockpit();
// Marks the cockpit for re-initialisation after the 3D window changed size.
void ResizeCockpit();

// The calls above as a record, for tests.
struct cockpit_calls {
  void (*call)(const char* name);  // "init", "open", "free", "resize"
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void CockpitInstallTestCalls(const cockpit_calls* calls);

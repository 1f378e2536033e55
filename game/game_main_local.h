// The step runner the start-up, loop and shutdown code share: each step runs, or is handed by name
// to the test record instead.
#pragma once

// Runs fn, or reports name to the installed test record instead.
void RunMainStep(const char* name, void (*fn)());
// Runs fn and returns its answer, or reports name to the installed test record and returns its
// answer instead.
bool RunMainStep(const char* name, bool (*fn)());
// Sets the systems-initialised flag (end of InitGameSystems).
void SetSystemsInitialised();

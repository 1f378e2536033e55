// Progress of the level load: the reader reports how far it is (reading, as a fraction of the
// file; paging in, after reading) and the loading screen draws it.
#pragma once

constexpr int LOAD_PROGRESS_READING = 2;  // reading the level file
constexpr int LOAD_PROGRESS_PAGING = 3;   // paging in after reading

// Reports progress of a step (fraction 0..1, tag a chunk tag or null). An unknown step logs
// "Unknown step in LoadLevelProgress()". No loading screen is drawn yet.
void LoadLevelProgress(int step, float fraction, const char* tag);

// LoadLevelProgress as a record, for tests.
struct level_progress_calls {
  void (*progress)(int step, float fraction, const char* tag);
};
// Tests only: reports of known steps go to the record's member (copied) when it is not null. A
// null record puts the stand-in back. The program never installs one.
void LevelProgressInstallTestCalls(const level_progress_calls* calls);

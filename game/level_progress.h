// Progress of the level load: the reader reports how far it is (reading, as a fraction of the
// file; paging in, after reading) and the loading screen draws it.
#pragma once

constexpr int LOAD_PROGRESS_READING = 2;  // reading the level file
constexpr int LOAD_PROGRESS_PAGING = 3;   // paging in after reading

// Reports progress of a step (fraction 0..1, tag a chunk tag or null). An unknown step logs
// "Unknown step in LoadLevelProgress()". No loading screen is drawn yet; a test may watch.
void LoadLevelProgress(int step, float fraction, const char* tag);
// What a test installs to watch LoadLevelProgress (null: nothing).
extern void (*Level_progress_observer)(int step, float fraction, const char* tag);

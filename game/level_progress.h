// The loading screen: the picture of the level being loaded with two progress bars and the names
// of the chunks read, a text-only screen without a picture, and progress lines on a dedicated
// server's console. The level reader, the level start and the mission's level load report to it.
#pragma once

// Steps of LoadLevelProgress.
constexpr int LOAD_PROGRESS_START = 1;    // prepare the screen (draws nothing)
constexpr int LOAD_PROGRESS_READING = 2;  // reading the level file: bar A
constexpr int LOAD_PROGRESS_PAGING = 3;   // paging in after reading: bar B
constexpr int LOAD_PROGRESS_PREPARE = 4;  // both bars full, "prepare" text
constexpr int LOAD_PROGRESS_DONE = 200;   // end (draws nothing)

// Progress lines kept on the picture and their length (with the NUL).
constexpr int LOAD_PROGRESS_LINES = 12;
constexpr int LOAD_PROGRESS_LINE_LEN = 80;

// The loading screen's state between step 1 and step 200.
struct loading_screen {
  bool active;
  bool picture_loaded;
  float bar_a, bar_b;
  int num_lines;
  char lines[LOAD_PROGRESS_LINES][LOAD_PROGRESS_LINE_LEN];
  int server_line_length;  // dedicated server: length of the line printed last, -1 none
};

// The loading screen's state.
const loading_screen& GetLoadingScreen();

// Reports a step of a level load (fraction clamped to 0..1; tag a chunk tag or null). While the
// screen is inactive only step 1 does anything. Steps 2 to 4 and unknown steps (logged, both bars
// empty) draw a frame and present it, or print a progress line on a dedicated server; nothing is
// drawn while the renderer is not running.
void LoadLevelProgress(int step, float fraction, const char* tag);

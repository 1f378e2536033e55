// The loading screen: the picture of the level being loaded with two progress bars and the names
// of the chunks read, a text-only screen without a picture, and progress lines on a dedicated
// server's console. The level reader, the level start and the mission's level load report to it
// through LoadLevelProgress (game/game_calls.h).
#pragma once

#include "game/game_calls.h"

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
  int server_percent;  // dedicated server: the whole percentage of the line printed last, -1 none
  bool server_paging;  // dedicated server: that line was the paging bar's
};

// The loading screen's state.
const loading_screen& GetLoadingScreen();

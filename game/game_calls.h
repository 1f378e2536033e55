// The calls and state of the game flow that lower tiers use: the one header of game/ that the
// simulation, the view and the services below it may include (docs/layout.md lists who). Each
// declaration is defined by the game/ module named beside it; the module's own header includes
// this one, so game/ itself sees one declaration.
#pragma once

struct object;

// game/level_triggers.cpp: fires the trigger of that face for the object when the rules allow: the
// face carries a trigger, the first trigger on it is neither disabled nor dead, a portal face fires
// only when crossed (hit false), and the object's kind is among the activators. A bad room or
// face, or a null object, does nothing.
void CheckTrigger(int roomnum, int facenum, object* obj, bool hit);

// game/level_progress.cpp: the loading screen. Steps of LoadLevelProgress.
constexpr int LOAD_PROGRESS_START = 1;    // prepare the screen (draws nothing)
constexpr int LOAD_PROGRESS_READING = 2;  // reading the level file: bar A
constexpr int LOAD_PROGRESS_PAGING = 3;   // paging in after reading: bar B
constexpr int LOAD_PROGRESS_PREPARE = 4;  // both bars full, "prepare" text
constexpr int LOAD_PROGRESS_DONE = 200;   // end (draws nothing)

// Reports a step of a level load (fraction clamped to 0..1; tag a chunk tag or null). While the
// screen is inactive only step 1 does anything. Steps 2 to 4 and unknown steps (logged, both bars
// empty) draw a frame and present it, or print a progress line on a dedicated server; nothing is
// drawn while the renderer is not running.
void LoadLevelProgress(int step, float fraction, const char* tag);

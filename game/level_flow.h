// Level start and end: keeping the right half of the built-in two-part mission mounted, what comes
// before a level, loading and starting it, ending it (won, restarted, warped away), choosing the
// level that follows and freeing what the level used. The game sequencer drives these.
#pragma once

#include <cstdint>

#include "game/game_calls.h"
#include "platform/vecmat.h"

// Level numbers of the built-in mission: "ks.mnk" holds levels 1 to 4, "ks_2.mnk" 5 and up.
constexpr int BUILTIN_FIRST_PART2_LEVEL = 5;

// Arguments of EndLevel.
constexpr int LEVEL_END_WON = 1;
constexpr int LEVEL_END_RESTART = 0;
constexpr int LEVEL_END_WARP = -1;

// The mission-wide flag (Current_mission.game_state_flags) that the secret exit was taken.
constexpr uint32_t MISSION_SECRET_EXIT_TAKEN = 0x80000000u;

// Level numbers the next level may be chosen as: set by a network server's level-ended packet on
// clients (-1 none); SetNextLevel takes it and makes it -1 again.
extern int32_t Next_level;
// Set by StartLevel, cleared by EndLevelCleanup (which does nothing while it is clear).
extern bool Level_running;
// The ship's shields and the player's energy kept at the end of a single-player level for the next.
extern float Carried_shields;
extern float Carried_energy;

// The waypoints of the level (Waypoint_list, Num_waypoints): game/game_calls.h.

// Opens the other half of the built-in mission when the current level lies in it ("ks.mnk" and
// level 5 or above, "ks_2.mnk" and level 4 or below); FunctionMode 5 when that file is missing.
void CheckHogfile();
// What comes before a level: the intro movie and the briefing in a single-player game, the
// server's level information on a network client. False when the player cancelled the briefing
// or the information did not arrive.
bool DoLevelIntro();
// Reads the current level's file and starts the level; false (after a message box) when the file
// cannot be read.
bool LoadAndStartLevel();
// Prepares a loaded level for play (called by LoadAndStartLevel).
void StartLevel();
// Ends the current level: LEVEL_END_WON, LEVEL_END_RESTART or LEVEL_END_WARP.
void EndLevel(int outcome);
// Makes the level that follows the current one current: the server's choice, the branch, the
// secret level or the next one; after the last level the mission ends (FunctionMode 5) or, in a
// network game, starts again at level 1. A level number outside the mission logs an error and
// ends the mission.
void SetNextLevel();
// Frees what the level used (only while Level_running).
void EndLevelCleanup();
// Deletes every viewer object.
void ClearViewerObjects();
// Deletes every object and frees the data of the textures, models and sounds the level paged in.
void FlushDataCache();
// Starts the sounds of the level's objects, faces and terrain bands and primes the ambient
// sound patterns.
void StartLevelSounds();
// Makes level n (1-based) current: Current_mission.cur_level and Current_level. False, with
// nothing changed, for a number outside the mission.
bool SetCurrentLevel(int n);

// What a mission file offers without loading it (name, author, description, permissions, level
// count, keywords) and the keyword check of game modules; the message screen and the small steps
// the sequencer takes around a mission level (network start, briefing, movies, level script).
#pragma once

#include <cstdint>

#include "game/game_calls.h"

// The header of a mission file (MissionFileInfo) and GetMissionInfo are declared in
// game/game_calls.h for the new-game menu.

// Reads the header of a mission archive in the missions directory; false when it cannot be mounted.
bool mnk_GetInfo(const char* name, MissionFileInfo* info);
// The mission's name in a static buffer that the next call overwrites; empty on failure.
const char* GetMissionName(const char* path);
// The multiplayer-allowed byte, 0 when the header cannot be read.
int IsMultiplayerMission(const char* path);
// The single-player-allowed byte, 0 when the header cannot be read.
int IsSinglePlayerMission(const char* path);

// Clears the screen and shows text1 centred mid-screen, text2 (may be null) below it; presents the
// frame when present is set. A dedicated server prints the texts instead.
void ShowMessageScreen(const char* text1, const char* text2, bool present);
// In a network game: makes the first level current.
void StartNetgameMission();
// Shows the current level's briefing and ship selection in the TelCom unless there is no briefing
// and at most one ship to choose; the inverse of the terminal's result (true when not shown).
bool ShowLevelBriefing();
// Plays a movie from the "movies" directory under the base directory; skipped in windowed mode
// (logged) and for an empty name.
void DoMissionMovie(const char* name);
// Loads the current level's script module, sends it the level-start event where the level script
// runs here, and binds the object scripts.
void LoadLevelScript();
// Unloads the level's script module, sending the level-end event where a level module stays.
void FreeLevelScript();

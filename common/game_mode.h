// The program's mode word and the game-mode flags: which part of the program the function-mode
// loop runs and what kind of game is being played. Game flow sets them; many subsystems read them.
#pragma once

#include <cstdint>

// The function-mode loop's mode: 1 play a game, 2 load a saved game, 5 main menu, 6 quit,
// 7 play back a demo, 9 credits (3 and 4 are tested in places but never set). 0 before the loop.
extern int32_t FunctionMode;
// Game-mode flags: 0 in the menus, 1 a single-player game, 4 a network game, 0x24 a dedicated
// server; every test for a network game masks the word with 0x24.
extern int32_t GameModeFlags;
// The game-mode bits of a network game (either network flag).
constexpr int32_t NETWORK_GAME = 0x24;
// True in a network game, as client, server or dedicated server.
inline bool NetworkGame() { return (GameModeFlags & NETWORK_GAME) != 0; }
// The game sequencer's state word, 1 to 9; the function-mode loop sets 1 (new game), 5 (load a
// saved game) or 9 (demo playback) before play.
extern int32_t SequencerState;
// The pending game-interface request: 0 for none, else 1 to 16; served by the sequencer between
// frames.
extern int32_t GameInterfaceRequest;
// Set while a game frame runs from inside a menu.
extern bool Menu_active;
// Set while an in-game interface (options, help, save ...) is open over the game; keys are not read.
extern bool Game_interface_open;
// The sequencer's state before its last change (3: a level was being loaded).
extern int32_t Last_sequencer_state;
// Set when the level was entered from a saved game or a demo: its level-start script event is
// not sent. Cleared by the level clean-up and by the main menu.
extern bool Level_restored;
// Set while the controls panel is open over the game; cleared at level load.
extern bool Controls_panel_flag;
// Set on a client when the server ended the network level; cleared at level load.
extern bool Network_level_ended;

// Stores FunctionMode.
void SetFunctionMode(int mode);
// FunctionMode.
int GetFunctionMode();
// Stores SequencerState; the state it replaces becomes Last_sequencer_state.
void SetSequencerState(int state);

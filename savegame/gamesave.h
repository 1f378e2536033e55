// Saved games as the running game asks for them: the save and load dialogs, the quick save and
// the load of the chosen game. Until saved games are built the dialogs show nothing, nothing is
// saved and a load fails; tests record the calls through GameSaveInstallTestCalls.
#pragma once

// The save dialog over the running game.
void SaveGameDialog();
// The load dialog; a chosen game sets SequencerState 5.
void LoadGameDialog();
// Saves into the last used slot (or asks for one).
void QuickSaveGame();
// Loads the game chosen in the load dialog; false when it cannot be loaded.
bool LoadGameState();
// The last used save slot, -1 none.
extern int Quicksave_game_slot;

// The calls above as a record, for tests.
struct gamesave_calls {
  void (*dialog)(const char* name);  // "save", "load", "quick save"
  bool (*load_state)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void GameSaveInstallTestCalls(const gamesave_calls* calls);

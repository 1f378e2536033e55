// Saved games' stand-ins: nothing is saved and nothing loads.
#include "savegame/gamesave.h"

int Quicksave_game_slot = -1;

namespace {

gamesave_calls g_test_calls{};

void Dialog(const char* name) {
  if (g_test_calls.dialog) g_test_calls.dialog(name);
}

}  // namespace

void GameSaveInstallTestCalls(const gamesave_calls* calls) { g_test_calls = calls ? *calls : gamesave_calls{}; }

void SaveGameDialog() { Dialog("save"); }

void LoadGameDialog() { Dialog("load"); }

void QuickSaveGame() { Dialog("quick save"); }

bool LoadGameState() { return g_test_calls.load_state ? g_test_calls.load_state() : false; }

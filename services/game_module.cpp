// The game module: the stand-in loader and event raiser until modules can be loaded.
#include "services/game_module.h"

dllinfo DLLInfo{};

namespace {

bool g_loaded = false;
game_module_calls g_test_calls{};

}  // namespace

void GameModuleInstallTestCalls(const game_module_calls* calls) { g_test_calls = calls ? *calls : game_module_calls{}; }

int LoadGameDLL(const char* name, int teams) {
  if (g_loaded) FreeGameDLL();
  if (!name || !name[0]) return 0;
  if (g_test_calls.load && !g_test_calls.load(name, teams)) return 0;
  g_loaded = true;
  return 1;
}

void FreeGameDLL() { g_loaded = false; }

bool GameModuleLoaded() { return g_loaded; }

void CallGameDLL(int event, dllinfo* info) {
  if (!g_loaded || !info) return;
  info->result = 0;
  if (g_test_calls.call) g_test_calls.call(event, info);
}

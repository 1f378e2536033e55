// Game-module events: the stand-in until modules can be loaded.
#include "services/game_module.h"

dllinfo DLLInfo{};
void (*Game_module_observer)(int event, dllinfo* info) = nullptr;

bool GameModuleLoaded() { return Game_module_observer != nullptr; }

void CallGameDLL(int event, dllinfo* info) {
  if (!Game_module_observer || !info) return;
  info->result = 0;
  Game_module_observer(event, info);
}

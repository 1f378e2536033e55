// The menus' stand-ins: the least main menu (one single-player game, then "quit") and the level
// select, which answers -1.
#include "menus/menus.h"

#include "menus/menus_local.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/game_mode.h"
#include "game/game_calls.h"
#include "platform/args.h"
#include "platform/error.h"
#include "platform/log.h"
#include "savegame/demo.h"

namespace {

menus_calls g_test_calls{};
// Whether the stand-in main menu started its one game.
bool g_game_started = false;

}  // namespace

void MenusInstallTestCalls(const menus_calls* calls) {
  g_test_calls = calls ? *calls : menus_calls{};
  g_game_started = false;
}

bool MenusTestScreen(const char* name) {
  if (!g_test_calls.screen) return false;
  g_test_calls.screen(name);
  if (g_test_calls.show_options && strcmp(name, "options") == 0) return false;
  return !(g_test_calls.show_results && strncmp(name, "results", 7) == 0);
}

bool Training_continue = false;
bool Return_to_multiplayer_menu = false;

bool MainMenu() {
  if (g_test_calls.main_menu) return g_test_calls.main_menu();
  Level_restored = false;
  // A demo that loops or was restarted plays again at once.
  if ((Demo_loop || Demo_restart) && !DemoPath.empty()) {
    Demo_restart = false;
    FunctionMode = 7;
    return false;
  }
  const char* name = "training.mnk";
  if (int i = FindArg("-mission"); i && *GetArgValue(i)) name = GetArgValue(i);
  if (g_game_started) {
    // Back here without a level ever running: its level failed to load, so the one mission this
    // menu stands for cannot be played.
    if (Levels_started == 0) Error("The mission %s cannot start.", name);
    return true;
  }
  g_game_started = true;
  if (!FindArg("-mission")) {
    // Without "-mission" the training mission is played only when it is installed.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(Missions_directory) / name, ec)) {
      LOG_INFO("MainMenu: no %s to play; leaving.", name);
      return true;
    }
  }
  // The mission this menu stands for is the whole game: one that cannot start ends the program
  // with an error, after LoadMission has shown why.
  if (!LoadMission(name)) Error("The mission %s cannot start.", name);
  LOG_INFO("MainMenu: a new game of %s.", name);
  Current_mission.cur_level = 1;
  GameModeFlags = 1;
  FunctionMode = 1;
  return false;
}

int ShowLevelSelectDialog(int start) { return g_test_calls.level_select ? g_test_calls.level_select(start) : -1; }

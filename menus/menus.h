// The menus the game main opens and the menu-side start-up: the main menu, the credits, force
// feedback and the screens a running game opens. Until it is built the main menu starts one
// single-player game and then answers "quit"; tests script the menus through MenusInstallTestCalls.
#pragma once

// The key-hint texts (GetHintKeyText, GetHintControllerText), which the HUD reads, and the mission
// status recorded at level ends (CurrentPilotUpdateMissionStatus) are declared in menus/pilot.h
// with the current pilot.
#include "menus/pilot.h"
// The pilot-picture database the start-up opens (PPic_InitDatabase).
#include "menus/ppics.h"

// Runs the main menu until the player chooses; true when the player confirmed quitting. Until the
// menus are built: the first entry starts a new single-player game of the mission "-mission" names
// (else "training.mnk" when it is installed) at its first level (FunctionMode 1) and answers false;
// no mission and every later entry answer true; a mission that does not load, or whose first level
// never ran when the menu is entered again, ends the program with an error naming it.
bool MainMenu();

// Set when the training mission was started from the new-game menu: the main menu then starts a
// new game again at once. Leaving the training may clear it.
extern bool Training_continue;
// Set to send the main menu straight back into the multiplayer menu after a network game.
extern bool Return_to_multiplayer_menu;

// The options menu (menus/options_menu.cpp): the video, details, sound, general and HUD pages and
// the control configuration; the pages are applied however it is left, the pilot is saved and, at
// the final close, the settings.
void OptionsMenu();
// The other screens a running game opens over itself: the key help and the guidebot menu.
void ShowHelpDialog();
void ShowGuidebotMenu();
// Asks for a level of the current mission, starting at level start (-1: the current one); the
// chosen level number, or -1 when none was chosen.
int ShowLevelSelectDialog(int start);
// The results screen after a level, told whether the level was won; false when the player left
// it with Escape.
bool ShowPostLevelResults(bool won);
// Shows the credits until they end or the player leaves them.
void Credits_Display();
// Starts force feedback (start-up).
void ForceInit();
// Suspends force feedback (ShutdownKS).
void ForceShutdown();
// Resumes force feedback (RestartKS).
void ForceRestart();

// MainMenu as a record, for tests.
struct menus_calls {
  bool (*main_menu)();
  // The in-game screens: each is told which one ran ("options", "help", "guidebot", "results won",
  // "results lost"); the level select answers through level_select.
  void (*screen)(const char* name);
  int (*level_select)(int start);
  // Set: the options menu runs after screen was told of it (an end-to-end player opens it).
  bool show_options = false;
  // Set: the results screen runs after screen was told of it (an end-to-end player leaves it).
  bool show_results = false;
};
// Tests only: each call goes to the record's member (copied) when it is not null, instead of the
// screen (the options menu included), and its answer is the answer; the stand-in main menu may
// start its one game again. A null record puts the stand-in back. The program never installs one.
void MenusInstallTestCalls(const menus_calls* calls);

// The menus the game main opens and the menu-side start-up: the main menu with the command-line
// connection requests and the new-game menu, the credits, force feedback and the screens a running
// game opens. Tests script the screens through MenusInstallTestCalls.
#pragma once

// The key-hint texts (GetHintKeyText, GetHintControllerText), which the HUD reads, and the mission
// status recorded at level ends (CurrentPilotUpdateMissionStatus) are declared in menus/pilot.h
// with the current pilot.
#include "menus/pilot.h"
// The pilot-picture database the start-up opens (PPic_InitDatabase).
#include "menus/ppics.h"

// Runs the main menu until the player chooses: true when the player confirmed quitting, false once
// the next function mode is set (or a network game resumes). The first call reads "+name" or
// "-pilot" and the command-line connection requests.
bool MainMenu();

// Set when the training mission was started from the new-game menu: the main menu then starts a
// new game again at once, which starts the main mission. Leaving the training may clear it.
extern bool Training_continue;
// Set to send the main menu straight back into the multiplayer menu after a network game.
extern bool Return_to_multiplayer_menu;
// Whether the open main menu draws still art (else its movie).
extern bool MenuStillArtInUse;

// The main menu's per-frame UI callback: its background (still art or the movie's next frame) and
// the version text. Nothing when no main menu is up.
void MainMenuUICallback();
// Plays a sound-table sound for the menu (-1 nothing); with wait, keeps sounds and events running
// until it ends (at most 5 s).
void MenuPlaySound(int sound, bool wait);
// Requests a region of the menu theme (0 main menu, 1 new game, 2 options and pilots, 3
// multiplayer); -1 starts the theme again at region 0.
void MainMenuSetMusicRegion(int region);
// The command-line connection requests ("-url", "-tqr", "-directip", "-heat", "+connect"), looked
// at once per run: true when a network game is starting (FunctionMode is then 1). Installs
// DefaultUICallback.
bool ProcessCommandLine();

// The new-game menu: the training mission for a pilot who never flew it, the main mission after
// it, else the mission list and the level box. True when a mission was loaded and the modes set
// (FunctionMode 1, GameModeFlags 1).
bool NewGameMenu();
// The number of single-player missions (".mnk" archives, "ks_2.mnk" left out) in the folder.
int count_missions(const char* path);
class newuiListBox;
// Stores up to capacity such missions' file names (new strings) into list and adds their names to
// the list box (null: none); the number stored.
int FillMissionList(char** list, int capacity, newuiListBox* box, const char* path);

// The options menu (menus/options_menu.cpp): the video, details, sound, general and HUD pages and
// the control configuration; the pages are applied however it is left, the pilot is saved and, at
// the final close, the settings.
void OptionsMenu();
// The other screens a running game opens over itself: the key help and the guidebot menu.
void ShowHelpDialog();
// The string numbers of the help's table in pairs (key text, description), ended by 0.
extern const int Help_text_table[];
void ShowGuidebotMenu();
// Asks for a level from 1 to max (-1: any level of the loaded mission); the chosen level, or -1
// when cancelled.
int ShowLevelSelectDialog(int max);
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

// MainMenu and the in-game screens as a record, for tests.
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
// screen (the options menu included), and its answer is the answer. A null record puts the menus
// back. The program never installs one.
void MenusInstallTestCalls(const menus_calls* calls);

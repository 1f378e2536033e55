// The game main, the function-mode loop and the system start-up and shutdown: the steps that bring
// every system up in a fixed order, the loop that chooses between menu, credits and play, and the
// pair that suspends and resumes the running systems. Each step's name goes to the log at debug
// level before it runs.
#pragma once

#include <cstdint>
#include <string>

#include "game/game_calls.h"

struct cfile_error;

// The program's version record (Program_version) is declared in game/game_calls.h for the menus.

// The game module's name and teams (Game_module_name, Game_module_teams) are declared in
// game/game_calls.h.

// The mouse sensitivity ("-mousesens") and the mouse-look sensitivity in angle units
// ("-mlooksens" degrees x 65536 / 360); kept for the controls, read by nothing yet.
extern float Mouse_sensitivity;
extern float Mouselook_sensitivity;
// Whether players' custom ship logos may be requested in multiplayer games (cleared by
// "-nomultibmp").
extern bool Use_multi_bitmaps;

// First start-up step, before the game main: fatal-error reporting, memory modes, the frame cap,
// the mouse sensitivities and the text filter's word list.
void PreInitKSSystems();
// The game main: version keys, both start-up halves with the intro between them, the function-mode
// loop, the lock file's release and the settings' save. A file error escaping it is fatal.
void Kestrun3();
// The fatal message of a file error that escaped the game: string-table text 86 filled with text
// 87 (reading) or 88 (writing), the file's name and the error's message; built-in words where the
// table has no usable text. Null gives an empty kind, file "(unknown)" and no message.
std::string FileErrorText(const cfile_error* e);
// Chooses between main menu, credits and play until the player quits, then stops the sound, empties
// the inventories, unloads the connection module and leaves the screen mode.
void RunFunctionModeLoop();
// Plays until the sequencer ends (after loading the chosen game module), then cleans up.
void PlayGame();
// The application's deferred-work handler: pumps platform events when active, and keeps the
// network receiving and resending.
void GameDeferHandler(bool active);

// The tuning options of PreInitKSSystems: "-nomultibmp", "-limitframe" (logged only),
// "-framecap" n (Frame_cap_ms = 1000 / n, at most 1000; 0, negative or not a number keeps 16) and
// the mouse sensitivities.
void ReadTuningOptions();
// The ports of InitCoreSystems: "+host" or else "-useport" sets Game_port, "-tqrport" the tracker
// port; a value that is not a port from 1 to 65535 is refused with a warning.
void ReadPortOptions();
// First start-up half: ports, I/O, strings, graphics, fonts, the global tables, network, sound.
void InitCoreSystems();
// Second start-up half: table file, objects, effects, voices, TelCom, frame time, UI, players,
// marker model, the main-menu mode and, on a dedicated server, its configuration.
void InitGameSystems();
// Base directory, device layer, settings, temporary directory, table files, archives, debug graphs
// and the script-module loader.
void InitIOSystems();
// Mounts the base directory's archives, newest searched first: "ks.hog"; "extra1.hog" or else
// "extra.hog"; "zand.hog" or else "extra.hog" (whose result is Expansion_present); "extra13.hog";
// "ks-win.hog" (kept for the script extraction); and the "-mission" archive from "missions".
// Missing archives are skipped silently.
void MountDataArchives();
// Chooses, creates, tests and locks the temporary directory; fatal when it cannot.
void SetupTempDirectory();
// Removes the program's left-over temporary files ("ks" + one of "smocti" + ... + ".tmp") from the
// temporary directory; files that cannot be removed are warned about.
void DeleteTempFiles();
// Reads "LanguageType" (outside 0-4 gives 0) and loads the string table once per run; fatal when
// neither that language nor language 0 has strings.
void InitStringTable();
// Whether the expansion's archive was mounted (Expansion_present): game/game_calls.h.
// Suspends the running systems (controls, sounds or game, screen, device layer); nothing before
// start-up has finished.
void ShutdownKS();
// Brings back what ShutdownKS suspended; nothing before start-up has finished.
void RestartKS();

// Installs what the built subsystems put behind the seams that lower folders call through a
// record: the collision code's queries in the world's record, the view's frame calls in the
// movie layer's.
void InstallSeams();
// Writes the game's settings into the settings database and flushes the current pilot: the quit
// event's hook.
void GameQuitHook();

// Sets the systems-initialised flag (the end of InitGameSystems): from now on ShutdownKS and
// RestartKS act.
void MarkSystemsInitialised();

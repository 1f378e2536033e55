// Program entry: start-up, the SDL event filter and shutdown.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>

// Version and build identity, shown in the welcome line.
constexpr int KS_VERSION_MAJOR = 1;
constexpr int KS_VERSION_MINOR = 6;
constexpr int KS_VERSION_BUILD = 0;
// Eight hex digits fixed at build time.
const char* ks_BuildId();

// Runs the program from one command line (arguments joined by spaces, those with spaces quoted).
// Returns 1 (the exit status) on the early failures (SDL cannot start, "-windowed" with
// "-fullscreen"), so they never read as success; on every other path the process ends inside.
int WinMain(const char* cmdline);

// The SDL event filter: 1 keeps the event in SDL's queue, 0 drops it. Keyboard, mouse and
// joystick-ball events go to the device layer; quit runs the quit hook, writes the settings file
// and ends the process.
int SDLEventFilter(void* userdata, SDL_Event* event);

// Desktop full screen that holds with or without a window manager: going full screen, the window
// is first moved and sized to its display's bounds where FullScreenSizedByHand (without a window
// manager nobody else resizes the X window, while SDL draws for the desktop's size). Leaving it, the window takes the windowed
// size again, centred: windowed_w x windowed_h when given, else the size it had before. Called
// for a window that is already in the asked state, it only records a given windowed size.
void SetWindowFullScreen(SDL_Window* window, bool full_screen, int windowed_w = 0, int windowed_h = 0);
// Whether the program itself must give a full-screen window the desktop's size and place: on SDL's
// X11 driver (no window manager may be running); other drivers size it themselves.
bool FullScreenSizedByHand();

// Installs the work the game does at the quit event before the settings file is written (the
// game writes its settings into the database); null removes it.
void ks_SetQuitHook(void (*hook)());

// Stopping from outside. SIGHUP (the terminal closed), SIGTERM and SIGINT ask the program to stop:
// the main thread stops at its next event pump (ks_StopRequested, ks_Quit); when it has not done
// so within 1.5 s, a watchdog thread writes the settings file and ends the process with status 0
// itself; a second signal ends it at once. Installed before SDL starts, so SDL keeps its own
// handlers out.
void InstallStopSignals();
// On SDL's X11 driver: a lost display connection logs "Lost the connection to the display <name>",
// writes the settings file and ends the process with status 1 without touching the window system
// again (Xlib's own handler would exit through the exit handlers into the dead connection).
void InstallLostDisplayHandler();
// Whether a stop signal has arrived.
bool ks_StopRequested();
// The one way out of a running program on a quit event or a stop signal, run once: the quit hook,
// the settings file, SDL's shutdown, the log, status 0. A second caller waits for the first.
[[noreturn]] void ks_Quit();

// Closes the device layer's internal part, quits SDL and ends the process with status 0 without
// running exit handlers.
[[noreturn]] void ShutdownProgram();

// Log severity from the first letter of text: D 5, E 2, F 1, I 4, V 6, W 3 (either case), else 0.
int LogLevelFromLetter(const char* text);

// Makes the crash handler the process's handler for fatal signals.
void InstallCrashHandler();

// Runs body (the program) and returns what it returns. Whatever escapes it (a std::exception, a
// file-layer cfile_error*, anything else) ends the program through Error, exit status 1, with a
// text naming what escaped, instead of std::terminate.
int ks_RunGuarded(const std::function<int()>& body);

// Joins argv[1..] into one command line for WinMain, quoting arguments that contain a space.
std::string ks_JoinCommandLine(int argc, char** argv);

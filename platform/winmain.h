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

// Installs the work the game does at the quit event before the settings file is written (the
// game writes its settings into the database); null removes it.
void ks_SetQuitHook(void (*hook)());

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

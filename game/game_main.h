// The game main and the start-up steps that run before it. Stand-ins until the game-flow
// subsystem lands: they do the least start-up needs.
#pragma once

// The first start-up step after the application object and the settings database exist.
void PreInitKSSystems();
// The deferred-work handler installed on the application object: pumps SDL events when active.
void GameDeferHandler(bool active);
// Installs the deferred-work handler, fills the base directory, sets up the table files, brings
// the device layer up, reads the game's settings and installs the quit-event hook that writes
// them back.
void InitIOSystems();
// Writes the game's settings into the settings database and flushes the current pilot: the quit
// event's hook, and the last step of a normal end.
void GameQuitHook();
// Installs what the built subsystems put behind the seams that lower folders call through a record:
// today the collision code's queries in the world's record. Called once before tables and levels
// load.
void InstallSeams();
// The game main: reads the table files (a missing or invalid table ends the program), then runs
// until the player leaves the game, and writes the settings back.
void Kestrun3();

// The game's start-up data steps run in process on a kit directory, for the kit's tests and its
// benchmark: the tables set up and "ks.hog" mounted, then the table files, fireballs and players.
// Free of the test framework.
#pragma once

#include <string>

namespace ks_kit {

// Makes dir the base directory (the only search path), sets up the bitmap, level-world and table
// state afresh and mounts dir's base archive. The archive's handle, 0 when it cannot be mounted.
int StartKitData(const std::string& dir);
// Reads the table files and sets up the object system, the fireballs and the players. False when
// the table files cannot be read.
bool LoadKitTables();
// Loads the kit's global string file (from the kit StartKitData mounted) into the global string
// table, in place of what was there, with the game's string-file reader; its entry count, 0 when it
// cannot be read. The game's own start-up load, which acts once per process, is left untried, so a
// game started later in a forked child loads the table as a fresh process does.
int KitStringTable();
// Runs the kit's script modules in process as the game runs them: the module loader set up afresh,
// the kit's module archive (in the base directory StartKitData set) mounted and its modules
// extracted below temp_dir, which becomes the game's temporary directory, and the level script's
// events let through. Call before a level is loaded. The archive's handle, 0 when it cannot be
// mounted or holds no module.
int StartKitModules(const std::string& temp_dir);
// Undoes StartKitModules: every module freed, the extracted copies removed, the archive (hog, what
// StartKitModules returned) unmounted and no temporary directory.
void StopKitModules(int hog);
// Undoes StartKitData and what loading the kit's tables and a level set up: the mission, rooms,
// objects, terrain tables, kinds, weapons, animations, ships, doors, game files, models and sounds
// freed, the archive unmounted, no search path, no base directory.
void StopKitData(int hog);

}  // namespace ks_kit

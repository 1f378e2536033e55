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

}  // namespace ks_kit

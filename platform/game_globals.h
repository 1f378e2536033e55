// Game-flow state that lower layers read or set before the game flow itself runs: the memory
// modes (set from the options and by the memory manager), the base and temporary directories.
#pragma once

#include <filesystem>

// Low-memory mode: loaders make images smaller while it is set. Set for "-lowmem",
// "-superlowmem", "-dedicated" and by the memory manager on small machines; cleared by "-himem".
extern bool Low_memory_mode;
// Super-low-memory mode: textures are cut to 32 x 32. Set for "-superlowmem" and by the memory
// manager on very small machines; cleared by "-himem". Whenever it is set, Low_memory_mode is too.
extern bool Super_low_memory_mode;

// Size of Base_directory in bytes, with its NUL.
constexpr int BASE_DIRECTORY_SIZE = 260;
// The game's base directory (also the current directory once set); empty until start-up fills it.
extern char Base_directory[BASE_DIRECTORY_SIZE];
// The temporary directory chosen at start-up ("-tempdir", else the per-user temporary directory
// joined with "Kestrun3" and "cache"); empty until then. Read by everything that writes temporary
// files.
extern std::filesystem::path Temp_directory;

// Internals of the game's level load: the readers of the level file's object and gameplay chunks
// (game/level_file_objects.cpp, game/level_file_gameplay.cpp) that the load hands the world's chunk
// loop. Only game/level_load.cpp and those readers include this.
#pragma once

#include <cstdint>

#include "world/level_reader.h"

// Chunk readers (the cursor spans the chunk body).
void ReadObjectHandlesChunk(level_reader& r);
void ReadObjectsChunk(level_reader& r);
void ReadPlayerStartsChunk(level_reader& r);
void ReadTriggersChunk(level_reader& r);
void ReadGamePaths(level_reader& r);
void ReadOverrideSounds(level_reader& r);
void ReadForcefieldTextures(level_reader& r);
void ReadTerrainSoundChunk(level_reader& r);
void ReadMatcenChunk(level_reader& r);
void ReadGoalsChunk(level_reader& r);
void ReadLifeChunk(level_reader& r);
void ReadBOAChunk(level_reader& r);
void ReadNodeChunk(level_reader& r);
// An object handle of files before version 94 (slot in the low 10 bits) in today's layout.
uint32_t ConvertOldObjectHandle(uint32_t old);

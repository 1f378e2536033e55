// Internals the level-file reader's files share: the progress report of a chunk and the readers
// of the world's chunks the chunk loop dispatches to. The cursor, its error and the load's state
// are in world/level_reader.h. Only world/level_file*.cpp include this.
#pragma once

#include <cstdint>

#include "world/level_reader.h"

// Reports reading progress (LOAD_PROGRESS_READING) at position / file size (0 when the size is 0).
void LevelProgressAt(int64_t position, const char* tag);

// Chunk readers (the cursor spans the chunk body).
void ReadRoomChunk(level_reader& r, int chunk_start, int chunk_size);
void ReadRoomWindChunk(level_reader& r);
void ReadAABBChunk(level_reader& r);
void ReadLightmapChunk(level_reader& r, int chunk_start, int chunk_size);
void ReadNewLightmapChunk(level_reader& r, int chunk_start, int chunk_size);
void ReadTerrainChunk(level_reader& r);

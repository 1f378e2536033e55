// Detail marks on the terrain: a walker standing on a cell forces the blocks that hold the cell to
// their finest level of detail for the rest of the frame, by giving their level-of-detail entries
// the hole value; the marks keep the true values and put them back after the frame is drawn.
#pragma once

#include <cstdint>

#include "world/terrain.h"

// Marks one frame can hold; a cell beyond them is not marked.
constexpr int MAX_TERRAIN_DETAIL_MARKS = 100;

// One mark: the cell and the saved entries of delta tables 0, 1 and 2.
struct terrain_detail_mark {
  int32_t cell;
  float saved[TERRAIN_DELTA_LEVELS];
};

extern terrain_detail_mark Terrain_detail_marks[MAX_TERRAIN_DETAIL_MARKS];
extern int32_t Terrain_detail_mark_count;

// The entry of delta table k (0..2) that covers cell (row, column).
inline int TerrainDeltaIndex(int k, int row, int col) { return (row >> (3 - k)) * (32 << k) + (col >> (3 - k)); }

// Gives the three blocks that hold a cell the hole value until RestoreTerrainLODTables. Nothing on
// a dedicated server, for a cell off the grid, without delta tables, or when the list is full.
void MarkTerrainCellForDetail(int cell);
// The ground height under p's x and z from the plane of the cell triangle p lies over, and that
// triangle's unit normal in *normal when normal is not null; 0 (normal untouched) off the grid.
float GetTerrainHeightAtPos(const vector* p, vector* normal);
// Writes every mark's saved values back, last mark first, and empties the list.
void RestoreTerrainLODTables();

// Detail marks on the terrain's level-of-detail tables.
#include "world/terrain_detail.h"

#include <cmath>

#include "common/dedicated.h"

terrain_detail_mark Terrain_detail_marks[MAX_TERRAIN_DETAIL_MARKS];
int32_t Terrain_detail_mark_count = 0;

void MarkTerrainCellForDetail(int cell) {
  if (Dedicated_server || cell < 0 || cell >= TERRAIN_CELL_COUNT) return;
  // A full list makes no mark: an entry set without its saved value would never come back.
  if (Terrain_detail_mark_count < 0 || Terrain_detail_mark_count >= MAX_TERRAIN_DETAIL_MARKS) return;
  for (float* table : Terrain_delta_tables)
    if (!table) return;
  int row = cell / TERRAIN_SIZE, col = cell % TERRAIN_SIZE;
  terrain_detail_mark& mark = Terrain_detail_marks[Terrain_detail_mark_count++];
  mark.cell = cell;
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) {
    float& entry = Terrain_delta_tables[k][TerrainDeltaIndex(k, row, col)];
    mark.saved[k] = entry;
    entry = TERRAIN_DELTA_SOME_HOLES;
  }
}

void RestoreTerrainLODTables() {
  int n = Terrain_detail_mark_count;
  if (n > MAX_TERRAIN_DETAIL_MARKS) n = MAX_TERRAIN_DETAIL_MARKS;
  for (int i = n - 1; i >= 0; i--) {
    const terrain_detail_mark& mark = Terrain_detail_marks[i];
    if (mark.cell < 0 || mark.cell >= TERRAIN_CELL_COUNT) continue;
    int row = mark.cell / TERRAIN_SIZE, col = mark.cell % TERRAIN_SIZE;
    for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++)
      if (Terrain_delta_tables[k]) Terrain_delta_tables[k][TerrainDeltaIndex(k, row, col)] = mark.saved[k];
  }
  Terrain_detail_mark_count = 0;
}

float GetTerrainHeightAtPos(const vector* p, vector* normal) {
  // Truncation toward zero: a position just left of x = 0 lies over column 0.
  const double cxd = std::trunc(static_cast<double>(p->x) / TERRAIN_CELL_SIZE);
  const double czd = std::trunc(static_cast<double>(p->z) / TERRAIN_CELL_SIZE);
  if (!(cxd >= 0 && cxd < TERRAIN_SIZE && czd >= 0 && czd < TERRAIN_SIZE)) return 0;
  const int cx = static_cast<int>(cxd), cz = static_cast<int>(czd);
  const float fx = p->x - TERRAIN_CELL_SIZE * static_cast<float>(cx);
  const float fz = p->z - TERRAIN_CELL_SIZE * static_cast<float>(cz);
  const int cell = cx + TERRAIN_SIZE * cz;
  const vector& n = Terrain_normals[cell][fx > fz ? 1 : 0];
  // A flat-on-edge normal (y = 0) cannot carry a height: the corner's height stands.
  float height = Terrain_cells[cell].height;
  if (n.y != 0) height -= (fz * n.z + fx * n.x) / n.y;
  if (normal) *normal = n;
  return height;
}

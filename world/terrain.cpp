// The terrain's cell table.
#include "world/terrain.h"

terrain_cell Terrain_cells[TERRAIN_CELL_COUNT];

namespace {
// Cells start with empty object lists (until a level's terrain is reset).
struct empty_cell_lists {
  empty_cell_lists() {
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
  }
} g_empty_cell_lists;
}  // namespace

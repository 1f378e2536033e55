// The terrain's cell table: 256 x 256 cells of 16 world units in the x-z plane, each holding its
// height, light colour, texture tile and the head of its object list. A room number with bit 31
// set names a terrain cell instead of a room.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TERRAIN_SIZE = 256;           // cells per side
constexpr float TERRAIN_CELL_SIZE = 16.0f;  // world units per cell
constexpr float TERRAIN_MAX_HEIGHT = 350.0f;
constexpr int TERRAIN_CELL_COUNT = TERRAIN_SIZE * TERRAIN_SIZE;

// terrain_cell flag bits.
constexpr uint8_t TCF_DYNAMIC_LIT = 0x01;  // colour changed by a dynamic light this frame
constexpr uint8_t TCF_INVISIBLE = 0x10;    // a hole
constexpr uint8_t TCF_REGION_MASK = 0xE0;  // terrain region (flags >> 5)

// One cell; the layout is handed to game and connection modules, so it is fixed at 20 bytes.
struct terrain_cell {
  float height;            // world height of the cell's corner
  float draw_height;       // height drawn this frame
  uint8_t l, r, g, b;      // light value and colour of the corner
  int16_t objects;         // first object of the cell's list, -1 empty
  int16_t tile;            // index into the texture tiles
  uint8_t flags;           // TCF_ bits
  uint8_t lightmap_index;  // terrain lightmap holding the cell's texel
  uint8_t ypos;            // height as stored in the level file, 0..255
  uint8_t unused;
};
static_assert(sizeof(terrain_cell) == 20 && offsetof(terrain_cell, objects) == 12 &&
                  offsetof(terrain_cell, flags) == 16 && offsetof(terrain_cell, ypos) == 18,
              "modules read the cell table through this layout");

// The cells in cell-number order (x + z * 256, row z = 0 first).
extern terrain_cell Terrain_cells[TERRAIN_CELL_COUNT];

// Whether a room number names a cell of the grid: bit 31 set and the cell number below 65536
// (-1, "no room", is none).
inline bool TerrainRoomIsValid(int32_t room) {
  return (static_cast<uint32_t>(room) & 0x80000000u) != 0 &&
         (static_cast<uint32_t>(room) & 0x7fffffffu) < TERRAIN_CELL_COUNT;
}

// The terrain: 256 x 256 cells of 16 world units in the x-z plane under a sky. This file holds the
// cell table and everything derived from the heights (normals, level-of-detail tables, sun light,
// the four terrain lightmaps, lit bands, occlusion map, texture tiles), the sky settings, craters
// and the sun-light query. A room number with bit 31 set names a terrain cell instead of a room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fix.h"
#include "platform/vecmat.h"

struct g3Point;

constexpr int TERRAIN_SIZE = 256;           // cells per side
constexpr float TERRAIN_CELL_SIZE = 16.0f;  // world units per cell
constexpr float TERRAIN_MAX_HEIGHT = 350.0f;
constexpr int TERRAIN_CELL_COUNT = TERRAIN_SIZE * TERRAIN_SIZE;
constexpr float TERRAIN_HEIGHT_SCALE = 1.372549f;  // world units per ypos step (350 / 255)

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
static_assert(sizeof(terrain_cell) == 20 && offsetof(terrain_cell, height) == 0 &&
                  offsetof(terrain_cell, draw_height) == 4 && offsetof(terrain_cell, l) == 8 &&
                  offsetof(terrain_cell, r) == 9 && offsetof(terrain_cell, g) == 10 &&
                  offsetof(terrain_cell, b) == 11 && offsetof(terrain_cell, objects) == 12 &&
                  offsetof(terrain_cell, tile) == 14 && offsetof(terrain_cell, flags) == 16 &&
                  offsetof(terrain_cell, lightmap_index) == 17 && offsetof(terrain_cell, ypos) == 18,
              "modules read the cell table through this layout");

// The cells in cell-number order (x + z * 256, row z = 0 first).
extern terrain_cell Terrain_cells[TERRAIN_CELL_COUNT];

// Whether a room number names a cell of the grid: bit 31 set and the cell number below 65536
// (-1, "no room", is none).
inline bool TerrainRoomIsValid(int32_t room) {
  return (static_cast<uint32_t>(room) & 0x80000000u) != 0 &&
         (static_cast<uint32_t>(room) & 0x7fffffffu) < TERRAIN_CELL_COUNT;
}

// ---- Derived tables ----

// Two unit normals per cell: [0] of triangle (x,z),(x,z+1),(x+1,z+1), [1] of (x,z),(x+1,z+1),(x+1,z).
extern vector Terrain_normals[TERRAIN_CELL_COUNT][2];

constexpr int TERRAIN_MINMAX_LEVELS = 7;  // 1, 2, 4 ... 64 blocks per side
constexpr int TERRAIN_DELTA_LEVELS = 3;   // blocks of 8, 4 and 2 cells
constexpr float TERRAIN_DELTA_SOME_HOLES = 800000.0f;
constexpr float TERRAIN_DELTA_ALL_HOLES = 900000.0f;
// Level i: 2^i x 2^i blocks, entry bz * 2^i + bx: least and greatest ypos the block spans.
extern uint8_t* Terrain_min_tables[TERRAIN_MINMAX_LEVELS];
extern uint8_t* Terrain_max_tables[TERRAIN_MINMAX_LEVELS];
// Level k: blocks of 8 >> k cells, entry bz * (256 / size) + bx: largest height error drawing the
// block coarse. Null on a dedicated server or before AllocTerrainTables.
extern float* Terrain_delta_tables[TERRAIN_DELTA_LEVELS];
// Sum of ypos + cell number over all cells (mod 2^32); -1 before the first build.
extern int32_t Terrain_checksum;

// Four 128 x 128 lightmaps, one per quarter ((z / 128) * 2 + x / 128); LM_NONE when not made.
extern uint16_t Terrain_lightmaps[4];
constexpr uint8_t TERRAIN_LIGHTMAP_FLAG = 0x04;  // lightmap flag set on the terrain lightmaps
// Per corner: bit k set when the sun reaches height band k (43k .. 43(k+1)).
extern uint8_t Terrain_lit_bands[TERRAIN_CELL_COUNT];
// Row q, bit r (byte r / 8, bit r % 8): region r may be seen from region q (regions of 16 x 16 cells).
extern uint8_t Terrain_occlusion_map[256][32];
// Valid only while it equals Terrain_checksum + 1.
extern int32_t Terrain_occlusion_checksum;
// Sun heading (always 0) and direction (cos, 0, sin of the heading).
extern angle Terrain_sun_heading;
extern vector Terrain_sun_dir;

// One texture tile of 8 x 8 cells.
struct terrain_tile {
  uint8_t tile_flags;  // low nibble rotation 0..3, high nibble repeat count
  uint8_t pad;
  int16_t texture;  // texture handle
};
static_assert(sizeof(terrain_tile) == 4, "four bytes per tile");
constexpr int TERRAIN_TILES_PER_SIDE = 32;
extern terrain_tile Terrain_tiles[TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE];

// Renderer tables kept with the terrain: rotated corner points and their frame stamps (null on a
// dedicated server), and the per-cell level-of-detail map.
extern g3Point* Terrain_corner_points;
extern uint16_t* Terrain_corner_frames;
extern uint8_t Terrain_lod_map[TERRAIN_CELL_COUNT];
// Cells per block side at levels 0..3, and [level][k] = 1 when edge vertex k of a block is a corner
// at that level (k a multiple of the level's step); filled by AllocTerrainTables.
extern const int Terrain_lod_steps[4];
extern uint8_t Terrain_vertex_use[4][16];

// ---- Sky settings ----

constexpr uint32_t SKYF_STARS = 0x01;
constexpr uint32_t SKYF_SATELLITES = 0x02;
constexpr uint32_t SKYF_FOG = 0x04;
constexpr uint32_t SKYF_ROTATE_STARS = 0x08;
constexpr uint32_t SKYF_ROTATE_DOME = 0x10;
constexpr uint8_t SATF_HALO = 0x01;
constexpr uint8_t SATF_HAZE = 0x02;
constexpr int MAX_SATELLITES = 5;

// The sky of the terrain, filled by the level's sky data and read by the sky drawing.
struct sky_info {
  float fog_near_fraction;  // fog starts at this fraction of the fog end
  float sun_burn;           // above 0: ships in strong sunlight burn
  int32_t textured;         // 1: dome drawn with dome_texture; 0: coloured dome
  int16_t dome_texture;
  uint32_t sky_color;      // 0x00RRGGBB
  uint32_t horizon_color;  // colour of the dome's lowest ring
  uint32_t fog_color;
  uint32_t flags;  // SKYF_ bits
  float radius;
  float rotate_rate;  // degrees per second
  uint8_t num_satellites;
  int16_t satellite_texture[MAX_SATELLITES];
  vector satellite_pos[MAX_SATELLITES];  // relative to the viewer
  uint8_t satellite_flags[MAX_SATELLITES];
  float satellite_size[MAX_SATELLITES];
  float satellite_r[MAX_SATELLITES], satellite_g[MAX_SATELLITES], satellite_b[MAX_SATELLITES];
};
extern sky_info Terrain_sky;

// ---- Operations ----

// Start-up, once: allocates the tables (delta tables and renderer points only off a dedicated
// server), sets the sky's start values, runs SetupSky(2500, 3), computes the sun direction, makes
// the four terrain lightmaps (not on a dedicated server) and registers FreeTerrainTables at exit.
void AllocTerrainTables();
// Frees what AllocTerrainTables allocated; safe to call twice.
void FreeTerrainTables();
// Before a level's terrain is read: tiles, flags, object lists, lit bands, normals, sun light and
// sky colours back to their reset values (heights and colours stay).
void ResetTerrain();
// ResetTerrain without the normals and the sun light (the sun direction is set): for a reader that
// computes them once the heights are in.
void ResetTerrainUnlit();
// The dome texture and colour part of ResetTerrain alone.
void SetCloudySkyDefaults();
// Heights from ypos; when the checksum changed, rebuilds the delta (off a dedicated server) and
// min/max tables.
void BuildMinMaxTerrain();
// Sum of ypos + cell number over all cells.
int32_t GetTerrainChecksum();
// Rebuilds the three delta tables (nothing without them).
void BuildTerrainDeltaTables();
// Height error of the block of corners x0..x1, z0..z1 at depth 0..2 (with the hole markers).
float ComputeTerrainBlockDelta(int x0, int z0, int x1, int z1, int depth);
// Recomputes the delta entries of every level inside the 8 x 8-cell block (bx8, bz8).
void UpdateTerrainDeltaBlock(int bx8, int bz8);
// Both normals of every cell; (0, 1, 0) for row and column 255.
void ComputeTerrainNormals();
// Both normals of one cell (nothing for a number outside the grid).
void ComputeTerrainCellNormals(int cell);
// Recomputes the sun direction, lights every cell from it and rewrites the lightmaps.
void LightTerrainFromSun();
// Recomputes Terrain_sun_dir from Terrain_sun_heading.
void UpdateSunDirection();
// Copies the border corners' colours, rewrites all four lightmaps and marks them changed whole.
void UpdateTerrainLightmaps();
// Rewrites lightmap q (0..3) from the cells and marks it changed whole.
void UpdateTerrainLightmapQuarter(int q);
// Digs a crater of depth ypos steps at the centre and radius world units around pos.
void DeformTerrainAtPoint(const vector* pos, int depth, float radius);
// Changes corner (x, z)'s ypos by delta (clamped 0..255), widens the min/max tables over it and
// recomputes the normals of the cells around it.
void DeformTerrainCell(int x, int z, int delta);
// 0..1: how strongly the sun lights pos over cell; 0.5 when pos is not inside the cell's square.
float GetTerrainLightFactor(const vector* pos, int cell);
// 1 when the corner is past the grid, the band above 7 or its lit bit set; 0 otherwise (band < 0).
int IsTerrainCornerLit(int corner, int band);
// Heights from a PCX height-map picture (repeated when smaller than the grid), then the rebuild
// steps. 1 on success; 0 when the file does not open or is not a usable picture.
int LoadPCXTerrain(const char* filename);
// Index of the first largest of n values (compared from -99999); -999 when n <= 0.
int GetMaxFloatIndex(const float* values, int n);
// Largest absolute difference between two of n values (0 when n < 2).
float GetMaxFloatSpread(const float* values, int n);

// The terrain's visible-cell search: a quadtree walk over the 256 x 256 grid that keeps the blocks
// in view (frustum, far distance, drawing window, occlusion map) and stops splitting where a
// block's height error, seen from the viewer, stays under the pixel-error setting. It leaves the
// visible-block list (blocks of 8, 4, 2 cells and single cells) and the per-cell level map, plus
// per-search view tables that rotate a grid corner with two additions and one scaling.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct g3Point;

constexpr int MAX_TERRAIN_BLOCKS = 32768;  // visible blocks one search may list
constexpr int TERRAIN_LOD_LEVELS = 4;      // blocks of 8, 4, 2 cells and single cells
constexpr float TERRAIN_LIMITED_DISTANCE = 1280.0f;

// One visible block. The search writes cell and lod; the renderer writes the rest.
struct terrain_block {
  float depth;                                            // mean view depth of the corners (depth sort only)
  uint16_t right_mask, left_mask, top_mask, bottom_mask;  // bit j: edge vertex j is in the outline
  uint8_t right_count, left_count, top_count, bottom_count;
  uint16_t cell;  // first cell, x0 + 256 z0
  uint8_t lod;    // 0..3: 8, 4, 2 cells or one cell
};

// The visible-block list of the last search.
extern terrain_block Terrain_visible_blocks[MAX_TERRAIN_BLOCKS];

// Set by the terrain drawing (or the terminal map) before a search: the drawing window in pixels
// of the clip window, whether it is small enough to test blocks against, whether the view looks out
// of the mine only, and the far distance of the pass.
struct terrain_window_rect {
  float left, right, top, bottom;
};
extern terrain_window_rect Terrain_window;
extern bool Terrain_small_window;
extern uint8_t Terrain_only;
extern float Terrain_fog_end;

// Advanced at the start and the end of every search, never 0: a corner whose stamp equals it was
// rotated for the current search.
extern uint16_t Terrain_frame_count;

// Per-search state (valid from one search to the next).
extern vector Terrain_search_viewer_pos;
extern matrix Terrain_search_view_matrix;
extern vector Terrain_view_rows[256];  // M((0, 0, 16z) - V)
extern vector Terrain_view_x_step;     // M(16, 0, 0)
extern vector Terrain_view_z_step;     // M(0, 0, 16)
extern float Terrain_lod_error_scale;
extern uint16_t Terrain_lod_cell_lists[TERRAIN_LOD_LEVELS][MAX_TERRAIN_BLOCKS];
extern uint16_t Terrain_lod_cell_counts[TERRAIN_LOD_LEVELS];

// The settings read are Detail_settings.pixel_error (the largest height error a coarse block may
// show, in pixels) and, at the block limit, Detail_settings.terrain_render_distance.
// Runs the search from view position pos with view matrix m (rows right, up, forward, as the 3D
// pipeline's scaled matrix, so that the corners' clip codes match its points); returns the number
// of blocks in Terrain_visible_blocks: level 0's first, then levels 1, 2 and 3.
int FindVisibleTerrainCells(const vector* pos, const matrix* m);
// Accepts one block at level lod whose first cell is (x, z); refuses it beyond the block limit
// (warning, render distance lowered to 1280) and a hole at level 3.
void CheckCellOccupancy(int x, int z, int* total, uint8_t lod);
// The quadtree walk of FindVisibleTerrainCells.
void SearchTerrainQuadTree(int* total);
// -1: every cell of the block of 8 >> lod cells at (x, z) is a hole; 1: draw it whole; 0: split it.
int TestTerrainBlockLOD(int x, int z, int lod);
// Fills the steps and rows from the search's viewer and matrix.
void ComputeTerrainViewRows();
// M(0, ypos x 1.372549, 0), computed once per search and ypos.
vector GetTerrainHeightViewOffset(int ypos);
// Puts corner (x, z) at height ypos into the point (view and world position, flag 0x80 added; no
// clip codes). Valid only with the tables of the last search.
void RotateTerrainCorner(g3Point* p, int x, int z, int ypos);
// The same at a height clamped to 0..350.
void RotateTerrainCornerAtHeight(g3Point* p, int x, int z, float height);
// Clip bits of a projected point against Terrain_window: 1 left of left, 2 right of right, 4 below
// the bottom, 8 above the top (screen y grows downwards).
uint8_t GetTerrainWindowCodes(const g3Point* p);
// The 16 x 16-cell region (rz x 16 + rx) under a position, indices truncated toward zero; -1 when
// it is outside the 16 x 16 regions.
int GetTerrainRegion(const vector* pos);
// The terrain room number (cell with bit 31 set) under the position, -1 off the grid.
int GetTerrainCellRoom(const vector* pos);

// The terrain drawing: the sky, the visible terrain blocks as textured, lightmapped polygons with
// the cracks between levels of detail closed, fog, the external rooms standing on the terrain
// (through the mine renderer, far to near) and the terrain's objects and effects (to the
// post-render list). The mine renderer draws it through the window its outside portals opened.
// The time of the last drawing, which the visual effects read, is in view/view_objects.h.
#pragma once

#include <cstdint>

#include "view/view_objects.h"

struct object;

// Texture coordinates of the tile rows and columns 0..8, [rotation][row][column].
extern float Terrain_tile_u[4][9][9];
extern float Terrain_tile_v[4][9][9];

// Draws the terrain for the current 3D view into the window left, top, right, bottom (pixels of
// the clip window; left -1: the whole clip window; right or bottom -1: the clip window's edge).
// terrain_only 1 (looking out of the mine) draws no external rooms and ignores the occlusion map.
void DrawTerrain(int terrain_only, int left, int top, int right, int bottom);
// Draws the first count visible blocks of the last search; lightmap_only draws their lightmaps
// alone, sorted by lightmap and pulled 0.5 towards the viewer (the terminal's map).
void DrawTerrainCells(int count, uint8_t lightmap_only);
// Draw heights, sort keys and rotated corners of the first count blocks.
void RotateTerrainBlockPoints(int count, uint8_t sort);
// Corner numbers (x + 256 z) of the block's outline into list (room for 4 x 8), bottom, right, top
// and left edges in turn, with the block's edge masks and counts; returns how many.
int BuildTerrainBlockOutline(int* list, int block);
// Whether the triangles (top-left, top-right, bottom-left) and (bottom-left, top-right,
// bottom-right) of the block's corners face the viewer.
void GetTerrainBlockFacing(int block, bool* front1, bool* front2);
void DrawTerrainBlock(int block, int bitmap, bool front1, bool front2);
void DrawTerrainBlockLightmap(int block, bool front1, bool front2);
// The external rooms in view, drawn far to near through the mine renderer.
void RenderTerrainRooms();
// The objects and visual effects over the terrain, listed for the post-render pass.
void RenderTerrainObjects();
// Whether the object's box lies wholly outside the drawing window on one side.
bool IsBoxOffTerrainWindow(const object* obj);
// Fills the tile texture-coordinate tables.
void InitTerrainTileUV();

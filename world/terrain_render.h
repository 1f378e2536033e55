// What the mine renderer asks of the terrain renderer: drawing the terrain through the screen
// window that the portals leading outside opened. Until the terrain renderer is built nothing is
// drawn; tests record the calls through TerrainRenderInstallTestCalls.
#pragma once

// Game time of the last terrain drawing; -1 before the terrain was first drawn. Effects are made
// on the terrain only where it was drawn within the last 5 seconds.
extern float Terrain_last_render_time;

// Draws the terrain for the current view; from the mine with from_mine 1 and the window's minimum
// x, minimum y, maximum x and maximum y in pixels of the clip window.
void DrawTerrain(int from_mine, int left, int top, int right, int bottom);

// The call above as a record, for tests.
struct terrain_render_calls {
  void (*draw_terrain)(int from_mine, int left, int top, int right, int bottom);
};
// Tests only: DrawTerrain goes to the record's member (copied) when it is not null; a null record
// puts the stand-in back. The program never installs one.
void TerrainRenderInstallTestCalls(const terrain_render_calls* calls);

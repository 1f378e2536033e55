// The terrain renderer's face to the mine renderer: the stand-in until the terrain is drawn.
#include "world/terrain_render.h"

float Terrain_last_render_time = -1.0f;

namespace {

terrain_render_calls g_test_calls{};

}  // namespace

void TerrainRenderInstallTestCalls(const terrain_render_calls* calls) {
  g_test_calls = calls ? *calls : terrain_render_calls{};
}

void DrawTerrain(int from_mine, int left, int top, int right, int bottom) {
  if (g_test_calls.draw_terrain) g_test_calls.draw_terrain(from_mine, left, top, right, bottom);
}

// Marking the terrain cells a segment crosses, widened by a radius, with the lowest and highest
// ground under them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_path.h"
#include "world/terrain.h"

uint8_t AI_terrain_marks[8193];
int32_t AI_terrain_marked[AI_MAX_TERRAIN_MARKED];
int32_t AI_terrain_marked_count = 0;

namespace {

ai_terrain_heights* g_heights = nullptr;
float g_radius = 0.0f;
// Set when a cell could not be listed: the next clear then wipes every mark.
bool g_overflow = false;

bool Marked(int cell) { return (AI_terrain_marks[cell >> 3] >> (cell & 7)) & 1; }

// The cell coordinate of a world coordinate, -1 for anything off the grid (or not a number).
int CellCoord(float v) {
  if (!(v >= 0.0f)) return -1;
  const float c = std::floor(v / TERRAIN_CELL_SIZE);
  return c < TERRAIN_SIZE ? static_cast<int>(c) : -1;
}

}  // namespace

void AITerrainMarksReset() {
  std::memset(AI_terrain_marks, 0, sizeof AI_terrain_marks);
  AI_terrain_marked_count = 0;
  g_overflow = false;
}

void AITerrainMarksClear() {
  if (g_overflow) {
    AITerrainMarksReset();
    return;
  }
  for (int i = 0; i < AI_terrain_marked_count; i++) AI_terrain_marks[(AI_terrain_marked[i] & 0x7fffffff) >> 3] = 0;
  AI_terrain_marked_count = 0;
}

void AITerrainMarkCell(int cell, bool spread) {
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT) return;
  AI_terrain_marks[cell >> 3] |= static_cast<uint8_t>(1 << (cell & 7));
  if (AI_terrain_marked_count < AI_MAX_TERRAIN_MARKED)
    AI_terrain_marked[AI_terrain_marked_count++] = static_cast<int32_t>(cell | 0x80000000u);
  else
    g_overflow = true;
  if (g_heights) {
    const float h = Terrain_cells[cell].height;
    if (h > g_heights->highest) g_heights->highest = h;
    if (h < g_heights->lowest) g_heights->lowest = h;
  }
  if (!spread) return;
  const int r = static_cast<int>(g_radius / TERRAIN_CELL_SIZE + 1.0f);
  const int x = cell % TERRAIN_SIZE, z = cell / TERRAIN_SIZE;
  const int x0 = std::max(x - r, 0), x1 = std::min(x + r, TERRAIN_SIZE - 1);
  const int z0 = std::max(z - r, 0), z1 = std::min(z + r, TERRAIN_SIZE - 1);
  for (int zz = z0; zz <= z1; zz++)
    for (int xx = x0; xx <= x1; xx++) {
      const int c = xx + zz * TERRAIN_SIZE;
      if (!Marked(c)) AITerrainMarkCell(c, false);
    }
}

bool AITerrainMarkSegment(ai_terrain_heights* heights, const vector* p0, vector* p1, float radius) {
  AITerrainMarksClear();
  g_heights = heights;
  // A radius from outside that is not a number, negative or huge would widen nothing or everything.
  g_radius = radius >= 0.0f ? std::min(radius, static_cast<float>(TERRAIN_SIZE * TERRAIN_CELL_SIZE)) : 0.0f;
  const int sx = CellCoord(p0->x), sz = CellCoord(p0->z);
  if (sx < 0 || sz < 0) {
    g_heights = nullptr;
    return false;
  }
  // Pull p1 back along the segment onto the grid, keeping s within 0..1; an axis the segment does
  // not move along cannot bring p1 back and is left to the walk's bounds test.
  constexpr float lo = 8.0f, hi = TERRAIN_SIZE * TERRAIN_CELL_SIZE - 8.0f;
  float s = 1.0f;
  auto clip = [&](float a, float b) {
    if (b < lo && a - b > 0.0f) s = std::min(s, (a - lo) / (a - b));
    if (b > hi && b - a > 0.0f) s = std::min(s, (hi - a) / (b - a));
  };
  if (CellCoord(p1->x) < 0 || CellCoord(p1->z) < 0) {
    clip(p0->x, p1->x);
    clip(p0->z, p1->z);
    s = std::max(s, 0.0f);
    if (s < 1.0f) *p1 = *p0 + (*p1 - *p0) * s;
  }

  const int start = sx + sz * TERRAIN_SIZE;
  heights->highest = heights->lowest = Terrain_cells[start].height;
  AITerrainMarkCell(start, true);
  const int ex = CellCoord(p1->x), ez = CellCoord(p1->z);
  bool ok = true;
  if (ex < 0 || ez < 0) {
    ok = false;
  } else if (ex != sx || ez != sz) {
    const int dx = ex - sx, dz = ez - sz;
    const int ax = std::abs(dx), az = std::abs(dz);
    const int step_x = dx < 0 ? -1 : 1, step_z = dz < 0 ? -1 : 1;
    const bool x_major = ax >= az;
    const int major = x_major ? ax : az, minor = x_major ? az : ax;
    int x = sx, z = sz, error = 0;
    for (int i = 0; i < major; i++) {
      if (x_major)
        x += step_x;
      else
        z += step_z;
      error += minor;
      if (error >= major) {
        if (x_major)
          z += step_z;
        else
          x += step_x;
        error -= major;
      }
      if (x < 0 || x >= TERRAIN_SIZE || z < 0 || z >= TERRAIN_SIZE) {
        ok = false;
        break;
      }
      const int c = x + z * TERRAIN_SIZE;
      if (!Marked(c)) AITerrainMarkCell(c, true);
    }
  }
  g_heights = nullptr;
  return ok;
}

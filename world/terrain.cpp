// The terrain's data: cell table, normals, level-of-detail tables, sun lighting and lightmaps,
// craters, the sun-light query and the height-map picture reader.
#include "world/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/texture.h"
#include "platform/log.h"
#include "render/g3.h"
#include "common/dedicated.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/sky.h"
#include "world/weather_state.h"

// Keeps the terrain as a square grid of height cells plus the data derived from it: normals, block
// extremes, level-of-detail errors, sun shades and four lightmaps. A full build runs in one
// direction: ypos gives height, heights give the tables and normals, normals give the shades, and
// the shades are packed into the lightmaps. Craters change single corners and repair the derived
// data around them instead of rebuilding it all. The drawing tables and lightmaps are not
// allocated on a dedicated server, so code using them has to accept null pointers and LM_NONE.
terrain_cell Terrain_cells[TERRAIN_CELL_COUNT];
// Two normals per cell, one for each triangle: [0] for the one through corner (x, z + 1), [1] for
// the one through (x + 1, z).
vector Terrain_normals[TERRAIN_CELL_COUNT][2];
uint8_t* Terrain_min_tables[TERRAIN_MINMAX_LEVELS];
uint8_t* Terrain_max_tables[TERRAIN_MINMAX_LEVELS];
float* Terrain_delta_tables[TERRAIN_DELTA_LEVELS];
// The checksum of the heights at the last table build; BuildMinMaxTerrain skips the build while it
// stays equal.
int32_t Terrain_checksum = -1;
uint16_t Terrain_lightmaps[4] = {LM_NONE, LM_NONE, LM_NONE, LM_NONE};
// Bit k of a corner's byte tells whether the corner is lit in height band k.
uint8_t Terrain_lit_bands[TERRAIN_CELL_COUNT];
uint8_t Terrain_occlusion_map[256][32];
int32_t Terrain_occlusion_checksum = -1;
angle Terrain_sun_heading = 0;
vector Terrain_sun_dir = {1.0f, 0.0f, 0.0f};
terrain_tile Terrain_tiles[TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE];
g3Point* Terrain_corner_points = nullptr;
uint16_t* Terrain_corner_frames = nullptr;
uint8_t Terrain_lod_map[TERRAIN_CELL_COUNT];
const int Terrain_lod_steps[4] = {8, 4, 2, 1};
uint8_t Terrain_vertex_use[4][16];
sky_info Terrain_sky;

namespace {

// Min/max storage: 1 + 4 + 16 + ... + 4096 bytes per table.
constexpr int kMinMaxBytes = (1 + 4 + 16 + 64 + 256 + 1024 + 4096);
uint8_t g_min_storage[kMinMaxBytes];
uint8_t g_max_storage[kMinMaxBytes];
// Keeps repeated calls of AllocTerrainTables from registering the exit handler more than once.
bool g_exit_registered = false;

// Cells start with empty object lists and the min/max level pointers are set before any use.
struct terrain_static_setup {
  terrain_static_setup() {
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    int off = 0;
    for (int i = 0; i < TERRAIN_MINMAX_LEVELS; i++) {
      Terrain_min_tables[i] = g_min_storage + off;
      Terrain_max_tables[i] = g_max_storage + off;
      // Level i holds 2^i by 2^i blocks, so the levels start at offsets 0, 1, 5, 21 and so on
      // within one array.
      off += (1 << i) * (1 << i);
    }
    for (auto& n : Terrain_normals) n[0] = n[1] = {0.0f, 1.0f, 0.0f};
  }
} g_terrain_static_setup;

// Corner height with coordinates of 256 read as 255.
inline float CornerHeight(int x, int z) {
  // Blocks at the grid's end have an upper corner of 256, which has no cell; reading 255 instead
  // stretches the last row or column.
  x = std::min(x, 255);
  z = std::min(z, 255);
  return Terrain_cells[z * TERRAIN_SIZE + x].height;
}

// The first corner plus half the difference to the second.
inline float HalfWay(float a, float b) { return a + (b - a) / 2.0f; }

// Pitch of the terrain lightmaps: the width of lightmap 0 (0 when there is none).
int LightmapPitch() {
  int w = lm_GetWidth(Terrain_lightmaps[0]);
  return w > 0 ? w : 0;
}

// Rewrites quarter q from the cells; no flag changes.
void WriteQuarterTexels(int q, int pitch) {
  uint16_t* px = pitch > 0 ? lm_GetPixels(Terrain_lightmaps[q]) : nullptr;
  if (!px) return;
  // Bit 0 of q picks the x half and bit 1 the z half: quarter 2 starts at x = 0, z = 128.
  int x0 = (q & 1) * 128, z0 = (q >> 1) * 128;
  for (int z = z0; z < z0 + 128; z++) {
    // Rows are stored in reverse: the quarter's lowest z goes to texel row 127, its highest to row
    // 0.
    uint16_t* out = px + (127 - (z % 128)) * pitch;
    const terrain_cell* c = &Terrain_cells[z * TERRAIN_SIZE + x0];
    for (int i = 0; i < 128; i++) out[i] = LM_PackTexel(c[i].r, c[i].g, c[i].b);
  }
}

void MarkQuarterChangedWhole(int q) {
  uint16_t h = Terrain_lightmaps[q];
  if (h >= MAX_LIGHTMAPS || GameLightmaps[h].ref_count == 0) return;
  // With the rectangle no longer valid, the changed flag stands for the whole lightmap rather than
  // a part of it.
  GameLightmaps[h].flags = static_cast<uint8_t>((GameLightmaps[h].flags | LF_CHANGED) & ~LF_RECT_VALID);
}

// Normals of cell (x, z) with x, z in 0..254.
void CellNormals(int x, int z) {
  float h00 = CornerHeight(x, z), h01 = CornerHeight(x + 1, z);
  float h10 = CornerHeight(x, z + 1), h11 = CornerHeight(x + 1, z + 1);
  // The square is split along the diagonal from h00 to h11. The vectors are cross products of
  // edges 16 units long, hence 256 = 16 * 16. A rise of 16 per cell along x gives (-256, 256, 0),
  // a slope of 45 degrees.
  vector n0 = {-16.0f * (h11 - h10), 256.0f, -16.0f * (h10 - h00)};
  vector n1 = {-16.0f * (h01 - h00), 256.0f, -16.0f * (h11 - h01)};
  vm_Normalize(&n0);
  vm_Normalize(&n1);
  Terrain_normals[z * TERRAIN_SIZE + x][0] = n0;
  Terrain_normals[z * TERRAIN_SIZE + x][1] = n1;
}

#if defined(__SSE2__)
// One normal for four cells at once: the same products, sums, square root and quotients as
// vm_Normalize, each exactly rounded, so the bits match the one-cell form. False (nothing stored)
// when a length is not above 0, which vm_Normalize handles its own way.
bool NormalizeFour(__m128 x, __m128 z, vector* out[4]) {
  const __m128 y = _mm_set1_ps(256.0f);
  const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
  // A NaN length fails this comparison too, so such cells also go to the one-cell form.
  if (_mm_movemask_ps(_mm_cmpgt_ps(m, _mm_setzero_ps())) != 0xF) return false;
  float nx[4], ny[4], nz[4];
  _mm_storeu_ps(nx, _mm_div_ps(x, m));
  _mm_storeu_ps(ny, _mm_div_ps(y, m));
  _mm_storeu_ps(nz, _mm_div_ps(z, m));
  for (int i = 0; i < 4; i++) *out[i] = {nx[i], ny[i], nz[i]};
  return true;
}

// Normals of cells (x .. x + 3, z) with x + 3 and z in 0..254.
void CellNormalsFour(int x, int z) {
  const terrain_cell* row0 = &Terrain_cells[z * TERRAIN_SIZE + x];
  const terrain_cell* row1 = row0 + TERRAIN_SIZE;
  const __m128 h00 = _mm_setr_ps(row0[0].height, row0[1].height, row0[2].height, row0[3].height);
  // The same row shifted by one cell. It reads row0[4], which is why x + 3 may not exceed 254.
  const __m128 h01 = _mm_setr_ps(row0[1].height, row0[2].height, row0[3].height, row0[4].height);
  const __m128 h10 = _mm_setr_ps(row1[0].height, row1[1].height, row1[2].height, row1[3].height);
  const __m128 h11 = _mm_setr_ps(row1[1].height, row1[2].height, row1[3].height, row1[4].height);
  const __m128 k = _mm_set1_ps(-16.0f);
  vector(*cells)[2] = &Terrain_normals[z * TERRAIN_SIZE + x];
  vector* first[4] = {&cells[0][0], &cells[1][0], &cells[2][0], &cells[3][0]};
  vector* second[4] = {&cells[0][1], &cells[1][1], &cells[2][1], &cells[3][1]};
  // If either group of four is refused, both normals of all four cells are worked out again one by
  // one, overwriting what the first group may have stored.
  if (!NormalizeFour(_mm_mul_ps(k, _mm_sub_ps(h11, h10)), _mm_mul_ps(k, _mm_sub_ps(h10, h00)), first) ||
      !NormalizeFour(_mm_mul_ps(k, _mm_sub_ps(h01, h00)), _mm_mul_ps(k, _mm_sub_ps(h11, h01)), second))
    for (int i = 0; i < 4; i++) CellNormals(x + i, z);
}
#endif

// Each block takes its corners up to the next block's first ones (corner 255 at the grid's end).
// The finest blocks are read from the cells; a coarser block covers exactly its four quarters, so
// its extremes are theirs.
void BuildMinMaxTables() {
  constexpr int finest = TERRAIN_MINMAX_LEVELS - 1;
  {
    constexpr int n = 1 << finest, d = TERRAIN_SIZE >> finest;
    for (int bz = 0; bz < n; bz++) {
      for (int bx = 0; bx < n; bx++) {
        int lo = 255, hi = 0;
        // The end corner is included, so neighbours share it: with blocks of 4 cells, block 0
        // spans corners 0 to 4 and block 1 corners 4 to 8, while the last one stops at 255.
        int xe = std::min(bx * d + d, 255), ze = std::min(bz * d + d, 255);
        for (int z = bz * d; z <= ze; z++) {
          for (int x = bx * d; x <= xe; x++) {
            int y = Terrain_cells[z * TERRAIN_SIZE + x].ypos;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
          }
        }
        Terrain_min_tables[finest][bz * n + bx] = static_cast<uint8_t>(lo);
        Terrain_max_tables[finest][bz * n + bx] = static_cast<uint8_t>(hi);
      }
    }
  }
  // Runs from fine to coarse because each level reads the one below it, which must be finished.
  for (int i = finest - 1; i >= 0; i--) {
    const int n = 1 << i, cn = 2 * n;
    const uint8_t* cmin = Terrain_min_tables[i + 1];
    const uint8_t* cmax = Terrain_max_tables[i + 1];
    for (int bz = 0; bz < n; bz++)
      for (int bx = 0; bx < n; bx++) {
        // Index of the first of four quarters. For n = 2, bx = 0, bz = 1 the finer table is 4
        // wide, so c = 8 and the quarters are 8, 9, 12 and 13.
        const int c = 2 * bz * cn + 2 * bx;
        Terrain_min_tables[i][bz * n + bx] =
            std::min(std::min(cmin[c], cmin[c + 1]), std::min(cmin[c + cn], cmin[c + cn + 1]));
        Terrain_max_tables[i][bz * n + bx] =
            std::max(std::max(cmax[c], cmax[c + 1]), std::max(cmax[c + cn], cmax[c + cn + 1]));
      }
  }
}

// One texel's worth of colour copy between corners (row, column).
inline void CopyCornerColour(int dst_row, int dst_col, int src_row, int src_col) {
  terrain_cell& d = Terrain_cells[dst_row * TERRAIN_SIZE + dst_col];
  const terrain_cell& s = Terrain_cells[src_row * TERRAIN_SIZE + src_col];
  // Just r, g and b are copied; the cell's l keeps its own shade.
  d.r = s.r;
  d.g = s.g;
  d.b = s.b;
}

}  // namespace

// May be called again: existing tables and lightmaps are kept, while normals, sky settings and
// lightmap texels are reset. SetupSky draws from game_rand, so every call advances that sequence.
void AllocTerrainTables() {
  // Marks which of 16 vertices along a line a detail level uses: level 0 steps by 8 and marks 0
  // and 8, level 3 marks all of them.
  for (int level = 0; level < 4; level++)
    for (int k = 0; k < 16; k++) Terrain_vertex_use[level][k] = k % Terrain_lod_steps[level] == 0 ? 1 : 0;
  for (auto& n : Terrain_normals) n[0] = n[1] = {0.0f, 0.0f, 0.0f};
  if (!Dedicated_server) {
    for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) {
      if (!Terrain_delta_tables[k]) {
        // Table k holds one value per block of 8 >> k cells: 32 blocks per side for k = 0, 64 for
        // k = 1.
        int per_side = TERRAIN_SIZE / (8 >> k);
        Terrain_delta_tables[k] = static_cast<float*>(calloc(static_cast<size_t>(per_side) * per_side, sizeof(float)));
      }
    }
    if (!Terrain_corner_points)
      Terrain_corner_points = static_cast<g3Point*>(calloc(TERRAIN_CELL_COUNT, sizeof(g3Point)));
    if (!Terrain_corner_frames)
      Terrain_corner_frames = static_cast<uint16_t*>(calloc(TERRAIN_CELL_COUNT, sizeof(uint16_t)));
  }
  Terrain_sky.textured = 0;
  Terrain_sun_heading = 0;
  Terrain_sky.num_satellites = 1;
  Terrain_sky.sun_burn = 0;
  SetupSky(2500.0f, SKYF_STARS | SKYF_SATELLITES);
  UpdateSunDirection();
  if (!Dedicated_server) {
    for (uint16_t& h : Terrain_lightmaps) {
      if (h == LM_NONE) h = lm_AllocLightmap(128, 128);
      if (h != LM_NONE) {
        GameLightmaps[h].flags |= TERRAIN_LIGHTMAP_FLAG;
        std::memset(lm_GetPixels(h), 0, 128 * 128 * sizeof(uint16_t));
      }
    }
  }
  Terrain_sky.dome_texture = 0;
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(FreeTerrainTables);
  }
}

// Every pointer and handle is reset after its release, so the run at exit is harmless after an
// earlier call, and AllocTerrainTables can build the tables anew.
void FreeTerrainTables() {
  for (float*& t : Terrain_delta_tables) {
    free(t);
    t = nullptr;
  }
  free(Terrain_corner_points);
  Terrain_corner_points = nullptr;
  free(Terrain_corner_frames);
  Terrain_corner_frames = nullptr;
  for (uint16_t& h : Terrain_lightmaps) {
    if (h != LM_NONE && h < MAX_LIGHTMAPS && GameLightmaps[h].ref_count > 0) lm_ReleaseLightmap(h);
    h = LM_NONE;
  }
}

void SetCloudySkyDefaults() {
  int t = FindTextureByName("CloudySky");
  Terrain_sky.dome_texture = static_cast<int16_t>(t < 0 ? 0 : t);
  // Depends on textured before it is set to 1 below, so the order matters: the first call after
  // AllocTerrainTables picks 0x080020, a later one 0x0000FF.
  Terrain_sky.sky_color = Terrain_sky.textured == 0 ? 0x080020u : 0x0000FFu;
  Terrain_sky.fog_color = 0x040010;
  Terrain_sky.horizon_color = 0x802020;
  Terrain_sky.textured = 1;
  Terrain_sky.rotate_rate = 0;
}

// Lighting reads the normals, so they have to be computed first. Heights are taken as they are;
// nothing here derives them from ypos.
void ResetTerrain() {
  ResetTerrainUnlit();
  ComputeTerrainNormals();
  LightTerrainFromSun();
}

void ResetTerrainUnlit() {
  int rainbow = FindTextureByName("RainbowTexture");
  if (rainbow < 0) rainbow = 4;
  // Every corner counts as lit in all eight bands until other data is stored.
  std::memset(Terrain_lit_bands, 0xFF, sizeof(Terrain_lit_bands));
  for (int z = 0; z < TERRAIN_SIZE; z++) {
    for (int x = 0; x < TERRAIN_SIZE; x++) {
      terrain_cell& c = Terrain_cells[z * TERRAIN_SIZE + x];
      c.objects = -1;
      c.flags = 0;
      // Numbers the quarter and the 8 by 8 tile holding the cell: x = 130, z = 5 gives lightmap 1
      // and tile 16.
      c.lightmap_index = static_cast<uint8_t>((z / 128) * 2 + x / 128);
      c.tile = static_cast<int16_t>((z / 8) * 32 + x / 8);
    }
  }
  for (terrain_tile& t : Terrain_tiles) {
    t.tile_flags = 0x10;
    t.texture = static_cast<int16_t>(rainbow);
  }
  for (int i = 0; i < MAX_SATELLITES; i++) {
    Terrain_sky.satellite_texture[i] = 111;
    Terrain_sky.satellite_flags[i] = 0;
  }
  UpdateSunDirection();
  std::memset(Terrain_lod_map, 0, sizeof(Terrain_lod_map));
  Terrain_sky.sun_burn = 0;
  Terrain_sky.fog_near_fraction = 0.85f;
  SetCloudySkyDefaults();
  ResetWeather();
}

int32_t GetTerrainChecksum() {
  // Summed unsigned because the indices alone add up to 2147450880, and the heights can carry the
  // total past the signed range.
  uint32_t sum = 0;
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++)
    sum += static_cast<uint32_t>(Terrain_cells[i].ypos) + static_cast<uint32_t>(i);
  return static_cast<int32_t>(sum);
}

void BuildMinMaxTerrain() {
  LOG_INFO("Building min/max terrain table.");
  // Done before the checksum test, so heights are refreshed even when the tables are kept; the
  // delta tables read these heights.
  for (terrain_cell& c : Terrain_cells) c.height = c.ypos * TERRAIN_HEIGHT_SCALE;
  int32_t sum = GetTerrainChecksum();
  if (sum == Terrain_checksum) return;
  Terrain_checksum = sum;
  if (!Dedicated_server) BuildTerrainDeltaTables();
  BuildMinMaxTables();
}

namespace {

// The largest height error of a block against halving it, holes aside.
float BlockOwnDelta(int x0, int z0, int x1, int z1) {
  int mx = x0 + (x1 - x0) / 2, mz = z0 + (z1 - z0) / 2;
  float hm = CornerHeight(mx, mz);
  float h00 = CornerHeight(x0, z0), h11 = CornerHeight(x1, z1);
  float h01 = CornerHeight(x0, z1), h10 = CornerHeight(x1, z0);
  // Measures how far the real middle points lie from straight lines between the corners: the
  // centre against both diagonals, then the four edge middles. With flat corners and edges and a
  // centre 5 units higher the errors are 5, 5, 0, 0, 0, 0, and the result is 5.
  float errs[6] = {
      std::fabs(hm - HalfWay(h00, h11)),
      std::fabs(hm - HalfWay(h01, h10)),
      std::fabs(CornerHeight(x0, mz) - HalfWay(h00, h01)),
      std::fabs(CornerHeight(mx, z1) - HalfWay(h01, h11)),
      std::fabs(CornerHeight(x1, mz) - HalfWay(h10, h11)),
      std::fabs(CornerHeight(mx, z0) - HalfWay(h00, h10)),
  };
  return errs[GetMaxFloatIndex(errs, 6)];
}

// A block's delta from its four quarters' deltas and its own.
float CombineBlockDelta(float* q, float err) {
  // The exact float comparison works because the markers are stored and passed on unchanged. Only
  // a block whose four quarters are all holes stays a full hole; its own height error is then
  // ignored.
  if (q[0] == TERRAIN_DELTA_ALL_HOLES && q[1] == TERRAIN_DELTA_ALL_HOLES && q[2] == TERRAIN_DELTA_ALL_HOLES &&
      q[3] == TERRAIN_DELTA_ALL_HOLES)
    return TERRAIN_DELTA_ALL_HOLES;
  for (int i = 0; i < 4; i++)
    if (q[i] == TERRAIN_DELTA_ALL_HOLES) q[i] = TERRAIN_DELTA_SOME_HOLES;
  return std::max(q[GetMaxFloatIndex(q, 4)], err);
}

}  // namespace

float ComputeTerrainBlockDelta(int x0, int z0, int x1, int z1, int depth) {
  int mx = x0 + (x1 - x0) / 2, mz = z0 + (z1 - z0) / 2;
  float err = BlockOwnDelta(x0, z0, x1, z1);
  // Recursion ends here, so a start at depth 0 with 8 cells goes down to blocks of 2 cells. Holes
  // are counted at this depth and passed up through CombineBlockDelta.
  if (depth >= 2) {
    int holes = 0, cells = 0;
    // The upper bounds are excluded: cells, unlike corners, belong to one block alone.
    for (int z = z0; z < z1; z++) {
      for (int x = x0; x < x1; x++) {
        cells++;
        if (Terrain_cells[std::min(z, 255) * TERRAIN_SIZE + std::min(x, 255)].flags & TCF_INVISIBLE) holes++;
      }
    }
    if (cells > 0 && holes == cells) return TERRAIN_DELTA_ALL_HOLES;
    if (holes > 0) return TERRAIN_DELTA_SOME_HOLES;
    return err;
  }
  float q[4] = {
      ComputeTerrainBlockDelta(x0, mz, mx, z1, depth + 1),
      ComputeTerrainBlockDelta(mx, mz, x1, z1, depth + 1),
      ComputeTerrainBlockDelta(mx, z0, x1, mz, depth + 1),
      ComputeTerrainBlockDelta(x0, z0, mx, mz, depth + 1),
  };
  return CombineBlockDelta(q, err);
}

void UpdateTerrainDeltaBlock(int bx8, int bz8) {
  if (bx8 < 0 || bz8 < 0 || bx8 >= TERRAIN_SIZE / 8 || bz8 >= TERRAIN_SIZE / 8) return;
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) {
    // The tables are null on a dedicated server, and there is then nothing to refresh.
    if (!Terrain_delta_tables[k]) return;
    // Block bx8 of 8 cells covers sub by sub blocks of table k: for k = 1 and bx8 = 3 these are
    // columns 6 and 7 of 64.
    int s = 8 >> k, per_side = TERRAIN_SIZE / s, sub = 1 << k;
    for (int j = 0; j < sub; j++) {
      for (int i = 0; i < sub; i++) {
        int bx = bx8 * sub + i, bz = bz8 * sub + j;
        Terrain_delta_tables[k][bz * per_side + bx] =
            ComputeTerrainBlockDelta(bx * s, bz * s, bx * s + s, bz * s + s, k);
      }
    }
  }
}

void BuildTerrainDeltaTables() {
  // Finest level first: a coarser block's four quarters are blocks of the next finer table, so
  // their deltas are taken from there instead of being worked out again.
  for (int k = TERRAIN_DELTA_LEVELS - 1; k >= 0; k--) {
    if (!Terrain_delta_tables[k]) continue;
    int s = 8 >> k, per_side = TERRAIN_SIZE / s;
    // Taking over finer values is valid just for k below 2. From depth 2 on
    // ComputeTerrainBlockDelta counts hole cells itself rather than combining quarters, and the
    // result must equal what UpdateTerrainDeltaBlock computes.
    const float* finer = k + 1 < TERRAIN_DELTA_LEVELS && k < 2 ? Terrain_delta_tables[k + 1] : nullptr;
    for (int bz = 0; bz < per_side; bz++)
      for (int bx = 0; bx < per_side; bx++) {
        const int x0 = bx * s, z0 = bz * s;
        float& out = Terrain_delta_tables[k][bz * per_side + bx];
        if (!finer) {
          out = ComputeTerrainBlockDelta(x0, z0, x0 + s, z0 + s, k);
          continue;
        }
        // Quarters in the order the recursion takes them: (x0, mz), (mx, mz), (mx, z0), (x0, z0).
        const int fine_side = per_side * 2, fx = bx * 2, fz = bz * 2;
        float q[4] = {finer[(fz + 1) * fine_side + fx], finer[(fz + 1) * fine_side + fx + 1],
                      finer[fz * fine_side + fx + 1], finer[fz * fine_side + fx]};
        out = CombineBlockDelta(q, BlockOwnDelta(x0, z0, x0 + s, z0 + s));
      }
  }
}

void ComputeTerrainNormals() {
  // Cells of the last row and column have no square: they point up.
  for (int i = 0; i < TERRAIN_SIZE; i++) {
    vector* last_column = Terrain_normals[i * TERRAIN_SIZE + TERRAIN_SIZE - 1];
    vector* last_row = Terrain_normals[(TERRAIN_SIZE - 1) * TERRAIN_SIZE + i];
    last_column[0] = last_column[1] = last_row[0] = last_row[1] = {0.0f, 1.0f, 0.0f};
  }
  for (int z = 0; z < TERRAIN_SIZE - 1; z++) {
    int x = 0;
#if defined(__SSE2__)
    // A group also reads corner x + 4, so the last one starts at x = 248 and cells 252 to 254 are
    // left to the loop below.
    for (; x + 4 <= TERRAIN_SIZE - 1; x += 4) CellNormalsFour(x, z);
#endif
    for (; x < TERRAIN_SIZE - 1; x++) CellNormals(x, z);
  }
}

void ComputeTerrainCellNormals(int cell) {
  // Cells of the last row and column have no square: they keep (0, 1, 0).
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT) return;
  int x = cell % TERRAIN_SIZE, z = cell / TERRAIN_SIZE;
  if (x >= TERRAIN_SIZE - 1 || z >= TERRAIN_SIZE - 1) return;
  CellNormals(x, z);
}

void UpdateSunDirection() { Terrain_sun_dir = {angle_Cos(Terrain_sun_heading), 0.0f, angle_Sin(Terrain_sun_heading)}; }

void LightTerrainFromSun() {
  UpdateSunDirection();
  vector l = Terrain_sun_dir;
  vm_Normalize(&l);
  for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
    // The shade grows as the normal turns against the sun direction: 0 along it, 1 opposite to it.
    // Level ground gets 0.5, since the direction has no y part. The cell's first normal alone
    // decides.
    uint8_t shade = Float_to_ubyte((1.0f - Terrain_normals[i][0] * l) * 0.5f);
    terrain_cell& c = Terrain_cells[i];
    c.l = c.r = c.g = c.b = shade;
  }
  UpdateTerrainLightmaps();
}

void UpdateTerrainLightmaps() {
  for (int i = 0; i < 128; i++) {
    // The outer edge cells of each quarter take the colours found just across its inner borders,
    // here column 128 for column 0 and row 128 for row 0. Cell (0, 0) is written twice and ends
    // with the colour from row 128.
    CopyCornerColour(i, 0, i, 128);
    CopyCornerColour(0, i, 128, i);
  }
  for (int i = 0; i < 128; i++) {
    CopyCornerColour(i, 255, i, 127);
    CopyCornerColour(0, 128 + i, 128, 128 + i);
  }
  for (int i = 0; i < 128; i++) {
    CopyCornerColour(128 + i, 0, 128 + i, 128);
    CopyCornerColour(255, i, 127, i);
  }
  for (int i = 0; i < 128; i++) {
    CopyCornerColour(128 + i, 255, 128 + i, 127);
    CopyCornerColour(255, 128 + i, 127, 128 + i);
  }
  // Texels are written after all the edge copies, because they are packed from the cells those
  // copies change.
  int pitch = LightmapPitch();
  for (int q = 0; q < 4; q++) {
    WriteQuarterTexels(q, pitch);
    MarkQuarterChangedWhole(q);
  }
}

// Unlike UpdateTerrainLightmaps this leaves the edge cells alone and packs the quarter's colours
// as they stand.
void UpdateTerrainLightmapQuarter(int q) {
  if (q < 0 || q > 3) return;
  WriteQuarterTexels(q, LightmapPitch());
  MarkQuarterChangedWhole(q);
}

void DeformTerrainCell(int x, int z, int delta) {
  if (x < 0 || z < 0 || x >= TERRAIN_SIZE || z >= TERRAIN_SIZE) return;
  terrain_cell& c = Terrain_cells[z * TERRAIN_SIZE + x];
  int y = std::clamp(static_cast<int>(c.ypos) + delta, 0, 255);
  c.ypos = static_cast<uint8_t>(y);
  c.height = y * TERRAIN_HEIGHT_SCALE;
  // Corner (x, z) also belongs to the squares one step back in x and z, so up to four blocks per
  // level and four cells depend on it.
  int xs = std::max(x - 1, 0), zs = std::max(z - 1, 0);
  for (int i = 0; i < TERRAIN_MINMAX_LEVELS; i++) {
    int n = 1 << i, d = TERRAIN_SIZE >> i;
    for (int cz = zs; cz <= z; cz++) {
      for (int cx = xs; cx <= x; cx++) {
        int e = (cz / d) * n + cx / d;
        // The extremes are only widened, never tightened, which keeps them valid bounds without a
        // rescan. Lowering corner x = 8 to 30 brings the minimum to at most 30 in the finest
        // columns 1 and 2.
        if (Terrain_max_tables[i][e] < y) Terrain_max_tables[i][e] = static_cast<uint8_t>(y);
        if (Terrain_min_tables[i][e] > y) Terrain_min_tables[i][e] = static_cast<uint8_t>(y);
      }
    }
  }
  // Needs the new height stored above; these are the cells whose triangles touch the corner.
  for (int cz = zs; cz <= z; cz++)
    for (int cx = xs; cx <= x; cx++) ComputeTerrainCellNormals(cz * TERRAIN_SIZE + cx);
}

void DeformTerrainAtPoint(const vector* pos, int depth, float radius) {
  double fx0 = pos->x / 16.0 - radius / 16.0, fz0 = pos->z / 16.0 - radius / 16.0;
  double fx1 = pos->x / 16.0 + radius / 16.0, fz1 = pos->z / 16.0 + radius / 16.0;
  if (!std::isfinite(fx0) || !std::isfinite(fz0) || !std::isfinite(fx1) || !std::isfinite(fz1)) return;
  // Clamp in double before truncating so far-off points cannot overflow the conversion.
  int x0 = static_cast<int>(std::clamp(fx0, 0.0, 1000.0)), z0 = static_cast<int>(std::clamp(fz0, 0.0, 1000.0));
  // The lower bounds may go up to 1000 and the upper ones down to -1000, so an area wholly off the
  // grid fails the next test instead of being squeezed onto the edge. At x = 5000 with radius 32
  // the start is 310 and the end 255.
  int x1 = static_cast<int>(std::clamp(fx1, -1000.0, 255.0)), z1 = static_cast<int>(std::clamp(fz1, -1000.0, 255.0));
  if (x0 > x1 || z0 > z1 || x0 > 255 || z0 > 255) return;

  auto estimate = [](double dx, double dz) {
    dx = std::fabs(dx);
    dz = std::fabs(dz);
    // Approximates the distance without a square root: offsets of 3 and 4 give 4 + 1.125 = 5.125
    // instead of 5.
    return std::max(dx, dz) + 0.375 * std::min(dx, dz);
  };
  // The distance to the first corner of the rectangle is the scale for all others, not the radius
  // itself.
  double k = estimate(pos->x - x0 * 16.0, pos->z - z0 * 16.0);
  bool touched[4] = {false, false, false, false};
  for (int z = z0; z <= z1; z++) {
    for (int x = x0; x <= x1; x++) {
      int cell = z * TERRAIN_SIZE + x;
      // Skips slopes steeper than 60 degrees. DeformTerrainCell changes normals of this cell and
      // of cells already visited, so each test sees the slope from before the crater.
      if (Terrain_normals[cell][0].y < 0.5f || Terrain_normals[cell][1].y < 0.5f) continue;
      double j = estimate(pos->x - x * 16.0, pos->z - z * 16.0);
      double ratio = k == 0.0 ? 0.0 : j / k;
      // The centre sinks by the full depth and the effect fades outwards; corners farther away
      // than the first one have a ratio above 1 and rise. With pos at (40, 40), radius 32 and
      // depth 10, k is 55, corner (2, 2) has j = 11, and the amount is -8.
      int amount = static_cast<int>(-(1.0 - ratio) * depth);
      DeformTerrainCell(x, z, amount);
      terrain_cell& c = Terrain_cells[cell];
      // Colour moves by twice the height change, so sunken ground darkens and a raised rim
      // brightens.
      c.r = static_cast<uint8_t>(std::clamp(c.r + 2 * amount, 0, 255));
      c.g = static_cast<uint8_t>(std::clamp(c.g + 2 * amount, 0, 255));
      c.b = static_cast<uint8_t>(std::clamp(c.b + 2 * amount, 0, 255));
      touched[(z / 128) * 2 + x / 128] = true;
    }
  }
  UpdateTerrainDeltaBlock(x0 / 8, z0 / 8);
  UpdateTerrainDeltaBlock(x1 / 8, z0 / 8);
  UpdateTerrainDeltaBlock(x1 / 8, z1 / 8);
  UpdateTerrainDeltaBlock(x0 / 8, z1 / 8);
  int pitch = LightmapPitch();
  for (int q = 0; q < 4; q++) {
    if (!touched[q]) continue;
    WriteQuarterTexels(q, pitch);
    // The whole quarter was rewritten: upload it whole, not a dynamic light's small rectangle.
    MarkQuarterChangedWhole(q);
  }
}

int IsTerrainCornerLit(int corner, int band) {
  // Tested before the negative cases, so anything beyond the last band counts as lit.
  // GetTerrainLightFactor relies on this when it asks for band 8.
  if (corner > 0xFFFF || band > 7) return 1;
  if (band < 0 || corner < 0) return 0;
  return (Terrain_lit_bands[corner] >> band) & 1;
}

float GetTerrainLightFactor(const vector* pos, int cell) {
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT) return 0.5f;
  float band = pos->y / 43.0f;
  int index;
  float frac;
  // Converting a float outside the int range is undefined, so huge values are settled here. NaN
  // fails both comparisons and ends as index 7 with fraction 1.
  if (!(band < 2147483520.0f && band > -2147483520.0f)) {
    index = band < 0 ? 0 : 7;
    frac = band < 0 ? 0.0f : 1.0f;
  } else {
    index = static_cast<int>(band);
    // Bands are 43 units high: y = 100 gives 2.33, thus index 2 and fraction 0.33. Truncation goes
    // towards zero, so y = -10 gives index 0 and a negative fraction, which becomes 0 below.
    frac = band - static_cast<float>(index);
    if (frac < 0) {
      frac = 0;
      index = 0;
    } else if (frac > 1) {
      frac = 1;
      index = 7;
    }
  }
  double fx = pos->x / 16.0 - std::trunc(pos->x / 16.0);
  double fz = pos->z / 16.0 - std::trunc(pos->z / 16.0);
  // Negative coordinates leave a negative remainder and NaN fails every comparison; both get the
  // neutral 0.5.
  if (!(fx >= 0 && fx <= 1 && fz >= 0 && fz <= 1)) return 0.5f;
  int cx = cell % TERRAIN_SIZE, cz = cell / TERRAIN_SIZE;
  auto lit = [&](int dx, int dz, int k) -> double {
    // Without this test cell + dx in the last column would run on into the next row.
    if (cx + dx > 255 || cz + dz > 255) return 1.0;
    return IsTerrainCornerLit(cell + dx + dz * TERRAIN_SIZE, k);
  };
  auto value = [&](int k) {
    return (lit(0, 0, k) * (1 - fz) + lit(0, 1, k) * fz) * (1 - fx) +
           (lit(1, 0, k) * (1 - fz) + lit(1, 1, k) * fz) * fx;
  };
  // Blends the four corners within each band first, then the two bands: y = 100 takes about 0.67
  // of band 2 and 0.33 of band 3.
  return static_cast<float>(value(index) * (1.0f - frac) + value(index + 1) * frac);
}

// Returns 1 when the heights were loaded and everything derived from them was brought up to date,
// 0 on failure. Cells are written after the whole picture is decoded, so a failure leaves the
// terrain as it was.
int LoadPCXTerrain(const char* filename) {
  CFILE* f = cf_Open(filename, "rb");
  if (!f) return 0;
  int length = cf_GetLength(f);
  std::vector<uint8_t> data(length > 0 ? static_cast<size_t>(length) : 0);
  bool read_ok = length >= 128 && cf_ReadBytes(data.data(), length, f) == length;
  cf_Close(f);
  if (!read_ok) {
    LOG_WARNING("Height map <%s> is too short for a picture", filename);
    return 0;
  }
  auto i16 = [&](int at) { return static_cast<int16_t>(data[at] | (data[at + 1] << 8)); };
  // The window's bounds are inclusive: 0 to 255 is a width of 256.
  int width = i16(8) - i16(4) + 1;
  int height = i16(10) - i16(6) + 1;
  LOG_DEBUG("Heightmap is %d x %d", width, height);
  if (width <= 0 || height <= 0) return 0;
  // Rows are stored bytes_per_line apart (padded to an even count); fall back to the width.
  int pitch = static_cast<uint16_t>(data[66] | (data[67] << 8));
  if (pitch < width) pitch = width;
  // A run of 63 bytes costs two file bytes: a picture larger than that cannot be in the file.
  int64_t wanted = static_cast<int64_t>(pitch) * height;
  // Checked before the buffer is allocated, so a short file with a large stated size cannot demand
  // a huge block of memory.
  if (wanted > static_cast<int64_t>(length - 128) * 63) {
    LOG_WARNING("Height map <%s> holds too little data for %d x %d", filename, width, height);
    return 0;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(wanted));
  size_t out = 0;
  size_t at = 128;
  while (out < pixels.size()) {
    if (at >= data.size()) {
      LOG_WARNING("Height map <%s> ends inside its pixels", filename);
      return 0;
    }
    uint8_t b = data[at++];
    size_t count = 1;
    // Values from 192 up start a run whose length is the excess over 192: 0xC5 0x20 yields five
    // bytes of 0x20. A pixel of 192 or more therefore needs a run of one. A length of 0 writes
    // nothing but still consumes input, so the loop ends.
    if (b >= 192) {
      count = b - 192u;
      if (at >= data.size()) {
        LOG_WARNING("Height map <%s> ends inside its pixels", filename);
        return 0;
      }
      b = data[at++];
    }
    // Compared with the room left, not by adding to out. Runs may cross row ends, since all rows
    // share one buffer.
    if (count > pixels.size() - out) {
      LOG_WARNING("Height map <%s> has a run past the end of its pixels", filename);
      return 0;
    }
    std::memset(pixels.data() + out, b, count);
    out += count;
  }
  for (int z = 0; z < TERRAIN_SIZE; z++) {
    // The picture's top row becomes z = 255. Smaller pictures repeat through the remainders: with
    // 128 rows, z = 0 and z = 128 both read row 127.
    int row = (255 - z) % height;
    for (int x = 0; x < TERRAIN_SIZE; x++)
      Terrain_cells[z * TERRAIN_SIZE + x].ypos = pixels[static_cast<size_t>(row) * pitch + x % width];
  }
  // The order is binding: this derives heights from ypos, normals need the heights, and lighting
  // needs the normals.
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  LightTerrainFromSun();
  return 1;
}

int GetMaxFloatIndex(const float* values, int n) {
  if (n <= 0) return -999;
  float best = -99999.0f;
  int index = 0;
  for (int i = 0; i < n; i++) {
    // The strict comparison keeps the first of equal values. If nothing exceeds the starting
    // -99999, index 0 is returned.
    if (values[i] > best) {
      best = values[i];
      index = i;
    }
  }
  return index;
}

float GetMaxFloatSpread(const float* values, int n) {
  // A spread needs two values. For 3, -1 and 4 the result is 4 - (-1) = 5.
  if (n < 2) return 0.0f;
  float lo = values[0], hi = values[0];
  for (int i = 1; i < n; i++) {
    lo = std::min(lo, values[i]);
    hi = std::max(hi, values[i]);
  }
  return hi - lo;
}

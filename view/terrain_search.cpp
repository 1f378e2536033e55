// The terrain's visible-cell search and the corner rotations built on its per-search tables.
#include "view/terrain_search.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/game_detail.h"
#include "objects/object.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "view/screen_mode.h"
#include "world/terrain.h"

// Finds which parts of the terrain grid to draw from one view. A search sets up view tables, so
// that a corner's position is a sum of a row, a multiple of the x step and a height offset, then
// walks a quadtree with an explicit stack. Large blocks are rejected by their corners, and small
// ones are accepted, split or dropped by their height error. Accepted blocks go into one list per
// level, which are joined at the end. The tables are globals holding the last search's viewer and
// matrix, so the corner rotations are valid only after a search has filled them.
terrain_block Terrain_visible_blocks[MAX_TERRAIN_BLOCKS];
terrain_window_rect Terrain_window;
bool Terrain_small_window = false;
uint8_t Terrain_only = 0;
float Terrain_fog_end = 1120.0f;
uint16_t Terrain_frame_count = 1;
vector Terrain_search_viewer_pos;
matrix Terrain_search_view_matrix;
vector Terrain_view_rows[256];
vector Terrain_view_x_step;
vector Terrain_view_z_step;
float Terrain_lod_error_scale;
uint16_t Terrain_lod_cell_lists[TERRAIN_LOD_LEVELS][MAX_TERRAIN_BLOCKS];
uint16_t Terrain_lod_cell_counts[TERRAIN_LOD_LEVELS];

namespace {

// Rotated height offsets, filled on first use. The valid flags must be cleared whenever the search
// matrix changes, or corners would mix two views.
vector g_height_offsets[256];
uint8_t g_height_offset_valid[256];

// A pending block: corners x1..x2 and z1..z2, level 0 for the whole grid.
struct pending_block {
  int16_t x1, z1, x2, z2;
  uint8_t level;
};
constexpr int kStackSize = 200;

// On overflow the count goes from 65535 to 1, so a stamp of 0 can stand for a corner not yet
// rotated.
void AdvanceFrameCount() {
  if (++Terrain_frame_count == 0) Terrain_frame_count = 1;
}

// M applied to v.
inline vector Rotate(const matrix& m, const vector& v) { return {m.rvec * v, m.uvec * v, m.fvec * v}; }

// Whether the block of corners x1..x2, z1..z2 at the given level may be in view.
bool BlockSurvivesCornerTest(const pending_block& b, bool window_test) {
  const int cx[4] = {b.x1, b.x1, b.x2, b.x2};
  const int cz[4] = {b.z1, b.z2, b.z2, b.z1};
  const int shift = 8 - b.level;
  // The tables hold one entry per block of the level, row by row. At level 4 (16 cells) the block
  // at x 32, z 48 has index 3 * 16 + 2 = 50.
  const int index = (b.z1 >> shift) * (1 << b.level) + (b.x1 >> shift);
  const int heights[2] = {Terrain_min_tables[b.level][index], Terrain_max_tables[b.level][index]};
  uint8_t and_codes = 0xFF, window_and = 0xFF;
  bool near = false, all_front = true, all_behind = true;
  window_test = window_test && Terrain_small_window;
  g3Point scratch{};
  for (int c = 0; c < 4; c++) {
    // Blocks at the far edge have corner 256, which the 256 x 256 grid lacks, so it is folded onto
    // 255.
    const int x = std::min(cx[c], 255), z = std::min(cz[c], 255);
    g3Point& p = Terrain_corner_points ? Terrain_corner_points[z * TERRAIN_SIZE + x] : scratch;
    for (int h : heights) {
      // This overwrites the shared corner point. After both heights it holds the block's maximum
      // height, not the corner's own.
      p.view_pos = Terrain_view_rows[z] + Terrain_view_x_step * static_cast<float>(x) + GetTerrainHeightViewOffset(h);
      const uint8_t codes = g3_CodePoint(&p);
      and_codes &= codes;
      const float vz = p.view_pos.z;
      if (std::fabs(vz) <= Terrain_fog_end) near = true;
      if (vz < 0)
        all_front = false;
      else
        all_behind = false;
      if (!window_test) continue;
      // A point behind the viewer has no usable projection, so one such corner turns the window
      // test off for the whole block, which errs towards keeping it.
      if (codes & CC_BEHIND) {
        window_test = false;
        continue;
      }
      // The same point serves both heights, so the mark from the first must go before the second
      // is projected.
      p.flags &= static_cast<uint8_t>(~PNT_PROJECTED);
      g3_ProjectPoint(&p);
      window_and &= GetTerrainWindowCodes(&p);
    }
  }
  // A bit left in the AND means all eight points lie outside the same clip plane. Points outside
  // different planes prove nothing, and the block stays.
  if (and_codes != 0) return false;
  // A block with no corner within the far distance is still kept if its depths have both signs,
  // because it may span the viewer.
  if (!near && (all_front || all_behind)) return false;
  if (window_test && window_and != 0) return false;
  return true;
}

void Push(pending_block* stack, int* top, int x1, int z1, int x2, int z2, int level) {
  // Depth-first, the stack never holds more than 22 entries; the guard only keeps a fault local.
  if (*top >= kStackSize) return;
  stack[(*top)++] = {static_cast<int16_t>(x1), static_cast<int16_t>(z1), static_cast<int16_t>(x2),
                     static_cast<int16_t>(z2), static_cast<uint8_t>(level)};
}

// A split takes one entry off and adds four. The seven sizes from 256 down to 4 can split, so the
// stack peaks at 1 + 7 * 3 = 22. The quadrant pushed last, at the lowest x and z, is walked first.
void Split(pending_block* stack, int* top, const pending_block& b) {
  const int mx = b.x1 + (b.x2 - b.x1) / 2, mz = b.z1 + (b.z2 - b.z1) / 2;
  const int l = b.level + 1;
  Push(stack, top, b.x1, mz, mx, b.z2, l);
  Push(stack, top, mx, mz, b.x2, b.z2, l);
  Push(stack, top, mx, b.z1, b.x2, mz, l);
  Push(stack, top, b.x1, b.z1, mx, mz, l);
}

}  // namespace

// Needs the search's viewer and matrix set first. The rotation is linear, so each row is the one
// before plus a constant step.
void ComputeTerrainViewRows() {
  const matrix& m = Terrain_search_view_matrix;
  Terrain_view_x_step = Rotate(m, {16.0f, 0.0f, 0.0f});
  Terrain_view_z_step = Rotate(m, {0.0f, 0.0f, 16.0f});
  const vector v = Terrain_search_viewer_pos;
  Terrain_view_rows[0] = Rotate(m, {-v.x, -v.y, -v.z});
  for (int z = 1; z < 256; z++) Terrain_view_rows[z] = Terrain_view_rows[z - 1] + Terrain_view_z_step;
}

vector GetTerrainHeightViewOffset(int ypos) {
  ypos &= 0xFF;
  if (!g_height_offset_valid[ypos]) {
    g_height_offsets[ypos] = Rotate(Terrain_search_view_matrix, {0.0f, ypos * TERRAIN_HEIGHT_SCALE, 0.0f});
    g_height_offset_valid[ypos] = 1;
  }
  return g_height_offsets[ypos];
}

void RotateTerrainCorner(g3Point* p, int x, int z, int ypos) {
  x = std::clamp(x, 0, 255);
  z = std::clamp(z, 0, 255);
  p->view_pos = Terrain_view_rows[z] + Terrain_view_x_step * static_cast<float>(x) + GetTerrainHeightViewOffset(ypos);
  p->world_pos = {16.0f * x, (ypos & 0xFF) * TERRAIN_HEIGHT_SCALE, 16.0f * z};
  p->flags |= PNT_ROTATED;
}

void RotateTerrainCornerAtHeight(g3Point* p, int x, int z, float height) {
  x = std::clamp(x, 0, 255);
  z = std::clamp(z, 0, 255);
  // A NaN height goes to the ground rather than through the view.
  height = height >= 0.0f ? std::min(height, TERRAIN_MAX_HEIGHT) : 0.0f;
  // The height need not be one of the 256 cached steps, so it is rotated directly.
  p->view_pos = Terrain_view_rows[z] + Terrain_view_x_step * static_cast<float>(x) +
                Rotate(Terrain_search_view_matrix, {0.0f, height, 0.0f});
  p->world_pos = {16.0f * x, height, 16.0f * z};
  p->flags |= PNT_ROTATED;
}

int TestTerrainBlockLOD(int x, int z, int lod) {
  const int s = 8 >> lod;
  const float* table = Terrain_delta_tables[lod];
  // Without the tables (a dedicated server) nothing is known of the error: draw the block whole.
  if (!table) return 1;
  // With blocks of 8 cells a row has 32 entries, so the block at x 16, z 24 reads entry 3 * 32 + 2
  // = 98.
  const float d = table[(z / s) * (256 / s) + x / s];
  if (d == TERRAIN_DELTA_ALL_HOLES) return -1;
  const int cx = x + s / 2, cz = z + s / 2;
  const vector& v = Terrain_search_viewer_pos;
  const float dx = v.x - 16.0f * cx, dz = v.z - 16.0f * cz;
  const float dy = v.y - Terrain_cells[cz * TERRAIN_SIZE + cx].height;
  const float dd = dx * dx + dz * dz;
  const float r = dd + dy * dy;
  // The error on screen is about d * s * sqrt(dd) / r pixels, with s the pixel scale of the
  // search; squaring both sides avoids the roots. For d 4, s 500 and a viewer 100 away at the same
  // height it is 4 * 500 * 100 / 10000 = 20 pixels. Seen from straight above, dd is 0 and the
  // block is drawn whole.
  return r * r * Terrain_lod_error_scale >= d * d * dd ? 1 : 0;
}

void CheckCellOccupancy(int x, int z, int* total, uint8_t lod) {
  // The limit on the total also bounds each level's list. The lowered distance does not affect the
  // running walk, which reads Terrain_fog_end.
  if (*total >= MAX_TERRAIN_BLOCKS) {
    LOG_WARNING("Trying to render too many cells!  Cell limit=%d", MAX_TERRAIN_BLOCKS);
    Detail_settings.terrain_render_distance =
        std::min(Detail_settings.terrain_render_distance, TERRAIN_LIMITED_DISTANCE);
    return;
  }
  const int cell = x + TERRAIN_SIZE * z;
  if (lod == 3 && (Terrain_cells[cell].flags & TCF_INVISIBLE)) return;
  (*total)++;
  Terrain_lod_cell_lists[lod][Terrain_lod_cell_counts[lod]++] = static_cast<uint16_t>(cell);
  if (lod == 3) {
    Terrain_lod_map[cell] = 3;
    return;
  }
  const int e = 8 >> lod;
  // Only the block's border cells get the level, 28 of 64 for a block of 8. Inner cells keep older
  // values, so the map is meaningful only along block edges.
  for (int k = 0; k < e; k++) {
    Terrain_lod_map[z * TERRAIN_SIZE + x + k] = lod;
    Terrain_lod_map[(z + e - 1) * TERRAIN_SIZE + x + k] = lod;
    Terrain_lod_map[(z + k) * TERRAIN_SIZE + x] = lod;
    Terrain_lod_map[(z + k) * TERRAIN_SIZE + x + e - 1] = lod;
  }
}

void SearchTerrainQuadTree(int* total) {
  int q = -1;
  // The occlusion map is used only when its checksum matches the terrain's. The region comes from
  // the viewer object, not from the search position; off the grid it is -1 and nothing is
  // occluded.
  if (Terrain_occlusion_checksum == Terrain_checksum + 1 && Terrain_only == 0 && Viewer_object)
    q = GetTerrainRegion(&Viewer_object->pos);
  const bool occlusion = q >= 0;

  pending_block stack[kStackSize];
  int top = 0;
  Push(stack, &top, 0, 0, 256, 256, 0);
  while (top > 0) {
    const pending_block b = stack[--top];
    const int size = b.x2 - b.x1;
    if (size == 16) {
      const int r = (b.z1 / 16) * 16 + b.x1 / 16;
      // One bit per 16-cell region: region 50 is bit 2 of byte 6.
      if (occlusion && !(Terrain_occlusion_map[q][r / 8] & (1 << (r % 8)))) continue;
      if (BlockSurvivesCornerTest(b, true)) Split(stack, &top, b);
    } else if (size == 8 || size == 4) {
      const int lod = size == 8 ? 0 : 1;
      // The error test comes before the corner test, so a block accepted here was checked only
      // through its parent and may lie slightly out of view.
      const int t = TestTerrainBlockLOD(b.x1, b.z1, lod);
      if (t < 0) continue;
      if (t > 0)
        CheckCellOccupancy(b.x1, b.z1, total, static_cast<uint8_t>(lod));
      else if (BlockSurvivesCornerTest(b, size == 8))
        Split(stack, &top, b);
    } else if (size == 2) {
      // Blocks of 2 cells get no corner test of their own. When split, their four cells go
      // straight to the list, where holes are refused.
      const int t = TestTerrainBlockLOD(b.x1, b.z1, 2);
      if (t < 0) continue;
      if (t > 0) {
        CheckCellOccupancy(b.x1, b.z1, total, 2);
      } else {
        CheckCellOccupancy(b.x1, b.z1, total, 3);
        CheckCellOccupancy(b.x1, b.z1 + 1, total, 3);
        CheckCellOccupancy(b.x1 + 1, b.z1 + 1, total, 3);
        CheckCellOccupancy(b.x1 + 1, b.z1, total, 3);
      }
    } else if (BlockSurvivesCornerTest(b, false)) {
      Split(stack, &top, b);
    }
  }
}

int FindVisibleTerrainCells(const vector* pos, const matrix* m) {
  AdvanceFrameCount();
  Terrain_search_viewer_pos = *pos;
  Terrain_search_view_matrix = *m;
  int width = 0, height = 0;
  rend_GetClipWindowExtent(&width, &height);
  const float s = static_cast<float>(width) / (Render_zoom * 1.36f);
  // A window of no width (or a zero zoom) shows no error: every block is drawn whole.
  const float e = Detail_settings.pixel_error;
  Terrain_lod_error_scale = std::isfinite(s) && s > 0 ? (e / s) * (e / s) : 1e30f;
  // The cached offsets belong to the previous matrix, so they must be cleared before the walk
  // rotates any corner.
  std::fill(std::begin(g_height_offset_valid), std::end(g_height_offset_valid), 0);
  std::fill(std::begin(Terrain_lod_cell_counts), std::end(Terrain_lod_cell_counts), 0);
  int total = 0;
  ComputeTerrainViewRows();
  SearchTerrainQuadTree(&total);
  int k = 0;
  // The walk meets the levels mixed together; joining the lists in order groups the blocks by
  // level, and k ends equal to total.
  for (int level = 0; level < TERRAIN_LOD_LEVELS; level++) {
    for (int i = 0; i < Terrain_lod_cell_counts[level]; i++, k++) {
      Terrain_visible_blocks[k].cell = Terrain_lod_cell_lists[level][i];
      Terrain_visible_blocks[k].lod = static_cast<uint8_t>(level);
    }
  }
  AdvanceFrameCount();
  return total;
}

uint8_t GetTerrainWindowCodes(const g3Point* p) {
  uint8_t codes = 0;
  if (p->sx < Terrain_window.left) codes |= 1;
  if (p->sx > Terrain_window.right) codes |= 2;
  if (p->sy > Terrain_window.bottom) codes |= 4;
  if (p->sy < Terrain_window.top) codes |= 8;
  return codes;
}

int GetTerrainRegion(const vector* pos) {
  const double rx = std::trunc(static_cast<double>(pos->x) / 256.0);
  const double rz = std::trunc(static_cast<double>(pos->z) / 256.0);
  // Written as a negated range test so that NaN also fails, and done before the casts, which are
  // undefined for values out of range. Truncation puts x from just above -256 up to 0 in column 0.
  if (!(rx >= 0 && rx <= 15 && rz >= 0 && rz <= 15)) return -1;
  return static_cast<int>(rz) * 16 + static_cast<int>(rx);
}

int GetTerrainCellRoom(const vector* pos) {
  const double cx = std::trunc(static_cast<double>(pos->x) / TERRAIN_CELL_SIZE);
  const double cz = std::trunc(static_cast<double>(pos->z) / TERRAIN_CELL_SIZE);
  if (!(cx >= 0 && cx <= 255 && cz >= 0 && cz <= 255)) return -1;
  // Bit 31 makes valid results negative too: column 3, row 2 gives 515 with the bit set,
  // -2147483133. Callers must compare with -1 and not test the sign.
  return static_cast<int>(static_cast<uint32_t>(cx + 256 * cz) | 0x80000000u);
}

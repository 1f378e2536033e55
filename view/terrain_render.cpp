// The terrain drawing: window and fog set-up, the block outlines that close the cracks between
// levels of detail, corner rotation once per view, the block polygons, and the external rooms,
// objects and effects standing on the terrain.
#include "view/terrain_render.h"

#include <algorithm>
#include <cmath>

#include "files/lightmap.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "objects/vis_effect_draw.h"
#include "platform/gamerand.h"
#include "tables/weapon.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/render_face_list.h"
#include "render/renderer.h"
#include "view/render_mine.h"
#include "view/sky_draw.h"
#include "view/terrain_search.h"
#include "render/view_globals.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "world/sky.h"
#include "world/terrain.h"

// Draws the outdoor world for the current eye. DrawTerrain sets the window, far clip and fog, has
// FindVisibleTerrainCells list the visible blocks, then draws the sky, the blocks, and the rooms
// and objects standing outside. DrawTerrainCells first has RotateTerrainBlockPoints settle the
// draw heights and rotate the corners, then builds polygons from those shared corner points. A
// block is named by its index in Terrain_visible_blocks and a corner by z * TERRAIN_SIZE + x. The
// outlines read the levels of detail the search leaves in Terrain_lod_map, so the search has to
// come first.
float Terrain_last_render_time = -1.0f;
float Terrain_tile_u[4][9][9];
float Terrain_tile_v[4][9][9];

namespace {

bool g_tile_uv_ready = false;
// Four edges of up to eight vertices each: a step in Terrain_lod_steps longer than 8 would overrun
// the lists of this size.
constexpr int kOutlineRoom = 4 * 8;
constexpr float kOcclusionHeight = 350.0f;

// A block's first corner, step and extent (cut one short in the grid's last row or column).
struct block_shape {
  int x0, z0, step, nx, nz, lod;
};

block_shape ShapeOf(int block) {
  const terrain_block& b = Terrain_visible_blocks[block];
  block_shape s;
  s.lod = b.lod & 3;
  s.step = Terrain_lod_steps[s.lod];
  s.x0 = b.cell % TERRAIN_SIZE;
  s.z0 = b.cell / TERRAIN_SIZE;
  // The last corner is TERRAIN_SIZE - 1, so a block reaching the border loses one cell: on a
  // 256-cell side, x0 248 with step 8 gives nx 7 and ends at 255.
  s.nx = s.x0 + s.step >= TERRAIN_SIZE ? TERRAIN_SIZE - 1 - s.x0 : s.step;
  s.nz = s.z0 + s.step >= TERRAIN_SIZE ? TERRAIN_SIZE - 1 - s.z0 : s.step;
  return s;
}

inline terrain_cell& Cell(int x, int z) { return Terrain_cells[z * TERRAIN_SIZE + x]; }
inline g3Point& Corner(int x, int z) { return Terrain_corner_points[z * TERRAIN_SIZE + x]; }

// The tile of a cell; a tile number outside the table reads tile 0.
const terrain_tile& TileOf(const terrain_cell& c) {
  const int t = c.tile;
  return Terrain_tiles[t >= 0 && t < TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE ? t : 0];
}

// The terrain lightmap of a cell (LM_NONE for an index past the four).
uint16_t LightmapOf(const terrain_cell& c) {
  return c.lightmap_index < 4 ? Terrain_lightmaps[c.lightmap_index] : LM_NONE;
}

int32_t SortKeyOf(const terrain_cell& c) {
  // The lightmap index sits above the texture number, so sorting groups blocks by lightmap first
  // and by texture within it: lightmap 2 with texture 5 gives 0x02000005.
  return static_cast<int32_t>(static_cast<uint32_t>(TileOf(c).texture & 0xFFFF) +
                              (static_cast<uint32_t>(c.lightmap_index) << 24));
}

// The level of detail the search left on a cell.
inline int LodAt(int x, int z) { return Terrain_lod_map[z * TERRAIN_SIZE + x] & 3; }

// The viewer's 16 x 16-cell region when the occlusion map may be used, else -1.
int OcclusionRegion() {
  // The map counts as valid when its stored number is the terrain's checksum plus one; a map made
  // for other terrain would hide the wrong regions.
  if (Terrain_occlusion_checksum != Terrain_checksum + 1 || !Viewer_object) return -1;
  return GetTerrainRegion(&Viewer_object->pos);
}

// Whether the map hides the region of a position from region q (a position outside the regions is
// never hidden).
bool RegionHidden(int q, const vector& pos) {
  const int r = GetTerrainRegion(&pos);
  // One bit per region, and a clear bit means hidden: region 19 is bit 3 of byte 2. The callers
  // check that q is not negative before they come here.
  return r >= 0 && !(Terrain_occlusion_map[q][r / 8] & (1 << (r % 8)));
}

// One edge of an outline: vertex j at (ax + j dx, az + j dz) for j < n, included when include(j).
template <typename Include>
void OutlineEdge(int* list, int* written, int ax, int az, int dx, int dz, int n, uint16_t* mask, uint8_t* count,
                 Include include) {
  *mask = 0;
  *count = 0;
  // Both end heights are read before the loop, and vertex n is left out because the next edge of
  // the polygon starts with it.
  const float ha = Cell(ax, az).draw_height;
  const float hb = Cell(ax + dx * n, az + dz * n).draw_height;
  for (int j = 0; j < n; j++) {
    if (j != 0 && !include(j)) continue;
    terrain_cell& c = Cell(ax + dx * j, az + dz * j);
    // Puts the vertex on the straight line between the edge's ends, so the finer side meets the
    // coarser without a gap. With ends at 10 and 18 and n 8, vertex 2 gets 12.
    c.draw_height = ha + j * (hb - ha) / static_cast<float>(n);
    *mask = static_cast<uint16_t>(*mask | (1u << j));
    (*count)++;
    list[(*written)++] = (az + dz * j) * TERRAIN_SIZE + ax + dx * j;
  }
}

// The tile and lightmap texture coordinates of corner (x, z) of a block.
void SetBlockUV(g3Point* p, const block_shape& s, int x, int z, int rotation, float repeat) {
  // A tile spans 8 cells and its rows run against z: for z0 0 and step 8, z 0 reads row 8 and z 8
  // reads row 0. Offsets count from x0 rather than taking x modulo 8, so a block's far edge reads
  // column 8 and not 0.
  const int column = (s.x0 % 8) + (x - s.x0);
  const int row = 7 - ((s.z0 + s.step - 1) % 8) + (s.z0 + s.nz - z);
  const int r = std::clamp(row, 0, 8), c = std::clamp(column, 0, 8);
  p->u = repeat * Terrain_tile_u[rotation][r][c];
  p->v = repeat * Terrain_tile_v[rotation][r][c];
  // A lightmap spans 128 cells. Here too the count starts at x0: the far corner of a block at 120
  // with step 8 gets 128 / 128 = 1.0, where x modulo 128 would wrap it to 0.
  p->lightmap_u = static_cast<float>((s.x0 % 128) + (x - s.x0)) / 128.0f;
  p->lightmap_v = static_cast<float>(128 - (s.z0 % 128) - (z - s.z0)) / 128.0f;
}

// The block's polygons as corner numbers: one polygon of the outline (top, right, bottom, left
// edges) for levels 0-2, up to two triangles at level 3. Returns the number of polygons.
int BlockPolygons(int block, bool front1, bool front2, int polys[2][kOutlineRoom], int counts[2]) {
  const block_shape s = ShapeOf(block);
  if (s.lod == 3) {
    const int tl = (s.z0 + 1) * TERRAIN_SIZE + s.x0, tr = tl + 1, bl = s.z0 * TERRAIN_SIZE + s.x0, br = bl + 1;
    int n = 0;
    // The facing flags choose triangles at this level alone; a coarser block is drawn whole once
    // either of its halves faces the viewer.
    if (front1) {
      polys[n][0] = tl, polys[n][1] = tr, polys[n][2] = bl;
      counts[n++] = 3;
    }
    if (front2) {
      polys[n][0] = bl, polys[n][1] = tr, polys[n][2] = br;
      counts[n++] = 3;
    }
    return n;
  }
  int list[kOutlineRoom];
  // Builds the same list as RotateTerrainBlockPoints did, provided the level-of-detail map has not
  // changed since. A vertex that was not in the list then would have no rotated point for this
  // view.
  BuildTerrainBlockOutline(list, block);
  const terrain_block& b = Terrain_visible_blocks[block];
  // The list holds the edges in the order bottom, right, top, left, so each start is the sum of
  // the counts before it. Taken as top, right, bottom, left, every edge begins at the corner where
  // the one before it ended, and the polygon closes with no corner repeated.
  const int bottom = 0, right = b.bottom_count, top = right + b.right_count, left = top + b.top_count;
  const int order[4][2] = {{top, b.top_count}, {right, b.right_count}, {bottom, b.bottom_count}, {left, b.left_count}};
  int n = 0;
  for (const auto& part : order)
    for (int i = 0; i < part[1]; i++) polys[0][n++] = list[part[0] + i];
  counts[0] = n;
  return n > 2 ? 1 : 0;
}

// Draws the block's polygons with the texture (a bitmap, or a lightmap when lightmap_only).
void DrawBlockPolygons(int block, int bitmap, bool front1, bool front2, bool lightmap_only) {
  const block_shape s = ShapeOf(block);
  const terrain_cell& first = Cell(s.x0, s.z0);
  const terrain_tile& tile = TileOf(first);
  // Only rotations 0..3 have tables.
  const int rotation = tile.tile_flags & 3;
  // The tile flags hold the rotation in the low two bits and the repeat count from bit 4 up: 0x21
  // is rotation 1 with the texture repeated twice.
  const float repeat = static_cast<float>(tile.tile_flags >> 4);
  int polys[2][kOutlineRoom];
  int counts[2];
  const int n = BlockPolygons(block, front1, front2, polys, counts);
  if (lightmap_only) {
    rend_SetOverlayType(0);
  } else {
    rend_SetOverlayType(1);
    rend_SetOverlayMap(LightmapOf(first));
  }
  for (int k = 0; k < n; k++) {
    g3Point points[kOutlineRoom];
    g3Point* ptrs[kOutlineRoom];
    for (int i = 0; i < counts[k]; i++) {
      const int c = polys[k][i];
      // Works on a copy because neighbouring blocks share the corner but may have another tile,
      // rotation or repeat, and so need other texture coordinates for it.
      points[i] = Terrain_corner_points[c];
      SetBlockUV(&points[i], s, c % TERRAIN_SIZE, c / TERRAIN_SIZE, rotation, repeat);
      // Here the lightmap is the main texture, so its coordinates take the place of the tile's.
      if (lightmap_only) {
        points[i].u = points[i].lightmap_u;
        points[i].v = points[i].lightmap_v;
      }
      ptrs[i] = &points[i];
    }
    if (lightmap_only)
      rend_DrawPolygon3D(bitmap, ptrs, counts[k], MAP_TYPE_LIGHTMAP);
    else
      rend_DrawPolygon3D(bitmap, ptrs, counts[k], MAP_TYPE_BITMAP);
  }
}

// Rotates one corner for this view: at its own height by ypos, else at its draw height; the
// viewer's deform effect shakes it.
void RotateCorner(int corner, bool deform, float deform_scale) {
  g3Point& p = Terrain_corner_points[corner];
  const terrain_cell& c = Terrain_cells[corner];
  const int x = corner % TERRAIN_SIZE, z = corner / TERRAIN_SIZE;
  p.flags = PNT_UV | PNT_LMUV;
  // An exact comparison works because RotateTerrainBlockPoints copies height into draw_height;
  // they differ once an outline has moved the vertex.
  if (c.draw_height == c.height)
    RotateTerrainCorner(&p, x, z, c.ypos);
  else
    RotateTerrainCornerAtHeight(&p, x, z, c.draw_height);
  if (deform) {
    // The random part runs from -1 to just under 1: a remainder of 750 gives 0.5, which with a
    // scale of 0.2 moves the corner by 1.9. Blocks sharing a corner share its shaken point, so the
    // shake opens no gaps.
    const float s = static_cast<float>((game_rand() % 1000) - 500) / 500.0f * deform_scale * 19.0f;
    p.view_pos.x += s;
    p.view_pos.z += s;
    p.view_pos.y -= s;
    p.world_pos.x += s;
    p.world_pos.z += s;
    p.world_pos.y -= s;
  }
  // Comes last because the clip codes have to match the shaken position.
  g3_CodePoint(&p);
}

// Depth of an external-room candidate.
struct room_entry {
  int16_t object;
  float depth;
};
room_entry g_room_list[MAX_OBJECTS];

bool BoxCornersInView(const vector& mn, const vector& mx) {
  // The bits of i pick the corner: 5 is max x, min y, max z. The box is rejected when all eight
  // corners are outside on one common side; corners outside on different sides may still have the
  // view between them.
  uint8_t and_codes = 0xFF;
  for (int i = 0; i < 8; i++) {
    const vector p = {(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z};
    g3Point pt{};
    const uint8_t codes = g3_RotatePoint(&pt, &p);
    if (codes == 0) return true;
    and_codes &= codes;
  }
  return and_codes == 0;
}

}  // namespace

void InitTerrainTileUV() {
  for (int r = 0; r < 9; r++) {
    for (int c = 0; c < 9; c++) {
      // Nine entries cover the eight cells and their far edge, from 0 to 1. Each rotation is a
      // quarter turn on: row 0, column 8 reads (1, 0), (1, 1), (0, 1) and (0, 0) for rotations 0
      // to 3.
      const float fr = r / 8.0f, fc = c / 8.0f;
      Terrain_tile_u[0][r][c] = fc, Terrain_tile_v[0][r][c] = fr;
      Terrain_tile_u[1][r][c] = 1 - fr, Terrain_tile_v[1][r][c] = fc;
      Terrain_tile_u[2][r][c] = 1 - fc, Terrain_tile_v[2][r][c] = 1 - fr;
      Terrain_tile_u[3][r][c] = fr, Terrain_tile_v[3][r][c] = 1 - fc;
    }
  }
  g_tile_uv_ready = true;
}

int BuildTerrainBlockOutline(int* list, int block) {
  terrain_block& b = Terrain_visible_blocks[block];
  const block_shape s = ShapeOf(block);
  const int x0 = s.x0, z0 = s.z0, nx = s.nx, nz = s.nz, step = s.step;
  if (s.lod == 3) {
    // The last row and column have corners but no cell beyond them. Such a block gets no outline,
    // and its masks and counts stay as they were; DrawTerrainCells skips it with the same test.
    if (x0 == 255 || z0 == 255) return 0;
    list[0] = z0 * TERRAIN_SIZE + x0;
    list[1] = (z0 + 1) * TERRAIN_SIZE + x0;
    list[2] = (z0 + 1) * TERRAIN_SIZE + x0 + 1;
    list[3] = z0 * TERRAIN_SIZE + x0 + 1;
    b.right_mask = b.left_mask = b.top_mask = b.bottom_mask = 1;
    b.right_count = b.left_count = b.top_count = b.bottom_count = 1;
    return 4;
  }
  // The tests below ask whether the neighbour's level uses a vertex at that place. The bottom and
  // right edges run backwards, so their index counts from the block's uncut end: with x0 248, step
  // 8 and nx 7, j 1 is x 254, two short of 256, and reads entry 2.
  int n = 0;
  // Bottom edge from (x0 + nx, z0) leftwards; the cells below it are row z0 - 1.
  OutlineEdge(list, &n, x0 + nx, z0, -1, 0, nx, &b.bottom_mask, &b.bottom_count,
              [&](int j) { return z0 > 0 && Terrain_vertex_use[LodAt(x0 + nx - j, z0 - 1)][step - nx + j] != 0; });
  // Right edge from (x0 + nx, z0 + nz) downwards.
  OutlineEdge(list, &n, x0 + nx, z0 + nz, 0, -1, nz, &b.right_mask, &b.right_count,
              [&](int j) { return Terrain_vertex_use[LodAt(x0 + nx, z0 + nz - j)][step - nz + j] != 0; });
  // Top edge from (x0, z0 + nz) rightwards.
  OutlineEdge(list, &n, x0, z0 + nz, 1, 0, nx, &b.top_mask, &b.top_count,
              [&](int j) { return Terrain_vertex_use[LodAt(x0 + j, z0 + nz)][j] != 0; });
  // Left edge from (x0, z0) upwards; the cells left of it are column x0 - 1.
  OutlineEdge(list, &n, x0, z0, 0, 1, nz, &b.left_mask, &b.left_count,
              [&](int j) { return x0 > 0 && Terrain_vertex_use[LodAt(x0 - 1, z0 + j)][j] != 0; });
  return n;
}

void GetTerrainBlockFacing(int block, bool* front1, bool* front2) {
  const block_shape s = ShapeOf(block);
  // Needs corners already rotated for this view. The eye is the origin of view space, so tr is
  // also the line of sight to the triangle, and a negative product with the normal means it faces
  // the eye. The split from bl to tr has to match the triangles in BlockPolygons.
  const vector tl = Corner(s.x0, s.z0 + s.nz).view_pos;
  const vector tr = Corner(s.x0 + s.nx, s.z0 + s.nz).view_pos;
  const vector br = Corner(s.x0 + s.nx, s.z0).view_pos;
  const vector bl = Corner(s.x0, s.z0).view_pos;
  *front1 = (((tr - tl) ^ (bl - tr)) * tr) < 0;
  *front2 = (((tr - bl) ^ (br - tr)) * tr) < 0;
}

void DrawTerrainBlock(int block, int bitmap, bool front1, bool front2) {
  DrawBlockPolygons(block, bitmap, front1, front2, false);
}

void DrawTerrainBlockLightmap(int block, bool front1, bool front2) {
  const block_shape s = ShapeOf(block);
  DrawBlockPolygons(block, LightmapOf(Cell(s.x0, s.z0)), front1, front2, true);
}

void RotateTerrainBlockPoints(int count, uint8_t sort) {
  if (!Terrain_corner_points || !Terrain_corner_frames) return;
  count = std::clamp(count, 0, MAX_TERRAIN_BLOCKS);
  // DrawTerrainCells decides to sort by the same test. If the two came apart, it would sort list
  // entries that were not written for this view.
  const bool keys = (sort || State_limited) && count <= MAX_RENDER_FACES;
  for (int i = 0; i < count; i++) {
    const block_shape s = ShapeOf(i);
    const int xs[4] = {s.x0, s.x0, s.x0 + s.nx, s.x0 + s.nx};
    const int zs[4] = {s.z0, s.z0 + s.nz, s.z0 + s.nz, s.z0};
    // This pass has to finish for all blocks before any outline is built: an outline may move a
    // vertex that is another block's corner, and resetting it later would undo that.
    for (int k = 0; k < 4; k++) Cell(xs[k], zs[k]).draw_height = Cell(xs[k], zs[k]).height;
    if (keys) Render_face_list[i] = {i, SortKeyOf(Cell(s.x0, s.z0))};
  }
  bool deform = false;
  float deform_scale = 0;
  if (Viewer_object && Viewer_object->effects && (Viewer_object->effects->flags & EF_DEFORM)) {
    deform = true;
    deform_scale = Viewer_object->effects->deform_time * Viewer_object->effects->deform_amount;
  }
  int list[kOutlineRoom];
  for (int i = 0; i < count; i++) {
    const int n = BuildTerrainBlockOutline(list, i);
    for (int k = 0; k < n; k++) {
      const int c = list[k];
      // Blocks share corners, so each is rotated the first time it turns up and then stamped.
      // Terrain_frame_count has to change for every new eye, or points from the previous one would
      // be used again.
      if (Terrain_corner_frames[c] == Terrain_frame_count) continue;
      Terrain_corner_frames[c] = Terrain_frame_count;
      RotateCorner(c, deform, deform_scale);
    }
  }
}

void DrawTerrainCells(int count, uint8_t lightmap_only) {
  if (!Terrain_corner_points || !Terrain_corner_frames) return;
  count = std::clamp(count, 0, MAX_TERRAIN_BLOCKS);
  rend_SetTextureType(1);
  rend_SetColorModel(CM_RGB);
  rend_SetWrapType(WT_WRAP);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetLighting(LS_NONE);
  RotateTerrainBlockPoints(count, lightmap_only);
  // The shared sort list holds MAX_RENDER_FACES entries: a longer list is drawn in its own order.
  const bool sorted = (State_limited || lightmap_only) && count <= MAX_RENDER_FACES;
  if (sorted) SortRenderFaceList(count);
  // Turns a drawing position into a block index, through the sorted list when there is one.
  auto block_at = [&](int k) { return sorted ? Render_face_list[k].item : k; };

  if (!lightmap_only) {
    for (int k = 0; k < count; k++) {
      const int i = block_at(k);
      const block_shape s = ShapeOf(i);
      if (s.lod == 3 && (s.x0 == 255 || s.z0 == 255)) continue;
      const terrain_cell& first = Cell(s.x0, s.z0);
      // The block's first cell speaks for the whole block, for this flag as well as for the tile
      // and lightmap.
      if (first.flags & TCF_INVISIBLE) continue;
      bool front1 = false, front2 = false;
      GetTerrainBlockFacing(i, &front1, &front2);
      if (!front1 && !front2) continue;
      DrawTerrainBlock(i, GetCurrentTextureBitmap(TileOf(first).texture, false), front1, front2);
    }
  } else {
    rend_SetAlphaType(1);
    rend_SetAlphaValue(255);
    rend_SetLighting(LS_NONE);
    rend_SetTextureType(2);
    rend_SetOverlayType(0);
    // These polygons have the same corners as the textured ones, so the bias keeps the two from
    // competing at equal depth. It goes back to 0 after the loop so that it does not reach later
    // drawing.
    rend_SetZBias(-0.5f);
    for (int k = 0; k < count; k++) {
      const int i = block_at(k);
      const block_shape s = ShapeOf(i);
      if (s.lod == 3 && (s.x0 == 255 || s.z0 == 255)) continue;
      bool front1 = false, front2 = false;
      GetTerrainBlockFacing(i, &front1, &front2);
      if (front1 || front2) DrawTerrainBlockLightmap(i, front1, front2);
    }
    rend_SetZBias(0.0f);
  }
  rend_SetOverlayType(0);
  rend_SetWrapType(WT_WRAP);
}

bool IsBoxOffTerrainWindow(const object* obj) {
  g3Point a{}, b{};
  const uint8_t ca = g3_RotatePoint(&a, &obj->aabb_min);
  const uint8_t cb = g3_RotatePoint(&b, &obj->aabb_max);
  // A corner behind the eye has no usable screen position, so the box counts as possibly visible.
  if ((ca | cb) & CC_BEHIND) return false;
  g3_ProjectPoint(&a);
  g3_ProjectPoint(&b);
  // Both corners have to be past the same edge; one past the left and one past the right would
  // mean the box crosses the window.
  return (GetTerrainWindowCodes(&a) & GetTerrainWindowCodes(&b)) != 0;
}

void RenderTerrainRooms() {
  if (Terrain_only) return;
  const int q = OcclusionRegion();
  int n = 0;
  for (int o = 0; o <= Highest_object_index && o < MAX_OBJECTS; o++) {
    const object& obj = Objects[o];
    if (obj.type != OBJ_ROOM || (obj.flags & OF_DEAD) || obj.render_type == RT_NONE) continue;
    // The object's room field says where on the terrain it stands, while its id is the index of
    // the room to draw, so each has its own check.
    if (!TerrainRoomIsValid(obj.room)) continue;
    if (obj.id >= MAX_ROOMS || !Room_table[obj.id].used) continue;
    // The occlusion map is trusted below kOcclusionHeight alone; something higher may show over
    // the hills that hide its region.
    if (q >= 0 && obj.pos.y < kOcclusionHeight && RegionHidden(q, obj.pos)) continue;
    const room& rp = Room_table[obj.id];
    if (!BoxCornersInView(rp.bbox_min, rp.bbox_max)) continue;
    float depth = 0;
    if (!IsSphereInView(&obj.pos, obj.size, &depth)) continue;
    if (Terrain_small_window && IsBoxOffTerrainWindow(&obj)) continue;
    g_room_list[n++] = {static_cast<int16_t>(o), depth};
  }
  std::sort(g_room_list, g_room_list + n, [](const room_entry& a, const room_entry& b) { return a.depth < b.depth; });
  // The list is sorted nearest first and walked from its end, so far rooms are drawn before near
  // ones.
  for (int i = n - 1; i >= 0; i--) RenderMine(Objects[g_room_list[i].object].id, 0, 1);
}

void RenderTerrainObjects() {
  const int q = OcclusionRegion();
  const object* owner_ship = nullptr;
  // An observer's view leaves out the local player's own object as well as the observer itself.
  if (Viewer_object && Viewer_object->type == OBJ_OBSERVER) owner_ship = Player_object;
  for (int o = 0; o <= Highest_object_index && o < MAX_OBJECTS; o++) {
    const object& obj = Objects[o];
    if (&obj == Viewer_object || &obj == owner_ship) continue;
    if (obj.type == OBJ_ROOM || obj.type == OBJ_NONE || (obj.flags & OF_DEAD) || obj.render_type == RT_NONE) continue;
    if (obj.room >= 0) continue;
    const bool beam = obj.type == OBJ_WEAPON && obj.id < MAX_WEAPONS && (Weapons[obj.id].flags & WF_BEAM);
    const float radius = obj.size;
    // Adding the radius tests the object's top, so a large one that starts low but rises past the
    // limit is kept.
    if (q >= 0 && radius + obj.pos.y < kOcclusionHeight && RegionHidden(q, obj.pos)) continue;
    float depth = 0;
    // A beam skips the view tests, since it can reach far beyond its own sphere, and is listed
    // with depth 0.
    if (!beam) {
      if (!IsSphereInView(&obj.pos, radius, &depth)) continue;
      if (Terrain_small_window && IsBoxOffTerrainWindow(&obj)) continue;
    }
    if (!AddPostRender(PRT_OBJECT, o, -1, depth)) return;
  }

  // Snow is drawn at once, after the listing, with depth writes off.
  static int16_t snow[MAX_VIS_EFFECTS];
  int num_snow = 0;
  // A full list stops further listing but not the loop, because snow later in the table still has
  // to be collected.
  bool list_full = false;
  for (int i = 0; Vis_effects && i <= Highest_vis_effect_index && i < Max_vis_effects; i++) {
    const vis_effect& e = Vis_effects[i];
    // Effects on the terrain have a room below -1; 0 and up are rooms of the mine, and -1 is
    // passed over too.
    if (e.type == VIS_NONE || (e.flags & VF_DEAD) || e.room >= 0 || e.room == -1) continue;
    if (e.id == FB_WHITE_BALL) {
      if (num_snow < MAX_VIS_EFFECTS) snow[num_snow++] = static_cast<int16_t>(i);
      continue;
    }
    if (list_full) continue;
    float depth = 0;
    if (!(e.flags & VF_LINE) && !IsSphereInView(&e.pos, e.size, &depth)) continue;
    if (!AddPostRender(PRT_VISEFFECT, i, -1, depth)) list_full = true;
  }
  if (num_snow > 0) {
    rend_SetZBufferWriteMask(0);
    for (int k = 0; k < num_snow; k++) DrawVisEffect(&Vis_effects[snow[k]]);
    rend_SetZBufferWriteMask(1);
  }
  rend_SetZBufferState(1);
  rend_SetWrapType(WT_WRAP);
}

void DrawTerrain(int terrain_only, int left, int top, int right, int bottom) {
  if (!g_tile_uv_ready) InitTerrainTileUV();
  int clip_w = 0, clip_h = 0;
  rend_GetClipWindowExtent(&clip_w, &clip_h);
  // A negative left asks for the whole window. Otherwise a window of at most half the clip area
  // counts as small, which turns on the extra window tests for rooms and objects: in 640 by 480
  // the limit is 153600, so 400 by 300 is small.
  if (left < 0) {
    left = 0;
    Terrain_small_window = false;
  } else {
    const double area = static_cast<double>(right - left) * static_cast<double>(bottom - top);
    Terrain_small_window = area <= static_cast<double>(clip_w) * clip_h / 2.0;
  }
  if (right == -1 || right > clip_w) right = clip_w - 1;
  if (bottom == -1 || bottom > clip_h) bottom = clip_h - 1;
  top = std::max(top, 0);
  Terrain_window = {static_cast<float>(left), static_cast<float>(right), static_cast<float>(top),
                    static_cast<float>(bottom)};

  // Right and bottom are inclusive from here on, hence the + 1 for the fill.
  if (Terrain_sky.textured == 0) rend_FillRect(Terrain_sky.sky_color, left, top, right + 1, bottom + 1);
  rend_SetFlatColor(Terrain_sky.sky_color);
  Terrain_only = static_cast<uint8_t>(terrain_only ? 1 : 0);

  vector scale;
  g3_GetMatrixScale(&scale);
  // The distance shrinks with the view matrix's z scale but never grows: a scale of 0.5 turns 2000
  // into 1000, while 1.5 leaves it at 2000. The clip plane and the fog both use the result.
  Terrain_fog_end = std::min(1.0f, scale.z) * Detail_settings.terrain_render_distance;
  g3_SetFarClipZ(Terrain_fog_end);

  vector eye;
  matrix view;
  g3_GetViewPosition(&eye);
  g3_GetViewMatrix(&view);
  const int n = FindVisibleTerrainCells(&eye, &view);

  // The sky lies beyond the terrain's fog end, so it is drawn with a far clip pushed out and fog
  // off. Both are set again below, before the blocks are drawn.
  g3_SetFarClipZ(60000.0f);
  rend_SetFogEnabled(false);
  DrawSky(&eye, &view);

  rend_SetZBufferState(1);
  rend_SetZBufferWriteMask(1);
  g3_SetFarClipZ(Terrain_fog_end);
  if (Terrain_sky.flags & SKYF_FOG) {
    rend_SetFogEnabled(true);
    rend_SetFogRange(Terrain_sky.fog_near_fraction * Terrain_fog_end, Terrain_fog_end);
    rend_SetFogColor(Terrain_sky.fog_color);
  }
  if (n > 0) DrawTerrainCells(n, 0);
  // Rooms are drawn at once, while most objects and effects are just added to the post-render
  // list, with their depth, to be drawn later.
  RenderTerrainRooms();
  RenderTerrainObjects();
  Terrain_last_render_time = Game_time;
}

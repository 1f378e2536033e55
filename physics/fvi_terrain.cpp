// The terrain side of the movement query: long movements cut into 320-unit pieces, the clip of a
// movement that leaves the grid, the walk of the cells along the movement in a band as wide as the
// sphere (each cell's objects once and its two triangles once per query), the big objects, and
// the flat ceiling some levels put over the terrain.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/object.h"
#include "physics/fvi_local.h"
#include "world/level_file.h"

namespace {

// Pieces of a long terrain movement are this long.
constexpr float kPieceLength = 320.0f;
// Most pieces a movement is cut into before its last: 20480 units, five times the grid's width.
// Only damaged data moves farther in one step; the rest of such a move is one last piece, so that
// no query walks the grid more than a bounded number of times.
constexpr int kMostPieces = 64;
// The 4 x 4-cell block heights: the level of the min/max tables with 64 blocks a side.
constexpr int kBlockLevel = 6;
constexpr int kBlocksPerSide = 64;

inline bool bit_set(const uint8_t* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void set_bit(uint8_t* bits, int i) { bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7)); }

inline bool tris_tested(int cell) { return bit_set(Fvi_cell_tri_bits, cell); }

// Cells of a band or square from a radius: trunc(radius / 16) + add, kept sane for huge or
// negative radii.
int cells_for_radius(float radius, int add) {
  float c = radius / TERRAIN_CELL_SIZE;
  if (!(c > 0)) c = 0;
  if (c > TERRAIN_SIZE) c = TERRAIN_SIZE;
  return static_cast<int>(c) + add;
}

// Height of corner (x, z); corners beyond the grid are at height 0.
inline float corner_height(int x, int z) {
  if (x < 0 || z < 0 || x >= TERRAIN_SIZE || z >= TERRAIN_SIZE) return 0.0f;
  return Terrain_cells[x + z * TERRAIN_SIZE].height;
}

// The height of the highest corner of the cell's 4 x 4 block; a huge value when the table is
// missing, so that nothing is skipped.
float block_height(int cell) {
  const uint8_t* table = Terrain_max_tables[kBlockLevel];
  if (!table) return 1e30f;
  const int bx = (cell % TERRAIN_SIZE) / 4, bz = (cell / TERRAIN_SIZE) / 4;
  return table[bz * kBlocksPerSide + bx] * TERRAIN_HEIGHT_SCALE;
}

void test_cell_objects(int cell) {
  if (bit_set(Fvi_cell_obj_bits, cell)) return;
  set_bit(Fvi_cell_obj_bits, cell);
  Fvi_cell_obj_list[Fvi_num_cell_objs++] = cell;
  const uint32_t flags = Fvi_query.req->flags;
  if (!(flags & FVIQ_OBJECTS) && (flags & FVIQ_SKIP_ROOM_OBJECTS)) return;
  int guard = 0;
  for (int o = Terrain_cells[cell].objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS;
       o = Objects[o].next, guard++) {
    const object& obj = Objects[o];
    if (obj.flags & OF_BIG_OBJECT) continue;
    if ((flags & FVIQ_OBJECTS) || obj.type == OBJ_ROOM) check_hit_obj(o);
  }
}

void test_cell_triangles(int cell) {
  const fvi_query_state& q = Fvi_query;
  set_bit(Fvi_cell_tri_bits, cell);
  Fvi_cell_tri_list[Fvi_num_cell_tris++] = cell;
  const float top = block_height(cell) + q.req->radius;
  if (q.req->p0->y > top && q.req->p1->y > top) return;
  if ((Terrain_cells[cell].flags & TCF_INVISIBLE) || (q.req->flags & (FVIQ_SKIP_TERRAIN | FVIQ_PORTALS_ONLY))) return;
  for (int tri = 0; tri < 2; tri++) {
    vector corners[3], n;
    fvi_TerrainTriangle(cell, tri, corners, &n);
    const vector* verts[3] = {&corners[0], &corners[1], &corners[2]};
    vector stop, face_pt, normal;
    float dist;
    if (!fvi_WallFaceHit(&n, verts, 3, &stop, &face_pt, &dist, &normal)) continue;
    fvi_RecordHit(dist, stop, HK_TERRAIN, face_pt, normal, MAKE_ROOMNUM(cell), tri, -1);
  }
}

// The cell at (x, z) of the band or square, tested without expand when its triangles are still
// untested: with triangles when near enough, else for its objects only.
void test_band_cell(int x, int z, bool triangles) {
  const int c = x + z * TERRAIN_SIZE;
  if (!tris_tested(c)) fvi_TerrainCell(c, false, triangles);
}

void test_big_objects() {
  const uint32_t flags = Fvi_query.req->flags;
  const int n = std::min<int>(Num_big_objects, MAX_BIG_OBJECTS);
  for (int i = 0; i < n; i++) {
    const int o = Big_object_list[i];
    if (o < 0 || o >= MAX_OBJECTS) continue;
    if ((flags & FVIQ_OBJECTS) || (!(flags & FVIQ_SKIP_ROOM_OBJECTS) && Objects[o].type == OBJ_ROOM)) check_hit_obj(o);
  }
}

}  // namespace

void fvi_TerrainTriangle(int cell, int tri, vector corners[3], vector* normal) {
  const int x = cell % TERRAIN_SIZE, z = cell / TERRAIN_SIZE;
  auto corner = [](int cx, int cz) {
    return vector{cx * TERRAIN_CELL_SIZE, corner_height(cx, cz), cz * TERRAIN_CELL_SIZE};
  };
  if (tri == 0) {
    corners[0] = corner(x, z);
    corners[1] = corner(x + 1, z + 1);
    corners[2] = corner(x + 1, z);
  } else {
    corners[0] = corner(x, z);
    corners[1] = corner(x, z + 1);
    corners[2] = corner(x + 1, z + 1);
  }
  if (x < TERRAIN_SIZE - 1 && z < TERRAIN_SIZE - 1) {
    *normal = Terrain_normals[cell][tri == 0 ? 1 : 0];
  } else {
    // The stored normals of the last row and column are flat; the triangles there reach down to
    // the height-0 corners beyond the grid, so their normals come from their corners.
    vm_TriangleNormal(normal, &corners[0], &corners[1], &corners[2]);
  }
}

bool fvi_IsLongTerrainMove(const fvi_request* req) {
  return std::fabs(req->p1->x - req->p0->x) > kPieceLength || std::fabs(req->p1->z - req->p0->z) > kPieceLength;
}

int fvi_SegmentedTerrainQuery(const fvi_request* req, fvi_result* res) {
  fvi_request piece = *req;
  fvi_result out = *res;
  vector dir = *req->p1 - *req->p0;
  const float len = vm_Normalize(&dir);
  // A movement to a point that is not finite has no direction to step along.
  const int n = std::isfinite(len) ? static_cast<int>(std::fmin(len / kPieceLength, kMostPieces)) : 0;
  const vector step = dir * kPieceLength;
  vector a = *req->p0, b = a + step;
  piece.p0 = &a;
  piece.p1 = &b;
  int kind = HK_NONE;
  bool finished = false;
  bool off_grid = false;
  for (int i = 0; i < n; i++) {
    piece.start_room = fvi_CellRoomUnder(a);
    if (piece.start_room == -1) {
      off_grid = true;
      break;
    }
    kind = fvi_FindIntersection(&piece, &out, 1);
    piece.flags &= ~FVIQ_RESET_TRIGGER_FACES;
    if (kind != HK_NONE) {
      finished = true;
      break;
    }
    if (!ROOMNUM_OUTSIDE(out.end_room)) break;
    a = b;
    b = a + step;
  }
  if (!finished && !off_grid) {
    b = *req->p1;
    piece.start_room = fvi_CellRoomUnder(a);
    if (piece.start_room == -1)
      off_grid = true;
    else
      kind = fvi_FindIntersection(&piece, &out, 1);
  }
  if (off_grid) {
    // A piece that would start off the grid has nowhere to begin: the movement stops where it
    // left the terrain.
    out.hit_point = a;
    out.end_room = -1;
    out.num_hits = 0;
    out.hit_kind[0] = kind = HK_OUTSIDE_TERRAIN;
  }
  std::memcpy(static_cast<void*>(res), &out, sizeof out);
  res->hit_distance =
      kind == HK_NONE ? vm_Distance(req->p1, req->p0) + FVI_DISTANCE_SLACK : vm_Distance(&res->hit_point, req->p0);
  return res->hit_kind[0];
}

void fvi_TerrainCell(int cell, bool expand, bool test_triangles) {
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT) return;
  test_cell_objects(cell);
  if (test_triangles && !tris_tested(cell)) test_cell_triangles(cell);
  if (!expand) return;
  const int q = cells_for_radius(Fvi_query.req->radius, 1);
  const int e = (Fvi_query.req->flags & FVIQ_OBJECTS) ? q + 1 : q;
  const int cx = cell % TERRAIN_SIZE, cz = cell / TERRAIN_SIZE;
  const int x0 = std::max(cx - e, 0), x1 = std::min(cx + e, TERRAIN_SIZE - 1);
  const int z0 = std::max(cz - e, 0), z1 = std::min(cz + e, TERRAIN_SIZE - 1);
  for (int z = z0; z <= z1; z++) {
    for (int x = x0; x <= x1; x++) test_band_cell(x, z, std::abs(x - cx) <= q && std::abs(z - cz) <= q);
  }
}

int fvi_TerrainWalk() {
  fvi_query_state& q = Fvi_query;
  fvi_result* res = q.res;
  q.terrain_handoff = false;
  res->end_room = fvi_CellRoomUnder(res->hit_point);
  if (res->end_room == -1) {
    // Clip the movement where it leaves the grid, a radius inside its edges.
    const vector& p0 = *q.req->p0;
    vector d = res->hit_point - p0;
    float m = q.req->radius + 1e-6f;
    float bound = TERRAIN_SIZE * TERRAIN_CELL_SIZE - TERRAIN_CELL_SIZE - m;
    float f = 1.0f;
    if (res->hit_point.x < m && d.x != 0) f = std::min(f, (m - p0.x) / d.x);
    if (res->hit_point.x > bound && d.x != 0) f = std::min(f, (bound - p0.x) / d.x);
    if (res->hit_point.z < m && d.z != 0) f = std::min(f, (m - p0.z) / d.z);
    if (res->hit_point.z > bound && d.z != 0) f = std::min(f, (bound - p0.z) / d.z);
    res->hit_point = p0 + d * f;
    q.nearest = vm_Distance(&res->hit_point, &p0);
    res->end_room = fvi_CellRoomUnder(res->hit_point);
    res->hit_kind[0] = HK_OUTSIDE_TERRAIN;
    fvi_ComputeQueryBox();
    if (res->end_room == -1) return HK_OUTSIDE_TERRAIN;
  }
  if (!TerrainRoomIsValid(q.req->start_room)) return res->hit_kind[0];
  const int start = CELLNUM(q.req->start_room), end = CELLNUM(res->end_room);
  fvi_TerrainCell(start, true, true);
  if (end != start) {
    const int sx = start % TERRAIN_SIZE, sz = start / TERRAIN_SIZE;
    const int ex = end % TERRAIN_SIZE, ez = end / TERRAIN_SIZE;
    const int corner = ex + sz * TERRAIN_SIZE;
    fvi_TerrainCell(corner, true, !tris_tested(corner));

    // A line of cells from the start cell to the end cell along the major axis, with a band
    // across it as wide as the sphere.
    const bool along_x = std::abs(ex - sx) >= std::abs(ez - sz);
    int major = along_x ? sx : sz, minor = along_x ? sz : sx;
    const int major_d = along_x ? ex - sx : ez - sz, minor_d = along_x ? ez - sz : ex - sx;
    const int major_step = major_d < 0 ? -1 : 1, minor_step = minor_d < 0 ? -1 : 1;
    const int major_n = std::abs(major_d), minor_n = std::abs(minor_d);
    // The line's error starts half a step in, so the cells walked follow the line between the
    // two cells' centres; the movement itself then strays at most 1.5 cells plus the radius from
    // them, which the band of w cells covers, triangles included.
    const int w = cells_for_radius(q.req->radius, 2);
    int err = major_n / 2;
    for (int i = 0; i < major_n; i++) {
      major += major_step;
      err += minor_n;
      if (err >= major_n) {
        minor += minor_step;
        err -= major_n;
      }
      if (major < 0 || major >= TERRAIN_SIZE || minor < 0 || minor >= TERRAIN_SIZE) {
        res->hit_kind[0] = HK_OUTSIDE_TERRAIN;
        break;
      }
      for (int o = std::max(-w, -minor); o <= w && minor + o < TERRAIN_SIZE; o++) {
        const int bm = minor + o;
        test_band_cell(along_x ? major : bm, along_x ? bm : major, true);
      }
    }
  }
  test_big_objects();
  return res->hit_kind[0];
}

bool fvi_LevelHasCeiling() { return Level_ceiling_mode; }

int fvi_CeilingHit() {
  const fvi_query_state& q = Fvi_query;
  fvi_result* res = q.res;
  const float h = Level_ceiling;
  const float r = q.req->radius;
  if (h > res->hit_point.y + r) return res->hit_kind[0];
  const float side = TERRAIN_SIZE * TERRAIN_CELL_SIZE;
  const vector corners[4] = {{0, h, 0}, {side, h, 0}, {side, h, side}, {0, h, side}};
  const vector* verts[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
  const vector down = {0, -1, 0};
  vector stop, face_pt, normal;
  float dist;
  if (fvi_SphereFaceHit(&stop, &face_pt, &dist, &normal, q.req->p0, &res->hit_point, &down, verts, 4, r))
    fvi_RecordHit(dist, stop, HK_CEILING, face_pt, normal, 0, 0, -1);
  return res->hit_kind[0];
}

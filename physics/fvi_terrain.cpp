// The terrain side of the movement query, as far as the mine walk needs it today: the long-move
// test, and a terrain walk that places the end of the movement on the grid (clipping a movement
// that leaves it) without testing cell triangles or cell objects yet. The level has no terrain
// ceiling until the level information carries one.
#include <cmath>

#include "physics/fvi_local.h"

bool fvi_IsLongTerrainMove(const fvi_request* req) {
  return std::fabs(req->p1->x - req->p0->x) > 320.0f || std::fabs(req->p1->z - req->p0->z) > 320.0f;
}

int fvi_SegmentedTerrainQuery(const fvi_request* req, fvi_result* res) {
  // Until the segmented walk exists the movement is walked in one piece.
  return fvi_FindIntersection(req, res, 1);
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
  // The start cell counts as walked, so the end room is decided on the terrain.
  int cell = CELLNUM(q.req->start_room);
  if (q.req->start_room != -1 && ROOMNUM_OUTSIDE(q.req->start_room) && cell < TERRAIN_CELL_COUNT &&
      !((Fvi_cell_tri_bits[cell >> 3] >> (cell & 7)) & 1)) {
    Fvi_cell_tri_bits[cell >> 3] |= static_cast<uint8_t>(1u << (cell & 7));
    Fvi_cell_tri_list[Fvi_num_cell_tris++] = cell;
  }
  return res->hit_kind[0];
}

bool fvi_LevelHasCeiling() { return false; }

int fvi_CeilingHit() { return Fvi_query.res->hit_kind[0]; }

// The mine walk of the movement query: the query box and its side mask, the face kinds, the walk
// of one room's sectors and faces, the portals it follows into the next rooms, and the hand-over
// to the terrain when a portal leads outside.
#include <cstring>

#include "files/bitmap.h"
#include "files/texture.h"
#include "objects/object.h"
#include "physics/fvi_local.h"

// One query's shared working state: the request and result pointers, the nearest distance so far
// and the box still worth searching. The functions below read and write it instead of passing it
// along, so only one query can run at a time.
fvi_query_state Fvi_query;
// Each visited set is a bit array paired with a list. The bits answer membership quickly, and the
// list remembers which bits were set, so fvi_ClearSets need not wipe whole arrays.
uint8_t Fvi_visited_room_bits[FVI_ROOM_BITS / 8];
int16_t Fvi_visited_rooms[MAX_ROOMS];
int32_t Fvi_num_visited_rooms;
uint8_t Fvi_cell_tri_bits[TERRAIN_CELL_COUNT / 8];
int32_t Fvi_cell_tri_list[TERRAIN_CELL_COUNT];
int32_t Fvi_num_cell_tris;
uint8_t Fvi_cell_obj_bits[TERRAIN_CELL_COUNT / 8];
int32_t Fvi_cell_obj_list[TERRAIN_CELL_COUNT];
int32_t Fvi_num_cell_objs;

namespace {

// Portals one room visit follows, each once, in the order found.
struct follow_list {
  int16_t portals[256];
  int count = 0;
  // The same portal can be offered several times in one visit: by its face, by the see-through
  // case and by the door pass. Keeping one entry stops a single portal from starting the terrain
  // walk twice. Once 256 are held, further portals are ignored.
  void add(int p) {
    for (int i = 0; i < count; i++) {
      if (portals[i] == p) return;
    }
    if (count < 256) portals[count++] = static_cast<int16_t>(p);
  }
};

// The face's texture, or null for a bad or free slot (which then adds no property of its own).
const texture* face_texture(const face* fp) {
  // The range test has to come before in_use is read, since it guards the table index.
  return fp->texture >= 0 && fp->texture < MAX_TEXTURES && Textures[fp->texture].in_use ? &Textures[fp->texture]
                                                                                        : nullptr;
}

// The bitmap the face's texture shows from what is in memory: a query never pages in, evaluates
// a procedural effect or reads the clock (an animation not yet paged in has no bitmap here).
const bitmap* face_bitmap(const face* fp) {
  int bm = GetResidentTextureBitmap(fp->texture);
  return bm >= 0 && bm < MAX_BITMAPS ? &GameBitmaps[bm] : nullptr;
}

}  // namespace

// Undoes only the bits named in the lists, so the cost follows what the last query touched. Room
// 13, for example, clears bit 5 of byte 1. A bit set without a list entry would survive into the
// next query.
void fvi_ClearSets() {
  for (int i = 0; i < Fvi_num_visited_rooms; i++) {
    int r = Fvi_visited_rooms[i];
    Fvi_visited_room_bits[r >> 3] &= static_cast<uint8_t>(~(1u << (r & 7)));
  }
  Fvi_num_visited_rooms = 0;
  for (int i = 0; i < Fvi_num_cell_tris; i++) {
    int c = Fvi_cell_tri_list[i];
    Fvi_cell_tri_bits[c >> 3] &= static_cast<uint8_t>(~(1u << (c & 7)));
  }
  Fvi_num_cell_tris = 0;
  for (int i = 0; i < Fvi_num_cell_objs; i++) {
    int c = Fvi_cell_obj_list[i];
    Fvi_cell_obj_bits[c >> 3] &= static_cast<uint8_t>(~(1u << (c & 7)));
  }
  Fvi_num_cell_objs = 0;
}

// Testing the bit first keeps each room in the list once.
void fvi_MarkRoomVisited(int roomnum) {
  if (fvi_RoomVisited(roomnum)) return;
  Fvi_visited_room_bits[roomnum >> 3] |= static_cast<uint8_t>(1u << (roomnum & 7));
  if (Fvi_num_visited_rooms < MAX_ROOMS) Fvi_visited_rooms[Fvi_num_visited_rooms++] = static_cast<int16_t>(roomnum);
}

// Gives the terrain cell below a point as a room number, or -1 when off the grid. The range test
// is written negated so that NaN, which fails every comparison, is turned away too.
int fvi_CellRoomUnder(const vector& p) {
  // A float beyond int range cannot be converted: anything not finite or far off stays outside,
  // tested before the conversion.
  if (!(p.x > -TERRAIN_CELL_SIZE && p.x < TERRAIN_SIZE * TERRAIN_CELL_SIZE && p.z > -TERRAIN_CELL_SIZE &&
        p.z < TERRAIN_SIZE * TERRAIN_CELL_SIZE))
    return -1;
  int x = static_cast<int>(p.x / TERRAIN_CELL_SIZE);
  int z = static_cast<int>(p.z / TERRAIN_CELL_SIZE);
  if (x < 0 || x >= TERRAIN_SIZE || z < 0 || z >= TERRAIN_SIZE) return -1;
  // Cells are numbered row by row along x: x = 3, z = 2 is cell 3 + 2 * TERRAIN_SIZE.
  return MAKE_ROOMNUM(x + z * TERRAIN_SIZE);
}

// Bounds the movement from its start to the current hit point, so it must run again whenever that
// point moves. A radius of 2 on a segment spanning x 0 to 10 gives -2 to 12; after a stop at x = 4
// it gives -2 to 6. A mover uses its own box, taken relative to its position, in place of the
// radius.
void fvi_ComputeQueryBox() {
  fvi_query_state& q = Fvi_query;
  const vector& a = *q.req->p0;
  const vector& b = q.res->hit_point;
  fvi_SegmentBox(a, b, &q.box_min, &q.box_max);
  if (q.is_ray) return;
  if (q.mover) {
    q.box_min += q.mover->aabb_min - q.mover->pos;
    q.box_max += q.mover->aabb_max - q.mover->pos;
  } else {
    float r = q.req->radius;
    q.box_min -= vector{r, r, r};
    q.box_max += vector{r, r, r};
  }
}

// Finds when the ray reaches the near plane on each axis where it starts outside; the latest of
// these is the candidate entry, and the other outside axes must not have passed the box by then.
// With delta (5, 1, 0) from the origin and a box of x 10 to 12, y 4 to 6, x is reached at 2 and y
// at 4, but x is then 20, so it misses. The ray's length is not considered, and true means only
// that the face test is worth running.
bool fvi_RayHitsBox(const vector* bmin, const vector* bmax, const vector* start) {
  const vector& d = Fvi_query.delta;
  const float s[3] = {start->x, start->y, start->z};
  const float lo[3] = {bmin->x, bmin->y, bmin->z};
  const float hi[3] = {bmax->x, bmax->y, bmax->z};
  const float dd[3] = {d.x, d.y, d.z};
  int side[3];  // -1 below, 1 above, 0 between
  float t[3];
  bool inside = true;
  for (int a = 0; a < 3; a++) {
    side[a] = s[a] < lo[a] ? -1 : s[a] > hi[a] ? 1 : 0;
    if (side[a] != 0) inside = false;
    // A negative time marks an axis that offers no entry plane.
    t[a] = -1;
    if (side[a] != 0 && dd[a] != 0) t[a] = ((side[a] < 0 ? lo[a] : hi[a]) - s[a]) / dd[a];
  }
  if (inside) return true;
  int best = t[1] > t[0] ? 1 : 0;
  if (t[2] > t[best]) best = 2;
  // No plane lies ahead, so the ray never reaches the box.
  if (t[best] < 0) return false;
  for (int a = 0; a < 3; a++) {
    if (a == best || side[a] == 0) continue;
    float c = s[a] + dd[a] * t[best];
    if (side[a] < 0 && c > hi[a]) return false;
    if (side[a] > 0 && c < lo[a]) return false;
  }
  return true;
}

bool fvi_FaceInQueryBox(const face* fp) {
  return fvi_BoxesOverlap(fp->box_min, fp->box_max, Fvi_query.box_min, Fvi_query.box_max);
}

// Sets a bit for each side of the room's split planes that the box reaches. A sector is skipped
// when its code holds a bit missing here: code 0x1 is skipped when bmin.x is above lo.x, while
// code 0 always goes on to the box test.
uint8_t fvi_SideMask(const room* rp, const vector& bmin, const vector& bmax) {
  const vector& lo = rp->sector_split_lo;
  const vector& hi = rp->sector_split_hi;
  uint8_t m = 0;
  if (bmin.x <= lo.x) m |= 0x1;
  if (bmin.y <= lo.y) m |= 0x2;
  if (bmin.z <= lo.z) m |= 0x4;
  if (bmax.x >= hi.x) m |= 0x8;
  if (bmax.y >= hi.y) m |= 0x10;
  if (bmax.z >= hi.z) m |= 0x20;
  return m;
}

// Sorts a face into the bits that steer the walk; 0 means it can be ignored. The order matters: a
// non-solid or non-colliding face leaves before the portal test, so it is never reported as a
// portal.
int fvi_GetFaceKind(const room* rp, int facenum) {
  const face* fp = &rp->faces[facenum];
  int kind = (fp->flags & FF_HAS_TRIGGER) ? FVI_KIND_TRIGGER : 0;
  if (fp->flags & (FF_NOT_SOLID | FF_NO_COLLIDE)) return kind;
  if (fp->portal != FACE_NO_PORTAL && fp->portal < rp->num_portals) {
    kind |= FVI_KIND_PORTAL;
    // Both low bits are compared at once, so the portal's face can block only when they equal
    // PF_FACE_DRAWN exactly.
    if ((rp->portals[fp->portal].flags & 3) != PF_FACE_DRAWN) return kind;
  }
  const texture* tex = face_texture(fp);
  if (tex && (tex->flags & TXF_NO_COLLIDE)) return kind;
  const bitmap* bm = face_bitmap(fp);
  // A face without a resident bitmap counts as solid.
  return kind | ((bm && (bm->flags & BF_TRANSPARENT)) ? FVI_KIND_TRANSPARENT : FVI_KIND_SOLID);
}

// Zero means the portal's face hides what is behind it. The walk only asks whether the result is
// nonzero, and an additive texture gives a nonzero value in both cases.
int fvi_PortalSeeThroughBits(const room* rp, int facenum) {
  const face* fp = &rp->faces[facenum];
  const texture* tex = face_texture(fp);
  uint32_t tflags = tex ? tex->flags : 0;
  if (tflags & TXF_ADDITIVE) return (fp->flags & FF_HAS_ALPHA) ? 14 : 9;
  int bits = 0;
  if (tex && tex->opacity < 1.0f) bits |= 0x1;
  if (fp->flags & FF_HAS_ALPHA) bits |= 0x4;
  const bitmap* bm = face_bitmap(fp);
  if (bm && bm->format != BITMAP_FORMAT_4444 && (tflags & TXF_TRANSPARENT_PIXELS)) bits |= 0x2;
  return bits;
}

// Fills out with pointers into the room's own vertices, not copies, so out needs space for
// num_verts entries. On a bad index it returns false with out partly filled.
bool fvi_FaceVerts(const room* rp, const face* fp, const vector** out) {
  for (int k = 0; k < fp->num_verts; k++) {
    int vi = fp->vert_indices[k];
    if (vi < 0 || vi >= rp->num_verts) return false;
    out[k] = &rp->verts[vi];
  }
  return true;
}

// Faces are kept in the order the walk finds them, not by distance, and are dropped once the list
// is full.
void fvi_AppendCrossedFace(int facenum, int roomnum) {
  if (Fvi_num_crossed_faces >= MAX_FVI_CROSSED_FACES) return;
  Fvi_crossed_faces[Fvi_num_crossed_faces++] = {static_cast<uint16_t>(facenum), static_cast<uint16_t>(roomnum)};
}

// Keeps the nearest hit and tightens the search around it. With nearest at 5, a hit at 3 replaces
// everything. Another at 5 also replaces it, unless FVIQ_KEEP_EQUAL_HITS is set; then it becomes
// the second entry and a third is refused.
bool fvi_RecordHit(float dist, const vector& stop, int kind, const vector& face_pt, const vector& normal, int hit_room,
                   int hit_face, int hit_object) {
  fvi_query_state& q = Fvi_query;
  fvi_result* res = q.res;
  if (dist > q.nearest) return false;
  if (dist < q.nearest || !(q.req->flags & FVIQ_KEEP_EQUAL_HITS)) {
    // The hit point must be stored before fvi_ComputeQueryBox runs, because the box is built from
    // it.
    res->hit_point = stop;
    q.nearest = dist;
    res->num_hits = 0;
    fvi_ComputeQueryBox();
  } else if (res->num_hits >= 2) {
    return false;
  }
  int n = res->num_hits++;
  res->hit_kind[n] = kind;
  res->face_point[n] = face_pt;
  res->hit_room[n] = hit_room;
  res->hit_face[n] = hit_face;
  res->hit_normal[n] = normal;
  res->hit_object[n] = hit_object;
  return true;
}

// The same front test as test_face below, which keeps its own copy inline: the mine walk runs it
// for every face it meets.
bool fvi_WallFaceHit(const vector* n, const vector* const* verts, int nv, vector* stop, vector* face_pt, float* dist,
                     vector* normal) {
  const fvi_query_state& q = Fvi_query;
  const vector* p0 = q.req->p0;
  const vector* cur = &q.res->hit_point;
  if (q.point_mover) return fvi_SphereFaceHit(stop, face_pt, dist, normal, p0, cur, n, verts, nv, 0) != 0;
  // The model's wall sphere travels on its own path, wall_p0 to wall_p1, so the stop is shifted
  // back by wall_offset to the mover's position. Recorded hits do not shorten that path;
  // fvi_RecordHit turns away the farther ones.
  if (q.model_mover) {
    vector pc, pp;
    if (fvi_SpherePlaneHit(&pc, &pp, fvi_ReferenceVertex(verts, nv), n, &q.wall_p0, &q.wall_p1, q.wall_rad) &&
        fvi_SphereFaceHitAtContact(stop, face_pt, dist, normal, &q.wall_p0, &q.wall_p1, n, verts, nv, q.wall_rad, &pc,
                                   &pp)) {
      *stop -= q.wall_offset;
      return true;
    }
    return false;
  }
  return fvi_SphereFaceHit(stop, face_pt, dist, normal, p0, cur, n, verts, nv, q.req->radius) != 0;
}

namespace {

// Tests one face for the current query; on a hit fills the outputs and the kind (front or back).
bool test_face(const room* rp, const face* fp, bool external, vector* stop, vector* face_pt, float* dist,
               vector* normal, int* kind) {
  const fvi_query_state& q = Fvi_query;
  const vector* verts[FVI_MAX_FACE_VERTS];
  int nv = fp->num_verts;
  if (nv < 3 || !fvi_FaceVerts(rp, fp, verts)) return false;
  const vector* p0 = q.req->p0;
  const vector* cur = &q.res->hit_point;
  *kind = HK_FACE;
  if (q.point_mover) {
    if (fvi_SphereFaceHit(stop, face_pt, dist, normal, p0, cur, &fp->normal, verts, nv, 0)) return true;
  } else if (q.model_mover) {
    vector pc, pp;
    if (fvi_SpherePlaneHit(&pc, &pp, fvi_ReferenceVertex(verts, nv), &fp->normal, &q.wall_p0, &q.wall_p1, q.wall_rad) &&
        fvi_SphereFaceHitAtContact(stop, face_pt, dist, normal, &q.wall_p0, &q.wall_p1, &fp->normal, verts, nv,
                                   q.wall_rad, &pc, &pp)) {
      *stop -= q.wall_offset;
      return true;
    }
  } else if (fvi_SphereFaceHit(stop, face_pt, dist, normal, p0, cur, &fp->normal, verts, nv, q.req->radius)) {
    return true;
  }
  uint32_t flags = q.req->flags;
  // Rooms inside and external rooms have separate flags for hitting faces from behind.
  bool retry = external ? (flags & FVIQ_BACKFACES_OUTSIDE) != 0 : (flags & FVIQ_BACKFACES_INSIDE) != 0;
  if (!retry) return false;
  const vector* rev[FVI_MAX_FACE_VERTS];
  // Reversing the vertices along with the normal keeps the winding consistent, so the front test
  // can serve for the back: 0, 1, 2, 3 becomes 3, 2, 1, 0.
  for (int k = 0; k < nv; k++) rev[k] = verts[nv - 1 - k];
  vector back = -fp->normal;
  *kind = HK_FACE_BACK;
  return fvi_SphereFaceHit(stop, face_pt, dist, normal, p0, cur, &back, rev, nv, q.req->radius) != 0;
}

// Hands the movement over to the terrain: the walk runs on copies of the request and result, and
// its result replaces ours when it hit something.
void terrain_handoff() {
  fvi_query_state& q = Fvi_query;
  int start_cell = fvi_CellRoomUnder(*q.req->p0);
  // A start off the grid gives the terrain walk no cell to begin in.
  if (start_cell == -1) return;
  fvi_request req = *q.req;
  fvi_result res = *q.res;
  req.start_room = start_cell;
  // The end cell is worked out here for the walk and again after it, because the walk may move the
  // hit point.
  res.end_room = fvi_CellRoomUnder(res.hit_point);
  if (res.end_room == -1) res.hit_kind[0] = HK_OUTSIDE_TERRAIN;
  const fvi_request* saved_req = q.req;
  fvi_result* saved_res = q.res;
  q.req = &req;
  q.res = &res;
  fvi_TerrainWalk();
  res.end_room = fvi_CellRoomUnder(res.hit_point);
  if (res.end_room == -1) res.hit_kind[0] = HK_OUTSIDE_TERRAIN;
  // The pointers must be put back before returning, or the query would keep pointing at locals
  // that are gone. The nearest distance and the box are not copied, so changes to them carry on
  // into the room walk.
  q.req = saved_req;
  q.res = saved_res;
  if (res.hit_kind[0] != HK_NONE) std::memcpy(static_cast<void*>(q.res), &res, sizeof(res));
}

bool room_in_use(int r) { return r >= 0 && r < MAX_ROOMS && Room_table[r].used; }

}  // namespace

// Searches one room, then recurses through the portals it gathered. entry_portal is this room's
// side of the portal just crossed, or -1 for none; room_object is stored as the object of the hits
// made here. The query box must be ready beforehand. The return value is the first hit kind of the
// whole query so far, not just of this room.
int fvi_RoomWalk(int roomnum, int entry_portal, int room_object) {
  fvi_query_state& q = Fvi_query;
  room* rp = &Room_table[roomnum];
  const uint32_t flags = q.req->flags;
  const bool external = (rp->flags & RF_EXTERNAL) != 0;
  const bool no_portals = (flags & FVIQ_NO_PORTALS) != 0;
  follow_list follow;

  // Taken once: the box only tightens afterwards, so the mask may admit extra sectors but does not
  // lose a needed one.
  uint8_t mask = fvi_SideMask(rp, q.box_min, q.box_max);
  // Marked before any recursion, since two rooms joined by a portal would otherwise walk each
  // other without end.
  if (!external) fvi_MarkRoomVisited(roomnum);

  // Here no face is tested for a hit; portals that are not solid are followed on box overlap
  // alone.
  if (flags & FVIQ_PORTALS_ONLY) {
    for (int p = 0; p < rp->num_portals; p++) {
      int fn = rp->portals[p].face;
      if (fn < 0 || fn >= rp->num_faces) continue;
      if (!fvi_FaceInQueryBox(&rp->faces[fn])) continue;
      int kind = fvi_GetFaceKind(rp, fn);
      if (kind == 0 || p == entry_portal) continue;
      if ((kind & (FVI_KIND_SOLID | FVI_KIND_PORTAL)) == FVI_KIND_PORTAL && !no_portals) {
        follow.add(p);
        if ((flags & FVIQ_RECORD_TRIGGER_FACES) && (kind & FVI_KIND_TRIGGER)) fvi_AppendCrossedFace(fn, roomnum);
      }
    }
  } else {
    for (int s = 0; s < rp->num_sectors; s++) {
      if (rp->sector_codes[s] & ~mask) continue;
      if (!fvi_BoxesOverlap(rp->sector_min[s], rp->sector_max[s], q.box_min, q.box_max)) continue;
      if (q.is_ray && !fvi_RayHitsBox(&rp->sector_min[s], &rp->sector_max[s], q.req->p0)) continue;
      const int16_t* list = rp->sector_faces[s];
      for (int i = 0; i < rp->sector_num_faces[s]; i++) {
        int fn = list[i];
        if (fn < 0 || fn >= rp->num_faces) continue;
        face* fp = &rp->faces[fn];
        // The box shrinks as hits are recorded, so it is asked again for every face.
        if (!fvi_FaceInQueryBox(fp)) continue;
        if (q.is_ray && !fvi_RayHitsBox(&fp->box_min, &fp->box_max, q.req->p0)) continue;
        // Skips the doorway the walk came through, so it neither blocks the movement nor leads
        // straight back.
        if (entry_portal >= 0 && fp->portal == entry_portal) continue;
        int kind = fvi_GetFaceKind(rp, fn);
        if (kind == 0) continue;

        if (kind & FVI_KIND_PORTAL) {
          const portal& pp = rp->portals[fp->portal];
          if ((flags & FVIQ_RECORD_TRIGGER_FACES) && (kind & FVI_KIND_TRIGGER)) fvi_AppendCrossedFace(fn, roomnum);
          // A followed portal still goes on to the hit test, so a transparent one can both lead
          // onward and record a hit.
          if (!(kind & FVI_KIND_SOLID) && !no_portals) follow.add(fp->portal);
          if (flags & FVIQ_SEE_THROUGH_PORTALS) {
            // A portal that can be seen through is followed even when solid, and skipping the rest
            // keeps its face from stopping the query.
            if (!(pp.flags & PF_FACE_DRAWN) || fvi_PortalSeeThroughBits(rp, fn) != 0) {
              if (!no_portals) follow.add(fp->portal);
              continue;
            }
          }
        }

        vector stop, face_pt, normal;
        float dist;
        int hk;
        if (!test_face(rp, fp, external, &stop, &face_pt, &dist, &normal, &hk)) continue;
        if ((flags & FVIQ_RECORD_TRIGGER_FACES) && (kind & FVI_KIND_TRIGGER)) {
          // The portal branch may just have listed this same face; nothing is added in between, so
          // checking the last entry is enough.
          bool repeat = Fvi_num_crossed_faces > 0 && Fvi_crossed_faces[Fvi_num_crossed_faces - 1].face == fn &&
                        Fvi_crossed_faces[Fvi_num_crossed_faces - 1].room == roomnum;
          if (!repeat) fvi_AppendCrossedFace(fn, roomnum);
        }
        // Faces that are only triggers or open portals get this far to be noted, but do not stop
        // the movement.
        if (kind & (FVI_KIND_SOLID | FVI_KIND_TRANSPARENT))
          fvi_RecordHit(dist, stop, hk, face_pt, normal, roomnum, fn, room_object);
      }
    }
  }

  if (!no_portals) {
    // Door rooms are walked whether or not the movement crosses their portal.
    for (int p = 0; p < rp->num_portals; p++) {
      int n = rp->portals[p].connect_room;
      if (room_in_use(n) && (Room_table[n].flags & RF_DOOR)) follow.add(p);
    }
    // Portals wait until the room's own faces are done, so hits found here already narrow the
    // search in the next rooms.
    for (int i = 0; i < follow.count; i++) {
      const portal& pp = rp->portals[follow.portals[i]];
      int n = pp.connect_room;
      if (!room_in_use(n)) continue;
      if (Room_table[n].flags & RF_EXTERNAL) {
        if (q.terrain_handoff) terrain_handoff();
      } else if (!fvi_RoomVisited(n)) {
        fvi_RoomWalk(n, pp.connect_portal, -1);
      }
    }
  }
  return q.res->hit_kind[0];
}

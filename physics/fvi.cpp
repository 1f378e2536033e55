// The movement query's driver: checks the request, chooses the wall and object spheres, runs the
// mine or terrain walk and the object tests, decides the end room and finishes the crossed
// trigger-face list.
#include <cmath>

#include "objects/object.h"
#include "physics/fvi_local.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"

// Drives one query through shared state: Fvi_query holds the request, result, mover and spheres,
// and the visited-room and cell-triangle sets record where the walk went. fvi_FindIntersection has
// to fill Fvi_query and empty the sets before a walk starts, since the walks take no spheres as
// arguments. The end room is worked out from those sets, so that step runs before they are cleared
// again. Filtering the trigger faces needs the final hit point and end room, so it comes after
// both.
fvi_face_room Fvi_crossed_faces[MAX_FVI_CROSSED_FACES];
int32_t Fvi_num_crossed_faces = 0;
int32_t Fvi_num_calls = 0;
int32_t Fvi_num_room_calls = 0;
bool Fvi_track_queries = false;

namespace {

// Each kind of bad request is logged the first time only: a caller that keeps sending one would
// otherwise flood the log every frame.
bool g_logged_bad_room = false;
bool g_logged_bad_point = false;
bool g_logged_bad_radius = false;

bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// False (logged once per kind) when the request cannot be run.
bool request_ok(const fvi_request* req, const fvi_result* res) {
  if (!req || !res) return false;
  if (!req->p0 || !req->p1 || !finite(*req->p0) || !finite(*req->p1)) {
    if (!g_logged_bad_point) LOG_WARNING("FVI: request with a missing or non-finite point ignored");
    g_logged_bad_point = true;
    return false;
  }
  if (!std::isfinite(req->radius)) {
    if (!g_logged_bad_radius) LOG_WARNING("FVI: request with a non-finite radius ignored");
    g_logged_bad_radius = true;
    return false;
  }
  int r = req->start_room;
  // A terrain cell carries bit 31 and is negative as an int, so the room branch needs only the
  // upper bound.
  bool room_ok = ROOMNUM_OUTSIDE(r) ? TerrainRoomIsValid(r) : (r < MAX_ROOMS && Room_table[r].used);
  if (!room_ok) {
    if (!g_logged_bad_room) LOG_WARNING("FVI: request starting in bad room %d ignored", r);
    g_logged_bad_room = true;
    return false;
  }
  return true;
}

// Chooses the wall sphere (against faces and terrain) and the object sphere (against objects).
void choose_spheres() {
  fvi_query_state& q = Fvi_query;
  const fvi_request* req = q.req;
  object* m = q.mover;
  q.point_mover = m && (m->movement_type == MT_PHYSICS || m->movement_type == MT_WALKING) &&
                  (m->phys.phys_flags & PF_POINT_COLLIDE_WALLS);
  q.model_mover = m && (m->flags & OF_POLYGON_OBJECT);
  // By default both spheres use the caller's radius, centred on the movement; the cases below
  // override this.
  q.wall_rad = q.obj_rad = req->radius;
  q.wall_offset = q.obj_offset = {0, 0, 0};
  // Model sizes replace the radius only when the caller asks for exactly the object's own size;
  // any other radius is used as requested. The model number is range-checked here because it
  // indexes Poly_models next.
  if (m && (m->flags & OF_POLYGON_OBJECT) && m->type != OBJ_PLAYER && m->type != OBJ_WEAPON && m->type != OBJ_POWERUP &&
      m->type != OBJ_DEBRIS && m->type != OBJ_ROOM && m->size == req->radius && m->model_num >= 0 &&
      m->model_num < MAX_POLY_MODELS) {
    const poly_model& pm = Poly_models[m->model_num];
    if (!q.point_mover) {
      q.wall_rad = pm.wall_size;
      q.wall_offset = m->model_offset_rot;
    } else {
      q.wall_rad = 0;
    }
    q.obj_rad = pm.anim_size;
    q.obj_offset = m->model_center_rot;
  } else if (q.point_mover) {
    q.wall_rad = 0;
  } else if (m && m->type == OBJ_PLAYER && m->size == req->radius) {
    // A player of size 5 meets walls with radius 4, or 2 while dying or dead, but keeps 5 against
    // objects.
    q.wall_rad = req->radius * 0.8f;
    if (m->id < MAX_PLAYERS && (Players[m->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD))) q.wall_rad *= 0.5f;
  }
  // Both ends shift by the same offset, so direction and length still match q.delta, which comes
  // from the unshifted points.
  q.wall_p0 = *req->p0 + q.wall_offset;
  q.wall_p1 = *req->p1 + q.wall_offset;
  q.obj_p0 = *req->p0 + q.obj_offset;
  q.obj_p1 = *req->p1 + q.obj_offset;
}

// Numbers outside the table count as not external, so a negative cell number never indexes
// Room_table.
bool room_external(int r) { return r >= 0 && r < MAX_ROOMS && (Room_table[r].flags & RF_EXTERNAL); }

// Tries the cheapest answer first and stops at the first that applies; if none does, end_room
// keeps the -1 set by fvi_FindIntersection.
void decide_end_room() {
  fvi_query_state& q = Fvi_query;
  fvi_result* res = q.res;
  if (Fvi_num_visited_rooms == 1 && Fvi_num_cell_tris == 0) {
    res->end_room = Fvi_visited_rooms[0];
    return;
  }
  int first_kind = res->hit_kind[0];
  int first_room = res->hit_room[0];
  // A ray or point mover stops on the surface itself, so the hit's own room or cell is taken
  // without a point-in-room test. Hits in external rooms go on to the tests below.
  if ((first_kind == HK_FACE || first_kind == HK_TERRAIN) && (q.is_ray || q.point_mover) &&
      (first_room < 0 || (first_room < MAX_ROOMS && !room_external(first_room)))) {
    res->end_room = first_room;
    return;
  }
  for (int i = 0; i < Fvi_num_visited_rooms; i++) {
    int r = Fvi_visited_rooms[i];
    if (!room_external(r) && fvi_IsPointInRoom(&res->hit_point, r)) {
      res->end_room = r;
      return;
    }
  }
  if (Fvi_num_cell_tris > 0) {
    // With a level ceiling, fvi_FindIntersection has already run this test. It precedes the cell
    // lookup so that the lookup uses the hit point as the ceiling test leaves it.
    if (!fvi_LevelHasCeiling() && (q.req->flags & FVIQ_CEILING)) fvi_CeilingHit();
    res->end_room = fvi_CellRoomUnder(res->hit_point);
    // Replaces even an earlier hit's kind, and so changes the query's return value.
    if (res->end_room == -1) res->hit_kind[0] = HK_OUTSIDE_TERRAIN;
    return;
  }
  // No room claimed the point and no terrain was met: settle for the first visited room that is
  // not external.
  for (int i = 0; i < Fvi_num_visited_rooms; i++) {
    if (!room_external(Fvi_visited_rooms[i])) {
      res->end_room = Fvi_visited_rooms[i];
      return;
    }
  }
}

// Searches the whole list, including entries left by earlier queries, so a portal face is not
// appended twice.
bool in_crossed_list(int facenum, int roomnum) {
  for (int i = 0; i < Fvi_num_crossed_faces; i++) {
    if (Fvi_crossed_faces[i].face == facenum && Fvi_crossed_faces[i].room == roomnum) return true;
  }
  return false;
}

// Keeps only the new entries whose face the final movement really crosses, then adds the portals
// of the start room into the end room.
void finish_crossed_faces(int first_new) {
  const fvi_request* req = Fvi_query.req;
  const fvi_result* res = Fvi_query.res;
  // Compacts in place: kept never passes i, so no entry is overwritten before it is read. With
  // first_new 2 and entries 2 to 4 of which only 3 is crossed, entry 3 moves to slot 2 and the
  // count becomes 3.
  int kept = first_new;
  for (int i = first_new; i < Fvi_num_crossed_faces; i++) {
    fvi_face_room e = Fvi_crossed_faces[i];
    if (e.room >= MAX_ROOMS || !Room_table[e.room].used || e.face >= Room_table[e.room].num_faces) continue;
    const room* rp = &Room_table[e.room];
    const face* fp = &rp->faces[e.face];
    const vector* verts[FVI_MAX_FACE_VERTS];
    if (fp->num_verts < 3 || !fvi_FaceVerts(rp, fp, verts)) continue;
    vector cc, fpt, n;
    float d;
    // Radius 0 tests the centre's path alone, up to where it stopped. Faces merely brushed by the
    // sphere, or lying beyond the hit, drop out.
    if (fvi_SphereFaceHit(&cc, &fpt, &d, &n, req->p0, &res->hit_point, &fp->normal, verts, fp->num_verts, 0))
      Fvi_crossed_faces[kept++] = e;
  }
  Fvi_num_crossed_faces = kept;
  int s = req->start_room, e = res->end_room;
  if (ROOMNUM_OUTSIDE(s) || e < 0 || e >= MAX_ROOMS) return;
  const room* rp = &Room_table[s];
  for (int p = 0; p < rp->num_portals; p++) {
    // Portals are matched by destination, not by path: two portals leading to the end room are
    // both added.
    if (rp->portals[p].connect_room != e) continue;
    int fn = rp->portals[p].face;
    if (!in_crossed_list(fn, s)) fvi_AppendCrossedFace(fn, s);
  }
}

}  // namespace

int fvi_FindIntersection(const fvi_request* req, fvi_result* res, int nested) {
  // Checked before request_ok so that a start room of -1 returns silently instead of being logged
  // as a bad room.
  if (!req || req->start_room == -1) return HK_NONE;
  if (!request_ok(req, res)) return HK_NONE;
  fvi_query_state& q = Fvi_query;

  if (Fvi_track_queries && Log_threshold >= KS_LOG_DEBUG)
    LOG_DEBUG("Track FVI - Ray %d, thisobjnum=%d, startroom=%d, rad=%f", Fvi_num_calls, req->this_object,
              req->start_room, static_cast<double>(req->radius));
  Fvi_num_calls++;
  // Only these two pointers are restored on return; the mover, spheres and nearest distance stay
  // as the last query left them.
  const fvi_request* saved_req = q.req;
  fvi_result* saved_res = q.res;
  q.req = req;
  q.res = res;

  int objnum = req->this_object;
  q.mover = (objnum >= 0 && objnum < MAX_OBJECTS) ? &Objects[objnum] : nullptr;
  q.is_ray = req->radius == 0;
  q.delta = *req->p1 - *req->p0;

  if (req->flags & FVIQ_RESET_TRIGGER_FACES) Fvi_num_crossed_faces = 0;
  // Taken after the optional reset, so it marks where this query's own entries begin.
  int first_new_face = Fvi_num_crossed_faces;

  choose_spheres();

  fvi_ClearSets();
  q.terrain_handoff = true;
  res->hit_point = *req->p1;
  res->end_room = -1;
  // The result starts out as a miss. The second-hit slots are not reset here, so num_hits tells
  // whether they mean anything.
  res->num_hits = 0;
  res->hit_kind[0] = HK_NONE;
  res->hit_room[0] = -1;
  res->hit_object[0] = -1;
  res->hit_submodel = -1;
  res->cleared_word = 0;

  q.nearest = vm_Distance(req->p1, req->p0) + FVI_DISTANCE_SLACK;
  fvi_ComputeQueryBox();

  if (ROOMNUM_OUTSIDE(req->start_room)) {
    // The segmented query supplies the whole answer, so the object, ceiling, end-room and trigger
    // steps below are skipped. A nonzero nested prevents splitting.
    if (nested == 0 && fvi_IsLongTerrainMove(req)) {
      int kind = fvi_SegmentedTerrainQuery(req, res);
      q.req = saved_req;
      q.res = saved_res;
      return kind;
    }
    fvi_TerrainWalk();
  } else {
    Fvi_num_room_calls++;
    fvi_RoomWalk(req->start_room, -1, -1);
  }

  if (req->flags & FVIQ_OBJECTS) fvi_TestRoomObjects();

  if (fvi_LevelHasCeiling() && (req->flags & FVIQ_CEILING)) fvi_CeilingHit();

  if (!(req->flags & FVIQ_NO_END_ROOM)) decide_end_room();

  fvi_ClearSets();

  // With FVIQ_NO_END_ROOM the end room is still -1, so entries are filtered but no portals are
  // added.
  if (req->flags & FVIQ_RECORD_TRIGGER_FACES) finish_crossed_faces(first_new_face);

  res->hit_distance = q.nearest;
  q.req = saved_req;
  q.res = saved_res;
  return res->hit_kind[0];
}

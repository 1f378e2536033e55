// Mirrors: the face lists built after a level is read, and the mirror pass of the mine renderer,
// which walks the rooms seen in each mirror on screen through geometry reflected in its plane,
// draws them, their objects and effects behind a clip plane, then draws the mirror faces over them.
#include "view/mirrors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/game_detail.h"
#include "common/game_time.h"
#include "files/texture.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "objects/vis_effect_draw.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tables/weapon.h"
#include "view/render_mine_local.h"
#include "view/render_object.h"
#include "view/view_objects.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"

// Draws reflections by moving the world instead of the camera: portals, room geometry, objects and
// effects are mirrored in one plane and drawn through the unchanged view. The face lists built at
// load decide which rooms qualify and how large the first window is. RenderMirrors must set the
// plane before anything is reflected; StartMirrorWalk then resets the visit marks and the room
// list that TraverseMirrorPortals fills. RenderMirroredRoom borrows a room's face flags, rotated
// points and object poses and puts them back afterwards. Plane and tables are shared file state,
// so one mirror is finished before the next begins.
void ConsolidateMineMirrors() {
  LOG_DEBUG("Consolidating mine mirrors!");
  for (int i = 0; i <= Highest_room_index && i < MAX_ROOMS; i++) {
    room* rp = &Room_table[i];
    if (!rp->used) continue;
    // Dropping the earlier list first lets this run again on the same rooms without leaking, and
    // leaves a room that fails a later check with no list at all.
    if (rp->mirror_faces) {
      mem_Free(rp->mirror_faces);
      rp->mirror_faces = nullptr;
    }
    rp->num_mirror_faces = 0;
    if (rp->mirror_face < 0) continue;
    if (rp->num_faces == 0) {
      rp->mirror_face = 0;
      continue;
    }
    if (rp->mirror_face >= rp->num_faces) continue;  // not mirrored
    int texture = rp->faces[rp->mirror_face].texture;
    int count = 0;
    // Counted first so the list is allocated at its exact size. The mirror face matches its own
    // texture, so the count is at least 1.
    for (int f = 0; f < rp->num_faces; f++) count += rp->faces[f].texture == texture;
    rp->mirror_faces = static_cast<int16_t*>(mem_Alloc(count * static_cast<int>(sizeof(int16_t))));
    // A failed allocation leaves num_mirror_faces at 0, so room_has_mirror turns the room down and
    // no reflection is attempted.
    if (!rp->mirror_faces) continue;
    for (int f = 0; f < rp->num_faces && rp->num_mirror_faces < count; f++)
      if (rp->faces[f].texture == texture) rp->mirror_faces[rp->num_mirror_faces++] = static_cast<int16_t>(f);
  }
}

bool In_mirror_view = false;
int Mirror_room = -1;
int16_t Mirror_rooms[MAX_ROOMS];
int Num_mirror_rooms = 0;

namespace {

// The plane of the mirror being drawn: normal n and constant h = -(n . a point of it).
vector g_normal = {0, 0, 1};
float g_h = 0;
vector g_plane_point = {0, 0, 0};

// Marks rooms the current walk has entered. It is what ends the recursion, since portals lead both
// ways between rooms.
uint8_t g_visited[MAX_ROOMS];
int16_t g_walk_rooms[MAX_MIRROR_WALK_ROOMS];
int g_num_walk_rooms = 0;

vector g_reflected[MAX_MIRROR_VERTICES];
// One buffer is enough because reflected rooms are drawn one after another, each restoring its
// points before the next starts.
g3Point g_saved_points[MAX_MIRROR_VERTICES];
std::vector<uint16_t> g_saved_face_flags;  // grows to the largest room once

// Working points of reflected_face_box, overwritten by each call. The box is taken from them
// before the walk recurses, so nested calls do not disturb each other.
g3Point g_scratch[G3_MAX_POINTS_IN_POLY];
g3Point* g_scratch_list[G3_MAX_POINTS_IN_POLY];

// One entry of the depth sort that mixes objects and effects; index refers to Objects or
// Vis_effects according to kind.
struct mirrored_draw {
  int kind;  // 0 object, 1 visual effect
  int index;
  float depth;
};
mirrored_draw g_draws[MAX_MIRROR_DRAWS];

bool is_door_room(const room& rp) { return (rp.flags & RF_DOOR) && rp.doorway; }
bool is_outside(const room& rp) { return (rp.flags & RF_EXTERNAL) != 0; }

// A door blocks the view when it is fully shut (position 0) and its type is not see-through. A
// door number outside the table counts as solid.
bool closed_solid_door(const room& rp) {
  if (!is_door_room(rp) || rp.doorway->position != 0) return false;
  const int d = rp.doorway->door;
  return !(d >= 0 && d < MAX_DOORS && (Doors[d].flags & DF_SEETHROUGH));
}

// Guards the fixed scratch arrays and the vertex lookups: a face passes with 1 to
// G3_MAX_POINTS_IN_POLY vertices, all of them inside the room's vertex array.
bool face_vertices_valid(const room& rp, const face& f) {
  if (f.num_verts == 0 || f.num_verts > G3_MAX_POINTS_IN_POLY) return false;
  for (int i = 0; i < f.num_verts; i++)
    if (f.vert_indices[i] < 0 || f.vert_indices[i] >= rp.num_verts) return false;
  return true;
}

// The room qualifies for a reflection: a mirror face in range with the mirror flag and a list.
bool room_has_mirror(const room& rp) {
  if (rp.mirror_face < 0 || rp.mirror_face >= rp.num_faces) return false;
  const texture* t = FaceTexture(rp.faces[rp.mirror_face].texture);
  return t && (t->flags & TXF_MIRROR) && rp.mirror_faces && rp.num_mirror_faces > 0;
}

bool shares_mirror_texture(const room& rp, const face& f) {
  return rp.mirror_face >= 0 && rp.mirror_face < rp.num_faces && f.texture == rp.faces[rp.mirror_face].texture;
}

// Whether some listed mirror face has all its vertices inside the view pyramid's common side.
bool mirror_on_screen(const room& rp) {
  for (int i = 0; i < rp.num_mirror_faces; i++) {
    const int fn = rp.mirror_faces[i];
    if (fn < 0 || fn >= rp.num_faces || !face_vertices_valid(rp, rp.faces[fn])) continue;
    const face& f = rp.faces[fn];
    // Starts with all bits set and keeps those shared by all vertices. A bit that survives means
    // the whole face lies beyond one side of the view; 0 means it may be visible, so the test can
    // accept a face that just misses a corner.
    uint8_t codes_and = 0xFF;
    for (int v = 0; v < f.num_verts; v++) {
      g3Point p = {};
      // The real, unreflected vertices are tested here, because the question is whether the mirror
      // itself can be seen.
      codes_and &= g3_RotatePoint(&p, &rp.verts[f.vert_indices[v]]);
    }
    if (codes_and == 0) return true;
  }
  return false;
}

// Reflects the face's vertices, rotates and clips them to the view, projects them and widens box
// by their screen positions; false when nothing of the face is in view.
bool reflected_face_box(const room& rp, const face& f, screen_window* box) {
  if (!face_vertices_valid(rp, f)) return false;
  g3_codes cc = {0, 0xFF};
  for (int i = 0; i < f.num_verts; i++) {
    vector r;
    ReflectInMirror(&r, &rp.verts[f.vert_indices[i]]);
    g_scratch[i] = {};
    g3_RotatePoint(&g_scratch[i], &r);
    g_scratch_list[i] = &g_scratch[i];
    cc.cc_or |= g_scratch[i].codes;
    cc.cc_and &= g_scratch[i].codes;
  }
  // All vertices lie beyond the same side, so nothing can remain after clipping and the box is
  // left untouched.
  if (cc.cc_and) return false;
  int n = f.num_verts;
  g3Point** pts = g_scratch_list;
  const bool clipped = cc.cc_or != 0;  // the clipper rewrites cc
  if (clipped) pts = g3_ClipPolygon(g_scratch_list, &n, &cc);
  bool any = false;
  for (int i = 0; i < n; i++) {
    g3_ProjectPoint(pts[i]);
    const g3Point& p = *pts[i];
    // Points that could not be projected are left out, so an infinite or undefined coordinate
    // cannot spoil the box.
    if (!(p.flags & PNT_PROJECTED) || !std::isfinite(p.sx) || !std::isfinite(p.sy)) continue;
    box->left = std::min(box->left, p.sx);
    box->top = std::min(box->top, p.sy);
    box->right = std::max(box->right, p.sx);
    box->bottom = std::max(box->bottom, p.sy);
    any = true;
  }
  // Clipping may have made temporary points; they go back after their screen positions have been
  // read.
  if (clipped) g3_FreeTempPoints(pts, n);
  return any;
}

// Inside out on purpose: the first point replaces all four sides through min and max, and a box
// that got no point is recognised by left > right.
constexpr screen_window kEmptyBox = {INFINITY, INFINITY, -INFINITY, -INFINITY};

void note_walk_room(int roomnum) {
  // The room is left out of the drawing list, but the walk marks it visited and carries on through
  // it.
  if (g_num_walk_rooms >= MAX_MIRROR_WALK_ROOMS) {
    NoteTableFull(MT_MIRROR_TABLES, "A mirror sees too many rooms; the farther ones are not reflected");
    return;
  }
  g_walk_rooms[g_num_walk_rooms++] = static_cast<int16_t>(roomnum);
}

// The portal walk of the reflection: each room entered at most once, portals tested in reflected
// geometry against the window they are seen through.
void TraverseMirrorPortals(int roomnum, const screen_window& window) {
  if (!g_visited[roomnum]) {
    note_walk_room(roomnum);
    g_visited[roomnum] = 1;
  }
  const room& rp = Room_table[roomnum];
  // The shut door's own room is already listed and so is drawn, but nothing behind it is looked
  // for.
  if (closed_solid_door(rp)) return;
  vector eye;
  g3_GetViewPosition(&eye);
  for (int pn = 0; pn < rp.num_portals; pn++) {
    const portal& pp = rp.portals[pn];
    const int connect = pp.connect_room;
    if (!RoomInUse(connect) || g_visited[connect] || pp.face < 0 || pp.face >= rp.num_faces) continue;
    const room& cp = Room_table[connect];
    // Portals between two outside rooms are not followed.
    if (is_outside(rp) && is_outside(cp)) continue;
    const face& pf = rp.faces[pp.face];
    if (!face_vertices_valid(rp, pf)) continue;
    // A portal covered by a drawn face ends the walk there when its alpha kind is 0. Faces with a
    // procedural texture are exempt and let the walk through.
    if (pp.flags & PF_FACE_DRAWN) {
      const texture* t = FaceTexture(pf.texture);
      if (!t || !(t->flags & TXF_PROCEDURAL)) {
        const int bm = t ? GetCurrentTextureBitmap(pf.texture, false) : -1;
        if (GetFaceAlphaKind(&pf, bm) == 0) continue;
      }
    }
    // A door room entered from outside skips the facing and window tests and inherits the current
    // window unchanged.
    const bool forced = is_outside(rp) && is_door_room(cp);
    vector v0, n;
    ReflectInMirror(&v0, &rp.verts[pf.vert_indices[0]]);
    ReflectMirrorDirection(&n, &pf.normal);
    const vector to_eye = eye - v0;
    // The portal is passed when its reflected front faces the eye. Written as a negated
    // comparison, this turns away edge-on portals and undefined results as well.
    if (!forced && !(vm_Dot(&to_eye, &n) > 0)) continue;
    screen_window box = kEmptyBox;
    if (!reflected_face_box(rp, pf, &box) && !forced) continue;
    if (!forced &&
        (box.right < window.left || box.left > window.right || box.bottom < window.top || box.top > window.bottom))
      continue;
    // The window can only shrink on the way down: a portal spanning 100 to 400 seen through a
    // window of 200 to 600 passes on 200 to 400.
    screen_window nw = forced ? window : box;
    nw.left = std::max(nw.left, window.left);
    nw.top = std::max(nw.top, window.top);
    nw.right = std::min(nw.right, window.right);
    nw.bottom = std::min(nw.bottom, window.bottom);
    TraverseMirrorPortals(connect, nw);
  }
}

void StartMirrorWalk() {
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) g_visited[r] = 0;
  g_num_walk_rooms = 0;
  // Marked and listed here, so the traversal below does not list the mirror room a second time and
  // it stays first.
  g_visited[Mirror_room] = 1;
  note_walk_room(Mirror_room);
  const room& rp = Room_table[Mirror_room];
  // The starting window is the union of the listed mirror faces' boxes, cut to the screen. Points
  // of the mirror plane reflect onto themselves, so for faces in that plane this is where the
  // mirror appears.
  screen_window w = kEmptyBox;
  for (int i = 0; i < rp.num_mirror_faces; i++) {
    const int fn = rp.mirror_faces[i];
    if (fn >= 0 && fn < rp.num_faces) reflected_face_box(rp, rp.faces[fn], &w);
  }
  int width = 0, height = 0;
  rend_GetClipWindowExtent(&width, &height);
  if (w.left <= w.right) {
    w.left = std::max(w.left, 0.0f);
    w.top = std::max(w.top, 0.0f);
    w.right = std::min(w.right, static_cast<float>(width));
    w.bottom = std::min(w.bottom, static_cast<float>(height));
  } else {
    w = {0, 0, -1, -1};  // nothing of the mirror in view: no portal can pass
  }
  TraverseMirrorPortals(Mirror_room, w);
}

// The viewer's ship turned around for the rear view, before it is reflected.
bool viewer_in_rear_view(const object* obj) {
  return obj == Viewer_object && obj == Player_object && Player_num >= 0 && Player_num < MAX_PLAYERS &&
         (Players[Player_num].flags & PLAYER_FLAGS_REARVIEW);
}

// Draws the room's objects and effects by moving each one to its mirrored pose for the length of
// its draw call and then restoring it. The viewer's own object is not left out, unlike in
// QueueRoomObjects. The counter n in both list walks ends them even if the links form a loop.
void RenderMirroredObjects(int roomnum) {
  if (!In_mirror_view) return;
  const room& rp = Room_table[roomnum];
  int count = 0;
  for (int o = rp.objects, n = 0; o >= 0 && o < MAX_OBJECTS && n < MAX_OBJECTS; o = Objects[o].next, n++) {
    object& obj = Objects[o];
    if (obj.render_type == RT_NONE) continue;
    if (count >= MAX_MIRROR_DRAWS) {
      NoteTableFull(MT_MIRROR_TABLES, "A mirror shows too many objects; some are not reflected");
      break;
    }
    float radius = obj.size;
    if (obj.type == OBJ_WEAPON && obj.id < MAX_WEAPONS && (Weapons[obj.id].flags & WF_ALTERNATE_SIZE))
      radius = Weapons[obj.id].size;
    float depth = 0;
    // Called for the depth alone; the visibility result is ignored, so an entry is queued either
    // way.
    IsSphereInView(&obj.pos, radius, &depth);
    g_draws[count++] = {0, o, depth};
  }
  if (Vis_effects) {
    for (int v = rp.vis_effects, n = 0; v >= 0 && v < Max_vis_effects && n < Max_vis_effects;
         v = Vis_effects[v].next, n++) {
      const vis_effect& e = Vis_effects[v];
      if (e.type == VIS_NONE || (e.flags & VF_DEAD)) continue;
      if (count >= MAX_MIRROR_DRAWS) {
        NoteTableFull(MT_MIRROR_TABLES, "A mirror shows too many objects; some are not reflected");
        break;
      }
      float depth = 0;
      IsSphereInView(&e.pos, e.size, &depth);
      g_draws[count++] = {1, v, depth};
    }
  }
  std::sort(g_draws, g_draws + count, [](const mirrored_draw& a, const mirrored_draw& b) { return a.depth < b.depth; });
  // The sort is ascending, so running from the end draws the largest depth first and nearer things
  // blend over farther ones.
  for (int i = count - 1; i >= 0; i--) {
    if (g_draws[i].kind == 1) {
      vis_effect& e = Vis_effects[g_draws[i].index];
      // Both ends are kept and mirrored, because an effect may stretch from pos to end_pos.
      const vector pos = e.pos, end = e.end_pos;
      ReflectInMirror(&e.pos, &pos);
      ReflectInMirror(&e.end_pos, &end);
      DrawVisEffect(&e);
      e.pos = pos;
      e.end_pos = end;
      continue;
    }
    object& obj = Objects[g_draws[i].index];
    const vector pos = obj.pos;
    const matrix orient = obj.orient;
    const uint32_t flags = obj.flags;
    if (viewer_in_rear_view(&obj)) {
      // Negating the right and forward vectors is a half turn about the up vector, which stays as
      // it is.
      obj.orient.rvec = -obj.orient.rvec;
      obj.orient.fvec = -obj.orient.fvec;
    }
    ReflectInMirror(&obj.pos, &pos);
    // Copied after the possible half turn, so the reflection applies to the turned ship while
    // orient still holds the pose to restore.
    const matrix turned = obj.orient;
    ReflectMirrorDirection(&obj.orient.rvec, &turned.rvec);
    ReflectMirrorDirection(&obj.orient.uvec, &turned.uvec);
    ReflectMirrorDirection(&obj.orient.fvec, &turned.fvec);
    obj.flags |= OF_IN_VIEW;
    RenderObject(&obj);
    // Puts back the in-view bit alone; changes RenderObject made to other flags are kept.
    obj.flags = (obj.flags & ~OF_IN_VIEW) | (flags & OF_IN_VIEW);
    obj.pos = pos;
    obj.orient = orient;
  }
}

// Draws one room of the walk in reflected form. The limits are checked before anything is changed,
// so an early return leaves face flags, points and clip plane as they were.
void RenderMirroredRoom(int roomnum) {
  room& rp = Room_table[roomnum];
  if (rp.num_verts > MAX_MIRROR_VERTICES) {
    NoteTableFull(MT_MIRROR_TABLES, "A room has too many vertices to reflect; it is not drawn in the mirror");
    return;
  }
  // A start index of 0 or more means the room already has rotated points for the normal view. They
  // are saved, overwritten with reflected ones and copied back after the faces are drawn.
  const bool was_rotated = Room_first_point[roomnum] >= 0;
  if (was_rotated) {
    std::copy_n(&Room_rotated_points[Room_first_point[roomnum]], rp.num_verts, g_saved_points);
  } else {
    if (rp.num_verts > MAX_ROTATED_POINTS - Num_room_rotated_points) {
      NoteTableFull(MT_ROTATED_POINTS, "Too many room vertices in view; a room is not drawn");
      return;
    }
    // Borrows the free space behind the points in use without raising Num_room_rotated_points. The
    // start index returns to -1 below, so the next room can reuse the same space.
    Room_first_point[roomnum] = Num_room_rotated_points;
  }
  if (g_saved_face_flags.size() < static_cast<size_t>(rp.num_faces))
    g_saved_face_flags.resize(static_cast<size_t>(rp.num_faces));
  for (int f = 0; f < rp.num_faces; f++) {
    g_saved_face_flags[static_cast<size_t>(f)] = rp.faces[f].flags;
    // Visibility worked out for the normal view does not hold in the mirror, so each face starts
    // as visible and facing the eye; the loop further down marks those that face away.
    rp.faces[f].flags = static_cast<uint16_t>((rp.faces[f].flags | FF_VISIBLE) & ~FF_FACING_AWAY);
  }
  for (int v = 0; v < rp.num_verts; v++) ReflectInMirror(&g_reflected[v], &rp.verts[v]);
  // What stands in front of the mirror reflects to the side its normal points away from, so the
  // clip plane takes the negated normal.
  const vector clip_normal = -g_normal;
  g3_SetCustomClipPlane(1, &g_plane_point, &clip_normal);
  g3Point* pts = &Room_rotated_points[Room_first_point[roomnum]];
  for (int v = 0; v < rp.num_verts; v++) {
    pts[v] = {};
    g3_RotatePoint(&pts[v], &g_reflected[v]);
    g3_ProjectPoint(&pts[v]);
  }
  // Facing in the reflection: the reflected face against the eye.
  vector eye;
  g3_GetViewPosition(&eye);
  for (int f = 0; f < rp.num_faces; f++) {
    face& fp = rp.faces[f];
    if (fp.num_verts == 0 || fp.vert_indices[0] < 0 || fp.vert_indices[0] >= rp.num_verts) continue;
    vector n;
    ReflectMirrorDirection(&n, &fp.normal);
    const vector d = eye - g_reflected[fp.vert_indices[0]];
    // Edge-on faces count as facing away. A face skipped above for a bad first vertex keeps the
    // facing state set earlier.
    if (!(vm_Dot(&d, &n) > 0)) fp.flags |= FF_FACING_AWAY;
  }
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_MONO);
  rend_SetWrapType(WT_WRAP);
  RenderRoomFaces(roomnum);
  if (was_rotated)
    std::copy_n(g_saved_points, rp.num_verts, pts);
  else
    Room_first_point[roomnum] = -1;
  for (int f = 0; f < rp.num_faces; f++) rp.faces[f].flags = g_saved_face_flags[static_cast<size_t>(f)];
  RenderMirroredObjects(roomnum);
  rp.last_render_time = Game_time;
  // The plane stays on through the objects and effects as well, and is switched off here so that
  // later drawing is not cut by it.
  g3_SetCustomClipPlane(0, nullptr, nullptr);
}

// Draws the room's mirror faces over the reflection, keeping the rotated points they borrow.
void draw_mirror_faces(int roomnum) {
  const room& rp = Room_table[roomnum];
  if (rp.mirror_face < 0 || rp.mirror_face >= rp.num_faces) return;
  // Goes through all faces by texture instead of using the list, so the mirror is drawn even when
  // allocating that list failed.
  for (int f = 0; f < rp.num_faces; f++) {
    const face& fp = rp.faces[f];
    if (!shares_mirror_texture(rp, fp) || !face_vertices_valid(rp, fp)) continue;
    g3Point saved[G3_MAX_POINTS_IN_POLY];
    // DrawRoomFaceNow sets the room's start index to 0 and writes points into slots numbered by
    // vertex, which may belong to another room. Those slots and the start index are saved here and
    // restored after the draw.
    for (int i = 0; i < fp.num_verts; i++) {
      const int v = fp.vert_indices[i];
      if (v < MAX_ROTATED_POINTS) saved[i] = Room_rotated_points[v];
    }
    const int32_t first = Room_first_point[roomnum];
    DrawRoomFaceNow(roomnum, f, false);
    for (int i = fp.num_verts - 1; i >= 0; i--) {
      const int v = fp.vert_indices[i];
      if (v < MAX_ROTATED_POINTS) Room_rotated_points[v] = saved[i];
    }
    Room_first_point[roomnum] = first;
  }
}

}  // namespace

void ReflectInMirror(vector* out, const vector* p) {
  // Signed distance from the plane, correct for a unit normal. With normal (0, 0, 1) through z =
  // 5, g_h is -5; a point at z = 8 gives d = 3 and lands at 8 - 6 = 2, as far behind the plane as
  // it was in front.
  const float d = vm_Dot(&g_normal, p) + g_h;
  *out = *p - g_normal * (2 * d);
}

void ReflectMirrorDirection(vector* out, const vector* d) {
  // Directions have no position, so g_h plays no part. With normal (0, 0, 1), the direction (1, 0,
  // -1) gives k = -1 and becomes (1, 0, 1).
  const float k = vm_Dot(d, &g_normal);
  *out = *d - g_normal * (2 * k);
}

void SetMirrorPlane(const vector* normal, const vector* point) {
  g_normal = *normal;
  g_plane_point = *point;
  // Chosen so that the distance computed in ReflectInMirror is 0 at the given point.
  g_h = -vm_Dot(normal, point);
}

int GetMirrorWalkRoomCount() { return g_num_walk_rooms; }
const int16_t* GetMirrorWalkRooms() { return g_walk_rooms; }

void RenderMirrors() {
  // Reset before the early return, so a view without mirrors does not report the rooms of an
  // earlier one.
  g_num_walk_rooms = 0;
  if (!Detail_settings.mirrored_surfaces || Num_mirror_rooms <= 0) return;
  const int num = std::min(Num_mirror_rooms, MAX_ROOMS);
  for (int i = 0; i < num; i++) {
    const int r = Mirror_rooms[i];
    In_mirror_view = false;
    if (!RoomInUse(r)) continue;
    room& rp = Room_table[r];
    rp.flags &= ~RF_MIRROR_VISIBLE;
    if (!room_has_mirror(rp) || !mirror_on_screen(rp)) continue;
    const face& mf = rp.faces[rp.mirror_face];
    if (!face_vertices_valid(rp, mf)) continue;
    // The whole reflection uses the plane of this one face; the other faces of the list are taken
    // to lie in it.
    SetMirrorPlane(&mf.normal, &rp.verts[mf.vert_indices[0]]);
    In_mirror_view = true;
    Mirror_room = r;
    StartMirrorWalk();
    // Backwards through the walk, so the mirror room, listed first, is drawn last over the rooms
    // seen beyond it.
    for (int j = g_num_walk_rooms - 1; j >= 0; j--) RenderMirroredRoom(g_walk_rooms[j]);
    In_mirror_view = false;
  }
  // Depths left by reflected geometry mean nothing to the real rooms drawn next. The mirror faces
  // are drawn after the clear so that their own depths remain.
  rend_ClearZBuffer();
  rend_SetZBufferWriteMask(1);
  rend_SetZBufferState(1);
  for (int i = 0; i < num; i++)
    if (RoomInUse(Mirror_rooms[i])) draw_mirror_faces(Mirror_rooms[i]);
}

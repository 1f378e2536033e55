// The mine renderer's walk: from the room that holds the eye through the portals, narrowing a
// screen window at each, it lists the rooms that can be seen, marks their visible faces and
// objects, reaches the outside rooms and the terrain through portals that lead outside, and then
// has the reached rooms drawn from the last reached to the first.
//
// The walk is depth first, in portal order, and never re-enters a room of its current path. A
// room is walked again only with a window that no earlier window of the room holds: everything a
// held window would reach, mark or clip was already reached, marked or clipped, and earlier, so
// the rooms, faces, objects, fog portals and terrain window come out as from following every path,
// in the same order, while the calls grow with the rooms and their distinct windows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "platform/args.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "view/mirrors.h"
#include "view/render_mine_local.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/terrain.h"
#include "view/terrain_render.h"

mine_view_state Mine_view;
g3Point Room_rotated_points[MAX_ROTATED_POINTS];
int Num_room_rotated_points = 0;
int32_t Room_first_point[MAX_ROOMS];
bool Rendering_main_view = false;
uint8_t Render_debug_outlines = 0;
fogged_room Fogged_rooms[MAX_FOGGED_ROOMS];
int Num_fogged_rooms = 0;
bool No_render_windows = false;

namespace {

constexpr int NOT_ON_PATH = INT_MAX;
constexpr uint8_t REACHED = 1;
constexpr uint8_t DRAWN = 255;
constexpr int32_t PF_COMBINED = 0x8;  // the portal belongs to a combined group (portal::extra_word)
constexpr uint8_t WC_BEHIND = 0x80;

uint8_t g_reached[MAX_ROOMS];
int g_path_depth[MAX_ROOMS];
// Set once PrepareRoomForView has nothing left to mark in the room in this view: every face visible
// or facing away, every object in view, and no mirror face left to test. A room walked again is
// then not prepared again.
bool g_prepared_whole[MAX_ROOMS];
// One more than the rendered frame whose facing bits each room holds; 0 never, so that the
// first frame of a level (count 0) computes them too.
int64_t g_facing_stamp[MAX_ROOMS];
int16_t g_visible_rooms[MAX_VISIBLE_ROOMS];
int g_num_visible = 0;
uint8_t g_vertex_codes[MAX_ROOM_VERTEX_CODES];
g3Point g_portal_points[MAX_PORTAL_POINTS];
g3Point* g_portal_list[MAX_PORTAL_POINTS];
bool g_table_noted[MT_COUNT];

// The fog rooms on the current path (the start room aside, which is on every path); a path with
// more is counted in g_num_path_fog but its windows are not kept.
constexpr int MAX_PATH_FOG = 4;
int16_t g_path_fog[MAX_PATH_FOG];
int g_num_path_fog = 0;

// A window a room was walked with in this view, with the fog rooms of the path that brought it
// there (the room itself left out). It holds a later arrival at the room whose window lies inside
// it, when those fog rooms are on the arrival's path too. The arrival would follow no portal the
// kept walk did not, but for portals into rooms on the kept path and not on its own; those rooms
// were reached with a wider window already, and only a fog room's entry portal would leave a trace
// of its own (CheckFogPortalExtents).
struct walked_window {
  screen_window w;
  int32_t next;  // the room's next kept window, -1 none
  int8_t num_fog;
  int16_t fog[MAX_PATH_FOG];
};
std::vector<walked_window> g_windows;
int32_t g_first_window[MAX_ROOMS];
// Per room, the smallest window holding all its kept ones: a window it does not hold is held by
// none of them, the usual answer for a room walked again (windows of one room seldom nest).
screen_window g_kept_bounds[MAX_ROOMS];
// Cleared when the far plane moves away in the middle of the walk (see build_outside_table).
bool g_hold_windows = true;

// How a projected portal meets a window (project_portal).
enum portal_entry : uint8_t {
  PE_NEVER,   // not open, or no clipped point in front of the eye: off every window
  PE_ALWAYS,  // forced, or some of its points behind the eye: on every window
  PE_EXTENT,  // on the window when its screen extent is
};

// What a portal gives the walk in this view whatever the window, worked out the first time the
// walk looks at it (check_portal) and the first time it asks for its polygon (project_portal),
// each again in the next view or after the far plane moved (the serials). The fields the walk
// reads for every portal of a room it walks come first, the box it reads only for a portal it
// takes last.
struct portal_view {
  uint32_t checked;    // g_view_serial when check_portal ran
  uint32_t projected;  // g_projection_serial when project_portal ran
  int16_t connect;     // check_portal: the room behind
  bool passable;       // check_portal: may be taken when its room is not on the path
  bool open;           // project_portal: has clipped points (or is forced)
  bool forced;         // an outside room's portal into a door room, taken whatever the window
  portal_entry entry;  // project_portal: how it meets a window
  int16_t points;      // clipped points, of which `behind` lie behind the eye
  int16_t behind;
  float min_x, max_x, min_y, max_y;  // screen extent of the others (infinite when one has none)
  screen_window box;                 // the projected points' box from (width, height, 0, 0)
};
std::vector<portal_view> g_portal_views;
int32_t g_first_portal_view[MAX_ROOMS];  // the room's portal 0 in g_portal_views
uint32_t g_view_serial = 0;
uint32_t g_projection_serial = 0;

int g_walk_calls = 0;
int g_walk_budget = DEFAULT_PORTAL_WALK_BUDGET;
bool g_args_read = false;

// The outside rooms of this view with their projected boxes (count -1 until built).
struct outside_room {
  int16_t roomnum;
  uint8_t codes_and;
  uint8_t partly_behind;
  float sx[8], sy[8];
};
outside_room g_outside[MAX_OUTSIDE_VIEW_ROOMS];
int g_num_outside = -1;

uint8_t window_code(const g3Point& p, const screen_window& w) {
  if (p.codes & CC_BEHIND) return WC_BEHIND;
  uint8_t code = 0;
  if (p.sx < w.left) code |= 1;
  if (p.sx > w.right) code |= 2;
  if (p.sy < w.top) code |= 8;
  if (p.sy > w.bottom) code |= 4;
  return code;
}

uint8_t window_code_xy(float x, float y, const screen_window& w) {
  uint8_t code = 0;
  if (x < w.left) code |= 1;
  if (x > w.right) code |= 2;
  if (y < w.top) code |= 8;
  if (y > w.bottom) code |= 4;
  return code;
}

void rotate_and_project(g3Point* p, const vector* pos) {
  g3_RotatePoint(p, pos);
  g3_ProjectPoint(p);
}

bool is_door_room(const room& rp) { return (rp.flags & RF_DOOR) && rp.doorway; }
bool is_outside(const room& rp) { return (rp.flags & RF_EXTERNAL) != 0; }

// A door room whose door is shut and cannot be seen through.
bool closed_solid_door(const room& rp) {
  if (!is_door_room(rp) || rp.doorway->position != 0) return false;
  const int d = rp.doorway->door;
  const bool see_through = d >= 0 && d < MAX_DOORS && (Doors[d].flags & DF_SEETHROUGH);
  return !see_through;
}

// (eye - first vertex) . normal > 0; an edge-on face does not face the eye.
bool face_faces_eye(const room& rp, const face& f) {
  if (f.num_verts == 0) return false;
  const int v0 = f.vert_indices[0];
  if (v0 < 0 || v0 >= rp.num_verts) return false;
  const vector d = Mine_view.eye - rp.verts[v0];
  return d * f.normal > 0;
}

void append_visible(int roomnum) {
  if (g_num_visible >= MAX_VISIBLE_ROOMS) {
    NoteTableFull(MT_VISIBLE_ROOMS, "Too many rooms in view; the farther ones are not drawn");
    return;
  }
  g_visible_rooms[g_num_visible++] = static_cast<int16_t>(roomnum);
}

void append_mirror_room(int roomnum) {
  if (Num_mirror_rooms < MAX_ROOMS) Mirror_rooms[Num_mirror_rooms++] = static_cast<int16_t>(roomnum);
}

void mark_all_faces(room& rp) {
  for (int f = 0; f < rp.num_faces; f++) rp.faces[f].flags |= FF_VISIBLE;
}

void mark_room_objects(const room& rp) {
  for (int o = rp.objects, n = 0; o >= 0 && o < MAX_OBJECTS && n < MAX_OBJECTS; o = Objects[o].next, n++)
    Objects[o].flags |= OF_IN_VIEW;
}

// Whether the room's vertices can be given window codes (not too many, and rotated).
bool room_codes_fit(int roomnum) {
  return Room_table[roomnum].num_verts <= MAX_ROOM_VERTEX_CODES && Room_first_point[roomnum] >= 0;
}

// Window codes of the room's vertices against the window, for RenderFaceOverlapsWindow.
void code_room_vertices(int roomnum, const screen_window& w) {
  const room& rp = Room_table[roomnum];
  const g3Point* pts = &Room_rotated_points[Room_first_point[roomnum]];
  for (int v = 0; v < rp.num_verts; v++) g_vertex_codes[v] = window_code(pts[v], w);
}

// RenderFaceOverlapsWindow for faces of one room and window, the vertices coded at the first
// face asked about: a room walked again with another window often has no face left to test.
class face_window_test {
 public:
  face_window_test(int roomnum, const screen_window& w) : roomnum_(roomnum), w_(w) {}
  bool overlaps(int facenum) {
    if (!coded_) code_room_vertices(roomnum_, w_);
    coded_ = true;
    return RenderFaceOverlapsWindow(roomnum_, facenum, w_);
  }

 private:
  int roomnum_;
  const screen_window& w_;
  bool coded_ = false;
};

// The faces left unmarked.
int mark_faces_in_window(int roomnum, face_window_test& test) {
  room& rp = Room_table[roomnum];
  int left = 0;
  for (int f = 0; f < rp.num_faces; f++) {
    face& fp = rp.faces[f];
    if (fp.flags & (FF_VISIBLE | FF_FACING_AWAY)) continue;
    if (test.overlaps(f))
      fp.flags |= FF_VISIBLE;
    else
      left++;
  }
  return left;
}

// Objects of a room that is not marked whole: in view when their box is, or when a corner of the
// box lies behind the eye. The objects left out of view.
int mark_objects_in_window(const room& rp, const screen_window& w) {
  int left = 0;
  for (int o = rp.objects, n = 0; o >= 0 && o < MAX_OBJECTS && n < MAX_OBJECTS; o = Objects[o].next, n++) {
    object& obj = Objects[o];
    if (obj.flags & OF_IN_VIEW) continue;
    uint8_t codes_and = 0xFF;
    bool behind = false;
    for (int c = 0; c < 8 && !behind; c++) {
      const vector corner = {(c & 1) ? obj.aabb_max.x : obj.aabb_min.x, (c & 2) ? obj.aabb_max.y : obj.aabb_min.y,
                             (c & 4) ? obj.aabb_max.z : obj.aabb_min.z};
      g3Point p;
      rotate_and_project(&p, &corner);
      if (p.codes & CC_BEHIND)
        behind = true;
      else
        codes_and &= window_code(p, w);
    }
    if (behind || codes_and == 0)
      obj.flags |= OF_IN_VIEW;
    else
      left++;
  }
  return left;
}

// Marks what the window shows of a room entered through it. Once a call has left nothing to mark,
// the later calls of the view are not made (g_prepared_whole), as they would change nothing: a
// room that did not fit the rotated points or the vertex codes still does not (those tables only
// fill during a walk, and the note is once per view), and nothing clears a face's marks, the
// facing bits or the room's mirror bit during a walk.
void PrepareRoomForView(int roomnum, const screen_window& w) {
  if (g_prepared_whole[roomnum]) return;
  room& rp = Room_table[roomnum];
  RoomFacingBits(roomnum);
  g_prepared_whole[roomnum] = true;
  if (!EnsureRoomRotated(roomnum)) return;
  if (is_door_room(rp)) {
    mark_all_faces(rp);
    mark_room_objects(rp);
    return;
  }
  const bool mirror = rp.mirror_face >= 0 && Detail_settings.mirrored_surfaces;
  if (mirror && (rp.flags & RF_MIRROR_VISIBLE)) return;
  if (!room_codes_fit(roomnum)) {
    NoteTableFull(MT_VERTEX_CODES, "A room has too many vertices to test; it is not drawn");
    return;
  }
  face_window_test test(roomnum, w);
  if (mirror && rp.mirror_faces) {
    for (int i = 0; i < rp.num_mirror_faces; i++) {
      if (test.overlaps(rp.mirror_faces[i])) {
        rp.flags |= RF_MIRROR_VISIBLE;
        append_mirror_room(roomnum);
        break;
      }
    }
  }
  if (rp.flags & RF_MIRROR_VISIBLE) {
    mark_all_faces(rp);
    mark_room_objects(rp);
    return;
  }
  const int faces_left = mark_faces_in_window(roomnum, test);
  const int objects_left = mark_objects_in_window(rp, w);
  g_prepared_whole[roomnum] = faces_left == 0 && objects_left == 0 && !(mirror && rp.mirror_faces);
}

void build_outside_table() {
  vector scale;
  g3_GetMatrixScale(&scale);
  const float far_z = Detail_settings.terrain_render_distance * scale.z;
  // A window kept under a nearer far plane may have been clipped short of what a later arrival
  // would see through the farther one: from here on every path is followed. (A view starts with
  // no far plane, so in the game the plane only comes nearer.)
  if (!(far_z <= g3_GetFarClipZ())) g_hold_windows = false;
  g3_SetFarClipZ(far_z);
  g_projection_serial++;
  g_num_outside = 0;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    const room& rp = Room_table[r];
    if (!rp.used || !is_outside(rp)) continue;
    if (g_num_outside >= MAX_OUTSIDE_VIEW_ROOMS) {
      NoteTableFull(MT_OUTSIDE_ROOMS, "Too many outside rooms; the rest are not walked");
      break;
    }
    outside_room& o = g_outside[g_num_outside++];
    o.roomnum = static_cast<int16_t>(r);
    o.partly_behind = 0;
    uint8_t codes_and = 0xFF;
    int behind = 0;
    for (int c = 0; c < 8; c++) {
      const vector corner = {(c & 1) ? rp.bbox_max.x : rp.bbox_min.x, (c & 2) ? rp.bbox_max.y : rp.bbox_min.y,
                             (c & 4) ? rp.bbox_max.z : rp.bbox_min.z};
      g3Point p;
      codes_and &= g3_RotatePoint(&p, &corner);
      g3_ProjectPoint(&p);
      if (p.codes & CC_BEHIND) {
        behind++;
        o.sx[c] = o.sy[c] = 0;
      } else {
        o.sx[c] = p.sx;
        o.sy[c] = p.sy;
      }
    }
    if (behind == 8) {
      codes_and = WC_BEHIND;
    } else if (behind > 0) {
      codes_and = 0;
      o.partly_behind = 1;
    }
    o.codes_and = codes_and;
  }
}

bool outside_box_overlaps(const outside_room& o, const screen_window& w) {
  if (o.partly_behind) return true;
  uint8_t codes_and = 0xFF;
  for (int c = 0; c < 8; c++) codes_and &= window_code_xy(o.sx[c], o.sy[c], w);
  return codes_and == 0;
}

// Rotates the face's vertices into the scratch from index `at`; the count added (0 when they do
// not fit or the face refers to a vertex the room lacks).
int rotate_face_into_scratch(const room& rp, const face& f, int at) {
  if (at + f.num_verts > MAX_PORTAL_POINTS) {
    NoteTableFull(MT_PORTAL_POINTS, "A portal polygon has too many points; part of it is left out");
    return 0;
  }
  for (int i = 0; i < f.num_verts; i++) {
    const int v = f.vert_indices[i];
    if (v < 0 || v >= rp.num_verts) return 0;
  }
  for (int i = 0; i < f.num_verts; i++) {
    g_portal_points[at + i] = {};
    g3_RotatePoint(&g_portal_points[at + i], &rp.verts[f.vert_indices[i]]);
    g_portal_list[at + i] = &g_portal_points[at + i];
  }
  return f.num_verts;
}

// The combined group whose leader is portal `leader`: its members' points reduced to the
// quadrilateral of their leftmost, topmost, rightmost and bottommost projected points. The count
// of points (0 when no member is left).
int combined_group_polygon(const room& rp, int leader) {
  const int group = rp.portals[leader].extra_word;
  int count = 0;
  for (int p = 0; p < rp.num_portals; p++) {
    const portal& pp = rp.portals[p];
    if (!(pp.flags & PF_COMBINED) || pp.extra_word != group) continue;
    if (pp.face < 0 || pp.face >= rp.num_faces) continue;
    const face& f = rp.faces[pp.face];
    if (!face_faces_eye(rp, f)) continue;
    const int n = rotate_face_into_scratch(rp, f, count);
    if (n == 0) continue;
    g3_codes cc = {0, 0xFF};
    for (int i = 0; i < n; i++) {
      cc.cc_or |= g_portal_points[count + i].codes;
      cc.cc_and &= g_portal_points[count + i].codes;
    }
    if (cc.cc_and) continue;
    if (cc.cc_or) {
      int clipped_count = n;
      g3Point** clipped = g3_ClipPolygon(&g_portal_list[count], &clipped_count, &cc);
      if (clipped_count == 0 || cc.cc_and) {
        g3_FreeTempPoints(clipped, clipped_count);
        continue;
      }
      if (count + clipped_count > MAX_PORTAL_POINTS) {
        NoteTableFull(MT_PORTAL_POINTS, "A portal polygon has too many points; part of it is left out");
        g3_FreeTempPoints(clipped, clipped_count);
        continue;
      }
      g3Point copies[G3_MAX_POINTS_IN_POLY];
      for (int i = 0; i < clipped_count; i++) copies[i] = *clipped[i];
      g3_FreeTempPoints(clipped, clipped_count);
      for (int i = 0; i < clipped_count; i++) {
        g_portal_points[count + i] = copies[i];
        g_portal_points[count + i].flags &= static_cast<uint8_t>(~PNT_TEMP);
        g_portal_list[count + i] = &g_portal_points[count + i];
      }
      count += clipped_count;
    } else {
      count += n;
    }
  }
  if (count == 0) return 0;
  int left = -1, top = -1, right = -1, bottom = -1;
  for (int i = 0; i < count; i++) {
    g3_ProjectPoint(&g_portal_points[i]);
    if (!(g_portal_points[i].flags & PNT_PROJECTED)) continue;
    const g3Point& p = g_portal_points[i];
    if (left < 0 || p.sx < g_portal_points[left].sx) left = i;
    if (top < 0 || p.sy < g_portal_points[top].sy) top = i;
    if (right < 0 || p.sx > g_portal_points[right].sx) right = i;
    if (bottom < 0 || p.sy > g_portal_points[bottom].sy) bottom = i;
  }
  if (left < 0) return 0;
  const g3Point quad[4] = {g_portal_points[left], g_portal_points[top], g_portal_points[right],
                           g_portal_points[bottom]};
  for (int i = 0; i < 4; i++) {
    g_portal_points[i] = quad[i];
    g_portal_list[i] = &g_portal_points[i];
  }
  return 4;
}

// The first look at a portal in this view, before the path is asked: whether it leads to a room
// in use from a face of its own room, not from outside to outside, and is not a drawn opaque face
// (a procedural one is taken as see-through).
void check_portal(const room& rp, int pn, portal_view* v) {
  v->checked = g_view_serial;
  v->passable = false;
  const portal& pp = rp.portals[pn];
  const int connect = pp.connect_room;
  v->connect = pp.connect_room;  // read by the walk only when passable
  if (!RoomInUse(connect) || pp.face < 0 || pp.face >= rp.num_faces) return;
  if (is_outside(rp) && is_outside(Room_table[connect])) return;
  const face& pf = rp.faces[pp.face];
  if (pp.flags & PF_FACE_DRAWN) {
    const texture* t = FaceTexture(pf.texture);
    if (!t || !(t->flags & TXF_PROCEDURAL)) {
      const int bm = t ? GetCurrentTextureBitmap(pf.texture, false) : -1;
      if (GetFaceAlphaKind(&pf, bm) == 0) return;
    }
  }
  v->passable = true;
}

// Widens [lo, hi] to hold c, or to the whole line when c is not a number.
void extend(float c, float* lo, float* hi) {
  if (std::isnan(c)) {
    *lo = -INFINITY;
    *hi = INFINITY;
  } else {
    *lo = std::min(*lo, c);
    *hi = std::max(*hi, c);
  }
}

// The portal's polygon as this view sees it, whatever the window: facing the eye (combined groups
// and forced portals always), rotated (a combined group as the quadrilateral around its members),
// clipped and projected; open when a point is left (or the portal is forced).
void project_portal(const room& rp, int pn, portal_view* v) {
  v->projected = g_projection_serial;
  v->open = false;
  v->entry = PE_NEVER;
  const portal& pp = rp.portals[pn];
  const room& cp = Room_table[pp.connect_room];
  const face& pf = rp.faces[pp.face];
  v->forced = is_outside(rp) && is_door_room(cp);
  const bool combined = (pp.flags & PF_COMBINED) != 0;
  if (!v->forced && !combined && !face_faces_eye(rp, pf)) return;

  int count;
  if (!combined || (cp.flags & RF_FOG)) {
    count = rotate_face_into_scratch(rp, pf, 0);
  } else {
    if (pp.extra_word != pn) return;
    count = combined_group_polygon(rp, pn);
  }
  if (count == 0) return;
  g3_codes cc = {0, 0xFF};
  for (int i = 0; i < count; i++) {
    cc.cc_or |= g_portal_list[i]->codes;
    cc.cc_and &= g_portal_list[i]->codes;
  }
  if (cc.cc_and && !v->forced) return;

  g3Point** pts = g_portal_list;
  int n = count;
  const bool clipped = cc.cc_or != 0;
  if (clipped) pts = g3_ClipPolygon(g_portal_list, &n, &cc);
  v->points = n;
  v->behind = 0;
  v->min_x = v->min_y = INFINITY;
  v->max_x = v->max_y = -INFINITY;
  v->box = {static_cast<float>(Mine_view.width), static_cast<float>(Mine_view.height), 0, 0};
  for (int i = 0; i < n; i++) {
    const g3Point& p = *pts[i];
    g3_ProjectPoint(pts[i]);
    if (p.codes & CC_BEHIND) {
      v->behind++;
    } else {
      // A coordinate that is not a number lies on no side of any window.
      extend(p.sx, &v->min_x, &v->max_x);
      extend(p.sy, &v->min_y, &v->max_y);
    }
    if (!(p.flags & PNT_PROJECTED)) continue;
    v->box.left = std::min(v->box.left, p.sx);
    v->box.top = std::min(v->box.top, p.sy);
    v->box.right = std::max(v->box.right, p.sx);
    v->box.bottom = std::max(v->box.bottom, p.sy);
  }
  if (clipped) g3_FreeTempPoints(pts, n);
  v->open = n > 0 || v->forced;
  if (v->forced || (v->behind > 0 && v->behind < v->points))
    v->entry = PE_ALWAYS;
  else if (v->open && v->points > 0 && v->behind == 0)
    v->entry = PE_EXTENT;
}

// Whether an open portal lies on the window: forced, or its clipped points share no window code
// (window_code of each, and-ed), which for points in front of the eye is their extent meeting the
// window side by side, and which a point behind the eye always passes unless all are behind.
bool portal_on_window(const portal_view& v, const screen_window& w) {
  if (v.entry != PE_EXTENT) return v.entry == PE_ALWAYS;
  return !(v.max_x < w.left) && !(v.min_x > w.right) && !(v.max_y < w.top) && !(v.min_y > w.bottom);
}

void TraverseRoomPortals(int roomnum, const screen_window& window, int depth);

// Whether window a holds b on every side. Side by side, so that it holds for an empty window too:
// every window test of the walk then passes for a whatever it passes for b. A side that is not a
// number holds nothing.
bool window_holds(const screen_window& a, const screen_window& b) {
  return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}

// Whether every fog room of the kept window is on the current path.
bool fog_rooms_on_path(const walked_window& k) {
  for (int i = 0; i < k.num_fog; i++)
    if (g_path_depth[k.fog[i]] == NOT_ON_PATH) return false;
  return true;
}

// Whether a kept window of the room holds an arrival with window w from the current path.
inline bool window_already_walked(int roomnum, const screen_window& w) {
  if (!g_hold_windows || g_first_window[roomnum] < 0 || !window_holds(g_kept_bounds[roomnum], w)) return false;
  for (int32_t i = g_first_window[roomnum]; i >= 0; i = g_windows[static_cast<size_t>(i)].next) {
    const walked_window& k = g_windows[static_cast<size_t>(i)];
    if (window_holds(k.w, w) && fog_rooms_on_path(k)) return true;
  }
  return false;
}

// Keeps the window the room is walked with now (before the room joins the path). A kept window
// that the new one holds is left in the list: windows of one room seldom nest, and the list is
// read newest first.
void keep_window(int roomnum, const screen_window& w) {
  if (g_num_path_fog > MAX_PATH_FOG) return;
  const int32_t at = static_cast<int32_t>(g_windows.size());
  // Filled in place: a record built aside in small parts and copied whole stalls on the copy.
  walked_window& k = g_windows.emplace_back();
  k.w = w;
  k.next = g_first_window[roomnum];
  k.num_fog = static_cast<int8_t>(g_num_path_fog);
  std::copy(g_path_fog, g_path_fog + g_num_path_fog, k.fog);
  screen_window& b = g_kept_bounds[roomnum];
  if (k.next < 0) {
    b = w;
  } else {
    // Side by side as window_holds compares: a side that is not a number stays in the bounds,
    // which then hold nothing, and the list is not read.
    if (!(b.left <= w.left)) b.left = w.left;
    if (!(b.top <= w.top)) b.top = w.top;
    if (!(b.right >= w.right)) b.right = w.right;
    if (!(b.bottom >= w.bottom)) b.bottom = w.bottom;
  }
  g_first_window[roomnum] = at;
}

// Walks into an outside room through a portal that leads outside.
void walk_outside(int roomnum, int connect, const screen_window& new_window, int depth) {
  if (Mine_view.terrain_excluded) return;
  Mine_view.terrain_seen = 1;
  if (g_num_outside < 0) build_outside_table();
  for (int i = 0; i < g_num_outside; i++) {
    const outside_room& o = g_outside[i];
    if (o.codes_and) continue;
    const int r = o.roomnum;
    const bool taken = r == connect || (r != roomnum && g_path_depth[r] >= g_path_depth[roomnum] &&
                                        outside_box_overlaps(o, new_window));
    if (!taken || window_already_walked(r, new_window)) continue;
    PrepareRoomForView(r, new_window);
    TraverseRoomPortals(r, new_window, depth + 1);
    g_path_depth[r] = NOT_ON_PATH;
  }
  int* tw = Mine_view.terrain_window;
  tw[0] = std::min(tw[0], static_cast<int>(new_window.left));
  tw[1] = std::min(tw[1], static_cast<int>(new_window.top));
  tw[2] = std::max(tw[2], static_cast<int>(new_window.right));
  tw[3] = std::max(tw[3], static_cast<int>(new_window.bottom));
}

void TraverseRoomPortals(int roomnum, const screen_window& window, int depth) {
  if (g_walk_calls >= g_walk_budget) {
    NoteTableFull(MT_WALK_BUDGET, "The portal walk reached its budget; the rest of the view is not walked");
    return;
  }
  g_walk_calls++;
  room& rp = Room_table[roomnum];
  if (g_reached[roomnum] == 0) append_visible(roomnum);
  g_reached[roomnum] = REACHED;
  keep_window(roomnum, window);
  g_path_depth[roomnum] = depth;
  if (depth != 0 && closed_solid_door(rp)) return;
  const bool fog_on_path = depth != 0 && (rp.flags & RF_FOG);
  if (fog_on_path) {
    if (g_num_path_fog < MAX_PATH_FOG) g_path_fog[g_num_path_fog] = static_cast<int16_t>(roomnum);
    g_num_path_fog++;
  }

  const int32_t first_view = g_first_portal_view[roomnum];
  for (int pn = 0; pn < rp.num_portals; pn++) {
    portal_view& v = g_portal_views[static_cast<size_t>(first_view + pn)];
    if (v.checked != g_view_serial) check_portal(rp, pn, &v);
    if (!v.passable) continue;
    const int connect = v.connect;
    // A room on the current path (this one included) is never entered again from it.
    if (g_path_depth[connect] <= depth) continue;
    if (v.projected != g_projection_serial) project_portal(rp, pn, &v);
    if (!portal_on_window(v, window)) continue;

    room& cp = Room_table[connect];
    if (cp.flags & RF_FOG) CheckFogPortalExtents(connect, rp.portals[pn].connect_portal);
    screen_window nw = v.box;
    nw.left = std::max(nw.left, window.left);
    nw.top = std::max(nw.top, window.top);
    nw.right = std::min(nw.right, window.right);
    nw.bottom = std::min(nw.bottom, window.bottom);

    if (is_outside(cp)) {
      walk_outside(roomnum, connect, nw, depth);
    } else if (!window_already_walked(connect, nw)) {
      if (!g_prepared_whole[connect]) PrepareRoomForView(connect, nw);
      TraverseRoomPortals(connect, nw, depth + 1);
      g_path_depth[connect] = NOT_ON_PATH;
    }
  }
  if (fog_on_path) g_num_path_fog--;
}

// Debug view: every face's edges as 2D lines, white for faces marked visible, grey otherwise.
void draw_face_outlines(int roomnum) {
  const room& rp = Room_table[roomnum];
  for (int f = 0; f < rp.num_faces; f++) {
    const face& fp = rp.faces[f];
    const bool shown = (fp.flags & FF_VISIBLE) && !(fp.flags & FF_FACING_AWAY);
    rend_SetFlatColor(shown ? 0xFFFFFF : 0x646464);
    for (int i = 0; i < fp.num_verts; i++) {
      const int a = fp.vert_indices[i], b = fp.vert_indices[(i + 1) % fp.num_verts];
      if (a < 0 || a >= rp.num_verts || b < 0 || b >= rp.num_verts) continue;
      g3Point pa = {}, pb = {};
      g3_RotatePoint(&pa, &rp.verts[a]);
      g3_RotatePoint(&pb, &rp.verts[b]);
      if (pa.codes & pb.codes) continue;
      g3Point* p0 = &pa;
      g3Point* p1 = &pb;
      if ((pa.codes | pb.codes) && !g3_ClipLine(&p0, &p1, pa.codes | pb.codes)) continue;
      g3_ProjectPoint(p0);
      g3_ProjectPoint(p1);
      rend_DrawLine(static_cast<int>(p0->sx + 0.5f), static_cast<int>(p0->sy + 0.5f), static_cast<int>(p1->sx + 0.5f),
                    static_cast<int>(p1->sy + 0.5f));
      if (p0->flags & PNT_TEMP) FreeTempPoint(p0);
      if (p1->flags & PNT_TEMP) FreeTempPoint(p1);
    }
  }
}

}  // namespace

void BuildVisibleRoomList(int start) {
  g_view_serial++;
  g_projection_serial++;
  int32_t portal_views = 0;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    g_first_portal_view[r] = portal_views;
    portal_views += Room_table[r].used ? Room_table[r].num_portals : 0;
    g_reached[r] = 0;
    g_path_depth[r] = NOT_ON_PATH;
    g_first_window[r] = -1;
    g_prepared_whole[r] = false;
    Room_first_point[r] = -1;
  }
  if (g_portal_views.size() < static_cast<size_t>(portal_views))
    g_portal_views.resize(static_cast<size_t>(portal_views));
  g_windows.clear();
  g_hold_windows = true;
  g_num_path_fog = 0;
  g_num_outside = -1;
  g_num_visible = 0;
  Num_room_rotated_points = 0;
  g_walk_calls = 0;
  if (!RoomInUse(start)) return;
  room& rp = Room_table[start];
  mark_all_faces(rp);
  RoomFacingBits(start);
  if (rp.mirror_face >= 0 && rp.mirror_face < rp.num_faces && Detail_settings.mirrored_surfaces &&
      !(rp.faces[rp.mirror_face].flags & FF_FACING_AWAY)) {
    rp.flags |= RF_MIRROR_VISIBLE;
    append_mirror_room(start);
  }
  EnsureRoomRotated(start);
  mark_room_objects(rp);
  const screen_window w = {0, 0, static_cast<float>(Mine_view.width), static_cast<float>(Mine_view.height)};
  TraverseRoomPortals(start, w, 0);
}

void NoteTableFull(mine_table table, const char* what) {
  if (g_table_noted[table]) return;
  g_table_noted[table] = true;
  LOG_WARNING("%s", what);
}

void ResetTableNotes() {
  for (bool& noted : g_table_noted) noted = false;
}

bool RoomInUse(int roomnum) {
  return roomnum >= 0 && roomnum < MAX_ROOMS && roomnum <= Highest_room_index && Room_table[roomnum].used;
}

face* RoomFace(int roomnum, int facenum) {
  if (!RoomInUse(roomnum)) return nullptr;
  room& rp = Room_table[roomnum];
  if (facenum < 0 || facenum >= rp.num_faces) return nullptr;
  return &rp.faces[facenum];
}

const texture* FaceTexture(int texnum) {
  if (texnum < 0 || texnum >= MAX_TEXTURES || !Textures[texnum].in_use) return nullptr;
  return &Textures[texnum];
}

bool EnsureRoomRotated(int roomnum) {
  if (Room_first_point[roomnum] >= 0) return true;
  const room& rp = Room_table[roomnum];
  if (rp.num_verts > MAX_ROTATED_POINTS - Num_room_rotated_points) {
    NoteTableFull(MT_ROTATED_POINTS, "Too many room vertices in view; a room is not drawn");
    return false;
  }
  const int first = Num_room_rotated_points;
  Room_first_point[roomnum] = first;
  for (int v = 0; v < rp.num_verts; v++) {
    Room_rotated_points[first + v] = {};
    rotate_and_project(&Room_rotated_points[first + v], &rp.verts[v]);
  }
  Num_room_rotated_points += rp.num_verts;
  return true;
}

void RoomFacingBits(int roomnum) {
  const int64_t stamp = static_cast<int64_t>(Frame_count) + 1;
  if (g_facing_stamp[roomnum] == stamp) return;
  g_facing_stamp[roomnum] = stamp;
  room& rp = Room_table[roomnum];
  // Set and cleared alike: a room the walk prepared but did not list (the visible-room table full,
  // the walk's budget spent) is never drawn, so nothing clears the bit it was given then.
  for (int f = 0; f < rp.num_faces; f++) {
    face& fp = rp.faces[f];
    if (face_faces_eye(rp, fp))
      fp.flags &= static_cast<uint16_t>(~FF_FACING_AWAY);
    else
      fp.flags |= FF_FACING_AWAY;
  }
}

bool RenderFaceOverlapsWindow(int roomnum, int facenum, const screen_window& w) {
  const face* fp = RoomFace(roomnum, facenum);
  const room& rp = Room_table[roomnum];
  if (!fp || fp->num_verts == 0 || Room_first_point[roomnum] < 0 || rp.num_verts > MAX_ROOM_VERTEX_CODES) return false;
  uint8_t codes_and = 0xFF, codes_or = 0;
  for (int i = 0; i < fp->num_verts; i++) {
    const int v = fp->vert_indices[i];
    if (v < 0 || v >= rp.num_verts) return false;
    codes_and &= g_vertex_codes[v];
    codes_or |= g_vertex_codes[v];
  }
  if (codes_and) return false;
  if (codes_or == 0) return true;
  // A corner behind the eye has no screen position to test an edge with: count the face as seen.
  if (codes_or & WC_BEHIND) return true;
  const g3Point* pts = &Room_rotated_points[Room_first_point[roomnum]];
  const float sides[4][4] = {{w.left, w.top, w.right, w.top},
                             {w.right, w.top, w.right, w.bottom},
                             {w.right, w.bottom, w.left, w.bottom},
                             {w.left, w.bottom, w.left, w.top}};
  for (int i = 0; i < fp->num_verts; i++) {
    const g3Point& a = pts[fp->vert_indices[i]];
    const g3Point& b = pts[fp->vert_indices[(i + 1) % fp->num_verts]];
    const float ex = b.sx - a.sx, ey = b.sy - a.sy;
    for (const auto& s : sides) {
      const float wx = s[2] - s[0], wy = s[3] - s[1];
      const float denom = ex * wy - ey * wx;
      if (denom == 0) continue;  // parallel lines never cross
      const float qx = s[0] - a.sx, qy = s[1] - a.sy;
      const float t = (qx * wy - qy * wx) / denom;  // along the face edge
      const float u = (qx * ey - qy * ex) / denom;  // along the window side
      if ((t >= 0 && t <= 1) || (u >= 0 && u <= 1)) return true;
    }
  }
  return false;
}

void CheckFogPortalExtents(int roomnum, int portalnum) {
  if (!RoomInUse(roomnum)) return;
  const room& rp = Room_table[roomnum];
  if (portalnum < 0 || portalnum >= rp.num_portals) return;
  const face* fp = RoomFace(roomnum, rp.portals[portalnum].face);
  if (!fp || fp->num_verts == 0 || fp->vert_indices[0] < 0 || fp->vert_indices[0] >= rp.num_verts) return;
  int slot = -1;
  for (int i = 0; i < Num_fogged_rooms; i++)
    if (Fogged_rooms[i].roomnum == roomnum) slot = i;
  if (slot < 0) {
    if (Num_fogged_rooms >= MAX_FOGGED_ROOMS) {
      LOG_WARNING("Too many fogged rooms in view cone!");
      return;
    }
    slot = Num_fogged_rooms++;
    Fogged_rooms[slot] = {static_cast<int16_t>(roomnum), -1, 10000000.0f};
  }
  const vector& v0 = rp.verts[fp->vert_indices[0]];
  const float distance = vm_Dot(&Mine_view.eye, &fp->normal) - vm_Dot(&v0, &fp->normal);
  if (distance < Fogged_rooms[slot].distance) {
    Fogged_rooms[slot].distance = distance;
    Fogged_rooms[slot].facenum = rp.portals[portalnum].face;
  }
}

void ClearRoomRotatedFrames() {
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) g_facing_stamp[r] = 0;
}

void ClearMineScreen() {
  rend_ClearScreen(0);
  rend_ClearZBuffer();
}

int GetVisibleRoomCount() { return g_num_visible; }
const int16_t* GetVisibleRooms() { return g_visible_rooms; }
int GetPortalWalkCalls() { return g_walk_calls; }
void SetPortalWalkBudget(int calls) { g_walk_budget = std::max(1, calls); }

void StartMineView(int roomnum, int terrain_excluded) {
  if (!g_args_read) {
    g_args_read = true;
    No_render_windows = FindArg("-NoRenderWindows") != 0;
  }
  ResetTableNotes();
  g3_GetViewPosition(&Mine_view.eye);
  g3_GetUnscaledMatrix(&Mine_view.orient);
  rend_GetClipWindowExtent(&Mine_view.width, &Mine_view.height);
  Mine_view.viewer_room = roomnum;
  Mine_view.terrain_excluded = terrain_excluded;
  Mine_view.terrain_seen = 0;
  if (!terrain_excluded) {
    Mine_view.terrain_window[0] = Mine_view.width;
    Mine_view.terrain_window[1] = Mine_view.height;
    Mine_view.terrain_window[2] = 0;
    Mine_view.terrain_window[3] = 0;
  }
}

void RenderMine(int roomnum, int unused, int terrain_excluded) {
  (void)unused;
  StartMineView(roomnum, terrain_excluded);
  BuildVisibleRoomList(roomnum);

  bool terrain_drawn = false;
  if (Mine_view.terrain_seen && !terrain_excluded) {
    const int* tw = Mine_view.terrain_window;
    DrawTerrain(1, tw[0], tw[1], tw[2], tw[3]);
    for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) Room_first_point[r] = -1;
    Num_room_rotated_points = 0;
    g3_SetFarClipZ(Detail_settings.terrain_render_distance);
    if (Terrain_sky.flags & SKYF_FOG) {
      rend_SetFogEnabled(true);
      rend_SetFogRange(Detail_settings.terrain_render_distance * 0.85f, Detail_settings.terrain_render_distance);
      rend_SetFogColor(Terrain_sky.fog_color);
    }
    terrain_drawn = true;
  }

  RenderMirrors();
  Num_mirror_rooms = 0;

  for (int i = g_num_visible - 1; i >= 0; i--) {
    const int r = g_visible_rooms[i];
    if (Render_debug_outlines == 1 && Room_first_point[r] >= 0) draw_face_outlines(r);
    RenderRoom(r);
    g_reached[r] = DRAWN;
    QueueRoomObjects(r);
  }

  rend_SetOverlayType(0);
  if (terrain_drawn) rend_SetFogEnabled(false);
}

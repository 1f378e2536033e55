// The reference walk: the mine renderer's walk, its portal helpers and its marking of a room's
// faces and objects in a window as they were, the call budget taken out (see
// portal_walk_reference.h). The rotation of rooms, their facing bits and the fog portal record
// are the renderer's own.
#include "view/tests/portal_walk_reference.h"

#include <algorithm>
#include <climits>

#include "common/game_detail.h"
#include "files/texture.h"
#include "objects/object.h"
#include "render/g3.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/render_mine_local.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"

namespace ks_test {

namespace {

// The largest int, so a room off the path passes the "not on the path" depth tests whatever the
// current depth is.
constexpr int NOT_ON_PATH = INT_MAX;
constexpr uint8_t REACHED = 1;
constexpr int32_t PF_COMBINED = 0x8;
// A bit apart from the side bits 1, 2, 4 and 8, so points that are all behind the eye still share
// a bit when their codes are ANDed.
constexpr uint8_t WC_BEHIND = 0x80;

// Stays set after a room leaves the path, unlike g_path_depth, so a room walked through several
// portals enters g_rooms once.
uint8_t g_reached[MAX_ROOMS];
// Holds the codes of one room against one window at a time: code_room_vertices fills it and
// face_overlaps_window reads it.
uint8_t g_vertex_codes[MAX_ROOM_VERTEX_CODES];
int g_path_depth[MAX_ROOMS];
std::vector<int> g_rooms;
int64_t g_calls = 0;
int64_t g_max_calls = 0;
// Shared by every level of the recursion. A level has reduced its polygon to a window before it
// recurses, so deeper calls may overwrite these points.
g3Point g_portal_points[MAX_PORTAL_POINTS];
g3Point* g_portal_list[MAX_PORTAL_POINTS];

// The eight projected corners of an outside room's bounding box, kept so that each new window can
// be tested without rotating them again. A nonzero codes_and means the whole box is out of view.
struct outside_room {
  int16_t roomnum;
  uint8_t codes_and;
  uint8_t partly_behind;
  float sx[8], sy[8];
};
outside_room g_outside[MAX_OUTSIDE_VIEW_ROOMS];
// -1 means the table is not built yet for this walk; 0 means it was built and is empty.
int g_num_outside = -1;

// Screen y grows downward, so bit 8 is above the window and bit 4 below. A point exactly on a
// border counts as inside: with right at 200, x = 200 gives no bit.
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
  // A door number outside the table counts as solid, so it blocks the view while shut.
  const bool see_through = d >= 0 && d < MAX_DOORS && (Doors[d].flags & DF_SEETHROUGH);
  return !see_through;
}

// (eye - first vertex) . normal > 0; an edge-on face does not face the eye.
bool face_faces_eye(const room& rp, const face& f) {
  if (f.num_verts == 0) return false;
  const int v0 = f.vert_indices[0];
  if (v0 < 0 || v0 >= rp.num_verts) return false;
  const vector d = Mine_view.eye - rp.verts[v0];
  return vm_Dot(&d, &f.normal) > 0;
}

void append_mirror_room(int roomnum) {
  if (Num_mirror_rooms < MAX_ROOMS) Mirror_rooms[Num_mirror_rooms++] = static_cast<int16_t>(roomnum);
}

void mark_all_faces(room& rp) {
  for (int f = 0; f < rp.num_faces; f++) rp.faces[f].flags |= FF_VISIBLE;
}

void mark_room_objects(const room& rp) {
  // The count n ends the loop after MAX_OBJECTS steps even if the links form a ring.
  for (int o = rp.objects, n = 0; o >= 0 && o < MAX_OBJECTS && n < MAX_OBJECTS; o = Objects[o].next, n++)
    Objects[o].flags |= OF_IN_VIEW;
}

// Needs code_room_vertices to have run for this same room and window. Shared codes settle the
// plain cases first; only what is left goes to the edge tests.
bool face_overlaps_window(int roomnum, int facenum, const screen_window& w) {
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
  // A bit common to all corners puts the face wholly past one side: codes 1 and 9 share bit 1, so
  // both lie left of the window.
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
      // Solves a + t*e = s + u*w with cross products. Edge (0,5)-(10,5) against side (4,0)-(4,10)
      // has denom 100 and q (4,-5), which gives t = 0.4 and u = 0.5.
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

// Window codes of the room's vertices against the window; false when the room is too big.
bool code_room_vertices(int roomnum, const screen_window& w) {
  const room& rp = Room_table[roomnum];
  if (rp.num_verts > MAX_ROOM_VERTEX_CODES || Room_first_point[roomnum] < 0) return false;
  const g3Point* pts = &Room_rotated_points[Room_first_point[roomnum]];
  for (int v = 0; v < rp.num_verts; v++) g_vertex_codes[v] = window_code(pts[v], w);
  return true;
}

void mark_faces_in_window(int roomnum, const screen_window& w) {
  room& rp = Room_table[roomnum];
  for (int f = 0; f < rp.num_faces; f++) {
    face& fp = rp.faces[f];
    // A room can be prepared for several windows in one walk, and marks only add up, so a face
    // seen through an earlier window needs no second test.
    if (fp.flags & (FF_VISIBLE | FF_FACING_AWAY)) continue;
    if (face_overlaps_window(roomnum, f, w)) fp.flags |= FF_VISIBLE;
  }
}

// Objects of a room that is not marked whole: in view when their box is, or when a corner of the
// box lies behind the eye.
void mark_objects_in_window(const room& rp, const screen_window& w) {
  for (int o = rp.objects, n = 0; o >= 0 && o < MAX_OBJECTS && n < MAX_OBJECTS; o = Objects[o].next, n++) {
    object& obj = Objects[o];
    uint8_t codes_and = 0xFF;
    bool behind = false;
    for (int c = 0; c < 8 && !behind; c++) {
      // The bits of c pick max or min per axis: c = 5 is max x, min y, max z.
      const vector corner = {(c & 1) ? obj.aabb_max.x : obj.aabb_min.x, (c & 2) ? obj.aabb_max.y : obj.aabb_min.y,
                             (c & 4) ? obj.aabb_max.z : obj.aabb_min.z};
      g3Point p;
      rotate_and_project(&p, &corner);
      if (p.codes & CC_BEHIND)
        behind = true;
      else
        codes_and &= window_code(p, w);
    }
    if (behind || codes_and == 0) obj.flags |= OF_IN_VIEW;
  }
}

// Marks what can be seen of a room through one window. The order matters: facing bits and rotated
// points come first, then vertex codes, then the face tests that read them. Door rooms are marked
// whole with no window test.
void PrepareRoomForView(int roomnum, const screen_window& w) {
  room& rp = Room_table[roomnum];
  RoomFacingBits(roomnum);
  if (!EnsureRoomRotated(roomnum)) return;
  if (is_door_room(rp)) {
    mark_all_faces(rp);
    mark_room_objects(rp);
    return;
  }
  const bool mirror = rp.mirror_face >= 0 && Detail_settings.mirrored_surfaces;
  // Wherever this flag is set here, all faces and objects get marked as well, so nothing is left
  // to add, and the room is not appended to the mirror list twice.
  if (mirror && (rp.flags & RF_MIRROR_VISIBLE)) return;
  if (!code_room_vertices(roomnum, w)) {
    NoteTableFull(MT_VERTEX_CODES, "A room has too many vertices to test; it is not drawn");
    return;
  }
  if (mirror && rp.mirror_faces) {
    for (int i = 0; i < rp.num_mirror_faces; i++) {
      if (face_overlaps_window(roomnum, rp.mirror_faces[i], w)) {
        rp.flags |= RF_MIRROR_VISIBLE;
        append_mirror_room(roomnum);
        // One mirror face in the window is enough, and stopping here appends the room once.
        break;
      }
    }
  }
  if (rp.flags & RF_MIRROR_VISIBLE) {
    mark_all_faces(rp);
    mark_room_objects(rp);
    return;
  }
  mark_faces_in_window(roomnum, w);
  mark_objects_in_window(rp, w);
}

// Run at most once per walk, on the first portal that leads outside.
void build_outside_table() {
  vector scale;
  g3_GetMatrixScale(&scale);
  // The distance is brought to the view's scaled depth: 1000 with a z scale of 0.5 becomes 500.
  // Nothing here puts the former far clip back afterwards.
  g3_SetFarClipZ(Detail_settings.terrain_render_distance * scale.z);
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
        // Filler values. They are never compared with a window, because a box with some corners
        // behind is accepted outright and one with all eight behind is skipped by its codes.
        o.sx[c] = o.sy[c] = 0;
      } else {
        o.sx[c] = p.sx;
        o.sy[c] = p.sy;
      }
    }
    if (behind == 8) {
      codes_and = WC_BEHIND;
    } else if (behind > 0) {
      // With corners on both sides of the eye, shared codes are not used to reject the box.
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
  // Zero means no side has all eight corners beyond it, so the box's screen rectangle meets the
  // window.
  return codes_and == 0;
}

// Rotates the face's vertices into the scratch from index `at`; the count added (0 when they do
// not fit or the face refers to a vertex the room lacks).
int rotate_face_into_scratch(const room& rp, const face& f, int at) {
  if (at + f.num_verts > MAX_PORTAL_POINTS) {
    NoteTableFull(MT_PORTAL_POINTS, "A portal polygon has too many points; part of it is left out");
    return 0;
  }
  // All indices are checked before the first write, so a bad face leaves the scratch untouched.
  for (int i = 0; i < f.num_verts; i++) {
    const int v = f.vert_indices[i];
    if (v < 0 || v >= rp.num_verts) return 0;
  }
  for (int i = 0; i < f.num_verts; i++) {
    // Cleared so that no flag, such as PNT_PROJECTED, carries over from the portal that used this
    // slot before.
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
    // Tested per member, since TraverseRoomPortals skips its own facing test for combined portals.
    if (!face_faces_eye(rp, f)) continue;
    const int n = rotate_face_into_scratch(rp, f, count);
    if (n == 0) continue;
    g3_codes cc = {0, 0xFF};
    for (int i = 0; i < n; i++) {
      cc.cc_or |= g_portal_points[count + i].codes;
      cc.cc_and &= g_portal_points[count + i].codes;
    }
    // count has not moved, so the next member overwrites these points.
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
      // The clipped list may point into the very slots written below, so all points are copied out
      // before any is stored.
      g3Point copies[G3_MAX_POINTS_IN_POLY];
      for (int i = 0; i < clipped_count; i++) copies[i] = *clipped[i];
      g3_FreeTempPoints(clipped, clipped_count);
      for (int i = 0; i < clipped_count; i++) {
        g_portal_points[count + i] = copies[i];
        // The copy lives in the scratch and not in the temporary pool, so it must not look like a
        // temporary point when a later clipped list is freed.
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
  // Copied first because slots 0 to 3 may hold the extremes themselves: if left is 2 and top is 0,
  // writing slot 0 directly would lose the top point. One point may serve as several corners.
  const g3Point quad[4] = {g_portal_points[left], g_portal_points[top], g_portal_points[right],
                           g_portal_points[bottom]};
  for (int i = 0; i < 4; i++) {
    g_portal_points[i] = quad[i];
    g_portal_list[i] = &g_portal_points[i];
  }
  return 4;
}

void TraverseRoomPortals(int roomnum, const screen_window& window, int depth);

// Walks into an outside room through a portal that leads outside.
void walk_outside(int roomnum, int connect, const screen_window& new_window, int depth) {
  if (Mine_view.terrain_excluded) return;
  Mine_view.terrain_seen = 1;
  if (g_num_outside < 0) build_outside_table();
  for (int i = 0; i < g_num_outside; i++) {
    const outside_room& o = g_outside[i];
    if (o.codes_and) continue;
    const int r = o.roomnum;
    // The room behind the portal is taken without a box test. Others must overlap the window and
    // not be on the path above roomnum: at depth 1, a room at depth 0 is refused, while one off
    // the path passes.
    const bool taken = r == connect || (r != roomnum && g_path_depth[r] >= g_path_depth[roomnum] &&
                                        outside_box_overlaps(o, new_window));
    if (!taken) continue;
    PrepareRoomForView(r, new_window);
    TraverseRoomPortals(r, new_window, depth + 1);
    g_path_depth[r] = NOT_ON_PATH;
  }
  // Grows to the union of all windows that look outside; the casts drop fractions, so 300.7 counts
  // as 300.
  int* tw = Mine_view.terrain_window;
  tw[0] = std::min(tw[0], static_cast<int>(new_window.left));
  tw[1] = std::min(tw[1], static_cast<int>(new_window.top));
  tw[2] = std::max(tw[2], static_cast<int>(new_window.right));
  tw[3] = std::max(tw[3], static_cast<int>(new_window.bottom));
}

void TraverseRoomPortals(int roomnum, const screen_window& window, int depth) {
  // A call beyond the limit is neither counted nor records its room, so g_calls stops at
  // g_max_calls.
  if (g_calls >= g_max_calls) return;
  g_calls++;
  room& rp = Room_table[roomnum];
  // When the list is full the room is left out of it, but the walk still goes on through its
  // portals.
  if (g_reached[roomnum] == 0 && g_rooms.size() < static_cast<size_t>(MAX_VISIBLE_ROOMS)) g_rooms.push_back(roomnum);
  g_reached[roomnum] = REACHED;
  g_path_depth[roomnum] = depth;
  // A shut solid door is listed but not looked through. The start room is exempt, so an eye inside
  // a door room still sees out.
  if (depth != 0 && closed_solid_door(rp)) return;

  for (int pn = 0; pn < rp.num_portals; pn++) {
    const portal& pp = rp.portals[pn];
    const int connect = pp.connect_room;
    if (!RoomInUse(connect) || pp.face < 0 || pp.face >= rp.num_faces) continue;
    room& cp = Room_table[connect];
    // Outside rooms are not walked into one another by portal; walk_outside picks them from its
    // table.
    if (is_outside(rp) && is_outside(cp)) continue;
    const face& pf = rp.faces[pp.face];
    if (pp.flags & PF_FACE_DRAWN) {
      const texture* t = FaceTexture(pf.texture);
      if (!t || !(t->flags & TXF_PROCEDURAL)) {
        const int bm = t ? GetCurrentTextureBitmap(pf.texture, false) : -1;
        // A drawn portal face of alpha kind 0 hides the room behind it. Procedural textures skip
        // this test.
        if (GetFaceAlphaKind(&pf, bm) == 0) continue;
      }
    }
    // A room on the current path (this one included) is never entered again from it.
    if (g_path_depth[connect] <= depth) continue;
    // A door room seen from outside is entered even if its portal faces away, lies out of view or
    // clips to nothing.
    const bool forced = is_outside(rp) && is_door_room(cp);
    const bool combined = (pp.flags & PF_COMBINED) != 0;
    if (!forced && !combined && !face_faces_eye(rp, pf)) continue;

    int count;
    if (!combined || (cp.flags & RF_FOG)) {
      count = rotate_face_into_scratch(rp, pf, 0);
    } else {
      // Only the leader, whose extra_word is its own index, stands for the group: if portals 2, 3
      // and 5 all hold 2, portal 2 does the work and the others are passed over.
      if (pp.extra_word != pn) continue;
      count = combined_group_polygon(rp, pn);
    }
    if (count == 0) continue;
    g3_codes cc = {0, 0xFF};
    for (int i = 0; i < count; i++) {
      cc.cc_or |= g_portal_list[i]->codes;
      cc.cc_and &= g_portal_list[i]->codes;
    }
    if (cc.cc_and && !forced) continue;

    g3Point** pts = g_portal_list;
    int n = count;
    const bool clipped = cc.cc_or != 0;
    if (clipped) pts = g3_ClipPolygon(g_portal_list, &n, &cc);
    uint8_t codes_and = 0xFF;
    // Starts inside out, with left at the width and right at 0, so the first projected point sets
    // all four sides.
    screen_window nw = {static_cast<float>(Mine_view.width), static_cast<float>(Mine_view.height), 0, 0};
    for (int i = 0; i < n; i++) {
      g3_ProjectPoint(pts[i]);
      codes_and &= window_code(*pts[i], window);
      if (!(pts[i]->flags & PNT_PROJECTED)) continue;
      nw.left = std::min(nw.left, pts[i]->sx);
      nw.top = std::min(nw.top, pts[i]->sy);
      nw.right = std::max(nw.right, pts[i]->sx);
      nw.bottom = std::max(nw.bottom, pts[i]->sy);
    }
    // Clipping may hand out temporary points, so they are released only after the loop has read
    // them, and before any recursion.
    if (clipped) g3_FreeTempPoints(pts, n);
    if (n == 0 && !forced) continue;
    if (codes_and && !forced) continue;

    if (cp.flags & RF_FOG) CheckFogPortalExtents(connect, pp.connect_portal);
    // Each step can only narrow the view: a portal spanning 50 to 300 in a window from 100 to 400
    // leaves 100 to 300.
    nw.left = std::max(nw.left, window.left);
    nw.top = std::max(nw.top, window.top);
    nw.right = std::min(nw.right, window.right);
    nw.bottom = std::min(nw.bottom, window.bottom);

    if (is_outside(cp)) {
      walk_outside(roomnum, connect, nw, depth);
    } else {
      PrepareRoomForView(connect, nw);
      TraverseRoomPortals(connect, nw, depth + 1);
      // Taken off the path again so that another portal can enter the room with a different window
      // and mark more of it.
      g_path_depth[connect] = NOT_ON_PATH;
    }
  }
}

}  // namespace

// Expects Mine_view to be set up. It resets the walk's own state and the rotated points, but not
// the visibility marks, the mirror list or the terrain window, so results add to what those
// already hold.
ReferenceWalk ReferencePortalWalk(int start, int64_t max_calls) {
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    g_reached[r] = 0;
    g_path_depth[r] = NOT_ON_PATH;
    // Reset together with Num_room_rotated_points: an index kept from before would refer to points
    // that are about to be overwritten.
    Room_first_point[r] = -1;
  }
  g_num_outside = -1;
  g_rooms.clear();
  g_calls = 0;
  g_max_calls = max_calls;
  Num_room_rotated_points = 0;
  if (!RoomInUse(start)) return {};
  room& rp = Room_table[start];
  mark_all_faces(rp);
  // Must come before the mirror test, which reads FF_FACING_AWAY.
  RoomFacingBits(start);
  if (rp.mirror_face >= 0 && rp.mirror_face < rp.num_faces && Detail_settings.mirrored_surfaces &&
      !(rp.faces[rp.mirror_face].flags & FF_FACING_AWAY)) {
    rp.flags |= RF_MIRROR_VISIBLE;
    append_mirror_room(start);
  }
  EnsureRoomRotated(start);
  mark_room_objects(rp);
  const screen_window w = {0, 0, static_cast<float>(Mine_view.width), static_cast<float>(Mine_view.height)};
  // The start room was marked whole above, so the walk begins with the full screen as its window
  // and depth 0.
  TraverseRoomPortals(start, w, 0);
  return {g_rooms, g_calls};
}

}  // namespace ks_test

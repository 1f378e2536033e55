// The post-render list: the objects of the reached rooms, translucent room faces and fog
// boundaries, drawn after every opaque face of the view from the farthest entry to the nearest.
#include <utility>

#include "common/game_time.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "objects/vis_effect_draw.h"
#include "tables/weapon.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "view/mirrors.h"
#include "view/render_mine_local.h"
#include "view/render_object.h"
#include "render/view_globals.h"
#include "view/view_objects.h"

postrender_entry Postrender_list[MAX_POSTRENDERS];
int Num_postrenders = 0;

namespace {

// The view the list is drawn for, kept for the fog set-up of fog rooms while it is drawn.
struct postrender_view {
  vector eye;
  matrix orient;
  int viewer_room = -1;
};
postrender_view g_post_view;

}  // namespace

bool AddPostRender(uint8_t kind, int index, int roomnum, float depth) {
  if (Num_postrenders >= MAX_POSTRENDERS) {
    NoteTableFull(MT_POSTRENDER, "The post-render list is full; entries are left out");
    return false;
  }
  Postrender_list[Num_postrenders++] = {kind, static_cast<int16_t>(index), static_cast<int16_t>(roomnum), depth};
  return true;
}

void QueueRoomObjects(int roomnum) {
  if (In_mirror_view || !RoomInUse(roomnum)) return;
  const room& rp = Room_table[roomnum];
  for (int o = rp.objects, n = 0; o >= 0 && o < MAX_OBJECTS && n < MAX_OBJECTS; o = Objects[o].next, n++) {
    object& obj = Objects[o];
    if (obj.render_type == RT_NONE || &obj == Viewer_object) continue;
    float depth = 0;
    const bool in_view = IsSphereInView(&obj.pos, obj.size, &depth);
    const bool beam = obj.type == OBJ_WEAPON && obj.id < MAX_WEAPONS && (Weapons[obj.id].flags & WF_BEAM);
    if (in_view || beam) AddPostRender(PRT_OBJECT, o, roomnum, depth);
  }
  // The room's visual effects in view; the walk follows only links of records in use and stops
  // after a pool's worth, so a damaged list cannot hold it.
  if (!Vis_effects) return;
  for (int v = rp.vis_effects, n = 0; v >= 0 && v < Max_vis_effects && n < Max_vis_effects;
       v = Vis_effects[v].next, n++) {
    const vis_effect& e = Vis_effects[v];
    if (e.type == VIS_NONE || (e.flags & VF_DEAD)) continue;
    float depth = 0;
    if (IsSphereInView(&e.pos, e.size, &depth)) AddPostRender(PRT_VISEFFECT, v, roomnum, depth);
  }
}

// Ascending by depth, in place, with an explicit stack; the larger part of each split waits on
// the stack, so it never holds more than about log2(count) ranges.
void SortPostRenderList() {
  postrender_entry* a = Postrender_list;
  struct range {
    int16_t lo, hi;
  };
  range stack[64];
  int top = 0;
  int lo = 0, hi = Num_postrenders - 1;
  for (;;) {
    while (lo < hi) {
      const float pivot = a[hi].depth;
      int i = lo - 1, j = hi;
      for (;;) {
        do i++;
        while (a[i].depth < pivot);
        do j--;
        while (j > 0 && a[j].depth > pivot);
        if (i >= j) break;
        std::swap(a[i], a[j]);
      }
      std::swap(a[i], a[hi]);
      if (i - lo > hi - i) {
        stack[top++] = {static_cast<int16_t>(lo), static_cast<int16_t>(i - 1)};
        lo = i + 1;
      } else {
        stack[top++] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(hi)};
        hi = i - 1;
      }
    }
    if (top == 0) break;
    --top;
    lo = stack[top].lo;
    hi = stack[top].hi;
  }
}

void DrawRoomFaceNow(int roomnum, int facenum, bool depth_writes_off) {
  face* fp = RoomFace(roomnum, facenum);
  if (!fp) return;
  room& rp = Room_table[roomnum];
  const bool saved_limited = State_limited;
  State_limited = false;
  Room_first_point[roomnum] = 0;
  for (int i = 0; i < fp->num_verts; i++) {
    const int v = fp->vert_indices[i];
    if (v < 0 || v >= rp.num_verts || v >= MAX_ROTATED_POINTS) continue;
    g3Point& p = Room_rotated_points[v];
    p = {};
    g3_RotatePoint(&p, &rp.verts[v]);
    g3_ProjectPoint(&p);
  }
  // Faces drawn from the list are lit by their own room's pulse.
  ComputeRoomPulse(roomnum);
  if (rp.flags & RF_FOG) SetupRoomFog(roomnum, &g_post_view.eye, &g_post_view.orient, g_post_view.viewer_room);
  if (depth_writes_off) rend_SetZBufferWriteMask(0);
  RenderFace(roomnum, facenum);
  DrawRoomSpecularAndFogLists(roomnum);
  State_limited = saved_limited;
  if (depth_writes_off) rend_SetZBufferWriteMask(1);
}

void DrawPostRenderList(int viewer_room) {
  g3_GetViewPosition(&g_post_view.eye);
  g3_GetUnscaledMatrix(&g_post_view.orient);
  g_post_view.viewer_room = viewer_room;
  SortPostRenderList();
  for (int i = Num_postrenders - 1; i >= 0; i--) {
    const postrender_entry& e = Postrender_list[i];
    if (e.kind == PRT_VISEFFECT) {
      if (Vis_effects && e.index >= 0 && e.index < Max_vis_effects) DrawVisEffect(&Vis_effects[e.index]);
    } else if (e.kind == PRT_ROOM_FACE) {
      DrawRoomFaceNow(e.roomnum, e.index, true);
    } else if (e.kind == PRT_OBJECT && e.index >= 0 && e.index < MAX_OBJECTS) {
      object& obj = Objects[e.index];
      if (RoomInUse(obj.room) && (Room_table[obj.room].flags & RF_FOG))
        SetupRoomFog(obj.room, &g_post_view.eye, &g_post_view.orient, viewer_room);
      RenderObject(&obj);
    }
  }
  Num_postrenders = 0;
  rend_SetFogEnabled(false);
  rend_SetColorModel(CM_RGB);
  rend_SetLighting(LS_VERTEX);
  rend_SetTextureType(1);
  rend_SetAlphaType(9);
  rend_SetOverlayType(0);
  DrawLightGlows();
  rend_SetZBufferWriteMask(1);
  rend_SetZBufferState(1);
}

// The three small views: their slots and saved copies, creating and closing them, and drawing each
// one as a second look at the world from its object, after the main view of the frame.
#include "view/small_views.h"

#include <cstdio>
#include <cstring>

#include "common/game_detail.h"
#include "common/game_time.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "game/game_calls.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/g3.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_local.h"
#include "view/render_mine.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

// Keeps a table of extra camera windows and draws each as a second look at the world.
// CreateSmallView fills a slot and, when a temporary view covers a permanent one, first puts the
// permanent one in Small_views_saved; CloseSmallView brings it back or frees the slot. Once a
// frame RenderSmallViews turns a view whose object is gone to static, picks its rectangle and eye,
// hands them to draw_small_view and counts timed views down. An objhandle of -1 marks a free slot
// in both tables, and the in-use flags and guided-missile handle have to change along with it.
small_view Small_views[NUM_SMALL_VIEWS];
small_view Small_views_saved[NUM_SMALL_VIEWS];
bool Small_view_left_in_use = false, Small_view_right_in_use = false;
bool Guided_missile_small_view = false;
int32_t Guided_missile_view_handle = -1;
int32_t Missile_view_slot = -1;

namespace {

// Outside the mine at this height a view's object is beyond the world: its view turns to static.
constexpr float STATIC_HEIGHT = 350.0f;
constexpr uint32_t BORDER_POPUP = 0xFF0000;
constexpr uint32_t BORDER_NORMAL = 0x0000FF;
constexpr uint32_t LABEL_COLOR = 0x00FF00;

int g_static_texture = -1;

// CreateSmallView alone uses this fallback; CloseSmallView ignores a bad window number. A caller
// should therefore keep the slot it gets back, not the number it passed.
int slot_of(int window) { return window >= 0 && window < NUM_SMALL_VIEWS ? window : 0; }

object* live_object(int handle) {
  if (handle == 0 || handle == -1) return nullptr;
  object* obj = ObjGet(static_cast<uint32_t>(handle));
  return obj && !(obj->flags & OF_DEAD) ? obj : nullptr;
}

float small_text_scale() {
  // Three steps keep labels readable: a game window 480 wide out of 640 has share 0.75 and gets
  // 0.8, one 320 wide has 0.5 and gets 0.6.
  const float share = Max_window_w > 0 ? static_cast<float>(Game_window_w) / static_cast<float>(Max_window_w) : 1.0f;
  return share <= 0.6f ? 0.6f : share <= 0.8f ? 0.8f : 1.0f;
}

// The bitmap of the "Static" texture's frame for the static time left.
int static_bitmap(float time) {
  // The number is looked up once and kept; -1 means it has still to be found.
  if (g_static_texture == -1) g_static_texture = FindTextureByName("Static");
  const int t = g_static_texture;
  if (t < 0 || t >= MAX_TEXTURES || !Textures[t].in_use) return 0;
  if (!(Textures[t].flags & TXF_ANIMATED)) return Textures[t].image > 0 ? Textures[t].image : 0;
  // For an animated texture the image field is a clip number, not a bitmap, so it is checked
  // against the clip table.
  const int v = Textures[t].image;
  if (v < 0 || v >= MAX_VCLIPS || !VClips[v].ref_count) return 0;
  // Paging in comes before the frame count and frame list are read; both are still checked
  // afterwards.
  PageInVClip(v);
  const int count = VClips[v].frame_count;
  if (count <= 0 || !VClips[v].frames) return 0;
  // A view made static with more time than the static display has stays on its first frame.
  int frame = static_cast<int>((SMALL_VIEW_STATIC_TIME - time) * static_cast<float>(count) * 4.0f);
  // The factor 4 is one over SMALL_VIEW_STATIC_TIME, so the clip plays once in that time; change
  // them together. With 10 frames, 0.125 seconds left gives frame 5, and 0 left gives 10, which is
  // cut to 9.
  if (frame < 0) frame = 0;
  if (frame >= count) frame = count - 1;
  return VClips[v].frames[frame];
}

struct view_eye {
  vector pos;
  matrix orient;
  int room;
};

void draw_small_view(int x1, int y1, int x2, int y2, object* obj, const view_eye& eye, uint32_t flags, float zoom,
                     int64_t border, const char* label, float time) {
  StartFrame(x1, y1, x2, y2, true, true);
  const int w = x2 - x1, h = y2 - y1;
  HUD_text_scale = small_text_scale();
  grtext_SetScale(HUD_text_scale);
  if (flags & SVF_STATIC) {
    hud_quad(static_bitmap(time), 0, 0, w, h, 0, 0, 1, 1, 255, ALPHA_TYPE_CONSTANT);
  } else if (obj) {
    ClearRoomRotatedFrames();
    object* const previous = Viewer_object;
    // The terrain drawing leaves Viewer_object out of its list and takes the occlusion region and
    // deform shake from it, so it has to be this view's object during the render.
    Viewer_object = obj;
    view_eye copy = eye;
    RenderWorld(obj, &copy.pos, copy.room, &copy.orient, zoom, (flags & SVF_REARVIEW) != 0);
    Viewer_object = previous;
  }
  // The 64-bit type holds any 32-bit colour and still leaves -1 to mean no border, as on the
  // cockpit's monitors.
  if (border != -1) {
    const uint32_t c = static_cast<uint32_t>(border);
    hud_line(c, 0, 0, w - 1, 0);
    hud_line(c, w - 1, 0, w - 1, h - 1);
    hud_line(c, w - 1, h - 1, 0, h - 1);
    hud_line(c, 0, h - 1, 0, 0);
  }
  if (label && label[0]) {
    hud_select_font();
    hud_set_text_color(static_cast<int32_t>(LABEL_COLOR));
    hud_set_text_alpha(255);
    hud_puts((w - grtext_GetTextWidth(label)) / 2, 2, label);
    hud_flush_text();
  }
  if (flags & SVF_CROSSHAIRS) {
    rend_SetZBufferState(0);
    // The arms reach a fiftieth of the window to each side of the middle: in a 200 by 200 window
    // the lines run from 96 to 104.
    const int cx = w / 2, cy = h / 2, ax = w / 50, ay = h / 50;
    hud_line(LABEL_COLOR, cx - ax, cy, cx + ax, cy);
    hud_line(LABEL_COLOR, cx, cy - ay, cx, cy + ay);
    rend_SetZBufferState(1);
  }
  int fx1, fy1, fx2, fy2;
  bool clear;
  FramePop(&fx1, &fy1, &fx2, &fy2, &clear);
  // With this window's frame popped, the one beneath is started again with its own rectangle, so
  // later drawing lands there.
  if (GetCurrentFrame(&fx1, &fy1, &fx2, &fy2, &clear)) StartFrame(fx1, fy1, fx2, fy2, clear, false);
}

}  // namespace

// Uses the collision search just for the room it ends in and ignores the hit. RenderSmallViews
// needs it because a gun point can lie in another room than its object's centre.
int GetRoomAlongRay(const vector* start, int start_room, int objnum, const vector* end) {
  fvi_request req{};
  fvi_result res{};
  req.p0 = start;
  req.p1 = end;
  req.start_room = start_room;
  req.radius = 0;
  req.this_object = static_cast<int16_t>(objnum);
  req.flags = 0;
  fvi_FindIntersection(&req, &res);
  return res.end_room;
}

int CreateSmallView(int window, int objhandle, int flags, float time, float zoom, int gun_point, const char* label) {
  object* obj = live_object(objhandle);
  // A dead handle returns before the slot is touched, so the view already there stays.
  if (!obj) return -1;
  const int slot = slot_of(window);
  small_view& view = Small_views[slot];
  const uint32_t f = static_cast<uint32_t>(flags);
  // Saving a temporary view as well would overwrite the permanent one kept under it, and that view
  // could not come back.
  if ((f & SVF_POPUP) && view.objhandle != -1 && !(view.flags & SVF_POPUP)) Small_views_saved[slot] = view;
  view.zoom = zoom;
  view.objhandle = objhandle;
  view.gun_num = gun_point;
  // A nonzero time turns on SVF_TIMED by itself, so callers need not pass it.
  view.flags = f | (time != 0 ? SVF_TIMED : 0);
  view.timer = time;
  // A longer label is cut to fit with its terminator; a null one becomes empty, which
  // draw_small_view skips.
  snprintf(view.label, sizeof view.label, "%s", label ? label : "");
  if (slot == SVW_LEFT) Small_view_left_in_use = true;
  if (slot == SVW_RIGHT) Small_view_right_in_use = true;
  if (Player_num >= 0 && Player_num < MAX_PLAYERS && Players[Player_num].guided_missile == obj) {
    Guided_missile_small_view = true;
    Guided_missile_view_handle = objhandle;
  }
  return slot;
}

void CloseSmallView(int window) {
  if (window < 0 || window >= NUM_SMALL_VIEWS) return;
  small_view& view = Small_views[window];
  // This test needs the slot's old handle, so it comes before the handle is cleared.
  if (view.objhandle != -1 && view.objhandle == Guided_missile_view_handle) {
    Guided_missile_view_handle = -1;
    Guided_missile_small_view = false;
  }
  view.objhandle = -1;
  // A slot that gets its saved view back stays in use, so its in-use flag is left alone. Clearing
  // the saved handle keeps the same copy from coming back twice.
  if (Small_views_saved[window].objhandle != -1) {
    view = Small_views_saved[window];
    Small_views_saved[window].objhandle = -1;
  } else {
    HUD_clear_screen_frames = 4;
    if (window == SVW_LEFT) Small_view_left_in_use = false;
    if (window == SVW_RIGHT) Small_view_right_in_use = false;
  }
}

void CloseTemporaryLeftView() {
  if (Small_views[SVW_LEFT].objhandle != -1 && (Small_views[SVW_LEFT].flags & SVF_POPUP)) CloseSmallView(SVW_LEFT);
}

void ResetSmallViews() {
  for (int i = 0; i < NUM_SMALL_VIEWS; i++) {
    Small_views[i] = small_view{};
    Small_views_saved[i] = small_view{};
  }
  Small_view_left_in_use = Small_view_right_in_use = false;
  Guided_missile_small_view = false;
  Guided_missile_view_handle = -1;
}

bool SmallViewIsOpen(int window) {
  return window >= 0 && window < NUM_SMALL_VIEWS && Small_views[window].objhandle != -1;
}

int GetSmallViewObject(int window) {
  return window >= 0 && window < NUM_SMALL_VIEWS ? Small_views[window].objhandle : -1;
}

void GetSmallViewRect(int slot, uint32_t flags, int* x1, int* y1, int* x2, int* y2) {
  // In a 640 by 480 window q is 120 and the spacing 213, so the middles are at x 106, 319 and 532,
  // y 400, and slot 0 spans 46 to 166. The enlargement comes after the middle is found, so a
  // bigger view (150) grows evenly around it.
  int q = Game_window_h / 4;
  const int spacing = q + (Game_window_w - 3 * q) / 3;
  const int cx = Game_window_x + slot * spacing + spacing / 2;
  const int cy = Game_window_y + Game_window_h - q / 2 - Game_window_h / 24;
  if (flags & SVF_BIGGER) q += q / 4;
  *x1 = cx - q / 2;
  *y1 = cy - q / 2;
  *x2 = cx + q / 2;
  *y2 = cy + q / 2;
}

void RenderSmallViews() {
  if (GetHUDMode() == HUD_MODE_LETTERBOX) return;
  const bool dynamic = Detail_settings.dynamic_lighting;
  Detail_settings.dynamic_lighting = false;
  // The main eye is kept here because each small view sets its own; g3_StartFrame puts it back at
  // the end.
  vector main_eye;
  matrix main_orient;
  g3_GetViewPosition(&main_eye);
  g3_GetUnscaledMatrix(&main_orient);
  const float main_zoom = Render_zoom;

  for (int slot = 0; slot < NUM_SMALL_VIEWS; slot++) {
    small_view& view = Small_views[slot];
    if (view.objhandle == -1) continue;
    object* obj = ObjGet(static_cast<uint32_t>(view.objhandle));
    const bool gone =
        !obj || (obj->flags & OF_DEAD) || obj->type == OBJ_GHOST || (obj->room < 0 && obj->pos.y >= STATIC_HEIGHT);
    // Done once per view: without the SVF_STATIC test the timer would be refilled each frame and
    // the view would never close. A view that was open forever gets its time limit here.
    if (gone && !(view.flags & SVF_STATIC)) {
      view.timer = SMALL_VIEW_STATIC_TIME;
      view.flags |= SVF_STATIC | SVF_TIMED;
      view.gun_num = -1;
    }
    if (gone) obj = nullptr;

    int x1, y1, x2, y2;
    int64_t border = -1;
    const int cockpit = GetCockpitState();
    // Skipping the slot also skips its countdown, so a timed view keeps its time until it is drawn
    // again.
    if (cockpit == COCKPIT_STATE_MOVING) continue;
    if (cockpit == COCKPIT_STATE_OPEN) {
      if (!GetCockpitMonitorRect(slot, &x1, &y1, &x2, &y2)) continue;
      // The monitor rectangle is relative to the game window, while GetSmallViewRect already adds
      // the window's origin.
      x1 += Game_window_x;
      x2 += Game_window_x;
      y1 += Game_window_y;
      y2 += Game_window_y;
    } else {
      GetSmallViewRect(slot, view.flags, &x1, &y1, &x2, &y2);
      border = (view.flags & SVF_POPUP) ? BORDER_POPUP : BORDER_NORMAL;
    }

    view_eye eye{};
    if (obj) {
      if (view.gun_num != -1) {
        vector dir;
        WeaponCalcGun(&eye.pos, &dir, obj, view.gun_num);
        vm_MatrixFromForward(&eye.orient, &dir);
        eye.room = GetRoomAlongRay(&obj->pos, obj->room, OBJNUM(obj), &eye.pos);
      } else {
        eye.pos = obj->pos;
        eye.orient = obj->orient;
        eye.room = obj->room;
      }
    }
    // A copy, so taking the rear-view flag off lasts for this frame and the slot keeps it.
    uint32_t flags = view.flags;
    // The ship's own rear view while its pilot already looks backward shows what lies ahead.
    if ((flags & SVF_REARVIEW) && obj && obj == Player_object && Player_num >= 0 && Player_num < MAX_PLAYERS &&
        (Players[Player_num].flags & PLAYER_FLAGS_REARVIEW))
      flags &= ~SVF_REARVIEW;

    InvalidateSphereViewFrame();
    draw_small_view(x1, y1, x2, y2, obj, eye, flags, view.zoom, border, view.label, view.timer);
    InvalidateSphereViewFrame();

    if (view.flags & SVF_TIMED) {
      // The countdown follows the drawing, so even a very short view shows for one frame.
      view.timer -= Frametime;
      if (view.timer < 0) CloseSmallView(slot);
    }
  }

  Detail_settings.dynamic_lighting = dynamic;
  g3_StartFrame(&main_eye, &main_orient, main_zoom);
}

// The frame renderer: the fixed drawing order of one game frame.
#include "game/frame_render.h"

#include <algorithm>
#include <cstdio>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "game/cinematic.h"
#include "game/debug_graph.h"
#include "game/frame_time.h"
#include "objects/game_events.h"
#include "game/game_frame.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/mission_info.h"
#include "multiplayer/multi_objects.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/viewer_shake.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "ui/ui_system.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/render_mine.h"
#include "view/render_object.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "world/dynamic_lighting.h"
#include "world/room_changes.h"
#include "view/terrain_render.h"

float Render_30hz_phase = 0;
bool Show_poly_counts = false;

namespace {

constexpr float THIRTY_HZ = 1.0f / 30.0f;
// String-table text shown while a network client has not finished joining.
constexpr int TXT_WAIT_FOR_JOIN = 96;
// Zoom of the HUD's 3D view: the cockpit's, which the cockpit leaves behind.
constexpr float HUD_ZOOM = COCKPIT_ZOOM;

bool joining_client() {
  if (!NetworkGame()) return false;
  const int slot = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  return NetPlayers[slot].join_state != JOIN_PLAYING;
}

// The polygon, vertex and upload counts of the last presented frame over the 3D window.
void draw_poly_counts() {
  int32_t stats[3] = {0, 0, 0};
  rend_GetStatistics(stats);
  SelectHUDFont();
  StartFrame(0, 0, Game_window_w, Game_window_h, false);
  const int line = grtext_GetLineHeight() + 1;
  const char* formats[3] = {"Polys=%d", "Verts=%d", "Uploads=%d"};
  for (int i = 0; i < 3; i++) {
    char text[128];
    std::snprintf(text, sizeof text, formats[i], stats[i]);
    RenderHUDTextString(0, 0xff2828, 255, 0, 15, 240 + i * line, text);
  }
  grtext_Flush();
  EndFrame();
}

}  // namespace

void RenderWorld(object* viewer, const vector* eye, int roomnum, const matrix* orient, float zoom, bool rear_view) {
  matrix view = *orient;
  if (rear_view && viewer) {
    viewer->orient.rvec = -viewer->orient.rvec;
    viewer->orient.fvec = -viewer->orient.fvec;
    view = viewer->orient;
  }
  Num_postrenders = 0;
  Num_fogged_rooms = 0;
  g3_StartFrame(eye, &view, zoom);
  rend_SetZBufferState(1);
  rend_SetZBufferWriteMask(1);
  if (roomnum < 0) {
    DrawTerrain(0, 0, 0, Game_window_w, Game_window_h);
  } else {
    RenderMine(roomnum, 0, 0);
  }
  DrawPostRenderList(roomnum);
  if (rear_view && viewer) {
    viewer->orient.rvec = -viewer->orient.rvec;
    viewer->orient.fvec = -viewer->orient.fvec;
  }
}

void RenderGameView() {
  StartFrame(false);
  object* viewer = Viewer_object;
  bool rear_view = false;
  player* me = Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr;
  if (!Cinematic_IsRunning() && me && me->guided_missile && !Guided_missile_small_view) {
    viewer = me->guided_missile;
  } else if (viewer && me && viewer == Player_object && (me->flags & PLAYER_FLAGS_REARVIEW)) {
    rear_view = true;
  }
  // The missile is the viewer for this call: whatever reads the viewer while the world is drawn
  // sees it.
  object* const previous = Viewer_object;
  // The cockpit, drawn over this view with the HUD, hides part of it: drawn first into the depth
  // buffer at the near plane (in the cockpit's own view), it makes the world beneath fail the
  // depth test, which a software rasteriser would otherwise shade for nothing.
  if (viewer && viewer == previous && !rear_view && Cockpit_masks_world && HUDDrawsCockpit()) {
    if (rend_SetNearDepthMask(true)) {
      RenderCockpitDepthMask();
      rend_SetNearDepthMask(false);
    }
  }
  Viewer_object = viewer;
  if (viewer) {
    Rendering_main_view = true;
    RenderWorld(viewer, &viewer->pos, viewer->room, &viewer->orient, Render_zoom, rear_view);
    Rendering_main_view = false;
  }
  Viewer_object = previous;
  StepRoomChanges();
  RenderAllMatcens();
  ProcessRenderEvents();
  EndFrame();
}

void RenderGameHUD() {
  static const matrix identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  static const vector origin = {0, 0, 0};
  const vector* eye = Viewer_object ? &Viewer_object->pos : &origin;
  const matrix* orient = Viewer_object ? &Viewer_object->orient : &identity;

  StartFrame(false);
  g3_StartFrame(eye, orient, HUD_ZOOM);
  RenderHUDFrame();
  EndFrame();

  StartFrame(0, 0, Max_window_w, Max_window_h, false);
  g3_StartFrame(eye, orient, HUD_ZOOM);
  RenderHUDOutsideWindow();
  EndFrame();
}

void GameRenderFrame() {
  Num_rendered_ai = 0;
  Robots_engaging_player = 0;
  if (Dedicated_server) return;

  Render_30hz_phase += Frametime;
  ClearLightGlowSeenBits();

  const bool waiting = joining_client();
  if (waiting) ShowMessageScreen(GetTableString(TXT_WAIT_FOR_JOIN), nullptr, false);
  if (!Game_paused) ApplyViewerShake();

  rend_SetZBufferState(1);
  rend_SetZBufferWriteMask(1);
  // A HUD mode change (the letterbox of a death or a cinematic) leaves the old frame outside the
  // new window unless the whole screen is cleared for a few frames.
  Clear_screen = std::max(Clear_screen, static_cast<int32_t>(HUDTakeClearScreenFrames()));
  if (Clear_screen > 0) {
    StartFrame(0, 0, Max_window_w, Max_window_h, false);
    rend_ClearScreen(0);
    EndFrame();
    Clear_screen--;
  }

  if (!waiting) {
    StartFrame(0, 0, Max_window_w, Max_window_h, false);
    ClearHUDOutsideRects();
    EndFrame();
    RenderGameView();
    RenderSmallViews();
    RenderGameHUD();
    Cinematic_DrawOverlays();
    DebugGraph_Render();
    if (Show_poly_counts) draw_poly_counts();
  }

  if (!GameInterfaceRequest && !Game_interface_open) {
    DoUIFrameWithoutInput();
    rend_Flip();
  }

  if (!Game_paused) RestoreViewerShake();
  RestoreDynamicLightmaps();
  Frame_count++;
  FadeLightGlows();
  while (Render_30hz_phase >= THIRTY_HZ) Render_30hz_phase -= THIRTY_HZ;
}

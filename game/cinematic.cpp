// In-game and canned cinematics and their demo blocks.
#include "game/cinematic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "multiplayer/multi_level.h"
#include "objects/object.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "physics/phys_state.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/player_fire.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/game_path.h"
#include "world/object_geometry.h"
#include "game/game_frame.h"

namespace {

// State of the one cinematic that can run at a time. The start and end fields hold absolute
// Game_time seconds, worked out once at the start, so each frame only compares them with the
// clock. Objects are kept as handles and looked up again on use, since they can vanish in between.
// Each successful start replaces the whole record, so anything that must survive has to be carried
// over by hand.
struct cine_state {
  bool running = false;
  // Marks that pending holds a request that could not be shown; the next frame sends only its
  // start and end notices.
  bool fake_pending = false;
  CinematicInfo pending{};
  float caption_start = 0, caption_end = 0, look_start = 0, look_end = 0, controls_start = 0, controls_end = 0,
        camera_start = 0, camera_end = 0, abort_start = 0, abort_end = 0, end_time = 0;
  // Called with 1 at the end of a start, 2 early in a stop, and 3 each time the overlays are drawn
  // while running.
  void (*callback)(int) = nullptr;
  int path = -1;
  uint32_t target = OBJECT_HANDLE_NONE;
  uint32_t camera = OBJECT_HANDLE_NONE;
  int band = -1;
  int caption_width = 0;
  uint32_t flags = 0;
  int saved_hud_mode = 0;
  int lines = 0;
  int end_transition = 0, start_transition = 0;
  // Owned malloc block holding lines strings back to back, each with its own terminator. It has to
  // be freed before the record is overwritten.
  char* caption = nullptr;
  bool target_notified = false;
  bool end_fade_running = false;
  float end_fade_start = 0, end_fade_end = 0, start_fade_start = 0, start_fade_end = 0, end_fade_trigger = 0;
  bool controls_suspended = false;
};

cine_state g_cine;
int g_black = -1, g_shield = -1, g_white = -1, g_grey = -1;
bool g_close_registered = false;
cinematic_calls g_test_calls{};

// Canned state.
int g_intro_path = -1, g_end_path = -1;
// The canned callbacks receive nothing but a kind, so path, time and thrust reach them through
// these globals. They must be set before Cinematic_StartCine, which already makes the first
// callback.
float g_intro_time = 0, g_end_time = 0;
bool g_intro_thrust = false, g_end_thrust = false;
// Destination of the fading player move, kept by value because the canned record belongs to the
// caller and the callback uses it over later frames.
struct {
  uint32_t ship = OBJECT_HANDLE_NONE;
  int room = 0;
  vector pos{};
  matrix orient{};
} g_move;

// Gate for each use of a path number from outside: in range, in use and with at least one node.
// Callers may then read nodes[0] and nodes[num_nodes - 1], but node 1 needs its own check.
bool path_usable(int path) {
  return path >= 0 && path < MAX_GAME_PATHS && Game_paths[path].used && Game_paths[path].nodes &&
         Game_paths[path].num_nodes > 0;
}

// Marks the object dead instead of removing it on the spot. A handle that no longer resolves is
// ignored, so failure paths can call this without checking that a camera was made.
void discard_object(uint32_t handle) {
  if (object* o = ObjGet(handle)) o->flags |= OF_DEAD;
}

bool player_is_gone() {
  const object* p = Player_object;
  if (!p || p->type == OBJ_GHOSTPLAYER) return true;
  if (p->type == OBJ_PLAYER && p->id < MAX_PLAYERS && (Players[p->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    return true;
  return false;
}

bool any_key_down() {
  for (int k = 0; k < DDIO_MAX_KEYS; ++k)
    if (ddio_KeyIsDown(k)) return true;
  return false;
}

// The camera starts at the player's position and is moved later. When recording, its creation goes
// into the demo before the cinematic block, because the block names the camera by object number
// and playback looks it up in Objects.
uint32_t create_camera() {
  object* p = Player_object;
  if (!p) return OBJECT_HANDLE_NONE;
  const int n = ObjCreate(OBJ_CAMERA, 0, p->room, &p->pos);
  if (n < 0) return OBJECT_HANDLE_NONE;
  if (DemoState == DS_RECORDING)
    DemoWriteObjCreate(OBJ_CAMERA, 0, p->room, &p->pos, nullptr, OBJECT_HANDLE_NONE, &Objects[n]);
  return Objects[n].handle;
}

void sort_pair(float* w) {
  if (w[0] > w[1]) std::swap(w[0], w[1]);
}

// Nine floats in the order right, up, forward. place_at copies a matrix straight into the same
// order, so the two must agree.
matrix matrix_from_floats(const float* f) {
  matrix m{};
  m.rvec = {f[0], f[1], f[2]};
  m.uvec = {f[3], f[4], f[5]};
  m.fvec = {f[6], f[7], f[8]};
  return m;
}

matrix identity() {
  matrix m{};
  m.rvec.x = m.uvec.y = m.fvec.z = 1.0f;
  return m;
}

matrix node_orient(const game_path_node& n) {
  matrix m{};
  vm_MatrixFromForward(&m, &n.fvec, &n.uvec);
  return m;
}

// Orientation of the start of a path: node 0's own with one node, else facing node 1.
matrix path_start_orient(int path) {
  const game_path& gp = Game_paths[path];
  if (gp.num_nodes < 2) return node_orient(gp.nodes[0]);
  vector d = gp.nodes[1].pos - gp.nodes[0].pos;
  matrix m{};
  vm_MatrixFromForward(&m, &d);
  return m;
}

void send_level_event(int event) {
  ScriptEventInfo info{};
  info.me_handle = OBJECT_HANDLE_NONE;
  Daravu_SendLevelEvent(event, &info);
}

// Besides the AI notice, a player target also raises the matching level event, so level scripts
// hear of cinematics about the player. Other targets get the AI notice alone.
void notify_target(object* t, int kind) {
  if (!t) return;
  AINotify(t, kind, nullptr);
  if (t->type == OBJ_PLAYER) send_level_event(kind == AIN_CINEMATIC_START ? SEV_CINEMATIC_START : SEV_CINEMATIC_END);
}

// A mask of -1 has every bit set and lets all controls through; 0 blocks them all.
void set_controls_mask(int32_t mask) {
  if (Player_num >= 0 && Player_num < MAX_PLAYERS) Players[Player_num].controller_bitflags = mask;
}

// Looking at the target wins while the look window is open; otherwise a camera that isn't fixed
// faces along the path segment it is flying. When neither applies, the orientation stays as it
// was.
void aim_camera(object* cam) {
  const float now = Game_time;
  object* target = ObjGet(g_cine.target);
  if (target && now >= g_cine.look_start && now <= g_cine.look_end) {
    vector dir = target->pos - cam->pos;
    // With the target exactly at the camera there is no direction to face, so the old orientation
    // is kept.
    if (vm_Normalize(&dir) == 0.0f) {
      LOG_WARNING("Cine: No turn_to or less than 1 degree off goal");
      return;
    }
    const float dot = std::clamp(dir * cam->orient.fvec, -1.0f, 1.0f);
    if (std::acos(dot) == 0.0f) {
      LOG_WARNING("Cine: Goal angle is zero");
      return;
    }
    matrix m = cam->orient;
    m.fvec = dir;
    // Starting from world up keeps the view from rolling; the reorthogonalizing step then squares
    // the other axes to the new forward vector.
    m.uvec = {0, 1, 0};
    vm_Reorthogonalize(&m);
    ObjSetOrient(cam, &m);
    return;
  }
  if ((g_cine.flags & CINE_FIXED_CAMERA) || !cam->ai || !path_usable(g_cine.path)) return;
  const game_path& gp = Game_paths[g_cine.path];
  const ai_path& ap = cam->ai->path;
  if (ap.num_paths == 0 || ap.cur_path >= MAX_JOINED_PATHS) return;
  // Both indices are cut to the nodes the path really has before they are used. With last at 4, a
  // camera at node 3 faces from 3 to 4; at node 4 next equals cur and the last heading is kept.
  const int last = std::min<int>(ap.last_node[ap.cur_path], gp.num_nodes - 1);
  const int cur = std::min<int>(ap.cur_node, gp.num_nodes - 1);
  const int next = std::min(cur + 1, last);
  if (next == cur) return;
  vector d = gp.nodes[next].pos - gp.nodes[cur].pos;
  matrix m{};
  vm_MatrixFromForward(&m, &d);
  vm_Reorthogonalize(&m);
  ObjSetOrient(cam, &m);
}

// Resetting each index to -1 lets this run again from Cinematic_Init or at exit without freeing a
// bitmap twice, and the drawing code takes a negative index as nothing to draw.
void free_bitmaps() {
  for (int* b : {&g_black, &g_shield, &g_white, &g_grey}) {
    if (*b > 0) bm_FreeBitmap(*b);
    *b = -1;
  }
}

int make_filled(int w, int h, uint16_t pixel) {
  const int b = bm_AllocBitmap(w, h, 0);
  if (b < 0) return -1;
  uint16_t* px = bm_GetPixels(b, 0);
  if (px) std::fill(px, px + w * h, pixel);
  return b;
}

void draw_full(int bitmap, float alpha) {
  if (bitmap < 0) return;
  rend_SetAlphaType(1);
  rend_SetAlphaValue(static_cast<int>(alpha));
  rend_DrawScaledBitmap(0, 0, Max_window_w, Max_window_h, bitmap, 0, 0, 1, 1, -1, nullptr);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Draws the current end fade, also after the cinematic has stopped, since some fades run past its
// end. It clears the running flag itself once the end time has passed.
void draw_end_transition() {
  if (!g_cine.end_fade_running) return;
  const float now = Game_time;
  if (now > g_cine.end_fade_end) {
    g_cine.end_fade_running = false;
    return;
  }
  if (now < g_cine.end_fade_start) return;
  const float span = g_cine.end_fade_end - g_cine.end_fade_start;
  // A zero-length fade counts as finished, which avoids dividing by zero.
  const float a = span > 0 ? clamp01((now - g_cine.end_fade_start) / span) : 1.0f;
  const cine_fade f = Cinematic_EndTransitionAt(g_cine.end_transition, a);
  switch (f.bitmap) {
    case 1: {
      // A missing shield picture has no size to scale by: nothing is drawn.
      if (g_shield < 0 || bm_GetWidth(g_shield) <= 0 || bm_GetHeight(g_shield) <= 0) return;
      const int pw = bm_GetWidth(g_shield), ph = bm_GetHeight(g_shield);
      const int W = Max_window_w, H = Max_window_h;
      int w, h;
      if (static_cast<float>(H) / ph > static_cast<float>(W) / pw) {
        w = W;
        h = static_cast<int>(static_cast<float>(H) * pw / ph);
      } else {
        h = H;
        w = static_cast<int>(static_cast<float>(W) * ph / pw);
      }
      // For the shield the alpha value serves as a size: 127.5 of 255 draws it at half its full
      // width and height, centred in the window.
      const float e = f.alpha / 255.0f;
      w = static_cast<int>(w * e);
      h = static_cast<int>(h * e);
      rend_SetAlphaType(2);
      rend_DrawScaledBitmap(W / 2 - w / 2, H / 2 - h / 2, W / 2 + w / 2, H / 2 + h / 2, g_shield, 0, 0, 1, 1, -1,
                            nullptr);
      break;
    }
    case 2: draw_full(g_black, f.alpha); break;
    case 3: draw_full(g_white, f.alpha); break;
    case 4:
      if (g_grey >= 0) {
        // The grey level is cut to five bits and repeated in the three colour fields below the top
        // bit. Grey 128 gives 16, so the pixel is 0xC210. The 32 by 32 fill must match the size
        // allocated in Cinematic_Init.
        const uint16_t g5 = static_cast<uint16_t>((f.grey >> 3) & 0x1f);
        if (uint16_t* px = bm_GetPixels(g_grey, 0))
          std::fill(px, px + 32 * 32, uint16_t(0x8000 | g5 << 10 | g5 << 5 | g5));
        // The pixels were rewritten in place, so the bitmap has to be marked as changed for the
        // new shade to count.
        GameBitmaps[g_grey].flags |= BF_CHANGED;
        draw_full(g_grey, f.alpha);
      }
      break;
    default: break;
  }
}

void draw_start_fade() {
  const float now = Game_time;
  // Negative times mean the fade has not begun. Its two seconds start at the first drawn frame, so
  // time spent between start and first drawing doesn't shorten it.
  if (g_cine.start_fade_start < 0) {
    g_cine.start_fade_start = now;
    g_cine.start_fade_end = now + 2.0f;
  }
  const int bitmap = g_cine.start_transition == 4 ? g_white : g_black;
  if (g_white < 0 || g_black < 0) {
    g_cine.start_transition = 0;
    return;
  }
  if (now < g_cine.start_fade_start || now > g_cine.start_fade_end) return;
  // The cover thins out evenly: half a second in, t is 0.25 and alpha is about 191.
  const float t = clamp01((now - g_cine.start_fade_start) / (g_cine.start_fade_end - g_cine.start_fade_start));
  draw_full(bitmap, (1.0f - t) * 255.0f);
}

// Draws the caption lines centred, at a height and in a style taken from the flags, while the
// caption window is open. Each return after the font change has to put the old font back.
void draw_caption() {
  const float now = Game_time;
  if (!g_cine.caption || now < g_cine.caption_start || now >= g_cine.caption_end) return;
  const int old_font = grtext_GetFont();
  grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
  const int h = grtext_GetLineHeight() + 2;
  const int n = g_cine.lines;
  const int H = Max_window_h;
  int y;
  // With a window 480 high, two lines and h = 20, the first line lands at y = 220 for centre, 280
  // for lower third and 440 for the default bottom place.
  switch (g_cine.flags & CINE_CAPTION_POS_MASK) {
    case CINE_CAPTION_TOP: y = 2; break;
    case CINE_CAPTION_CENTRE: y = H / 2 - (n * h) / 2; break;
    case CINE_CAPTION_LOWER_THIRD: y = static_cast<int>(0.6667f * H) - n * h; break;
    default: y = H - n * h; break;
  }
  uint32_t style = g_cine.flags & CINE_CAPTION_STYLE_MASK;
  const uint32_t pos = g_cine.flags & CINE_CAPTION_POS_MASK;
  // The wipe hides text behind a block painted over the strip above or below the game window.
  // Full-screen views and the two middle positions have no such strip, so the wipe becomes a fade,
  // and the flags are changed so later frames agree.
  if (style == CINE_CAPTION_WIPE &&
      ((g_cine.flags & CINE_FULL_SCREEN) || pos == CINE_CAPTION_CENTRE || pos == CINE_CAPTION_LOWER_THIRD)) {
    style = CINE_CAPTION_FADE;
    g_cine.flags = (g_cine.flags & ~CINE_CAPTION_STYLE_MASK) | style;
  }
  const float len = g_cine.caption_end - g_cine.caption_start;
  if (len <= 0 || style == CINE_CAPTION_STYLE_MASK) {
    grtext_SetFont(old_font);
    return;
  }
  const float p = clamp01((now - g_cine.caption_start) / len);
  float alpha = 255.0f;
  if (style == CINE_CAPTION_FADE) {
    // Rises over the first third, holds, then falls over the last: progress 0.165 and 0.825 both
    // give about half alpha.
    alpha = p <= 0.33f ? p / 0.33f * 255.0f : p <= 0.66f ? 255.0f : 255.0f - clamp01((p - 0.66f) / 0.33f) * 255.0f;
  } else if (style == CINE_CAPTION_WIPE) {
    alpha = p <= 0.33f ? p / 0.33f * 255.0f : 255.0f;
  }
  grtext_SetColor(0xFFFFFF);
  grtext_SetAlpha(static_cast<uint8_t>(std::clamp(alpha, 0.0f, 255.0f)));
  const char* line = g_cine.caption;
  for (int i = 0; i < n; ++i) {
    grtext_CenteredPrintf(0, y + i * h, "%s", line);
    line += strlen(line) + 1;
  }
  // The text has to be drawn before the band, because the band covers the part that isn't revealed
  // yet.
  grtext_Flush();
  if (style == CINE_CAPTION_WIPE && g_cine.band >= 0) {
    // The band shrinks towards its right edge during the first 18% of the window, uncovering text
    // from left to right. For a width of 200 and p = 0.09, q is 0.5 and the right 100 pixels are
    // still covered.
    const float q = std::min(p / 0.18f, 1.0f);
    const int w = g_cine.caption_width;
    const int right = Max_window_w / 2 + w / 2;
    const int left = right - static_cast<int>((1.0f - q) * w);
    const int top = pos == CINE_CAPTION_TOP ? 0 : Game_window_y + Game_window_h;
    const int bottom = pos == CINE_CAPTION_TOP ? Game_window_y : Max_window_h;
    if (left < right && top < bottom) {
      rend_SetAlphaType(4);
      rend_DrawScaledBitmap(left, top, right, bottom, g_cine.band, 0, 0, 1, 1, -1, nullptr);
    }
  }
  grtext_SetFont(old_font);
}

// Flies the local player's ship along game path `path` in `time` seconds under AI control; the
// thrust decision (false for fewer than two nodes or two nodes at most 30 units apart).
bool fly_player_on_path(int path, float time) {
  const float speed = Cinematic_PathSpeed(path, time);
  // Control is taken from the player before the path is checked. A bad path therefore still leaves
  // the ship under AI control, though without a goal, until stop_player_on_path gives it back.
  SuspendControls();
  object* ship = Player_object;
  if (ship) {
    // Both weapon triggers are let go, so a shot held down when the controls are suspended doesn't
    // stay held.
    ReleaseWeaponFire(ship, 0);
    ReleaseWeaponFire(ship, 1);
  }
  PlayerSetAIControl(Player_num, speed);
  if (!path_usable(path) || !ship) return false;
  const game_path& gp = Game_paths[path];
  bool thrust = gp.num_nodes >= 2;
  if (gp.num_nodes == 2 && vm_Distance(&gp.nodes[0].pos, &gp.nodes[1].pos) <= 30.0f) thrust = false;
  matrix m = path_start_orient(path);
  // The ship jumps to the first node, already facing along the path. A path too short for thrust
  // gets no follow goal, so the ship just stays there.
  ObjSetPos(ship, &gp.nodes[0].pos, gp.nodes[0].room, &m);
  if (thrust) {
    const int32_t params[4] = {path, 0, gp.num_nodes >= 2 ? 1 : 0, gp.num_nodes - 1};
    GoalAddGoal(ship, AIG_FOLLOW_PATH, params, 0, 1.0f, 0x100100, -1, 0);
  }
  return thrust;
}

// Undoes fly_player_on_path: flying control and input return, and the velocity is zeroed so the
// ship doesn't drift on at path speed.
void stop_player_on_path() {
  PlayerSetFlyingControl(Player_num);
  ResumeControls();
  if (Player_object && Player_object->movement_type == MT_PHYSICS) Player_object->phys.velocity = {};
}

void set_thrusted(bool on) {
  if (Player_num < 0 || Player_num >= MAX_PLAYERS) return;
  if (on)
    Players[Player_num].flags |= PLAYER_FLAGS_THRUSTED;
  else
    Players[Player_num].flags &= ~PLAYER_FLAGS_THRUSTED;
}

// Drives the ship during the intro. The thrust decision made at kind 1 is applied again at each
// drawn frame by kind 3, and kind 2 clears the flag together with the AI control.
void CannedCinematicIntroCallback(int kind) {
  if (kind == 1) {
    LOG_INFO("START PLAYER ON PATH");
    if (g_intro_path == -1 || !path_usable(g_intro_path)) {
      fly_player_on_path(-1, g_intro_time);
      LOG_WARNING("ILLEGAL PATH FOR PLAYER");
      g_intro_thrust = false;
      return;
    }
    g_intro_thrust = fly_player_on_path(g_intro_path, g_intro_time);
    LOG_WARNING(g_intro_thrust ? "Player should thrust" : "Player should NOT thrust");
  } else if (kind == 2) {
    LOG_DEBUG("STOP PLAYER ON PATH");
    stop_player_on_path();
    set_thrusted(false);
  } else if (kind == 3) {
    set_thrusted(g_intro_thrust);
  }
}

void level_won() { SetSequencerState(6); }

// Flies the ship out of the level and ends the level when the cinematic stops, whether that comes
// from time running out or from another stop.
void CannedCinematicEndLevelCallback(int kind) {
  if (kind == 1) {
    if (Player_num >= 0 && Player_num < MAX_PLAYERS) {
      player& pl = Players[Player_num];
      // A player who was dying as the level ended is revived with one point of shields, then made
      // invulnerable for the length of the sequence, so death can't interrupt the exit.
      if (pl.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) {
        LOG_INFO("Bringing player back from the dead");
        pl.flags &= ~(PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD);
        if (Player_object) Player_object->shields = 1.0f;
      }
      pl.flags |= PLAYER_FLAGS_INVULNERABLE;
      pl.invulnerable_time = g_end_time;
    }
    LOG_INFO("START PLAYER ON PATH");
    if (!path_usable(g_end_path)) {
      LOG_WARNING("ILLEGAL PATH FOR PLAYER");
      g_end_thrust = false;
      return;
    }
    g_end_thrust = fly_player_on_path(g_end_path, g_end_time);
  } else if (kind == 2) {
    LOG_INFO("STOP PLAYER ON PATH");
    stop_player_on_path();
    level_won();
  } else if (kind == 3) {
    set_thrusted(g_end_thrust);
  }
}

// Puts the ship at its destination on each drawn frame, which holds it there for the whole
// cinematic. The camera keeps the old place, so the jump shows only once the view returns to the
// player under the fade.
void CannedMovePlayerCallback(int kind) {
  if (kind != 3) return;
  if (object* ship = ObjGet(g_move.ship)) ObjSetPos(ship, &g_move.pos, g_move.room, &g_move.orient);
}

void CannedEndLevelStopCallback(int kind) {
  if (kind == 2) level_won();
}

// Used when an exit cinematic can't be shown. The level must still end, so the exit types end it
// directly, through the multiplayer path in a network game; other types do nothing.
void end_level_for_canned(int type) {
  if (type != CANNED_EXIT_ON_PATH && type != CANNED_EXIT_AT_OBJECT && type != CANNED_EXIT_WHITE_FADE) return;
  if (NetworkGame())
    MultiEndLevel();
  else
    level_won();
}

// A fixed camera at an object's place; with `orient` also its orientation (copied there).
void place_at(CinematicInfo& info, const object* obj, float* orient) {
  info.pos[0] = obj->pos.x;
  info.pos[1] = obj->pos.y;
  info.pos[2] = obj->pos.z;
  info.room = obj->room;
  if (orient) memcpy(orient, &obj->orient, 9 * sizeof(float));
  info.orient = orient;
}

void set_window(float* w, float a, float b) {
  w[0] = a;
  w[1] = b;
}

// ---- byte buffer ----

struct writer {
  uint8_t* out;
  size_t cap;
  size_t at = 0;
  bool ok = true;
  void bytes(const void* p, size_t n) {
    if (!ok || at + n > cap) {
      ok = false;
      return;
    }
    memcpy(out + at, p, n);
    at += n;
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  // The bytes are laid out low byte first by hand, so a block reads the same whatever the
  // machine's byte order. Floats travel as their bit pattern through the same route.
  void i32(int32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  void f32(float v) {
    int32_t i;
    memcpy(&i, &v, 4);
    i32(i);
  }
};

// Counterpart of writer. After a read past the end, ok stays false and the numeric reads return
// zero, so values may be used only after ok has been checked.
struct reader {
  const uint8_t* data;
  size_t len;
  size_t at = 0;
  bool ok = true;
  bool take(void* p, size_t n) {
    if (!ok || at + n > len) return ok = false;
    memcpy(p, data + at, n);
    at += n;
    return true;
  }
  uint8_t u8() {
    uint8_t v = 0;
    take(&v, 1);
    return v;
  }
  int32_t i32() {
    uint8_t b[4] = {};
    take(b, 4);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  float f32() {
    const int32_t i = i32();
    float v;
    memcpy(&v, &i, 4);
    return v;
  }
  bool str(char* dst, size_t cap) {
    if (!ok) return false;
    // The terminator is looked for only within the remaining bytes, and the string with its
    // terminator must fit dst. Nothing is copied otherwise.
    const void* z = memchr(data + at, 0, len - at);
    if (!z) return ok = false;
    const size_t n = static_cast<const uint8_t*>(z) - (data + at);
    if (n + 1 > cap) return ok = false;
    memcpy(dst, data + at, n + 1);
    at += n + 1;
    return true;
  }
};

// Windows are stored end first, then start. read_window mirrors this, so the two must change
// together.
void write_window(writer& w, const float* win) {
  w.f32(win[1]);
  w.f32(win[0]);
}
void read_window(reader& r, float* win) {
  win[1] = r.f32();
  win[0] = r.f32();
}

}  // namespace

// ---- life cycle ----

void Cinematic_Init() {
  free_bitmaps();
  g_black = make_filled(32, 32, 0x8000);
  g_shield = bm_AllocLoadFileBitmap("ShieldBitmap.bgf", 0);
  g_white = make_filled(32, 32, 0xFFFF);
  g_grey = make_filled(32, 32, 0x8000);
  // Init can run more than once, but the exit handler should be registered a single time.
  if (!g_close_registered) {
    g_close_registered = true;
    atexit(Cinematic_Close);
  }
  // The caption must go before the record is reset, or the only pointer to it would be lost.
  if (g_cine.caption) free(g_cine.caption);
  g_cine = cine_state{};
}

void Cinematic_Close() {
  // Stopping comes first because it still uses the record and may start an end fade. That fade is
  // switched off last, as its bitmaps are gone by then.
  Cinematic_Stop();
  free_bitmaps();
  g_cine.end_fade_running = false;
}

// Only drops the flags: no callback runs, no notices go out and the view is left alone, unlike
// Cinematic_Stop.
void Cinematic_LevelInit() {
  g_cine.running = false;
  g_cine.fake_pending = false;
  g_cine.end_fade_running = false;
}

bool Cinematic_IsRunning() { return g_cine.running; }
int Cinematic_SavedHUDMode() { return g_cine.saved_hud_mode; }

// There is one slot, so a second request before the next frame replaces the first.
void Cinematic_QueueFake(const CinematicInfo* info) {
  if (!info) return;
  g_cine.pending = *info;
  g_cine.fake_pending = true;
}

// Sends the target its start and end notices back to back, so scripts waiting for them carry on
// although nothing was shown. The handle is looked up again for the second notice because the
// first may have destroyed the object.
void Cinematic_PerformFake() {
  g_cine.fake_pending = false;
  LOG_DEBUG("Cinematics: Faking Cinematic");
  object* t = ObjGet(g_cine.pending.target_handle);
  if (!t) {
    LOG_WARNING("Cinematics: Invalid target...can't fake");
    return;
  }
  notify_target(t, AIN_CINEMATIC_START);
  notify_target(ObjGet(g_cine.pending.target_handle), AIN_CINEMATIC_END);
}

// Path length divided by time gives the constant speed that covers it exactly: nodes 100 and 200
// units apart flown in 6 seconds give 50. Without a usable path or a positive time the answer is
// 75.
float Cinematic_PathSpeed(int path, float time) {
  if (time <= 0 || !path_usable(path)) return 75.0f;
  const game_path& gp = Game_paths[path];
  float total = 0;
  for (int i = 1; i < gp.num_nodes; ++i) total += vm_Distance(&gp.nodes[i - 1].pos, &gp.nodes[i].pos);
  return total / time;
}

// During demo playback this does nothing and reports success, since the recorded block starts the
// cinematic instead. When recording, the block is written before Cinematic_StartCine reorders the
// windows in info, so the demo holds the request as it was made.
bool Cinematic_Start(CinematicInfo* info, const char* text) {
  if (DemoState == DS_PLAYING) return true;
  if (!info || !text) return false;
  if (g_cine.running || NetworkGame()) {
    Cinematic_QueueFake(info);
    return false;
  }
  if (!(info->flags & CINE_FIXED_CAMERA)) info->orient = nullptr;
  const uint32_t camera = create_camera();
  if (DemoState == DS_RECORDING) Cinematic_WriteDemoRecord(0, camera, text, info, nullptr);
  return Cinematic_StartCine(info, text, camera) == 1;
}

// Shared start for scripts, canned types and demos. It takes over the given camera: the refusals
// that have one mark it dead. Everything that can refuse is checked before the record is touched.
// The windows in info are sorted in place, so the caller's copy changes.
int Cinematic_StartCine(CinematicInfo* info, const char* text, uint32_t camera) {
  if (!info || !text) {
    discard_object(camera);
    return 0;
  }
  if (g_cine.running || NetworkGame()) {
    Cinematic_QueueFake(info);
    discard_object(camera);
    return 0;
  }
  object* cam = ObjGet(camera);
  if (!cam) {
    LOG_WARNING("Unable to create camera");
    return 0;
  }
  const bool fixed = (info->flags & CINE_FIXED_CAMERA) != 0;
  if (!fixed && !path_usable(info->path)) {
    LOG_WARNING("Invalid Path given");
    discard_object(camera);
    return 0;
  }
  // Written as a negated comparison so that a NaN length is refused along with zero and negative
  // ones.
  if (!(info->total_time > 0)) {
    LOG_WARNING("Cinematic without a positive length refused");
    discard_object(camera);
    return 0;
  }
  const bool fake_pending = g_cine.fake_pending;
  const CinematicInfo pending = g_cine.pending;
  const bool end_fade = g_cine.end_fade_running;
  const float efs = g_cine.end_fade_start, efe = g_cine.end_fade_end;
  const int old_end = g_cine.end_transition;
  free(g_cine.caption);
  g_cine = cine_state{};
  // A pending fake and the last cinematic's fade outlive the record's reset.
  g_cine.fake_pending = fake_pending;
  g_cine.pending = pending;
  g_cine.end_fade_running = end_fade;
  g_cine.end_fade_start = efs;
  g_cine.end_fade_end = efe;
  g_cine.end_transition = old_end;

  for (float* w :
       {info->caption_window, info->look_window, info->controls_window, info->camera_window, info->key_abort_window})
    sort_pair(w);
  g_cine.flags = info->flags;
  g_cine.target = info->target_handle;
  g_cine.callback = info->callback;
  // Has to be read before SetHUDMode changes it further down, as Cinematic_Stop restores this
  // value.
  g_cine.saved_hud_mode = GetHUDMode();
  g_cine.path = info->path;
  g_cine.camera = camera;

  matrix orient = identity();
  if (fixed) {
    if (info->orient) orient = matrix_from_floats(info->orient);
    const vector pos{info->pos[0], info->pos[1], info->pos[2]};
    ObjSetPos(cam, &pos, info->room, &orient);
  } else {
    const game_path_node& n0 = Game_paths[info->path].nodes[0];
    ObjSetPos(cam, &n0.pos, n0.room, nullptr);
  }

  // The caption: "|" separates lines; the copy is cut to the size a demo block can carry.
  const size_t tlen = strnlen(text, CINE_BLOCK_MAX - 1);
  g_cine.caption = static_cast<char*>(malloc(tlen + 1));
  if (!g_cine.caption) {
    LOG_FATAL("Out of Memory\n");
    abort();
  }
  memcpy(g_cine.caption, text, tlen);
  g_cine.caption[tlen] = 0;
  g_cine.lines = 1;
  // Each bar becomes a terminator, so "A||B" turns into three strings, the middle one empty. An
  // empty text still counts as one line.
  for (size_t i = 0; i < tlen; ++i)
    if (g_cine.caption[i] == '|') {
      g_cine.caption[i] = 0;
      ++g_cine.lines;
    }

  const float now = Game_time;
  const float d = info->total_time;
  g_cine.end_time = now + d;
  // Windows are fractions of the length. Starting at 100 with a length of 10, a caption window of
  // 0.4 to 0.8 runs from 104 to 108.
  g_cine.caption_start = now + info->caption_window[0] * d;
  g_cine.caption_end = now + info->caption_window[1] * d;
  g_cine.look_start = now + info->look_window[0] * d;
  g_cine.look_end = now + info->look_window[1] * d;
  g_cine.controls_start = now + info->controls_window[0] * d;
  g_cine.controls_end = now + info->controls_window[1] * d;
  g_cine.camera_start = now + info->camera_window[0] * d;
  g_cine.camera_end = now + info->camera_window[1] * d;
  g_cine.abort_start = now + info->key_abort_window[0] * d;
  g_cine.abort_end = now + info->key_abort_window[1] * d;
  g_cine.end_transition = info->end_transition;
  g_cine.start_transition = info->start_transition;
  g_cine.end_fade_running = false;
  g_cine.target_notified = false;
  // Types 1 and 3 start half a second before the end, so the middle of their one-second fade meets
  // the moment the view changes. For the others the trigger is the start time, which type 4 uses
  // to spread its fade over the whole length.
  g_cine.end_fade_trigger = (g_cine.end_transition == 1 || g_cine.end_transition == 3) ? g_cine.end_time - 0.5f : now;
  if (g_cine.start_transition) {
    // The -1 tells draw_start_fade to set the times at the first drawn frame.
    g_cine.start_fade_start = g_cine.start_fade_end = -1;
  } else {
    g_cine.start_fade_start = g_cine.start_fade_end = now;
  }
  LOG_INFO("Cinematic_Start");

  // The ship can't be destroyed while the player is not in control; Cinematic_Stop puts the flag
  // back.
  if (Player_object) Player_object->flags &= ~OF_DESTROYABLE;
  if (Player_num >= 0 && Player_num < MAX_PLAYERS) Players[Player_num].flags &= ~PLAYER_FLAGS_AFTERBURN_ON;

  // The camera flies by the AI at constant speed along the path.
  cam->flags &= ~OF_DESTROYABLE;
  cam->movement_type = MT_PHYSICS;
  cam->phys = phys_state{};
  cam->phys.phys_flags &= ~(PF_LEVELING | PF_USES_THRUST);
  cam->phys.mass = 2.0f;
  cam->phys.drag = 0.1f;
  cam->phys.rot_drag = 0.1f;
  ObjSetControlType(cam, CT_AI);
  if (cam->ai) {
    GoalClearAllSlots(cam);
    AIDestroyObj(cam);
    ai_record& ai = *cam->ai;
    // The whole AI record is reset, so each value the camera needs must be set again below,
    // including the -1 entries that stand for no goal.
    ai = ai_record{};
    ai.ai_class = 0;
    ai.ai_type = 5;
    ai.max_velocity = fixed ? 75.0f : Cinematic_PathSpeed(info->path, d);
    ai.max_delta_velocity = 40.0f;
    ai.max_turn_rate = 14000.0f;
    ai.awareness = 60.0f;
    ai.flags = 0x21800440;
    ai.notify_flags |= 0x1E30EA2;
    ai.target_handle = OBJECT_HANDLE_NONE;
    ai.movement_class = 1;  // flying
    ai.script_byte = 255;
    ai.anim_sound = -1;
    ai.last_seen_by_player_time = -1;
    ai.speed_fraction_1 = ai.speed_fraction_2 = ai.speed_fraction_3 = 1.0f;
    ai.path.goal_uid = ai.path.goal_index = -1;
    ai.last_see_target_time = ai.last_hear_target_time = ai.next_vis_check_time = ai.target_hold_time =
        ai.next_melee_time = now;
  }
  if (!fixed) {
    const game_path& gp = Game_paths[info->path];
    // The values are path number, 0, a second-node index and the last node. Five nodes give 1 and
    // 4; a single node gives 0 and 0.
    const int32_t params[4] = {info->path, 0, gp.num_nodes >= 2 ? 1 : 0, gp.num_nodes - 1};
    GoalAddGoal(cam, AIG_FOLLOW_PATH, params, 0, 10.0f, 0x10100, -1, 0);
    orient = path_start_orient(info->path);
    ObjSetPos(cam, &gp.nodes[0].pos, gp.nodes[0].room, &orient);
  } else {
    const vector pos{info->pos[0], info->pos[1], info->pos[2]};
    ObjSetPos(cam, &pos, info->room, &orient);
  }

  SetHUDMode((info->flags & CINE_FULL_SCREEN) ? HUD_MODE_FULL : HUD_MODE_LETTERBOX);
  if ((info->flags & CINE_CAPTION_STYLE_MASK) == CINE_CAPTION_WIPE) g_cine.band = make_filled(128, 128, 0x8000);

  const int old_font = grtext_GetFont();
  grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
  int widest = 0;
  const char* line = g_cine.caption;
  for (int i = 0; i < g_cine.lines; ++i) {
    widest = std::max(widest, grtext_GetTextWidth(line));
    // Lines made only of blanks or tabs take up room on screen but are kept out of the message
    // log.
    if (line[strspn(line, " \t")] != 0) AddGameMessageToLog(line);
    line += strlen(line) + 1;
  }
  grtext_SetFont(old_font);
  g_cine.caption_width = widest + 10;

  g_cine.running = true;
  PauseHUDMessages();
  // If the camera window is already open, the view switches at once and not at the next frame, so
  // no frame from the ship slips in between.
  if (g_cine.camera_start <= now) {
    Viewer_object = cam;
    aim_camera(cam);
  }
  // Comes last, when the record is complete and running is set. A cinematic started from inside
  // the callback is therefore queued as a fake.
  if (g_cine.callback) g_cine.callback(1);
  return 1;
}

// Ends the cinematic early or on time; a second call does nothing because running is already
// false. The callback runs first, with running still set, and the target's end notice goes out
// last, when a script reacting to it can start a new cinematic.
void Cinematic_Stop() {
  if (!g_cine.running) return;
  free(g_cine.caption);
  g_cine.caption = nullptr;
  object* target = ObjGet(g_cine.target);
  if (g_cine.callback) g_cine.callback(2);
  if (!(g_cine.flags & CINE_KEEP_VIEW))
    Viewer_object = Player_object;
  else
    LOG_DEBUG("********NOT RESTORING VIEW TO PLAYER*************");
  set_controls_mask(-1);
  if (Player_object) Player_object->flags |= OF_DESTROYABLE;
  ResumeControls();
  g_cine.controls_suspended = false;
  // A dead or missing player keeps the current HUD mode, so the restore doesn't interfere with the
  // death view.
  if (!player_is_gone() && GetScreenMode() == 1) SetHUDMode(g_cine.saved_hud_mode);
  if (g_cine.band >= 0) bm_FreeBitmap(g_cine.band);
  g_cine.band = -1;
  // When the view is kept, Viewer_object may still be this camera, so it must not be discarded.
  if (!(g_cine.flags & CINE_KEEP_VIEW)) discard_object(g_cine.camera);
  g_cine.running = false;
  ResumeHUDMessages();
  const float now = Game_time;
  switch (g_cine.end_transition) {
    case 2:
      g_cine.end_fade_start = now;
      g_cine.end_fade_end = now + 1.0f;
      g_cine.end_fade_running = true;
      break;
    case 1:
    case 3:
      // An early stop finds no fade running, so the fade is dated half a second back. It is then
      // at its middle at once, fully covering the change of view, and clears in the remaining half
      // second.
      if (!g_cine.end_fade_running) {
        g_cine.end_fade_start = now - 0.5f;
        g_cine.end_fade_end = now + 0.5f;
        g_cine.end_fade_running = true;
      }
      break;
    case 4:
      if (!g_cine.end_fade_running) {
        g_cine.end_fade_start = g_cine.end_fade_trigger;
        g_cine.end_fade_end = g_cine.end_time;
        g_cine.end_fade_running = true;
      }
      break;
    default: break;
  }
  if (target) notify_target(target, AIN_CINEMATIC_END);
}

namespace {

// One step of the running cinematic. The reasons to stop are checked first and each returns,
// because Cinematic_Stop has already restored the view and controls that the rest would set again.
void cinematic_frame() {
  if (g_cine.fake_pending) Cinematic_PerformFake();
  if (!g_cine.running) return;
  const float now = Game_time;
  if ((!(g_cine.flags & CINE_SURVIVE_PLAYER_DEATH) && player_is_gone()) || now > g_cine.end_time) {
    Cinematic_Stop();
    return;
  }
  if (now >= g_cine.abort_start && now <= g_cine.abort_end && any_key_down()) {
    // The keys are flushed so that the press that skipped the cinematic isn't also taken as game
    // input.
    ddio_FlushKeyboard();
    object* t = ObjGet(g_cine.target);
    // Skipping would leave a target halfway along its route, so with this flag it is put at the
    // last node of its path with that node's orientation, as if it had flown the whole way.
    if ((g_cine.flags & CINE_TARGET_TO_PATH_END) && t && t->ai && t->ai->path.num_paths > 0) {
      const ai_path& ap = t->ai->path;
      const int gpn = ap.path_id[ap.cur_path < MAX_JOINED_PATHS ? ap.cur_path : 0];
      if (ap.path_type[0] == 0 && path_usable(gpn)) {
        const game_path& gp = Game_paths[gpn];
        const game_path_node& last = gp.nodes[gp.num_nodes - 1];
        matrix m = node_orient(last);
        ObjSetPos(t, &last.pos, last.room, &m);
      }
    }
    Cinematic_Stop();
    return;
  }
  object* cam = ObjGet(g_cine.camera);
  object* target = ObjGet(g_cine.target);
  if (!target && (g_cine.flags & CINE_END_WHEN_TARGET_GONE)) {
    Cinematic_Stop();
    return;
  }
  // The start notice waits for the first frame after the start and is sent once.
  if (target && !g_cine.target_notified) {
    g_cine.target_notified = true;
    notify_target(target, AIN_CINEMATIC_START);
  }
  // Chosen anew each frame, so the view falls back to the player both outside the camera window
  // and when the camera object is gone.
  Viewer_object = (cam && now >= g_cine.camera_start && now <= g_cine.camera_end) ? cam : Player_object;
  if (now >= g_cine.controls_start && now <= g_cine.controls_end) {
    set_controls_mask(0);
    // The mask is set every frame, but suspending and resuming happen only on the change, which
    // keeps the two calls paired.
    if (!g_cine.controls_suspended) {
      g_cine.controls_suspended = true;
      SuspendControls();
    }
  } else {
    set_controls_mask(-1);
    if (g_cine.controls_suspended) {
      g_cine.controls_suspended = false;
      ResumeControls();
    }
  }
  if (cam) aim_camera(cam);
  if (!g_cine.end_fade_running && now > g_cine.end_fade_trigger) {
    if (g_cine.end_transition == 1 || g_cine.end_transition == 3) {
      g_cine.end_fade_running = true;
      g_cine.end_fade_start = now;
      g_cine.end_fade_end = now + 1.0f;
    } else if (g_cine.end_transition == 4) {
      g_cine.end_fade_running = true;
      g_cine.end_fade_start = g_cine.end_fade_trigger;
      g_cine.end_fade_end = g_cine.end_time;
    }
  }
}

}  // namespace

void Cinematic_Frame() {
  cinematic_frame();
  if (g_test_calls.frame) g_test_calls.frame();
}

// Maps fade progress to what draw_end_transition paints: bitmap 1 shield, 2 black, 3 white, 4
// grey. It depends on its arguments alone. Types 1 and 3 rise to full at the middle and fall
// again, so a = 0.25 and a = 0.75 both give 127.5.
cine_fade Cinematic_EndTransitionAt(int transition, float a) {
  a = clamp01(a);
  const float e = a < 0.5f ? 2.0f * a : 1.0f - 2.0f * (a - 0.5f);
  switch (transition) {
    case 1: return {1, e * 255.0f, 0};
    case 2: return {2, (1.0f - a) * 255.0f, 0};
    case 3: return {2, e * 255.0f, 0};
    case 4:
      // White builds up over the first 80%, then a solid grey darkens from white to black: a = 0.4
      // gives white at half alpha, and a = 0.9 gives a grey level of about 127.
      if (a < 0.8f) return {3, a / 0.8f * 255.0f, 0};
      return {4, 255.0f, static_cast<int>((1.0f - (a - 0.8f) / 0.2f) * 255.0f)};
    default: return {0, 0, 0};
  }
}

// Runs after the view is drawn. With no cinematic running it still finishes an end fade; otherwise
// a flag decides whether the caption lies over or under that fade. The callback's kind 3 comes
// from here, so it follows drawn frames and not game steps.
void Cinematic_DrawOverlays() {
  if (!g_cine.running) {
    draw_end_transition();
  } else {
    if (GetHUDMode() == HUD_MODE_LETTERBOX) Clear_screen = 4;
    if (g_cine.start_transition) draw_start_fade();
    if (g_cine.flags & CINE_CAPTION_ON_TOP) {
      draw_end_transition();
      draw_caption();
    } else {
      draw_caption();
      draw_end_transition();
    }
    if (g_cine.callback) g_cine.callback(3);
  }
  if (g_test_calls.draw_overlays) g_test_calls.draw_overlays();
}

// The table is copied, so the caller's need not stay alive; null removes the hooks.
void CinematicInstallTestCalls(const cinematic_calls* calls) { g_test_calls = calls ? *calls : cinematic_calls{}; }

// ---- canned ----

void Cinematic_StartCannedFromScript(const CannedCineRecord* canned) {
  if (DemoState == DS_PLAYING || !canned) return;
  Cinematic_StartCanned(canned, OBJECT_HANDLE_NONE);
}

// Turns a canned type into a full CinematicInfo and hands it to Cinematic_StartCine. Passing
// OBJECT_HANDLE_NONE makes a new camera; a demo passes the one it recorded. The camera is
// discarded on every refusal here.
void Cinematic_StartCanned(const CannedCineRecord* canned, uint32_t camera) {
  if (!canned) {
    discard_object(camera);
    return;
  }
  const int type = canned->type;
  if (g_cine.running || NetworkGame()) {
    // The sequence can't be shown, so the player gets the faked notices for types 1 to 5, and exit
    // types still end the level.
    CinematicInfo fake{};
    fake.target_handle = (type >= 1 && type <= 5 && Player_object) ? Player_object->handle : OBJECT_HANDLE_NONE;
    Cinematic_QueueFake(&fake);
    end_level_for_canned(type);
    discard_object(camera);
    return;
  }
  if (camera == OBJECT_HANDLE_NONE) camera = create_camera();
  const char* caption = canned->text ? canned->text : "";
  if (DemoState == DS_RECORDING) Cinematic_WriteDemoRecord(1, camera, caption, nullptr, canned);

  CinematicInfo info{};
  const uint32_t player = Player_object ? Player_object->handle : OBJECT_HANDLE_NONE;
  float orient[9];
  switch (type) {
    case CANNED_INTRO_FLYBY:
    case CANNED_EXIT_ON_PATH:
    case CANNED_EXIT_AT_OBJECT: {
      info.flags = type == CANNED_INTRO_FLYBY ? 0x208 : type == CANNED_EXIT_ON_PATH ? 0x604 : 0x606;
      info.target_handle = player;
      info.end_transition = 3;
      info.start_transition = 2;
      info.total_time = canned->time;
      set_window(info.caption_window, 0.4f, 0.8f);
      set_window(info.look_window, 0, 1);
      set_window(info.controls_window, 0, 1);
      set_window(info.camera_window, 0, 1);
      if (type == CANNED_INTRO_FLYBY)
        set_window(info.key_abort_window, 0.25f, 1);
      else
        set_window(info.key_abort_window, 1, 1);
      info.path = canned->camera_path;
      if (type == CANNED_INTRO_FLYBY) {
        g_intro_path = canned->player_path;
        g_intro_time = canned->time;
        info.callback = CannedCinematicIntroCallback;
      } else {
        g_end_path = canned->player_path;
        g_end_time = canned->time;
        info.callback = CannedCinematicEndLevelCallback;
      }
      if (type == CANNED_EXIT_AT_OBJECT) {
        const object* at = ObjGet(canned->target_pos_handle);
        // Without the object there is no place for the camera. The level is ended directly so that
        // the player isn't left in a finished level.
        if (!at) {
          LOG_WARNING("Passed in object handle for canned cinematic (level end) for camera position does not exist");
          discard_object(camera);
          level_won();
          return;
        }
        place_at(info, at, nullptr);
      }
      break;
    }
    case CANNED_MOVE_PLAYER_FADE: {
      object* ship = ObjGet(canned->object_handle);
      if (!ship || ship->type != OBJ_PLAYER) {
        LOG_INFO("Invalid player passed to CANNED_MOVE_PLAYER_FADE");
        discard_object(camera);
        return;
      }
      g_move.ship = ship->handle;
      g_move.room = canned->room;
      g_move.pos = {canned->pos[0], canned->pos[1], canned->pos[2]};
      g_move.orient = matrix_from_floats(canned->orient);
      info.flags = 0x3;
      info.target_handle = OBJECT_HANDLE_NONE;
      info.total_time = 1.0f;
      info.end_transition = 3;
      info.start_transition = 0;
      set_window(info.caption_window, 1, 1);
      set_window(info.look_window, 1, 1);
      set_window(info.controls_window, 1, 1);
      // The camera stands where the ship was for the full second. The fade starts at 0.5 and is
      // darkest at the end, just as the view goes back to the ship at its new place.
      set_window(info.camera_window, 0, 1);
      set_window(info.key_abort_window, 1, 1);
      place_at(info, ship, orient);
      info.callback = CannedMovePlayerCallback;
      caption = "";
      break;
    }
    case CANNED_EXIT_WHITE_FADE: {
      info.flags = 0x1C22;
      info.target_handle = OBJECT_HANDLE_NONE;
      info.total_time = canned->time;
      info.end_transition = 4;
      info.start_transition = 0;
      set_window(info.caption_window, 0, 1);
      set_window(info.look_window, 1, 1);
      set_window(info.controls_window, 1, 1);
      // The camera window is empty until the end, so the player's own view stays on screen while
      // the white builds over it.
      set_window(info.camera_window, 1, 1);
      set_window(info.key_abort_window, 1, 1);
      if (Player_object) place_at(info, Player_object, orient);
      info.callback = CannedEndLevelStopCallback;
      break;
    }
    default: discard_object(camera); return;
  }
  Cinematic_StartCine(&info, caption, camera);
}

// ---- demo blocks ----

size_t Cinematic_EncodeBlock(int kind, const CinematicInfo* info, const CannedCineRecord* canned, const char* caption,
                             int camera_objnum, uint8_t* out, size_t cap) {
  if (!out || (kind == 0 && !info) || (kind == 1 && !canned) || (kind != 0 && kind != 1)) return 0;
  writer w{out, std::min(cap, CINE_BLOCK_MAX)};
  w.u8(static_cast<uint8_t>(kind));
  if (kind == 0) {
    w.i32(static_cast<int32_t>(info->flags));
    w.i32(static_cast<int32_t>(info->target_handle));
    w.i32(info->end_transition);
    w.i32(info->start_transition);
    w.i32(info->path);
    for (float f : info->pos) w.f32(f);
    w.i32(info->room);
    w.u8(info->orient ? 1 : 0);
    if (info->orient) {
      for (int i = 6; i < 9; ++i) w.f32(info->orient[i]);
      for (int i = 3; i < 6; ++i) w.f32(info->orient[i]);
      for (int i = 0; i < 3; ++i) w.f32(info->orient[i]);
    }
    w.f32(info->total_time);
    write_window(w, info->caption_window);
    write_window(w, info->look_window);
    write_window(w, info->controls_window);
    write_window(w, info->camera_window);
    write_window(w, info->key_abort_window);
  } else {
    w.i32(canned->type);
    w.i32(canned->camera_path);
    w.i32(canned->player_path);
    w.i32(static_cast<int32_t>(canned->object_handle));
    w.f32(canned->time);
    w.i32(static_cast<int32_t>(canned->target_pos_handle));
    w.i32(canned->room);
    for (float f : canned->pos) w.f32(f);
    for (int i = 6; i < 9; ++i) w.f32(canned->orient[i]);
    for (int i = 3; i < 6; ++i) w.f32(canned->orient[i]);
    for (int i = 0; i < 3; ++i) w.f32(canned->orient[i]);
    if (!caption && canned->text) caption = canned->text;
  }
  if (!w.ok) return 0;
  // A caption too long for the block is cut so the block still fits.
  const char* text = caption ? caption : "";
  // Five bytes are held back for the caption's terminator and the camera number. A canned block
  // has 77 bytes before the caption, so with 1000 bytes available the text may take 918. The
  // comparison comes first because the sizes are unsigned and would wrap.
  const size_t room = w.cap > w.at + 5 ? w.cap - w.at - 5 : 0;
  const size_t n = strnlen(text, room);
  w.bytes(text, n);
  w.u8(0);
  w.i32(camera_objnum);
  return w.ok ? w.at : 0;
}

// Reads into a local copy and assigns it only when everything was valid, so out is untouched on
// failure. Bytes left over after the camera number are ignored.
bool Cinematic_DecodeBlock(const uint8_t* data, size_t len, cine_block* out) {
  if (!data || !out || len == 0) return false;
  reader r{data, len};
  cine_block b;
  b.kind = r.u8();
  if (b.kind == 0) {
    CinematicInfo& i = b.info;
    i.flags = static_cast<uint32_t>(r.i32());
    i.target_handle = static_cast<uint32_t>(r.i32());
    i.end_transition = r.i32();
    i.start_transition = r.i32();
    i.path = r.i32();
    for (float& f : i.pos) f = r.f32();
    i.room = r.i32();
    const uint8_t has = r.u8();
    // The flag byte is written as 0 or 1, so another value means the data isn't such a block.
    if (has > 1) return false;
    b.has_orient = has == 1;
    if (b.has_orient) {
      for (int k = 6; k < 9; ++k) b.orient[k] = r.f32();
      for (int k = 3; k < 6; ++k) b.orient[k] = r.f32();
      for (int k = 0; k < 3; ++k) b.orient[k] = r.f32();
    } else {
      b.orient[0] = b.orient[4] = b.orient[8] = 1.0f;
    }
    i.total_time = r.f32();
    read_window(r, i.caption_window);
    read_window(r, i.look_window);
    read_window(r, i.controls_window);
    read_window(r, i.camera_window);
    read_window(r, i.key_abort_window);
  } else if (b.kind == 1) {
    CannedCineRecord& c = b.canned;
    c.type = r.i32();
    c.camera_path = r.i32();
    c.player_path = r.i32();
    c.object_handle = static_cast<uint32_t>(r.i32());
    c.time = r.f32();
    c.target_pos_handle = static_cast<uint32_t>(r.i32());
    c.room = r.i32();
    for (float& f : c.pos) f = r.f32();
    for (int k = 6; k < 9; ++k) c.orient[k] = r.f32();
    for (int k = 3; k < 6; ++k) c.orient[k] = r.f32();
    for (int k = 0; k < 3; ++k) c.orient[k] = r.f32();
  } else {
    return false;
  }
  if (!r.str(b.caption, sizeof b.caption)) return false;
  b.camera_objnum = r.i32();
  if (!r.ok) return false;
  *out = b;
  // Both pointers must aim at out's own arrays, since the local copy disappears on return. Copying
  // a decoded block elsewhere needs the same two assignments again.
  out->info.orient = out->orient;
  out->canned.text = out->caption;
  return true;
}

void Cinematic_WriteDemoRecord(int kind, uint32_t camera, const char* caption, const CinematicInfo* info,
                               const CannedCineRecord* canned) {
  const object* cam = ObjGet(camera);
  uint8_t block[CINE_BLOCK_MAX];
  // A camera that could not be made is stored as -1, which Cinematic_StartFromDemo refuses.
  const size_t n = Cinematic_EncodeBlock(kind, info, canned, caption, cam ? OBJNUM(cam) : -1, block, sizeof block);
  if (n) DemoWriteCinematics(block, static_cast<int>(n));
}

// Replays a recorded start with the camera object the demo has already created, found by its
// number. That slot must hold a live object.
bool Cinematic_StartFromDemo(const uint8_t* data, size_t len) {
  static cine_block b;  // the caption buffer is big: kept off the stack
  if (!Cinematic_DecodeBlock(data, len, &b)) return false;
  if (b.camera_objnum < 0 || b.camera_objnum >= MAX_OBJECTS || Objects[b.camera_objnum].type == OBJ_NONE) return false;
  const uint32_t camera = Objects[b.camera_objnum].handle;
  if (b.kind == 0) {
    // A function pointer can't be recorded, so plain cinematics replay without one. Canned ones
    // get theirs back because Cinematic_StartCanned picks it by type.
    b.info.callback = nullptr;
    return Cinematic_StartCine(&b.info, b.caption, camera) == 1;
  }
  Cinematic_StartCanned(&b.canned, camera);
  return g_cine.running;
}

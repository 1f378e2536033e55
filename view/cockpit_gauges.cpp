// The cockpit's gauges: the ship's statistics drawn onto the monitor faces of the cockpit model
// (weapons with names and ammunition, shield ring, ship picture, energy, afterburner), and the
// monitors' screen rectangles for the small views they host.
#include <cmath>
#include <cstdio>

#include "common/game_time.h"
#include "files/stringtable.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tables/ship.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_local.h"
#include "view/screen_mode.h"
#include "view/small_views.h"

// Paints the weapons, shields, energy, afterburner and ship picture as textured quads onto the
// monitor faces of the cockpit model. InitCockpitGauges ties the records to monitor submodels and
// needs the model loaded first. In a drawn frame RenderCockpitGauges stores the placement it is
// given, setup_monitor turns a monitor's face into four world corners, and draw_gauge picks the
// drawing by type. A gauge shows when its type is in Cockpit_gauge_mask, its monitor has a usable
// face and its draw flag is on; opening and closing the cockpit switch that flag.
// GetCockpitMonitorRect projects the stored corners again afterwards.
cockpit_gauge Cockpit_gauges[MAX_COCKPIT_GAUGES];
uint16_t Cockpit_gauge_mask = 0;

namespace {

constexpr int32_t GAUGE_TEXT_COLOR = 0x00B400;
// Each weapon slot has two strings in a row, its name and a second line that may be empty: slot 3
// uses 204 and 205.
constexpr int TXT_FIRST_GAUGE_WEAPON = 198;
constexpr uint8_t SHIP_BATTERY_AMMO_TENTHS = 0x08;
constexpr int ALPHA_TYPE_WEAPON_IMAGE = 5;
constexpr int ALPHA_TYPE_ADDITIVE = 9;

// The gauge table in record order: type and monitor flag.
struct gauge_kind {
  int16_t type;
  uint32_t monitor;
};
// The order matters. The energy records must be neighbours, since RenderCockpitGauges takes two
// from the first one found, and the right one must stay record 2, which draw_gauge mirrors.
constexpr gauge_kind kGauges[] = {{STAT_SHIELDS, 0x200},  {STAT_ENERGY, 0x80},    {STAT_ENERGY, 0x100},
                                  {STAT_PRIMARY, 0x10},   {STAT_SECONDARY, 0x40}, {STAT_SHIP, 0x20},
                                  {STAT_AFTERBURN, 0x400}};
constexpr int kGaugeCount = static_cast<int>(sizeof kGauges / sizeof kGauges[0]);

// The placement of the latest RenderCockpitGauges call. times points into the caller's array, so
// it may be used during that call alone; moving is read later by GetCockpitMonitorRect.
struct placement {
  vector pos{};
  matrix orient{};
  const float* times = nullptr;
  bool moving = false;
};
placement g_place;

poly_model* cockpit_model() { return Cockpit.model_num >= 0 ? GetPolymodelPointer(Cockpit.model_num) : nullptr; }

const player* local_player() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr; }

float small_text_scale() {
  // The share is raised to one of three text sizes: a window 480 wide out of 640 has 0.75 and gets
  // 0.8. A maximum width of 0 counts as a full window.
  const float share = Max_window_w > 0 ? static_cast<float>(Game_window_w) / static_cast<float>(Max_window_w) : 1.0f;
  return share <= 0.6f ? 0.6f : share <= 0.8f ? 0.8f : 1.0f;
}

// The monitor's four corners in world space this frame, upright; false without a usable face.
bool setup_monitor(cockpit_gauge& g) {
  poly_model* pm = cockpit_model();
  if (!pm || g.submodel < 0 || g.submodel >= pm->n_models) return false;
  const poly_submodel& sm = pm->submodel[g.submodel];
  if (sm.num_faces < 1 || sm.faces[0].nverts < 4) return false;
  const poly_face& face = sm.faces[0];
  for (int i = 0; i < 4; i++) {
    // Corner 0 is vertex first_vert and the rest follow around the face: first_vert 2 gives
    // vertices 2, 3, 0, 1. The drawing code takes the corners as top left, top right, bottom right
    // and bottom left of the image.
    const int v = face.vertnums[(i + g.first_vert) % 4];
    if (v < 0 || v >= sm.nverts) return false;
    GetSubmodelPointInWorldTimed(&g.corners[i], pm, &g_place.pos, &g_place.orient, g.submodel, g_place.times,
                                 &sm.verts[v]);
  }
  return true;
}

// Draws bitmap over a quad of four world corners with texture corners per point.
void draw_quad(const vector corners[4], const float us[4], const float vs[4], int bitmap, int alpha, int alpha_type,
               bool lit) {
  g3Point pts[4];
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    pts[i] = g3Point{};
    g3_RotatePoint(&pts[i], &corners[i]);
    pts[i].u = us[i];
    pts[i].v = vs[i];
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1;
    pts[i].flags |= PNT_UV | (lit ? PNT_L : 0);
    list[i] = &pts[i];
  }
  // Depth testing is off, so a gauge covers the panel because it is drawn after it.
  rend_SetZBufferState(0);
  rend_SetLighting(LS_NONE);
  rend_SetTextureType(TEXTURED_ON);
  rend_SetAlphaValue(alpha);
  rend_SetAlphaType(static_cast<int8_t>(alpha_type));
  // A negative handle, such as that of a freed image slot, is drawn as bitmap 0.
  g3_DrawPoly(4, list, bitmap < 0 ? 0 : bitmap, MAP_TYPE_BITMAP);
}

// l, t, r and b are texture coordinates, not positions: the quad fills the whole monitor, and a
// range wider than 0 to 1 makes the image look smaller on it.
void draw_bitmap_in_monitor(const cockpit_gauge& g, int bitmap, float l, float t, float r, float b, int alpha,
                            bool additive) {
  const float us[4] = {l, r, r, l}, vs[4] = {t, t, b, b};
  draw_quad(g.corners, us, vs, bitmap, alpha, additive ? ALPHA_TYPE_ADDITIVE : ALPHA_TYPE_CONSTANT, false);
}

vector lerp(const vector& a, const vector& b, float t) { return a + (b - a) * t; }

// Text in the gauge colour, normal and then additive at the same place.
void gauge_text(int x, int y, const char* text) {
  hud_set_text_color(GAUGE_TEXT_COLOR);
  hud_set_text_flags(0);
  hud_puts(x, y, text);
  hud_set_text_flags(1);
  hud_puts(x, y, text);
  hud_set_text_flags(0);
}

// Gives the screen position that weapon text is offset from. It depends on the view RenderCockpit
// has started, and the text stays upright on the screen even where the monitor leans.
void corner0_on_screen(const cockpit_gauge& g, float* x, float* y) {
  g3Point p{};
  g3_RotatePoint(&p, &g.corners[0]);
  g3_ProjectPoint(&p);
  *x = p.sx;
  *y = p.sy;
}

void draw_weapon(const cockpit_gauge& g, int which) {
  const player* p = local_player();
  if (!p) return;
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  draw_quad(g.corners, us, vs, GetWeaponHUDImage(which), static_cast<int>(0.5f * 255), ALPHA_TYPE_WEAPON_IMAGE, true);
  // A moving cockpit shows the weapon image without its text.
  if (g_place.moving) return;
  const int slot = p->weapon_state[which].current_slot;
  float x0, y0;
  corner0_on_screen(g, &x0, &y0);
  const float sx = HUD_scale_x, sy = HUD_scale_y;
  const float name_x = which == 0 ? 30 : 5, line2_x = which == 0 ? 35 : 5, count_x = which == 0 ? 40 : 15;
  const bool named = slot >= 0 && slot <= 20;
  gauge_text(hud_to_int(x0 + name_x * sx), hud_to_int(y0 + 10 * sy),
             named ? GetTableString(TXT_FIRST_GAUGE_WEAPON + 2 * slot) : "");
  // The count is placed below the last name line: 20 units under the corner with one line, 30 with
  // two.
  float y1 = y0;
  const char* second = named ? GetTableString(TXT_FIRST_GAUGE_WEAPON + 1 + 2 * slot) : "";
  if (second[0]) {
    gauge_text(hud_to_int(x0 + line2_x * sx), hud_to_int(y0 + 20 * sy), second);
    y1 = y0 + 10 * sy;
  }
  const bool ship_ok = p->ship_index >= 0 && p->ship_index < MAX_SHIPS && slot >= 0 && slot < MAX_WBS_PER_OBJ;
  const bool uses_ammo = ship_ok && Ships[p->ship_index].static_wb[slot].ammo_usage != 0;
  // A primary weapon that uses no ammunition shows no count, while a secondary shows one even at
  // 0. A primary that gets past this line has passed the ship and slot tests, which the
  // battery_flags lookup below relies on.
  if (which == 0 && !uses_ammo) return;
  const int count = slot >= 0 && slot < MAX_PLAYER_WEAPON_SLOTS ? p->ammo[slot] : 0;
  char text[32];
  // These batteries count in tenths: 125 is shown as 12.5.
  if (which == 0 && (Ships[p->ship_index].battery_flags[slot] & SHIP_BATTERY_AMMO_TENTHS))
    snprintf(text, sizeof text, "%d.%d", count / 10, count % 10);
  else
    snprintf(text, sizeof text, "%d", count);
  gauge_text(hud_to_int(x0 + count_x * sx), hud_to_int(y1 + 20 * sy), text);
}

void draw_shields(const cockpit_gauge& g) {
  if (!Player_object) return;
  const float f = std::min(1.0f, Player_object->shields / 100.0f);
  // Picks one of five rings, a step for every 20 points: shields of 100 give ceil(-0.5) = 0, 80
  // give ceil(0.5) = 1 and 15 give ceil(3.75) = 4. At 5 the result is ceil(4.25) = 5 and no ring
  // is drawn. Shields above 100 look like 100.
  const int k = static_cast<int>(std::ceil((1 - f - 0.1f) * 5));
  if (k >= 5) return;
  draw_bitmap_in_monitor(g, HUD_images[HUD_IMG_SHIELD_RING0 + std::max(k, 0)], 0, 0, 1, 1, 255, false);
}

float frac(float v) { return v - std::floor(v); }

void draw_ship(const cockpit_gauge& g) {
  if (!Player_object) return;
  int alpha = 255;
  if (Player_object->effects && (Player_object->effects->flags & EF_CLOAKED)) {
    // A cloaked ship's picture is hidden until cloak_time is below 3, then pulses once per unit of
    // it: alpha is 1 at 2.0 and about 255 at 2.5.
    alpha = 0;
    const float t = Player_object->effects->cloak_time;
    if (t < 3) {
      const angle a = static_cast<angle>(static_cast<int>(frac(t) * 65536.0f));
      alpha = static_cast<int>(128 - angle_Cos(a) * 127);
    }
  }
  draw_bitmap_in_monitor(g, HUD_images[HUD_IMG_SHIP], 0, 0, 1, 1, alpha, false);
  draw_bitmap_in_monitor(g, HUD_images[HUD_IMG_SHIP], 0, 0, 1, 1, alpha, true);
  const player* p = local_player();
  if (p && (p->flags & PLAYER_FLAGS_INVULNERABLE)) {
    // The pulse restarts every second of game time: the image shrinks slightly as d grows to 0.06,
    // and alpha falls from 255 to about 127. Half a second in, d is 0.03 and alpha 191.
    const float d = frac(Game_time) * 0.06f;
    const int pulse = static_cast<int>((1 - frac(Game_time) * 0.5f) * 255);
    draw_bitmap_in_monitor(g, HUD_images[HUD_IMG_INVULNERABLE], -d, -d, 1 + d, 1 + d, pulse, false);
    draw_bitmap_in_monitor(g, HUD_images[HUD_IMG_INVULNERABLE], -d, -d, 1 + d, 1 + d, pulse, true);
  }
}

// Fractions drawn as a dim part and a bright part of one image.
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : (v == v ? v : 0); }

void draw_energy(const cockpit_gauge& g, int side) {
  const player* p = local_player();
  if (!p) return;
  // The level falls from the top: energy 25 gives cut 0.75, so the upper three quarters are dim
  // and the lowest quarter is bright. clamp01 keeps the cut on the monitor and turns a NaN into 0.
  const float cut = 1 - clamp01(p->energy / 100.0f);
  const vector* c = g.corners;
  const vector left = lerp(c[0], c[3], cut), right = lerp(c[1], c[2], cut);
  // The second energy monitor swaps the texture's sides, so the two show mirrored images.
  const float ul = side ? 1.0f : 0.0f, ur = side ? 0.0f : 1.0f;
  const vector upper[4] = {c[0], c[1], right, left}, lower[4] = {left, right, c[2], c[3]};
  const float us[4] = {ul, ur, ur, ul};
  // The texture is cut at the same share as the quad, so the two parts join into one unstretched
  // image.
  const float v_upper[4] = {0, 0, cut, cut}, v_lower[4] = {cut, cut, 1, 1};
  draw_quad(upper, us, v_upper, HUD_images[HUD_IMG_ENERGY], 64, ALPHA_TYPE_CONSTANT, false);
  draw_quad(lower, us, v_lower, HUD_images[HUD_IMG_ENERGY], 255, ALPHA_TYPE_CONSTANT, false);
}

void draw_afterburner(const cockpit_gauge& g) {
  const player* p = local_player();
  if (!p) return;
  // Works as the energy gauge does, but sideways: with a quarter of the fuel left, the left
  // quarter is bright and the rest dim.
  const float t = clamp01(p->afterburn_time / AFTERBURN_FUEL_FULL);
  const vector* c = g.corners;
  const vector top = lerp(c[0], c[1], t), bottom = lerp(c[3], c[2], t);
  const vector right_part[4] = {top, c[1], c[2], bottom}, left_part[4] = {c[0], top, bottom, c[3]};
  const float vs[4] = {0, 0, 1, 1};
  const float u_right[4] = {t, 1, 1, t}, u_left[4] = {0, t, t, 0};
  draw_quad(right_part, u_right, vs, HUD_images[HUD_IMG_AFTERBURNER], 64, ALPHA_TYPE_CONSTANT, false);
  draw_quad(left_part, u_left, vs, HUD_images[HUD_IMG_AFTERBURNER], 255, ALPHA_TYPE_CONSTANT, false);
}

void draw_gauge(int record) {
  cockpit_gauge& g = Cockpit_gauges[record];
  if (!g.draw_enabled) return;
  switch (g.type) {
    case STAT_PRIMARY:
      // While a small view uses this side, it has the monitor to itself.
      if (!Small_view_left_in_use) draw_weapon(g, 0);
      break;
    case STAT_SECONDARY:
      if (!Small_view_right_in_use) draw_weapon(g, 1);
      break;
    case STAT_SHIELDS: draw_shields(g); break;
    case STAT_SHIP: draw_ship(g); break;
    case STAT_ENERGY: draw_energy(g, record == 2 ? 1 : 0); break;
    case STAT_AFTERBURN: draw_afterburner(g); break;
    default: break;
  }
}

}  // namespace

void InitCockpitGauges() {
  ResetCockpitGauges();
  const poly_model* pm = cockpit_model();
  for (int r = 0; r < kGaugeCount; r++) {
    cockpit_gauge& g = Cockpit_gauges[r];
    g.type = kGauges[r].type;
    // Switched off until OpenCockpit, or the end of an animated opening, turns the gauges on.
    g.draw_enabled = 0;
    g.redraw = 1;
    g.submodel = FindCockpitSubmodel(kGauges[r].monitor);
    g.first_vert = 0;
    if (!pm || g.submodel < 0) continue;
    const poly_submodel& sm = pm->submodel[g.submodel];
    if (sm.num_faces < 1) continue;
    const poly_face& face = sm.faces[0];
    // Starts the corners at the first of the face's first four vertices that lies in the left half
    // of the texture: u values of 1, 1, 0, 0 give 2. If none does, vertex 0 stays first.
    for (int i = 0; i < face.nverts && i < 4; i++)
      if (face.u[i] < 0.5f) {
        g.first_vert = i;
        break;
      }
  }
  Cockpit_gauge_mask = COCKPIT_GAUGE_MASK;
}

void ResetCockpitGauges() {
  // The types and draw flags keep their values; a submodel of -1 is enough for RenderCockpitGauges
  // and GetCockpitMonitorRect to skip a record.
  for (cockpit_gauge& g : Cockpit_gauges) g.submodel = -1;
  Cockpit_gauge_mask = 0;
}

// Adds to the current mask until InitCockpitGauges or ResetCockpitGauges sets it anew.
void AddCockpitGaugeTypes(uint16_t mask) { Cockpit_gauge_mask |= mask; }

void SetCockpitGaugesDrawn() {
  // The range takes in the seven records that kGauges fills; the ones after those have no monitor
  // and are not drawn.
  for (int i = 0; i < 14; i++) Cockpit_gauges[i].draw_enabled = 1;
}

void ClearCockpitGaugesDrawn() {
  for (int i = 0; i < 14; i++) Cockpit_gauges[i].draw_enabled = 0;
}

int FindCockpitGauge(int type) {
  for (int i = 0; i < MAX_COCKPIT_GAUGES; i++)
    if (Cockpit_gauges[i].type == type) return i;
  return -1;
}

void RenderCockpitGauges(const vector* pos, const matrix* orient, const float* times, bool moving) {
  g_place.pos = *pos;
  g_place.orient = *orient;
  g_place.times = times;
  g_place.moving = moving;
  hud_set_text_flags(0);
  hud_set_text_color(0);
  hud_select_font();
  hud_set_text_alpha(255);
  grtext_SetScale(small_text_scale());
  static const int16_t kOrder[] = {STAT_PRIMARY, STAT_SECONDARY, STAT_SHIELDS, STAT_SHIP, STAT_ENERGY, STAT_AFTERBURN};
  for (int16_t type : kOrder) {
    if (!(Cockpit_gauge_mask & type)) continue;
    const int first = FindCockpitGauge(type);
    if (first < 0) continue;
    const int records = type == STAT_ENERGY ? 2 : 1;
    for (int r = first; r < first + records && r < MAX_COCKPIT_GAUGES; r++) {
      cockpit_gauge& g = Cockpit_gauges[r];
      // The corners are worked out even for a gauge that is switched off or gives way to a small
      // view, because GetCockpitMonitorRect needs them for placing that view.
      if (g.submodel >= 0 && setup_monitor(g)) draw_gauge(r);
      g.redraw = 0;
    }
  }
  // Comes before RenderCockpit draws the layer submodels, which belong on top of the gauges.
  hud_flush_text();
}

bool GetCockpitMonitorRect(int window, int* x1, int* y1, int* x2, int* y2) {
  // Uses the corners and the moving flag left by the last RenderCockpitGauges call. The failing
  // returns come before StartFrame, so that StartFrame and EndFrame stay paired.
  if (g_place.moving || !Viewer_object) return false;
  const int record = FindCockpitGauge(window == 0 ? STAT_PRIMARY : STAT_SECONDARY);
  if (record < 0 || Cockpit_gauges[record].submodel < 0) return false;
  const cockpit_gauge& g = Cockpit_gauges[record];
  StartFrame(0, 0, Game_window_w, Game_window_h, false, true);
  // The cockpit's own view, so that the rectangle is where RenderCockpit draws the monitor.
  g3_StartFrameFourThree(&Viewer_object->pos, &Viewer_object->orient, COCKPIT_ZOOM);
  const float w2 = Game_window_w * 0.5f, h2 = Game_window_h * 0.5f;
  float xs[2], ys[2];
  // Two opposite corners, top left and bottom right, span the rectangle. The second is moved out
  // by 2 pixels in both directions when it is stored.
  const int corner[2] = {0, 2};
  for (int i = 0; i < 2; i++) {
    g3Point p{};
    g3_RotatePoint(&p, &g.corners[corner[i]]);
    if (p.view_pos.z > 0) {
      g3_ProjectPoint(&p);
      xs[i] = p.sx;
      ys[i] = p.sy;
    } else {
      // A corner level with the eye or behind it is projected by hand from the window's half
      // sizes, and the tiny negative depth avoids a division by zero.
      const float z = p.view_pos.z != 0 ? p.view_pos.z : -1e-6f;
      xs[i] = w2 + (w2 / z) * p.view_pos.x;
      ys[i] = h2 - (h2 / z) * p.view_pos.y;
    }
  }
  *x1 = static_cast<int>(xs[0]);
  *y1 = static_cast<int>(ys[0]);
  *x2 = static_cast<int>(xs[1] + 2);
  *y2 = static_cast<int>(ys[1] + 2);
  EndFrame();
  return true;
}

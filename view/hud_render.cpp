// The HUD's frame passes (inside the 3D window, over the whole screen, and the erase of what was
// drawn outside the window) and the drawing primitives in HUD units.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/stringtable.h"
#include "game/game_calls.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "services/game_module.h"
#include "view/hud.h"
#include "view/cockpit.h"
#include "view/hud_local.h"
#include "view/hud_messages.h"
#include "view/reticle.h"
#include "view/screen_mode.h"
#include "view/small_views.h"

// Draws the HUD either through the renderer or, once HudSetDrawCalls has set callbacks, into a
// recorder; the hud_ helpers are where the two paths part. Layout positions are given on a 640 by
// 480 grid and scaled to pixels by HUD_scale_x and HUD_scale_y, while the hud_ helpers take
// pixels. RenderHUDFrame must run first, because it sets the scales and HUD_small_window, which
// the pass over the whole screen and the erase pass read. Text is queued and appears only at
// hud_flush_text, so a pass flushes before it ends or puts the window globals back.
float HUD_scale_x = 1.0f, HUD_scale_y = 1.0f;
// Set by RenderHUDFrame when the window is at most 0.8 of the full width. Items with
// HUD_FLAG_SMALL and the messages then move from the window to the whole-screen pass.
bool HUD_small_window = false;
float HUD_text_scale = 1.0f;
bool HUD_hints_shown = false;
// A mask with one bit for each row of kHints; -1 stands for no mask and hides the hints.
int32_t HUD_hint_mask = -1;

namespace {

// A copy of the caller's callbacks. Any of them may be null, so each use tests its pointer first.
hud_draw_calls g_recorder{};
bool g_recording = false;
// The flags last set, kept here because the recorder's text callback is handed them with each
// line.
int32_t g_text_flags = 0;

// Seconds until the shown frame rate is sampled again; it holds still in between so that the
// number can be read.
float g_fps_countdown = 0;
float g_fps_shown = 0;

constexpr int TXT_GUIDED_MISSILE = 547;
constexpr int TXT_ZOOM = 548;
constexpr int TXT_ZOOM_FACTOR = 549;
constexpr int TXT_DEMO_RECORDING = 400;
constexpr int TXT_DEMO_PLAYING = 401;
constexpr int TXT_HINT_TITLE = 874;
// The label of hint bit n is table entry 875 + n, so the table and the rows of kHints must keep
// the same order.
constexpr int TXT_HINT_FIRST_LABEL = 875;
constexpr uint32_t PLAYER_FLAGS_ZOOMED = 0x80000;
constexpr uint32_t PLAYER_FLAGS_ZOOM_TARGET = 0x40000;

// The bindings each key-hint bit shows: a keyboard function, a controller function and, under a
// condition on the mask, a second controller function.
struct hint_row {
  int key_fn, ctl_fn, third_fn;
  uint32_t third_when;  // bits of the mask that must all be set for the third (0: always)
};
// The row index is the bit number in HUD_hint_mask. Row 6, for instance, adds controller function
// 9 only when bits 6 and 7 (0xC0) are both set, while row 10 adds function 12 whenever it is
// shown.
constexpr hint_row kHints[15] = {{1, 33, -1, 0},      {2, 34, -1, 0},      {8, 29, -1, 0},    {7, 30, -1, 0},
                                 {4, 27, -1, 0},      {5, 28, -1, 0},      {11, 39, 9, 0xC0}, {10, 40, 9, 0xC0},
                                 {17, 37, 15, 0x300}, {16, 38, 15, 0x300}, {14, 41, 12, 0},   {13, 42, 12, 0x400},
                                 {19, 18, -1, 0},     {22, 21, -1, 0},     {31, 32, -1, 0}};

// Null when Player_num is outside the table, so callers must test the result.
player* local_player() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr; }

// A guided missile shown in a small view leaves the main view to the ship, and so its HUD too.
bool flying_missile_in_main_view(const player* p) { return p && p->guided_missile && !Guided_missile_small_view; }

// An item with its own draw function draws itself; the others go through the common routine.
void draw_item(hud_item& item) {
  if (item.draw)
    item.draw(&item);
  else
    RenderHUDItem(&item);
}

// The centre cross of the guided-missile and zoom views, in screen pixels of the window.
void draw_cross(uint32_t color, int arm) {
  rend_SetZBufferState(0);
  const int cx = Game_window_w / 2, cy = Game_window_h / 2;
  hud_line(color, cx - arm, cy, cx + arm, cy);
  hud_line(color, cx, cy - arm, cx, cy + arm);
}

// Table texts are data: one is used as a format only when its one conversion is a float one
// ("%f", "%.1f", ...); any other text is shown with the number after it.
void format_one_float(char* out, size_t size, const char* text, float value) {
  // Counts the conversions in the text. "%%" is passed over, and only an optional dot and digits
  // may stand before the f, so "%5.1f" counts as another conversion and takes the fallback.
  // Handing snprintf a text with a "%s" or a second conversion would make it read arguments that
  // are not there.
  int floats = 0, others = 0;
  for (const char* c = text; *c; c++) {
    if (*c != '%') continue;
    if (c[1] == '%') {
      c++;
      continue;
    }
    const char* d = c + 1;
    if (*d == '.') d++;
    while (*d >= '0' && *d <= '9') d++;
    (*d == 'f' ? floats : others)++;
  }
  if (floats == 1 && others == 0) {
    snprintf(out, size, text, static_cast<double>(value));
  } else {
    // The text goes in as an argument, so its percent signs are harmless: "Zoom" with 2.5 gives
    // "Zoom 2.5".
    snprintf(out, size, "%s %.1f", text, static_cast<double>(value));
  }
}

void render_guided_missile_hud() {
  RenderHUDTextString(1, 0xFF0000, 192, 0, 0, Game_window_h / 2 - 50, GetTableString(TXT_GUIDED_MISSILE));
  hud_flush_text();
  draw_cross(0x00FF00, 6);
}

void render_zoom_hud(const player& p) {
  const int y = Game_window_h / 2 - 50;
  RenderHUDTextString(1, 0xFF0000, 192, 0, 0, y, GetTableString(TXT_ZOOM));
  char line[128];
  format_one_float(line, sizeof line, GetTableString(TXT_ZOOM_FACTOR), p.zoom_distance);
  RenderHUDTextString(1, 0xFF0000, 192, 0, 0, y + hud_font_height(), line);
  hud_flush_text();
  // The cross turns from green to red while the zoom-target flag is set.
  draw_cross((p.flags & PLAYER_FLAGS_ZOOM_TARGET) ? 0xFF0000 : 0x00FF00, 8);
}

// One key-hint line: "label : text / text / text" of the bindings that exist; false when none.
bool render_hint_line(int bit, uint32_t mask, int y) {
  const hint_row& row = kHints[bit];
  const char* texts[3] = {GetHintKeyText(row.key_fn), GetHintControllerText(row.ctl_fn), nullptr};
  // All bits of third_when must be set, not just one: with row 6, a mask of 0x40 leaves the third
  // binding out. A third_when of 0 passes for every mask.
  if (row.third_fn >= 0 && (mask & row.third_when) == row.third_when) texts[2] = GetHintControllerText(row.third_fn);
  std::string line;
  for (const char* t : texts) {
    // Missing and empty bindings are skipped before the separator is added, so no stray slash
    // appears.
    if (!t || !*t) continue;
    line += line.empty() ? "" : " / ";
    line += t;
  }
  // The caller moves down a line only on true, so a hint without bindings leaves no gap.
  if (line.empty()) return false;
  line = std::string(GetTableString(TXT_HINT_FIRST_LABEL + bit)) + " : " + line;
  RenderHUDTextString(0, 0x00FF00, 192, 0, 30, y, line.c_str());
  return true;
}

void render_key_hints() {
  // The test for -1 has to come before the cast below, where -1 would turn into a mask with every
  // bit set.
  if (!HUD_hints_shown || HUD_hint_mask == -1) return;
  RenderHUDTextString(0, 0x00FF00, 192, 0, 15, 130, GetTableString(TXT_HINT_TITLE));
  const uint32_t mask = static_cast<uint32_t>(HUD_hint_mask);
  // The title stands at 130 and the hint lines follow from 144, 14 units apart: 144, 158, 172 and
  // so on.
  int y = 144;
  for (int bit = 0; bit < 15; bit++)
    if ((mask & (1u << bit)) && render_hint_line(bit, mask, y)) y += 14;
}

void render_demo_text() {
  int text = -1;
  if (DemoState == DS_RECORDING)
    text = TXT_DEMO_RECORDING;
  else if (DemoState == DS_PLAYING && !DemoMakingMovie())
    text = TXT_DEMO_PLAYING;
  // Neither recording nor playing, or playing while a movie is made: no line and no band.
  if (text < 0) return;
  // A light blue: pure blue at this alpha cannot stand out from the dark ring of the HUD's letters
  // or from a dark level (at most 2.4:1 even on black). A level may show any colour behind the
  // line (a blue door matched it), so a dark band goes under it first; the queued text is drawn
  // over the band when the HUD's text is flushed.
  const char* line = GetTableString(text);
  int left = 0, right = 0;
  grtext_GetClipWindow(&left, nullptr, &right, nullptr);
  // The band reaches pad pixels past the text on both sides. With a clip window 640 wide, a text
  // 100 wide and a font 12 high, pad is 7 and the band runs from x 263 to 377, around text that
  // starts at 270.
  const int width = grtext_GetTextWidth(line), pad = hud_font_height() / 2 + 1;
  const int x0 = (right - left - width) / 2 - pad, y0 = hud_to_int(300 * static_cast<double>(HUD_scale_y)) - pad / 2;
  // hud_quad leaves the depth state to its caller. While recording, the renderer's state is not to
  // be touched.
  if (!g_recording) rend_SetZBufferState(0);
  // Bitmap -1 makes hud_quad draw a flat black rectangle, which the alpha turns into a darkening
  // band.
  hud_quad(-1, x0, y0, x0 + width + 2 * pad, y0 + hud_font_height() + pad, 0, 0, 1, 1, DEMO_BAND_ALPHA,
           ALPHA_TYPE_CONSTANT);
  if (!g_recording) rend_SetZBufferState(1);
  RenderHUDTextString(1, DEMO_TEXT_COLOR, 192, 0, 0, 300, line);
}

// Puts the text state back to known defaults, so that colour, flags or font left by earlier
// drawing do not leak into this pass.
void reset_text_queue() {
  grtext_Reset();
  hud_set_text_flags(0);
  hud_set_text_color(0);
  hud_select_font();
  hud_set_text_alpha(255);
  grtext_SetScale(HUD_text_scale);
}

}  // namespace

// ---- Drawing through the renderer or the recorder ----

void HudSetDrawCalls(const hud_draw_calls* calls) {
  // The struct is copied, so the caller's own need not outlive the call. Null switches back to the
  // renderer.
  g_recorder = calls ? *calls : hud_draw_calls{};
  g_recording = calls != nullptr;
}

void hud_set_text_color(int32_t color) { grtext_SetColor(color); }
void hud_set_text_alpha(uint8_t alpha) { grtext_SetAlpha(alpha); }
void hud_set_text_flags(int32_t flags) {
  g_text_flags = flags;
  grtext_SetFlags(flags);
}

// While recording, nothing enters the text queue; the callback gets the line at once with the
// colour, alpha and flags in force.
void hud_puts(int x, int y, const char* text) {
  if (g_recording) {
    if (g_recorder.text) g_recorder.text(x, y, text, grtext_GetColor(), grtext_GetAlpha(), g_text_flags);
    return;
  }
  grtext_Puts(x, y, text);
}

void hud_flush_text() {
  if (g_recording) {
    if (g_recorder.flush) g_recorder.flush();
    grtext_Reset();
  } else {
    grtext_Flush();
  }
  // Cleared on both paths, so flags must be set again for text put after a flush.
  g_text_flags = 0;
}

// Draws a rectangle given by two corners in pixels. A negative bitmap means flat black without a
// texture. The depth state is not changed here, so callers that need it off must switch it and
// restore it.
void hud_quad(int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha,
              int alpha_type) {
  if (g_recording) {
    if (g_recorder.quad) g_recorder.quad(bitmap, x0, y0, x1, y1, s0, t0, s1, t1, alpha, alpha_type);
    return;
  }
  g3Point pts[4] = {};
  // The four arrays share one corner order: top left, top right, bottom right, bottom left.
  // Changing it in one of them would twist the shape or its texture.
  const float xs[4] = {float(x0), float(x1), float(x1), float(x0)};
  const float ys[4] = {float(y0), float(y0), float(y1), float(y1)};
  const float us[4] = {s0, s1, s1, s0};
  const float vs[4] = {t0, t0, t1, t1};
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].u = us[i];
    pts[i].v = vs[i];
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1.0f;
    // The corners are already screen positions, so they are marked as projected and skip the 3D
    // transform.
    pts[i].flags = PNT_PROJECTED | PNT_UV | PNT_L;
    list[i] = &pts[i];
  }
  rend_SetAlphaValue(alpha);
  rend_SetAlphaType(static_cast<int8_t>(alpha_type));
  if (bitmap < 0) {
    rend_SetTextureType(TEXTURED_OFF);
    rend_SetLighting(LS_FLAT);
    rend_SetFlatColor(0);
    rend_DrawPolygon2D(0, list);
  } else {
    rend_SetTextureType(TEXTURED_ON);
    rend_SetLighting(LS_NONE);
    rend_DrawPolygon2D(bitmap, list);
  }
}

void hud_line(uint32_t color, int x1, int y1, int x2, int y2) {
  if (g_recording) {
    if (g_recorder.line) g_recorder.line(color, x1, y1, x2, y2);
    return;
  }
  rend_SetFlatColor(color);
  rend_DrawLine(x1, y1, x2, y2);
}

void hud_fill_rect(uint32_t color, int x1, int y1, int x2, int y2) {
  if (g_recording) {
    if (g_recorder.fill_rect) g_recorder.fill_rect(color, x1, y1, x2, y2);
    return;
  }
  rend_FillRect(color, x1, y1, x2, y2);
}

int hud_font_height() { return grfont_GetHeight(game_font_table[HUD_FONT]); }
void hud_select_font() { grtext_SetFont(game_font_table[HUD_FONT]); }

// ---- Primitives ----

void RenderHUDQuad(int x, int y, int w, int h, float s0, float t0, float s1, float t1, int bitmap, uint8_t alpha,
                   int glow) {
  const int x0 = hud_to_int(x * static_cast<double>(HUD_scale_x)),
            y0 = hud_to_int(y * static_cast<double>(HUD_scale_y));
  // The size is scaled and rounded by itself and then added to the corner, so a picture keeps the
  // same pixel size wherever it stands. At scale 1.6, x 10 and width 5 give 16 and 8, so the right
  // edge is 24.
  const int x1 = hud_to_int(static_cast<double>(x0) + hud_to_int(w * static_cast<double>(HUD_scale_x)));
  const int y1 = hud_to_int(static_cast<double>(y0) + hud_to_int(h * static_cast<double>(HUD_scale_y)));
  if (!g_recording) rend_SetZBufferState(0);
  // The quad is drawn glow + 1 times: once for glow 0, three times for glow 2, the repeats
  // building up the brightness.
  for (int pass = 0; pass <= glow; pass++) hud_quad(bitmap, x0, y0, x1, y1, s0, t0, s1, t1, alpha, glow > 0 ? 9 : 3);
  if (!g_recording) rend_SetZBufferState(1);
}

// Queues one line at a position in HUD units. Flag 1 centres it across the clip window and ignores
// x. The line is drawn glow + 1 times, as quads are.
void RenderHUDTextString(int flags, uint32_t color, uint8_t alpha, int glow, int x, int y, const char* text) {
  if (!text) return;
  char line[128];
  // Text is cut to 127 characters, which leaves room for the terminator; strnlen also stops the
  // scan there on a longer text.
  const size_t n = strnlen(text, sizeof line - 1);
  memcpy(line, text, n);
  line[n] = '\0';
  hud_set_text_alpha(alpha);
  hud_set_text_flags(glow > 0 ? GRTEXT_FLAG_ADDITIVE : 0);
  hud_set_text_color(static_cast<int32_t>(color));
  int sx = hud_to_int(x * static_cast<double>(HUD_scale_x));
  const int sy = hud_to_int(y * static_cast<double>(HUD_scale_y));
  if (flags & 1) {
    int left = 0, right = 0;
    grtext_GetClipWindow(&left, nullptr, &right, nullptr);
    // Measured on the cut line, so a long text is centred by what is really shown. A width of 100
    // in a window of 640 gives 270.
    sx = (right - left - grtext_GetTextWidth(line)) / 2;
  }
  for (int pass = 0; pass <= glow; pass++) hud_puts(sx, sy, line);
}

namespace {

// Formats into the HUD's 128-byte line and draws it.
__attribute__((format(printf, 7, 0))) void RenderHUDTextV(int flags, uint32_t color, uint8_t alpha, int glow, int x,
                                                          int y, const char* format, va_list args) {
  char line[128];
  vsnprintf(line, sizeof line, format, args);
  RenderHUDTextString(flags, color, alpha, glow, x, y, line);
}

}  // namespace

void RenderHUDTextFlags(int flags, uint32_t color, uint8_t alpha, int glow, int x, int y, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  RenderHUDTextV(flags, color, alpha, glow, x, y, format, args);
  va_end(args);
}

void RenderHUDText(uint32_t color, uint8_t alpha, int glow, int x, int y, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  RenderHUDTextV(0, color, alpha, glow, x, y, format, args);
  va_end(args);
}

// Returns a width in HUD units, for layout on the 640 grid.
int RenderHUDGetTextWidth(const char* text) {
  if (!text) return 0;
  const int pixels = grtext_GetTextWidth(text);
  // 100 pixels at a full width of 1280 become 50 units; the test keeps a width of zero from being
  // divided by.
  const int scaled = Max_window_w > 0 ? pixels * 640 / Max_window_w : pixels;
  if (grtext_GetFont() != game_font_table[HUD_FONT]) return scaled;
  const int templ = grtext_GetTextWidthTemplate(text);
  // A template width that differs from the pixel width is returned as it is; an equal one falls
  // back to the scaled value. With 100 pixels at 1280, a template width of 60 gives 60 and one of
  // 100 gives 50.
  return templ == pixels ? scaled : templ;
}

int RenderHUDGetTextHeight(const char* text) {
  if (!text) return 0;
  if (grtext_GetFont() == game_font_table[HUD_FONT]) return grtext_GetTextHeightTemplate(text);
  return grtext_GetTextHeight(text);
}

// ---- Rectangle histories ----

void InitHUDRectHistory(hud_rect_history* history) {
  if (!history) return;
  // -1 marks an empty slot, which ClearHUDDirtyRects passes over.
  for (hud_rect& r : history->rect) r = {-1, -1, -1, -1};
}

void SetHUDRect(hud_rect* rect, int x1, int y1, int x2, int y2) {
  if (!rect) return;
  *rect = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

// Fills the remembered rectangles with black and ages the history by one step. Slot 0 is the
// newest, so a rectangle put there is erased in three successive calls and then dropped.
void ClearHUDDirtyRects(hud_rect_history* history) {
  if (!history) return;
  for (int i = 2; i >= 0; i--) {
    const hud_rect& r = history->rect[i];
    if (r.x1 >= 0 && r.x2 >= 0) hud_fill_rect(0, r.x1, r.y1, r.x2, r.y2);
  }
  // The shift starts at the oldest slot; the other way round, the newest rectangle would overwrite
  // the whole history.
  history->rect[2] = history->rect[1];
  history->rect[1] = history->rect[0];
  history->rect[0] = {-1, -1, -1, -1};
}

// ---- Frame passes ----

void RenderHUDItems(uint16_t mask) {
  reset_text_queue();
  g_fps_countdown -= Frametime;
  // A long frame can use up several periods. With 0.125 left and a frame of 0.5 the countdown
  // falls to -0.375, and two rounds bring it back to 0.125.
  while (g_fps_countdown < 0) {
    g_fps_countdown += 0.25f;
    g_fps_shown = GetFrameRate();
  }
  if (mask & STAT_FPS) RenderHUDText(0x00FF00, 192, 0, 10, 10, "FPS: %.1f", static_cast<double>(g_fps_shown));
  for (hud_item& item : HUD_items) {
    // With a small window these items are left to RenderHUDOutsideWindow; drawing them here too
    // would show them twice.
    if ((item.flags & HUD_FLAG_SMALL) && HUD_small_window) continue;
    if (item.stat & mask) draw_item(item);
  }
  render_demo_text();
  render_key_hints();
  if ((mask & STAT_MESSAGES) && !HUD_small_window) RenderHUDMessages();
  hud_flush_text();
}

// Repeats the choice of view in RenderHUDFrame, so a change to when that function calls
// RenderCockpit has to be made here as well.
bool HUDDrawsCockpit() {
  const player* p = local_player();
  if (flying_missile_in_main_view(p) || (p && (p->flags & (PLAYER_FLAGS_ZOOMED | PLAYER_FLAGS_REARVIEW)))) return false;
  const int mode = GetHUDMode();
  return mode == HUD_MODE_NORMAL || mode == HUD_MODE_COCKPIT;
}

void RenderHUDFrame() {
  HUD_scale_x = static_cast<float>(Game_window_w) / 640.0f;
  HUD_scale_y = static_cast<float>(Game_window_h) / 480.0f;
  // The share of the full width picks the text size in steps: 640 of 1280 is 0.5 and gives 0.6, a
  // share of 0.7 gives 0.8, and above 0.8 text keeps full size. An unset full width counts as a
  // full window.
  const float share = Max_window_w > 0 ? static_cast<float>(Game_window_w) / static_cast<float>(Max_window_w) : 1.0f;
  HUD_small_window = share <= 0.8f;
  HUD_text_scale = share <= 0.6f ? 0.6f : share <= 0.8f ? 0.8f : 1.0f;

  const player* p = local_player();
  // The order sets the priority: a guided missile hides the zoom view, and zoom wins over the rear
  // view, which gets no HUD from here.
  if (flying_missile_in_main_view(p)) {
    if (!Cinematic_IsRunning()) render_guided_missile_hud();
  } else if (p && (p->flags & PLAYER_FLAGS_ZOOMED)) {
    if (!Cinematic_IsRunning()) render_zoom_hud(*p);
  } else if (!(p && (p->flags & PLAYER_FLAGS_REARVIEW))) {
    switch (GetHUDMode()) {
      case HUD_MODE_NORMAL:
      case HUD_MODE_COCKPIT:
        RenderHUDItems(HUD_stat_mask);
        // Comes after RenderHUDItems has flushed its text, so the cockpit and then the reticle are
        // drawn after the items.
        RenderCockpit();
        if (HUD_reticle_on) RenderReticle();
        break;
      case HUD_MODE_LETTERBOX:
      case HUD_MODE_FULL:
        if (!Cinematic_IsRunning()) RenderHUDItems(HUD_stat_mask);
        break;
      default: break;
    }
  }
  if (GameModuleLoaded()) {
    // Cleared before the call so that a result left by an earlier event is not taken for this
    // one's. The event is sent in every view, the rear view included.
    DLLInfo.result = 0;
    CallGameDLL(EVT_CLIENT_HUD_INTERVAL, &DLLInfo);
  }
  if (!g_recording) rend_SetZBufferState(1);
}

void RenderHUDOutsideWindow() {
  if (HUD_small_window) {
    // The window globals are saved and replaced by the full screen, because items and messages
    // take their layout from them. Everything changed here must be put back below, or the next
    // users would see the wrong window.
    const int wx = Game_window_x, wy = Game_window_y, ww = Game_window_w, wh = Game_window_h;
    const float sx = HUD_scale_x, sy = HUD_scale_y;
    Game_window_x = Game_window_y = 0;
    Game_window_w = Max_window_w;
    Game_window_h = Max_window_h;
    HUD_scale_x = static_cast<float>(Max_window_w) / 640.0f;
    HUD_scale_y = static_cast<float>(Max_window_h) / 480.0f;
    for (hud_item& item : HUD_items)
      if ((item.flags & HUD_FLAG_SMALL) && (item.stat & HUD_stat_mask)) draw_item(item);
    if (HUD_stat_mask & STAT_MESSAGES) RenderHUDMessages();
    // Flushed while the globals still describe the full screen, before they are restored.
    hud_flush_text();
    Game_window_x = wx, Game_window_y = wy, Game_window_w = ww, Game_window_h = wh;
    HUD_scale_x = sx, HUD_scale_y = sy;
  }
  // The consoles run whatever the window size, and each takes its input before it is drawn.
  Game_message_console.DoInput();
  Game_message_console.Draw();
  HUD_message_console.DoInput();
  HUD_message_console.Draw();
}

void ClearHUDOutsideRects() {
  // Uses the same tests as RenderHUDOutsideWindow, so the rectangles erased belong to the items
  // that pass draws.
  if (HUD_small_window)
    for (hud_item& item : HUD_items)
      if ((item.flags & HUD_FLAG_SMALL) && (item.stat & HUD_stat_mask)) ClearHUDDirtyRects(&item.dirty);
  if (HUD_stat_mask & STAT_MESSAGES) ClearHUDMessageRects();
}

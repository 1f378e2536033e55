// The UI drawing layer: the draw region (the renderer's clip window, which offsets 2-D drawing),
// lines, boxes and fills that skip the transparent colour, and text drawn at once in the UI text
// alpha and format. The renderer does not clip 2-D drawing, so callers keep inside their region.
#include <cstdint>

#include "render/g3.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "ui/ui_system.h"

namespace {

// Holds the state that the drawing calls share: the region, the two alphas and the text format.
// ui_StartDraw sets the region and makes both alphas opaque again, then lines, fills and strings
// are drawn, and ui_EndDraw flushes what text is still queued. The alpha and format setters only
// store their value; it reaches the renderer when the next fill or string is drawn. Font and text
// clip are not kept here but go straight to grtext.
struct draw_state {
  int left = 0, top = 0, right = 0, bottom = 0;
  uint8_t fill_alpha = 255;
  uint8_t text_alpha = 255;
  int text_format = 0;
};
// One region at a time: a second ui_StartDraw overwrites the first, and ui_EndDraw restores
// nothing.
draw_state g_draw;

// Queues the UI's text state ahead of a string.
void queue_text_state(uint32_t color) {
  grtext_SetFlags(g_draw.text_format == 1 ? GRTEXT_FLAG_ADDITIVE : g_draw.text_format == 2 ? GRTEXT_FLAG_SHADOW : 0);
  grtext_SetAlpha(g_draw.text_alpha);
  grtext_SetColor(static_cast<int32_t>(color));
}

}  // namespace

void ui_StartDraw(int left, int top, int right, int bottom) {
  // The region is kept in the caller's coordinates, while the text clip set below starts at 0, 0.
  // A region of (100, 50, 299, 149) gives a text clip of (0, 0, 200, 100). The text format is not
  // reset and carries over from earlier drawing.
  g_draw.left = left;
  g_draw.top = top;
  g_draw.right = right;
  g_draw.bottom = bottom;
  g_draw.text_alpha = g_draw.fill_alpha = 255;
  rend_SetClipWindow(left, top, right, bottom, 1);
  grtext_SetClipWindow(0, 0, right - left + 1, bottom - top + 1);
}

void ui_EndDraw() { grtext_Flush(); }

void ui_GetDrawRegion(int* left, int* top, int* right, int* bottom) {
  if (left) *left = g_draw.left;
  if (top) *top = g_draw.top;
  if (right) *right = g_draw.right;
  if (bottom) *bottom = g_draw.bottom;
}

void ui_SetTextClip(int left, int top, int right, int bottom) { grtext_SetClipWindow(left, top, right, bottom); }

void ui_ResetTextClip() { grtext_SetClipWindow(g_draw.left, g_draw.top, g_draw.right, g_draw.bottom); }

void ui_SetAlpha(uint8_t alpha) { g_draw.fill_alpha = alpha; }

uint8_t ui_GetAlpha() { return g_draw.fill_alpha; }

void ui_DrawLine(uint32_t color, int x1, int y1, int x2, int y2) {
  if (color == UI_TRANSPARENT_COLOR) return;
  rend_SetFlatColor(color);
  rend_DrawLine(x1, y1, x2, y2);
}

// Right and bottom lie one past the box: (0, 0, 100, 20) draws its sides at x 0 and 99 and at y 0
// and 19.
void ui_DrawBox(uint32_t color, int left, int top, int right, int bottom) {
  if (color == UI_TRANSPARENT_COLOR) return;
  ui_DrawLine(color, left, top, right - 1, top);
  ui_DrawLine(color, right - 1, top, right - 1, bottom - 1);
  ui_DrawLine(color, left, bottom - 1, right - 1, bottom - 1);
  ui_DrawLine(color, left, top, left, bottom - 1);
}

// Either colour may be the transparent one, which leaves out its two sides. The dark right side
// starts at y 1, so the top right corner stays light.
void ui_DrawLtBox(uint32_t light, uint32_t dark, int width, int height) {
  ui_DrawLine(light, 0, 0, width - 1, 0);
  ui_DrawLine(light, 0, 0, 0, height - 1);
  ui_DrawLine(dark, 0, height - 1, width - 1, height - 1);
  ui_DrawLine(dark, width - 1, 1, width - 1, height - 1);
}

void ui_FillRect(uint32_t color, int left, int top, int right, int bottom) {
  if (color == UI_TRANSPARENT_COLOR) return;
  g3Point pts[4]{};
  g3Point* list[4];
  // The corners run from top left to top right, bottom right and bottom left, so the four points
  // trace the outline without crossing.
  const float xs[4] = {float(left), float(right), float(right), float(left)};
  const float ys[4] = {float(top), float(top), float(bottom), float(bottom)};
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].flags = PNT_PROJECTED;
    pts[i].a = 1.0f;
    list[i] = &pts[i];
  }
  // These renderer states are not restored, so whatever is drawn next inherits them unless it sets
  // its own.
  rend_SetTextureType(0);
  rend_SetLighting(LS_FLAT);
  rend_SetFlatColor(color);
  rend_SetAlphaType(1);
  rend_SetAlphaValue(g_draw.fill_alpha);
  rend_SetZBufferState(0);
  rend_DrawPolygon2D(0, list);
}

// Sets no renderer state, so alpha, lighting and texture type are those the caller left. (s0, t0)
// belongs to the top left corner and (s1, t1) to the bottom right; swapping s0 and s1 mirrors the
// picture.
void ui_DrawTexturedQuad(int bitmap, float left, float top, float right, float bottom, float s0, float t0, float s1,
                         float t1) {
  g3Point pts[4]{};
  g3Point* list[4];
  const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
  const float us[4] = {s0, s1, s1, s0}, vs[4] = {t0, t0, t1, t1};
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].u = us[i];
    pts[i].v = vs[i];
    pts[i].flags = PNT_PROJECTED | PNT_UV;
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1.0f;
    list[i] = &pts[i];
  }
  rend_DrawPolygon2D(bitmap, list);
}

void ui_SetFont(int font) { grtext_SetFont(font); }

int ui_GetFont() { return grtext_GetFont(); }

// Reads the current font, so ui_SetFont must come first.
int ui_GetFontHeight() { return grfont_GetHeight(grtext_GetFont()); }

void ui_SetTextAlpha(uint8_t alpha) { g_draw.text_alpha = alpha; }

uint8_t ui_GetTextAlpha() { return g_draw.text_alpha; }

int ui_GetTextWidth(const char* text) { return text ? grtext_GetTextWidth(text) : 0; }

int ui_GetTextHeight(const char* text) { return text ? grtext_GetTextHeight(text) : 0; }

void ui_SetTextFormat(int format) { g_draw.text_format = (format == 1 || format == 2) ? format : 0; }

int ui_GetTextFormat() { return g_draw.text_format; }

void ui_DrawString(uint32_t color, int x, int y, const char* text) {
  if (!text) return;
  queue_text_state(color);
  grtext_Puts(x, y, text);
  // Flushing after every string keeps the drawing order: text lands over what was drawn before it
  // and under what follows.
  grtext_Flush();
}

void ui_DrawCenteredString(uint32_t color, int x, int y, const char* text) {
  if (!text) return;
  queue_text_state(color);
  // The text goes through "%s" so that a percent sign in it is drawn and not read as a format.
  grtext_CenteredPrintf(x, y, "%s", text);
  grtext_Flush();
}

// What the HUD's files share: the drawing they do (through the renderer and text queue, or a
// recorder installed by HudSetDrawCalls), the text state they set, and the screen-clear request.
#pragma once

#include <cstdint>

// A position or size in pixels or HUD units as an int: values past the int range (scales and
// sizes from HUD files and game modules) saturate, NaN gives 0.
inline int hud_to_int(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}

// Frames for which the frame renderer clears the whole screen (SetHUDMode asks for 4).
extern int HUD_clear_screen_frames;

// Text state of the queue: colour, alpha, flags (the flags are remembered for the recorder).
void hud_set_text_color(int32_t color);
void hud_set_text_alpha(uint8_t alpha);
void hud_set_text_flags(int32_t flags);
// Queues text at x, y (pixels of the clip window).
void hud_puts(int x, int y, const char* text);
// Draws the queued text and empties the queue (flags 0, colour 0, alpha 255, scale 1, spacing 1).
void hud_flush_text();
// A screen quad of bitmap over (x0, y0)-(x1, y1); bitmap -1 is untextured black.
void hud_quad(int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha,
              int alpha_type);
// A line in colour, in screen pixels of the clip window.
void hud_line(uint32_t color, int x1, int y1, int x2, int y2);
// A filled rectangle.
void hud_fill_rect(uint32_t color, int x1, int y1, int x2, int y2);
// The HUD font's height in pixels (0 when there are no fonts).
int hud_font_height();
// Selects the HUD font for the text queue.
void hud_select_font();
struct hud_rect_history;
// The chat input line's rectangle history (view/hud_messages.cpp keeps it with the list's).
hud_rect_history* hud_input_rects();

// What the HUD tests record of the HUD's drawing (hud_draw_calls): texts with the colour and alpha
// they were queued with, textured quads, lines and filled rectangles, in screen pixels.
#pragma once

#include <cstdint>
#include <string>

namespace ks_hud_test {

struct text_call {
  int x, y;
  std::string text;
  int32_t color;
  int alpha;
  int32_t flags;
};
struct quad_call {
  int bitmap, x0, y0, x1, y1;
  float s0, t0, s1, t1;
  int alpha, alpha_type;
};
struct line_call {
  uint32_t color;
  int x1, y1, x2, y2;
};
struct fill_call {
  int x1, y1, x2, y2;
};

}  // namespace ks_hud_test

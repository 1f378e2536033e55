// The TelCom's frame: the effects of the screen on show, then the monitor look over them (scan line,
// highlights, static, glitch jitter, the power transition), the console with its bulb and power
// button, the windows' rounded corners and the cursor, paced to 1/30 s; and the art it needs.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/texture.h"
#include "platform/application.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"
#include "view/screen_mode.h"

// State shared by all the drawing below. A handle of -1 means no bitmap, which the drawing code
// tests for, so frames can be drawn before TelComLoadMonitorArt has run or when part of it failed.
tc_monitor TelComMonitor = [] {
  tc_monitor m{};
  m.scanline = -1;
  m.black_tile = -1;
  m.powerbar = -1;
  m.scanline_interval = 0.02f;
  return m;
}();

namespace {

constexpr double kFramePace = 1.0 / 30.0;
constexpr int kTile = 32;
constexpr uint16_t kScanlinePixel = 0xC219;
constexpr uint16_t kBlackPixel = 0x8000;
constexpr float kRandMax = 32767.0f;

// The closing nullptr is what TelcomLoadHiLites counts up to; a list without it would be read past
// its end.
const char* const kHilites0[] = {"hilite0", "hilite1", "hilite2", "hilite3", "hilite4", "hilite5", nullptr};
const char* const kHilites1[] = {"smhilite01", "smhilite11", "smhilite21", "smhilite31", "smhilite41",
                                 "smhilite51", "smhilite61", "smhilite71", nullptr};

float Rand01() { return static_cast<float>(game_rand()) / kRandMax; }

tc_window Win(int n) { return TelCom_state.windows[n]; }

// Returns a new bitmap of one colour that the caller has to free, or -1 when none could be
// allocated.
int SolidTile(uint16_t pixel) {
  const int bm = bm_AllocBitmap(kTile, kTile, 0);
  if (bm < 0) return -1;
  uint16_t* p = bm_GetPixels(bm);
  std::fill(p, p + kTile * kTile, pixel);
  return bm;
}

// Handles of 0 and below are not freed, since 0 stands in for art that failed to load. The handle
// ends at -1, so a second call does nothing.
void FreeHandle(int* h) {
  if (*h > 0) bm_FreeBitmap(*h);
  *h = -1;
}

// Fills one window's row of highlights. The array made here lives until TelComFreeMonitorArt; if
// it cannot be allocated the count is 0 and the window simply has no highlights.
void TelcomLoadHiLites(const char* const* names, int window, int x_offset, int y_offset) {
  tc_monitor& m = TelComMonitor;
  int count = 0;
  while (names[count]) count++;
  m.hilites[window] = new (std::nothrow) int[static_cast<size_t>(count)];
  if (!m.hilites[window]) {
    LOG_DEBUG("Unable to allocate memory for hilights monitor=%d", window);
    m.hilite_count[window] = 0;
    return;
  }
  for (int i = 0; i < count; i++) {
    const int t = FindTextureByName(names[i]);
    // A texture that is not found keeps its place in the row with handle 0, so the indices still
    // match the name list.
    m.hilites[window][i] = t < 0 ? 0 : GetCurrentTextureBitmap(t, false);
  }
  m.hilite_count[window] = count;
  m.hilite_x[window] = x_offset;
  m.hilite_y[window] = y_offset;
}

// The width and height a highlight counts with: -1 without a bitmap, 0 when it cannot page in.
void HiliteSize(int bm, int* w, int* h) {
  if (bm < 0 || bm_GetWidth(bm) <= 0) {
    *w = *h = -1;
    return;
  }
  if (!bm_MakeBitmapResident(bm)) {
    *w = *h = 0;
    return;
  }
  *w = bm_GetWidth(bm);
  *h = bm_GetHeight(bm);
}

// The state shared by the flat, unlit quads below. Filtering and wrapping are not part of it, so
// callers set those themselves and turn filtering back on when done.
void QuadState(int8_t alpha_type, int alpha) {
  rend_SetAlphaType(alpha_type);
  rend_SetAlphaValue(alpha);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetTextureType(1);
}

void DrawHilites() {
  tc_monitor& m = TelComMonitor;
  QuadState(14, 120);
  rend_SetFiltering(0);
  rend_SetWrapType(WT_CLAMP);
  static const float kAlphas[4] = {0.3f, 0.3f, 0.0f, 0.0f};
  for (int win = 0; win < 2; win++) {
    if (!m.hilites[win]) continue;
    int x = Win(win).left + m.hilite_x[win];
    const int y = Win(win).top + m.hilite_y[win];
    for (int i = 0; i < m.hilite_count[win]; i++) {
      int w, h;
      HiliteSize(m.hilites[win][i], &w, &h);
      if (w > 0 && h > 0) rend_DrawScaledBitmap(x, y, x + w, y + h, m.hilites[win][i], 0, 0, 1, 1, -1, kAlphas);
      // The pieces sit side by side, each starting where the one before ended; one that cannot
      // page in has width 0 and leaves no gap.
      x += w;
    }
  }
  rend_SetFiltering(1);
}

// Moves by the clock, not by the frame: each 0.02 s that has passed draws the line once and lowers
// it one pixel, about 50 pixels a second. A frame of 1/30 s therefore takes one or two steps.
void DrawScanline(double now) {
  tc_monitor& m = TelComMonitor;
  if (m.scanline <= 0) return;
  const tc_window w = Win(0);
  QuadState(14, 120);
  rend_SetFiltering(0);
  rend_SetWrapType(WT_CLAMP);
  static const float kAlphas[4] = {0.0f, 0.0f, 0.05f, 0.05f};
  while (now > m.scanline_next) {
    for (int x = w.left; x < w.right; x += kTile)
      rend_DrawScaledBitmap(x, m.scanline_y, x + kTile, m.scanline_y + 16, m.scanline, 0, 0, 1, 1, -1, kAlphas);
    m.scanline_next += m.scanline_interval;
    m.scanline_y++;
  }
  // Restarting a full tile above the window lets the 16 pixel strip slide in from the top instead
  // of appearing there.
  if (m.scanline_y > w.bottom) m.scanline_y = w.top - kTile;
  rend_SetFiltering(1);
}

void DrawStatic(float alpha) {
  tc_monitor& m = TelComMonitor;
  // Callers may pass values below 0 or above 1; without the clamp the alpha would leave the range
  // 0 to 255.
  alpha = std::clamp(alpha, 0.0f, 1.0f);
  QuadState(ALPHA_TYPE_CONSTANT, static_cast<int>(alpha * 255));
  rend_SetFiltering(0);
  // The noise images form three groups of four, and each frame picks one: 0 to 6 gives tiles 0 to
  // 3, 7 to 13 gives tiles 4 to 7, anything higher gives tiles 8 to 11.
  const int pick = static_cast<int>(Rand01() * 21);
  const int group = pick < 7 ? 0 : pick < 14 ? 4 : 8;
  const tc_window w = Win(0);
  const int width = w.right - w.left, height = w.bottom - w.top;
  int n = 0;
  // The first row starts at a random height from 16 pixels above the window's top to 16 below it,
  // so the tile edges do not stand still from frame to frame.
  for (int y = -16 + static_cast<int>(Rand01() * 32); y < height;) {
    int row_h = kTile;
    for (int x = 0; x < width;) {
      const int tile = m.static_tiles[group + n % 4];
      // At least 1 pixel each way, because a tile of zero size would never advance x or y and the
      // loops would not end.
      const int tw = std::max(1, bm_GetWidth(tile)), th = std::max(1, bm_GetHeight(tile));
      rend_DrawScaledBitmap(w.left + x, w.top + y, w.left + x + tw, w.top + y + th, tile, 0, 0, 1, 1, -1, nullptr);
      x += tw;
      row_h = th;
      n++;
    }
    y += row_h;
  }
  rend_SetFiltering(1);
}

void DrawPowerTransition(bool turning_off, float frame_time) {
  tc_monitor& m = TelComMonitor;
  const tc_window w = Win(0);
  const int left = w.left, top = w.top, width = w.right - w.left, height = w.bottom - w.top;
  const float level = m.power_level;
  if (turning_off || level < 0.8f) {
    QuadState(ALPHA_TYPE_CONSTANT, 255);
    rend_SetFiltering(0);
    rend_SetWrapType(WT_CLAMP);
    rend_SetZBufferState(0);
    auto tile = [](int bm, int x1, int y1, int x2, int y2) {
      if (bm > 0) rend_DrawScaledBitmap(x1, y1, x2, y2, bm, 0, 0, 1, 1, -1, nullptr);
    };
    if (level <= 0.3f) {
      for (int y = top; y < top + height; y += kTile)
        for (int x = left; x < left + std::max(width, 1); x += kTile) tile(m.black_tile, x, y, x + kTile, y + kTile);
      if (level >= 0.1f && m.powerbar != -1) {
        // Number of bar tiles, centred in the window. A width of 320 at level 0.2 gives (10 + 3) *
        // 0.1 / 0.2 = 6.5, so 6 tiles starting 96 pixels left of the middle.
        const int n = std::max(0, static_cast<int>(static_cast<float>(width / kTile + 3) * (level - 0.1f) / 0.2f));
        const int x0 = left + width / 2 - 16 * n, y0 = top + height / 2 - 16;
        for (int i = 0; i < n; i++) tile(m.powerbar, x0 + kTile * i, y0, x0 + kTile * (i + 1), y0 + kTile);
      }
    } else {
      // Black rows at each edge: half the height less half of what is already open, in tiles of
      // 32. A height of 320 at level 0.55 has about 160 open, which leaves 80 pixels and so 2
      // rows. Above 0.8 the result is zero or negative and the loop draws nothing.
      const int rows = static_cast<int>((static_cast<float>(height) * 0.5f -
                                         static_cast<float>(static_cast<int>(2 * (level - 0.3f) * height)) * 0.5f) *
                                        0.03125f);
      int e = top + height - 10;
      for (int i = 0; i < rows; i++) {
        const int y = top + kTile * i;
        for (int x = left; x < left + std::max(width, 1); x += kTile) {
          // Only the innermost row carries the bar. It is drawn 10 pixels further in than the
          // black tile that follows, which covers the rest and leaves a 10 pixel edge showing.
          if (i == rows - 1 && m.powerbar != -1) {
            rend_SetAlphaType(9);
            tile(m.powerbar, x, y + 10, x + kTile, y + 42);
            tile(m.powerbar, x, e - kTile, x + kTile, e);
            rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
          }
          tile(m.black_tile, x, y, x + kTile, y + kTile);
          // e starts 10 above the window's bottom, so the first black tile spans exactly the last
          // 32 pixels.
          tile(m.black_tile, x, e - 22, x + kTile, e + 10);
        }
        e -= kTile;
      }
    }
    rend_SetFiltering(1);
    rend_SetZBufferState(1);
  }
  // Two units a second, so a full change takes half a second. The level is kept between frames and
  // stops at 0 or 1.
  m.power_level = std::clamp(level + (turning_off ? -2.0f : 2.0f) * frame_time, 0.0f, 1.0f);
}

// Walks the bulb through 0, 10, 1, 11, 2, 12 and back to 0. TelComBulbLit counts 10, 11 and 12 as
// lit, so it flashes twice, briefly, before staying on in state 12.
void StepBulb() {
  tc_monitor& m = TelComMonitor;
  const float now = timer_GetSeconds();
  auto go = [&](int state) {
    m.bulb_state = state;
    m.bulb_time = now;
  };
  switch (m.bulb_state) {
    case 0:
      // Once the random wait is over, each frame has only about a 15 in 100 chance to start the
      // flicker, which keeps it irregular. Going dark from state 12 has about 85 in 100.
      if (now - m.bulb_time > m.bulb_wait_off && Rand01() * 100 >= 85) go(10);
      break;
    case 10:
      TelcomStartSound(TCSND_LIGHTBULB);
      if (now - m.bulb_time > 0.05f) go(1);
      break;
    case 1:
      if (now - m.bulb_time > 0.02f) go(11);
      break;
    case 11:
      if (now - m.bulb_time > 0.03f) go(2);
      break;
    case 2:
      if (now - m.bulb_time > 0.02f) {
        go(12);
        m.bulb_wait_on = Rand01() * 3.0f;
      }
      break;
    case 12:
      if (now - m.bulb_time > m.bulb_wait_on && Rand01() * 100 < 85) {
        go(0);
        m.bulb_wait_off = Rand01() * 5.0f;
      }
      break;
    default: go(0); break;
  }
}

// The image goes at the left end of the hotspot's first run, on its first scanline. Only the image
// list is checked against n here; callers compare n with the hotspot map's count first.
void DrawHotspotImage(int n) {
  const std::vector<chunked_bitmap>& images = TelComHotspotImages();
  if (static_cast<size_t>(n) >= images.size() || !images[static_cast<size_t>(n)].pieces) return;
  const HotSpot& h = TelComHotspotMap.hotspots[static_cast<size_t>(n)];
  if (h.runs.empty()) return;
  const chunked_bitmap& c = images[static_cast<size_t>(n)];
  rend_DrawScaledChunkedBitmap(&c, h.runs[0].start_x, h.first_scanline, c.width, c.height, 255);
}

// Drawn after the monitor's picture, because the console has to cover tiles that run past the
// windows' edges.
void DrawConsole(bool light) {
  tc_monitor& m = TelComMonitor;
  StepBulb();
  rend_SetFiltering(0);
  if (TelComBackgroundChunks().pieces) rend_DrawChunkedBitmap(&TelComBackgroundChunks(), 0, 0, 255);
  const bool images = !TelComHotspotImages().empty();
  if (TelComBulbLit() && images && TelComHotspotMap.count > 2) DrawHotspotImage(2);
  if (light && images && TelComHotspotMap.count > 1) DrawHotspotImage(1);
  rend_SetFiltering(1);
  for (int win = 0; win < 2; win++) {
    if (!m.has_corners[win]) continue;
    const tc_window w = Win(win);
    const chunked_bitmap* c = m.corners[win];
    // Each corner is placed by its own size, so that its outer edges meet the window's edges.
    rend_DrawChunkedBitmap(&c[HSM_LEFT_TOP], w.left, w.top, 255);
    rend_DrawChunkedBitmap(&c[HSM_RIGHT_TOP], w.right - c[HSM_RIGHT_TOP].width, w.top, 255);
    rend_DrawChunkedBitmap(&c[HSM_LEFT_BOTTOM], w.left, w.bottom - c[HSM_LEFT_BOTTOM].height, 255);
    rend_DrawChunkedBitmap(&c[HSM_RIGHT_BOTTOM], w.right - c[HSM_RIGHT_BOTTOM].width,
                           w.bottom - c[HSM_RIGHT_BOTTOM].height, 255);
  }
}

void DrawCursor() {
  const int cursor = TelComMonitor.cursor;
  rend_SetZBufferState(0);
  QuadState(ALPHA_TYPE_CONSTANT, 255);
  if (cursor > -1 && bm_GetWidth(cursor) > 0) {
    const int w = bm_GetWidth(cursor), h = bm_GetHeight(cursor);
    const int x = TelComMouseX, y = TelComMouseY;
    float u = 1, v = 1;
    int cw = w, ch = h;
    // Near the right or bottom edge the cursor is cut, not squeezed: texture share and drawn size
    // shrink together. A 32 pixel cursor 8 pixels from the right edge gets u = 0.25 and a width of
    // 8.
    if (x > Max_window_w - w) {
      u = static_cast<float>(Max_window_w - x) / static_cast<float>(w);
      cw = Max_window_w - x;
    }
    if (y > Max_window_h - h) {
      v = static_cast<float>(Max_window_h - y) / static_cast<float>(h);
      ch = Max_window_h - y;
    }
    if (cw > 0 && ch > 0) rend_DrawScaledBitmap(x, y, x + cw, y + ch, cursor, 0, 0, u, v, -1, nullptr);
  }
  rend_SetZBufferState(1);
}

}  // namespace

double TelComNow() { return static_cast<double>(timer_GetMicroseconds()) / 1e6; }

bool TelComBulbLit() {
  const int s = TelComMonitor.bulb_state;
  return s == 10 || s == 11 || s == 12;
}

// Called each frame after the screen's effects and before the scan line and highlights; nullptr
// removes it. A screen that sets one has to clear it when it leaves.
void TelComSetFrameCallback(void (*callback)()) { TelComMonitor.frame_callback = callback; }
// The amount scales the wandering static level into an alpha: level 25 with amount 0.4 gives 25 *
// 0.4 / 50 = 0.2.
void TelComStaticOn(float amount) {
  TelComMonitor.static_amount = amount;
  TelComMonitor.static_on = true;
}
void TelComStaticOff() { TelComMonitor.static_on = false; }
// The nearer the amount is to 1, the more often the glitch fires: 0.9 gives about one frame in
// ten, 0 about one in a hundred.
void TelComGlitchOn(float amount) {
  TelComMonitor.glitch_amount = amount;
  TelComMonitor.glitch_on = true;
}
void TelComGlitchOff() { TelComMonitor.glitch_on = false; }

// Needs the TelCom's windows and the window map to be set up already, as it reads both.
// TelComFreeMonitorArt is its counterpart.
void TelComLoadMonitorArt() {
  tc_monitor& m = TelComMonitor;
  TelcomLoadHiLites(kHilites0, 0, 130, -2);
  TelcomLoadHiLites(kHilites1, 1, 0, -8);
  m.scanline_interval = 0.02f;
  m.scanline_y = Win(0).top - kTile;
  // Starting from the present keeps DrawScanline from stepping through all the time before the art
  // was loaded.
  m.scanline_next = TelComNow() + 0.02;
  m.scanline = SolidTile(kScanlinePixel);
  m.cursor = bm_AllocLoadFileBitmap("StdCursor.bgf", 0);
  if (m.cursor < 0) m.cursor = 0;
  for (int win = 0; win < 2; win++) {
    m.has_corners[win] = false;
    if (static_cast<size_t>(win) >= TelComWindowMap.windows.size()) continue;
    const HSMWindow& w = TelComWindowMap.windows[static_cast<size_t>(win)];
    if (w.top_first_row == -1 || w.bottom_first_row == -1) continue;
    for (int c = 0; c < HSM_CORNERS; c++) {
      // Cleared first, so that a corner without a bitmap has null pieces and is skipped when the
      // art is freed.
      m.corners[win][c] = chunked_bitmap{};
      if (w.corner_bitmaps[c] > 0) bm_SplitIntoChunks(w.corner_bitmaps[c], &m.corners[win][c]);
    }
    m.has_corners[win] = true;
  }
  // Nothing else supplies the static's noise images, so the TelCom makes its own.
  for (int& t : m.static_tiles) {
    t = bm_AllocBitmap(TC_STATIC_TILE_SIZE, TC_STATIC_TILE_SIZE, 0);
    if (t > 0) {
      bm_MakeErrorPattern(t);
    } else {
      t = 0;
    }
  }
  m.black_tile = SolidTile(kBlackPixel);
  if (m.black_tile < 0) return;
  m.powerbar = -1;
  const int t = FindTextureByName("TelcomPowerbar");
  if (t >= 0) {
    m.powerbar = GetCurrentTextureBitmap(t, false);
    // The picture starts dark only if the power bar's texture was found; otherwise the level stays
    // as it was.
    m.power_level = 0;
  }
}

// The highlight images and the power bar came from the texture table, so only the array that holds
// the highlight handles is deleted. Clearing has_corners keeps DrawConsole from using the freed
// corners.
void TelComFreeMonitorArt() {
  tc_monitor& m = TelComMonitor;
  for (int win = 0; win < 2; win++) {
    delete[] m.hilites[win];
    m.hilites[win] = nullptr;
    m.hilite_count[win] = 0;
    if (m.has_corners[win])
      for (chunked_bitmap& c : m.corners[win])
        if (c.pieces) bm_FreeChunkedBitmap(&c);
    m.has_corners[win] = false;
  }
  FreeHandle(&m.scanline);
  FreeHandle(&m.cursor);
  for (int& t : m.static_tiles) FreeHandle(&t), t = 0;
  if (m.black_tile != -1 && m.black_tile != 0) bm_FreeBitmap(m.black_tile);
  m.black_tile = -1;
}

// Draws and shows one frame, from back to front. Each layer covers the one before, so the order of
// the calls matters.
void TelComDrawFrame(bool light, int transition) {
  tc_monitor& m = TelComMonitor;
  if (TelComActiveScreen == -1) return;
  double now = TelComNow();
  // Waits out the rest of the 1/30 s. With the last frame at 10.000 and now at 10.010, about 0.023
  // s remain, and the clock is read again because the wait may run longer than asked.
  if (m.last_frame + kFramePace > now) {
    const float wait = static_cast<float>(m.last_frame + kFramePace - now);
    if (App)
      App->delay(wait);
    else
      timer_SleepMs(static_cast<int>(std::ceil(wait * 1000.0f)));
    now = TelComNow();
  }
  TelComFrameTime = static_cast<float>(now - m.last_frame);
  m.last_frame = now;
  float frame_time = TelComFrameTime;
  // last_frame is out of date on a first frame, so the effects and the power transition get a step
  // of 0 instead of a jump.
  if (m.first_frame) {
    frame_time = 0;
    m.first_frame = false;
  }
  StartFrame(0, 0, Max_window_w, Max_window_h, true, true);
  // The monitor windows are holes in the console: a screen that does not cover them would show
  // whatever the buffer held from earlier frames (and the added highlights would pile up there).
  rend_ClearScreen(0);
  // The shake lasts the frame the glitch fires: kept on, it would leave every later screen (and
  // later visits) moved by up to 10 pixels, the text at a window's edge cut off.
  TelComJitterX = TelComJitterY = 0;
  if (m.glitch_on) {
    const int r = game_rand();
    if (static_cast<int>(static_cast<float>(r) / kRandMax * ((1.0f - m.glitch_amount) * 100.0f)) == 0) {
      m.glitch_fired = true;
      TelComJitterX = static_cast<int>(Rand01() * 20.0f - 10.0f);
      TelComJitterY = static_cast<int>(Rand01() * 12.0f - 6.0f);
    }
  }
  RenderScreenEffects(frame_time);
  if (m.frame_callback) m.frame_callback();
  DrawScanline(now);
  DrawHilites();
  if (m.static_on) {
    // Each frame adds between -40 and +10, on average -15, so the static comes in short bursts:
    // from level 0 it shows only when the random number is above 0.8. The limits below keep the
    // level from drifting far either way.
    m.static_level += Rand01() * 50.0f - 40.0f;
    if (m.static_level > 0)
      DrawStatic(m.static_level * m.static_amount / 50.0f);
    else if (m.glitch_fired)
      DrawStatic(Rand01() - 0.3f);
    if (m.static_level > 50) m.static_level = 40;
    if (m.static_level < -20) m.static_level = 0;
  }
  // Text still waiting has to be drawn now, or it would land on top of the transition's black
  // tiles and the console.
  grtext_Flush();
  if (transition == TC_TRANSITION_ON) DrawPowerTransition(false, frame_time);
  if (transition == TC_TRANSITION_OFF) DrawPowerTransition(true, frame_time);
  DrawConsole(light);
  DrawCursor();
  EndFrame();
  TelComNotifyDrawn();
  rend_Flip();
  // Cleared only after the static has looked at it, so a glitch counts for the single frame in
  // which it fired.
  m.glitch_fired = false;
}

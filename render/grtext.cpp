// Text output: the command queue, its replay through the drawing interface with clipping and drop
// shadows, text measurement (current font and template metrics), word wrapping and the word
// filter. Every reader of a string stops at its end: codes near the end never read past it.
#include "render/grtext.h"

#include <algorithm>
#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "render/grfont_local.h"
#include "render/grtext_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"
#include "render/renderer.h"

void (*grtext_DrawGlyph)(int, int, int, int, int, float, float, float, float) = rend_DrawFontCharacter;

namespace {

// ---- State ----

const grtext_test_calls* g_test_calls = nullptr;  // the tests' watch on drawn lines, or null

uint8_t g_queue[GRTEXT_QUEUE_SIZE];
int g_write_offset = 0;
bool g_overflow_warned = false;  // one warning per flush for dropped commands

int g_current_font = 0;
int32_t g_current_color = 0;
uint8_t g_current_alpha = 255;
float g_current_scale = 1.0f;
int g_spacing = 1;
int g_clip_left = 0, g_clip_top = 0, g_clip_right = 640, g_clip_bottom = 480;
int g_tab_width = 4;

// The font, alpha and scale in force when the queue was last reset: the replay starts from them,
// so text queued before a later change of font, alpha or scale keeps the values it was queued with.
int g_start_font = 0;
uint8_t g_start_alpha = 255;
float g_start_scale = 1.0f;

// Replay state.
bool g_shadow_on = false;
int32_t g_shadow_color_save = 0;
// The replay's alpha and blending, for the line observer.
uint8_t g_replay_alpha = 255;
bool g_replay_additive = false;

// The word filter. The list is stored scrambled (each byte up to a slot's NUL XORed with
// kWordKey) so that the words do not show in the program's data; start-up unscrambles it.
bool g_filter_on = false;
bool g_words_unscrambled = false;
constexpr uint8_t kWordKey = 0xA7;
char g_word_list[GRTEXT_FILTER_WORDS][GRTEXT_FILTER_SLOT] = {
    {'\xC1', '\xD2', '\xC4', '\xCC'},
    {'\xD4', '\xCF', '\xCE', '\xD3'},
    {'\xC4', '\xD2', '\xC9', '\xD3'},
    {'\xC5', '\xCE', '\xD3', '\xC4', '\xCF'},
    {'\xC6', '\xD4', '\xD4', '\xCF', '\xC8', '\xCB', '\xC2'},
    {'\xC5', '\xC6', '\xD4', '\xD3', '\xC6', '\xD5', '\xC3'},
    {'\xC3', '\xCE', '\xC4', '\xCC', '\xCF', '\xC2', '\xC6', '\xC3'},
    {'\xD0', '\xC6', '\xC9', '\xCC', '\xC2', '\xD5'},
    {'\xD3', '\xD0', '\xC6', '\xD3'},
    {'\xD7', '\xD5', '\xCE', '\xC4', '\xCC'},
};
constexpr int kFilterChars = 127;      // only the first 127 characters of a text are filtered
const char kMaskChars[] = "#!&@&#%*";  // indexed by the masked character's low three bits

// ---- The queue ----

// True when n more bytes fit; otherwise the command is dropped, with a warning the first time
// after a flush.
bool Room(size_t n) {
  if (static_cast<size_t>(GRTEXT_QUEUE_SIZE - g_write_offset) >= n) return true;
  if (!g_overflow_warned) LOG_WARNING("Text queue full: text commands dropped until the next flush.");
  g_overflow_warned = true;
  return false;
}

bool Push(const void* bytes, size_t n) {
  if (!Room(n)) return false;
  memcpy(g_queue + g_write_offset, bytes, n);
  g_write_offset += static_cast<int>(n);
  return true;
}

void Put16(uint8_t* at, int value) {
  at[0] = static_cast<uint8_t>(value & 0xff);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xff);
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
int Get16(const uint8_t* at) { return static_cast<int16_t>(at[0] | at[1] << 8); }
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The eight-byte commands: code, three spare bytes, a 32-bit value.
void PushWord(uint8_t code, uint32_t value) {
  uint8_t cmd[8] = {code, 0, 0, 0};
  Put32(cmd + 4, value);
  Push(cmd, sizeof cmd);
}

struct queue_init {
  queue_init() { grtext_Reset(); }
} Queue_init;

// ---- Measuring ----

// The end of the line that starts at p: the next new line or end. Colour and position codes are
// stepped over whole, so a colour byte of 10 does not split a line.
const char* LineEnd(const char* p, const char* end) {
  while (p < end && *p != '\n') {
    if (*p == GRTEXT_CODE_COLOR)
      p += std::min<std::ptrdiff_t>(4, end - p);
    else if (*p == GRTEXT_CODE_POSITION)
      p += std::min<std::ptrdiff_t>(2, end - p);
    else
      p++;
  }
  return p;
}

int LineCount(const char* text) {
  const char* end = text + strlen(text);
  int lines = 1;
  for (const char* p = LineEnd(text, end); p < end; p = LineEnd(p + 1, end)) lines++;
  return lines;
}

// Measurement through the current font and scale.
struct font_metrics {
  const font_record& f;
  float scale;
  int width(uint8_t c) const {
    const int w = f.width_of(c);
    return scale == 1.0f ? w : static_cast<int>(static_cast<float>(w) * scale);
  }
  int kerning(uint8_t a, uint8_t b) const { return f.kerning.Lookup(a, b); }
};

// Measurement through the template metrics, unscaled.
struct template_metrics {
  const font_template& t;
  static uint8_t upper(const font_template& t, uint8_t c) {
    return t.upper_only && c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
  }
  int width(uint8_t c) const {
    c = upper(t, c);
    if (c < t.first || c > t.last) return 0;
    return t.proportional ? t.widths[c - t.first] : t.fixed_width;
  }
  int kerning(uint8_t a, uint8_t b) const { return t.kerning.Lookup(upper(t, a), upper(t, b)); }
};

// The next tab stop after pen, tab stops every tab width x (space width + spacing). A tab width of
// 0 (or less) moves nothing.
int NextTab(int pen, int space) {
  const int t = (space + g_spacing) * g_tab_width;
  if (t <= 0) return pen;
  return pen + t - (pen + t) % t;
}

// Width of the widest line of [p, end).
template <typename Metrics>
int MeasureWidth(const char* p, const char* end, const Metrics& m) {
  int pen = 0, widest = 0;
  const int space = m.width(' ');
  for (; p < end; p++) {
    const uint8_t c = static_cast<uint8_t>(*p);
    const uint8_t next = p + 1 < end ? static_cast<uint8_t>(p[1]) : 0;
    switch (c) {
      case GRTEXT_CODE_COLOR:
        if (end - p < 4)
          p = end - 1;  // a cut colour code ends the text
        else
          p += 3;
        break;
      case '\t': pen = NextTab(pen, space); break;
      case GRTEXT_CODE_POSITION:
        if (p + 1 >= end) {
          p = end - 1;
          break;
        }
        pen = 4 * static_cast<int8_t>(next);
        p++;
        break;
      case '\n':
        widest = std::max(widest, pen);
        pen = 0;
        break;
      default: pen += m.width(c) + g_spacing + m.kerning(c, next);
    }
  }
  const int most = std::max(widest, pen);
  return most == 0 ? 0 : std::max(0, most - g_spacing);
}

// ---- Drawing ----

int Line_height(const font_record& f) {
  return static_cast<int>(static_cast<float>(f.header.height) * g_current_scale);
}

// Draws one glyph cell unclipped with its top-left corner at (pen, y) and moves the pen past it.
void DrawGlyph(const font_record& f, uint8_t ch, int& pen, int y) {
  const int c = f.map(ch);
  if (!f.has(c)) {
    pen += 1;
    return;
  }
  const int i = c - f.header.first;
  const float w = static_cast<float>(f.char_w[i]) * g_current_scale;
  const float h = static_cast<float>(f.char_h[i]) * g_current_scale;
  grtext_DrawGlyph(f.bitmaps[f.char_bitmap[i]], pen, y, static_cast<int>(static_cast<float>(pen) + w),
                   static_cast<int>(static_cast<float>(y) + h), f.char_u[i], f.char_v[i], f.char_du[i], f.char_dv[i]);
  pen += static_cast<int>(w);
}

// Draws the visible part of a glyph that the clip window cuts, and moves the pen to the visible
// part's right edge. The texture window is cut by the same share as the cell, so scaled glyphs
// keep their scale.
void DrawCutGlyph(const font_record& f, uint8_t ch, int& pen, int y, int w, int h) {
  const int c = f.map(ch);
  const int left_cut = std::max(0, g_clip_left - pen);
  const int visible_w = std::min(pen + w, g_clip_right) - pen - left_cut;
  const int top_cut = std::max(0, g_clip_top - y);
  const int visible_h = std::min(y + h, g_clip_bottom) - y - top_cut;
  if (!f.has(c)) {
    pen += 1;
    return;
  }
  if (visible_w > 0 && visible_h > 0) {
    const int i = c - f.header.first;
    const float texel = 1.0f / (static_cast<float>(FONT_BITMAP_SIZE) * g_current_scale);
    const int x1 = std::max(pen, g_clip_left), y1 = std::max(y, g_clip_top);
    grtext_DrawGlyph(f.bitmaps[f.char_bitmap[i]], x1, y1, x1 + visible_w, y1 + visible_h,
                     f.char_u[i] + static_cast<float>(left_cut) * texel,
                     f.char_v[i] + static_cast<float>(top_cut) * texel, static_cast<float>(visible_w) * texel,
                     static_cast<float>(visible_h) * texel);
  }
  pen = std::max(pen, g_clip_left) + std::max(0, visible_w);
}

// Draws the line [p, end) from (x, y). In the shadow pass colour codes are skipped: a shadow is
// black throughout.
void DrawLine(const font_record& f, const char* p, const char* end, int x, int y, bool clipped, bool shadow_pass) {
  const font_metrics m{f, g_current_scale};
  const int space = m.width(' ');
  const int h = Line_height(f);
  int pen = x;
  for (; p < end; p++) {
    const uint8_t c = static_cast<uint8_t>(*p);
    const uint8_t next = p + 1 < end ? static_cast<uint8_t>(p[1]) : 0;
    if (c == GRTEXT_CODE_COLOR) {
      if (end - p < 4) return;
      if (!shadow_pass)
        rend_SetFlatColor(static_cast<uint32_t>(static_cast<uint8_t>(p[1]) << 16 | static_cast<uint8_t>(p[2]) << 8 |
                                                static_cast<uint8_t>(p[3])));
      p += 3;
      continue;
    }
    if (c == '\t') {
      pen = NextTab(pen, space);
      continue;
    }
    if (c == GRTEXT_CODE_POSITION) {
      if (p + 1 >= end) return;
      pen = x + 4 * static_cast<int8_t>(next);
      p++;
      continue;
    }
    if (clipped) {
      const int w = m.width(c);
      if (pen + w <= g_clip_left || pen >= g_clip_right) {
        pen += w + g_spacing;
        continue;
      }
    }
    if (c == ' ') {
      pen += space + g_spacing + (clipped ? m.kerning(c, next) : 0);
      continue;
    }
    if (clipped)
      DrawCutGlyph(f, c, pen, y, m.width(c), h);
    else
      DrawGlyph(f, c, pen, y);
    pen += m.kerning(c, next) + g_spacing;
  }
}

void report_line(const char* line, const char* end, int x, int y, int w, int h) {
  grtext_line l{};
  int cx = 0, cy = 0, width = 0, height = 0;
  rend_GetClipWindowRect(&cx, &cy, &width, &height);
  // In frame-buffer pixels: under a 2D scale each edge lands where the scale puts it.
  const rend_2d_scale s = rend_Get2DScale();
  const auto sx = [&](double v) { return rend_Scale2DX(s, static_cast<float>(cx + v)); };
  const auto sy = [&](double v) { return rend_Scale2DY(s, static_cast<float>(cy + v)); };
  l.origin_x = sx(0);
  l.origin_y = sy(0);
  l.x = sx(x) - l.origin_x;
  l.y = sy(y) - l.origin_y;
  l.w = sx(x + w) - sx(x);
  l.h = sy(y + h) - sy(y);
  l.clip_left = sx(g_clip_left) - l.origin_x;
  l.clip_top = sy(g_clip_top) - l.origin_y;
  // The clip's right and bottom are its last pixels: those of the last scaled pixel.
  l.clip_right = sx(g_clip_right + 1.0) - 1 - l.origin_x;
  l.clip_bottom = sy(g_clip_bottom + 1.0) - 1 - l.origin_y;
  l.color = static_cast<uint32_t>(g_shadow_color_save) & 0xFFFFFF;
  if (end - line >= 4 && line[0] == GRTEXT_CODE_COLOR)
    l.color = static_cast<uint32_t>(static_cast<uint8_t>(line[1]) << 16 | static_cast<uint8_t>(line[2]) << 8 |
                                    static_cast<uint8_t>(line[3]));
  l.alpha = g_replay_alpha;
  l.additive = g_replay_additive;
  l.text = std::string_view(line, static_cast<size_t>(end - line));
  g_test_calls->line(l);
}

// Draws one queued string line by line; each further line starts at the clip window's left edge
// (one pixel right of it in the shadow pass) and the line height + 1 lower.
void DrawString(const char* text, size_t length, int x, int y, bool shadow_pass) {
  const font_record* f = grfont_Get(g_current_font);
  if (!f) return;
  const font_metrics m{*f, g_current_scale};
  const int h = Line_height(*f);
  const char* end = text + length;
  for (const char* line = text;;) {
    const char* line_end = LineEnd(line, end);
    const int w = MeasureWidth(line, line_end, m);
    const bool hidden = y + h < g_clip_top || y > g_clip_bottom || x + w < g_clip_left || x > g_clip_right;
    if (!hidden && g_test_calls && g_test_calls->line && !shadow_pass) report_line(line, line_end, x, y, w, h);
    if (!hidden) {
      const bool inside = x >= g_clip_left && x + w <= g_clip_right && y >= g_clip_top && y + h <= g_clip_bottom;
      DrawLine(*f, line, line_end, x, y, !inside, shadow_pass);
    }
    if (line_end >= end) break;
    line = line_end + 1;
    x = g_clip_left + (shadow_pass ? 1 : 0);
    y += h + 1;
  }
}

// A queued string (or character) with its shadow when shadows are on. Colour codes inside the
// string last to its end.
void DrawQueuedText(const char* text, size_t length, int x, int y) {
  if (g_shadow_on) {
    rend_SetFlatColor(0);
    DrawString(text, length, x + 1, y + 1, true);
    rend_SetFlatColor(static_cast<uint32_t>(g_shadow_color_save));
  }
  DrawString(text, length, x, y, false);
  rend_SetFlatColor(static_cast<uint32_t>(g_shadow_color_save));
}

// ---- The word filter ----

// The lower case of an ASCII letter, any other byte as it is: what tolower gives in the C locale
// the game runs in, without a library call per character of every text queued.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void FilterWords(char* text) {
  char lower[kFilterChars + 1];
  const size_t n = strnlen(text, kFilterChars);
  // The characters the lowered text holds (masks included as they are written): a word whose first
  // character is not among them cannot occur, so most texts (numbers, labels) search for nothing.
  std::bitset<256> present;
  for (size_t i = 0; i < n; i++) {
    lower[i] = AsciiLower(text[i]);
    present.set(static_cast<unsigned char>(lower[i]));
  }
  lower[n] = 0;
  for (const auto& slot : g_word_list) {
    if (!present.test(static_cast<unsigned char>(slot[0]))) continue;
    const size_t len = strnlen(slot, GRTEXT_FILTER_SLOT);
    if (len == 0 || len == GRTEXT_FILTER_SLOT) continue;
    // The search resumes after each masked occurrence, so it ends even when masking a word gives
    // the word again.
    for (size_t from = 0; from + len <= n;) {
      const char* hit = strstr(lower + from, slot);
      if (!hit) break;
      const size_t at = static_cast<size_t>(hit - lower);
      for (size_t k = at; k < at + len; k++) {
        lower[k] = text[k] = kMaskChars[text[k] & 7];
        present.set(static_cast<unsigned char>(lower[k]));
      }
      from = at + len;
    }
  }
}

// Formats into a GRTEXT_FORMAT_SIZE buffer, cutting longer output; false when formatting fails.
bool FormatText(char* buffer, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
bool FormatText(char* buffer, const char* format, va_list ap) {
  return format && vsnprintf(buffer, GRTEXT_FORMAT_SIZE, format, ap) >= 0;
}

}  // namespace

// ---- Public operations ----

const uint8_t* grtext_QueueBytes(int* size) {
  if (size) *size = g_write_offset;
  return g_queue;
}

const char* grtext_FilterWord(int i) { return i >= 0 && i < GRTEXT_FILTER_WORDS ? g_word_list[i] : ""; }

void grtext_UnscrambleWordList() {
  if (g_words_unscrambled) return;
  for (auto& slot : g_word_list)
    for (int i = 0; i < GRTEXT_FILTER_SLOT && slot[i]; i++) slot[i] = static_cast<char>(slot[i] ^ kWordKey);
  g_words_unscrambled = true;
}

void grtext_SetWordFilter(uint8_t on) { g_filter_on = on != 0; }

uint8_t grtext_GetWordFilter() { return g_filter_on ? 1 : 0; }

void grtext_SetClipWindow(int left, int top, int right, int bottom) {
  g_clip_left = left;
  g_clip_top = top;
  g_clip_right = right;
  g_clip_bottom = bottom;
  g_tab_width = 4;
}

void grtext_GetClipWindow(int* left, int* top, int* right, int* bottom) {
  if (left) *left = g_clip_left;
  if (top) *top = g_clip_top;
  if (right) *right = g_clip_right;
  if (bottom) *bottom = g_clip_bottom;
}

void grtext_SetColor(int32_t color) {
  PushWord(GRTEXT_CMD_COLOR, static_cast<uint32_t>(color));
  g_current_color = color;
}
int32_t grtext_GetColor() { return g_current_color; }
void grtext_QueueColor(int32_t color) { PushWord(GRTEXT_CMD_QUEUE_COLOR, static_cast<uint32_t>(color)); }

void grtext_SetAlpha(uint8_t alpha) {
  const uint8_t cmd[2] = {GRTEXT_CMD_ALPHA, alpha};
  Push(cmd, sizeof cmd);
  g_current_alpha = alpha;
}
uint8_t grtext_GetAlpha() { return g_current_alpha; }

void grtext_SetFont(int font) {
  g_current_font = font;
  const font_record* f = grfont_Get(font);
  g_spacing = (f ? f->tracking : 0) + 1;
  PushWord(GRTEXT_CMD_FONT, static_cast<uint32_t>(font));
}
int grtext_GetFont() { return g_current_font; }

void grtext_SetFlags(int32_t flags) { PushWord(GRTEXT_CMD_FLAGS, static_cast<uint32_t>(flags)); }

void grtext_SetScale(float scale) {
  uint32_t bits;
  memcpy(&bits, &scale, 4);
  PushWord(GRTEXT_CMD_SCALE, bits);
  g_current_scale = scale;
}

int grtext_Puts(int x, int y, const char* text) {
  if (!text) return g_write_offset;
  const size_t length = strlen(text);
  uint8_t head[6] = {GRTEXT_CMD_STRING, 0};
  Put16(head + 2, x);
  Put16(head + 4, y);
  if (!Room(sizeof head + length + 1)) return g_write_offset;
  Push(head, sizeof head);
  char* queued = reinterpret_cast<char*>(g_queue + g_write_offset);
  Push(text, length + 1);
  if (g_filter_on) FilterWords(queued);
  return g_write_offset;
}

void grtext_PutChar(int x, int y, uint8_t ch) {
  uint8_t cmd[8] = {GRTEXT_CMD_CHAR, 0};
  Put16(cmd + 2, x);
  Put16(cmd + 4, y);
  cmd[6] = ch;
  cmd[7] = 0;
  Push(cmd, sizeof cmd);
}

void grtext_Printf(int x, int y, const char* format, ...) {
  char buffer[GRTEXT_FORMAT_SIZE];
  va_list ap;
  va_start(ap, format);
  const bool ok = FormatText(buffer, format, ap);
  va_end(ap);
  if (ok) grtext_Puts(x, y, buffer);
}

void grtext_CenteredPrintf(int dx, int y, const char* format, ...) {
  char buffer[GRTEXT_FORMAT_SIZE];
  va_list ap;
  va_start(ap, format);
  const bool ok = FormatText(buffer, format, ap);
  va_end(ap);
  if (!ok) return;
  const int x = g_clip_left + ((g_clip_right - g_clip_left) / 2 - grtext_GetTextWidth(buffer) / 2) + dx;
  grtext_Puts(x, y, buffer);
}

void grtext_Render() {
  rend_SetTextureType(1);
  rend_SetOverlayType(0);
  rend_SetFiltering(0);
  rend_SetLighting(3);
  rend_SetAlphaType(3);
  rend_SetColorModel(0);
  rend_SetZBufferState(0);
  rend_SetAlphaValue(g_start_alpha);
  g_replay_alpha = g_start_alpha;
  g_replay_additive = false;
  g_shadow_on = false;
  // The replay moves the current font and scale through the queue; the caller's values come back
  // afterwards (they differ only when a command was dropped).
  const int caller_font = g_current_font;
  const float caller_scale = g_current_scale;
  g_current_font = g_start_font;
  g_current_scale = g_start_scale;
  // The glyphs go out as one run of quads: one draw for all the cells that share texture and
  // blending, in the queue's order (a change of either draws the cells before it first).
  rend_BeginQuadRun(g_write_offset);

  int at = 0;
  while (at < g_write_offset) {
    const uint8_t* cmd = g_queue + at;
    const int left = g_write_offset - at;
    const uint8_t code = cmd[0];
    if (code == GRTEXT_CMD_STRING && left >= 7) {
      const char* text = reinterpret_cast<const char*>(cmd + 6);
      const size_t length = strnlen(text, static_cast<size_t>(left - 6));
      DrawQueuedText(text, length, Get16(cmd + 2), Get16(cmd + 4));
      at += 6 + static_cast<int>(length) + 1;
    } else if (code == GRTEXT_CMD_CHAR && left >= 8) {
      const char ch = static_cast<char>(cmd[6]);
      DrawQueuedText(&ch, 1, Get16(cmd + 2), Get16(cmd + 4));
      at += 8;
    } else if (code == GRTEXT_CMD_ALPHA && left >= 2) {
      rend_SetAlphaValue(cmd[1]);
      g_replay_alpha = cmd[1];
      at += 2;
    } else if (code >= GRTEXT_CMD_COLOR && code <= GRTEXT_CMD_SCALE && code != GRTEXT_CMD_ALPHA && left >= 8) {
      const uint32_t value = Get32(cmd + 4);
      if (code == GRTEXT_CMD_COLOR || code == GRTEXT_CMD_QUEUE_COLOR) {
        rend_SetFlatColor(value);
        g_shadow_color_save = static_cast<int32_t>(value);
      } else if (code == GRTEXT_CMD_FONT) {
        g_current_font = static_cast<int32_t>(value);
      } else if (code == GRTEXT_CMD_FLAGS) {
        rend_SetAlphaType((value & GRTEXT_FLAG_ADDITIVE) ? 9 : 3);
        g_replay_additive = (value & GRTEXT_FLAG_ADDITIVE) != 0;
        g_shadow_on = value & GRTEXT_FLAG_SHADOW;
      } else {
        memcpy(&g_current_scale, &value, 4);
      }
      at += 8;
    } else {
      break;  // the queue holds nothing else
    }
  }
  rend_EndQuadRun();
  g_current_font = caller_font;
  g_current_scale = caller_scale;
  rend_SetFiltering(1);
  rend_SetZBufferState(1);
}

void grtext_Flush() {
  grtext_Render();
  grtext_Reset();
}

void grtext_Reset() {
  g_write_offset = 0;
  g_overflow_warned = false;
  PushWord(GRTEXT_CMD_FLAGS, 0);
  PushWord(GRTEXT_CMD_COLOR, 0);
  g_current_alpha = 255;
  g_current_scale = 1.0f;
  g_spacing = 1;
  g_current_color = 0;
  g_start_font = g_current_font;
  g_start_alpha = g_current_alpha;
  g_start_scale = g_current_scale;
}

int grtext_GetTextHeight(const char* text) {
  if (!text) return 0;
  const font_record* f = grfont_Get(g_current_font);
  return LineCount(text) * ((f ? Line_height(*f) : 0) + 1);
}

int grtext_GetLineHeight() {
  const font_record* f = grfont_Get(g_current_font);
  return f ? Line_height(*f) : 0;
}

int grtext_GetCharWidth(uint8_t ch) {
  const font_record* f = grfont_Get(g_current_font);
  return f ? font_metrics{*f, g_current_scale}.width(ch) : 0;
}

int grtext_GetKerning(uint8_t first, uint8_t second) {
  const font_record* f = grfont_Get(g_current_font);
  return f ? f->kerning.Lookup(first, second) : 0;
}

int grtext_GetTextWidth(const char* text) {
  const font_record* f = grfont_Get(g_current_font);
  if (!f || !text) return 0;
  return MeasureWidth(text, text + strlen(text), font_metrics{*f, g_current_scale});
}

int grtext_GetTextWidthTemplate(const char* text) {
  if (!text) return 0;
  return MeasureWidth(text, text + strlen(text), template_metrics{Font_template});
}

int grtext_GetTextHeightTemplate(const char* text) {
  if (!text) return 0;
  return LineCount(text) * (Font_template.height + 1);
}

void grtext_WrapTextToWidth(const char* source, char* dest, int width, int font) {
  if (!source || !dest || !*source) return;
  const size_t length = strlen(source);
  memcpy(dest, source, length + 1);
  const font_record* f = grfont_Get(font);
  char* const end = dest + length;
  for (char* line = dest;;) {
    char* candidate = nullptr;
    int total = 0;
    char* p = line;
    for (;;) {
      if (*p == ' ' || *p == '\n' || p == end) candidate = p;
      if (*p == '\n' || p == end) break;
      if (*p == GRTEXT_CODE_COLOR || *p == GRTEXT_CODE_POSITION) {
        // A code and its bytes take no room and never break a line.
        p += std::min<std::ptrdiff_t>(*p == GRTEXT_CODE_COLOR ? 4 : 2, end - p);
        continue;
      }
      total += (f ? f->width_of(static_cast<uint8_t>(*p)) : 0) + g_spacing;
      p++;
      if (total > width && candidate) break;
    }
    if (p == end && candidate == end) return;
    *candidate = '\n';
    line = candidate + 1;
  }
}

void grtext_InstallTestCalls(const grtext_test_calls* calls) { g_test_calls = calls; }

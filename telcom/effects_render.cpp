// Drawing of the TelCom effects of the screen on show, once per TelCom frame: start delays, the text
// rules (scrolling, typing, fading, focus colour), the image transitions on 16-bit pixels (blur,
// scan lines, invert, stretch), rectangles, movies and one-shot sounds. Buttons are effects_button.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gamesound/hlsound.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "sound/movie.h"
#include "telcom/effects.h"

namespace {

// Top bit of a 16-bit pixel; the lower fifteen hold red, green and blue with five bits each.
// BlurBlock treats a pixel without this bit as transparent.
constexpr uint16_t OPAQUE = 0x8000;

// A text alpha as the text queue takes it; NaN and out-of-range values are held to 0-255.
uint8_t AlphaByte(float a) {
  // The test is negated so that NaN, for which a > 0 is false, also ends at 0 and does not reach
  // the cast.
  if (!(a > 0.0f)) return 0;
  if (a >= 255.0f) return 255;
  return static_cast<uint8_t>(a);
}

// Works only for an element of TCEffects itself, since the index comes from its address; a local
// copy of an effect would give a meaningless number.
int IndexOf(const TelComEffect& e) { return static_cast<int>(&e - TCEffects); }

bool HasPieces(const chunked_bitmap& c) { return c.pieces && c.pieces_across > 0 && c.pieces_down > 0; }

// The jitter is added to the drawn position only, so e.x and e.y keep their values. An effect
// without pieces draws nothing.
void DrawPieces(const TelComEffect& e, int left, int top) {
  if (HasPieces(e.bmp.pieces))
    rend_DrawChunkedBitmap(&e.bmp.pieces, left + e.x + TelComJitterX, top + e.y + TelComJitterY, 255);
}

// Writes the work bitmap's pixels into the pieces they belong to, row segment by row segment.
void CopyWorkIntoPieces(TelComEffect& e) {
  chunked_bitmap& c = e.bmp.pieces;
  if (!HasPieces(c) || e.bmp.work <= 0) return;
  const int w = bm_GetWidth(e.bmp.work), h = bm_GetHeight(e.bmp.work);
  const uint16_t* src = bm_GetPixels(e.bmp.work);
  // The first piece's width serves as edge length and row stride for the whole set, so the pieces
  // must be square and equally large.
  const int size = bm_GetWidth(c.pieces[0]);
  if (!src || size <= 0) return;
  for (int py = 0; py < c.pieces_down; py++) {
    for (int px = 0; px < c.pieces_across; px++) {
      const int piece = c.pieces[py * c.pieces_across + px];
      // A piece has to be resident before its pixels are asked for; one that cannot be made
      // resident is skipped.
      if (!bm_MakeBitmapResident(piece)) continue;
      uint16_t* dest = bm_GetPixels(piece);
      const int x0 = px * size, y0 = py * size;
      // Pieces at the right and bottom edges are only partly covered. With pieces of 128 and a
      // picture 200 wide, the second column starts at 128 and takes 72 pixels a row.
      const int cols = std::min(size, w - x0), rows = std::min(size, h - y0);
      if (!dest || cols <= 0 || rows <= 0) continue;
      for (int r = 0; r < rows; r++)
        std::memcpy(dest + r * size, src + (y0 + r) * w + x0, sizeof(uint16_t) * static_cast<size_t>(cols));
    }
  }
  MarkChunksChanged(&c);
}

// Progress of a timed transition, clock / speed; a speed of 0 makes it no number, and such a
// transition counts as finished.
float Progress(const TelComEffect& e) {
  const float p = e.clock / e.speed;
  return std::isnan(p) || std::isinf(p) ? 1.0f : p;
}

// ---- Texts ----

// The text rules shared by the three kinds: events, colour, the lines that fit the box from the
// scroll position on, more below. length limits the text (typed text); -1 takes all of it.
void DrawTextLines(TelComEffect& e, const char* text, long length, uint8_t alpha, float frame_time, int left, int top) {
  int event;
  while (PopEffectEvent(IndexOf(e), &event)) {
    if (event == TEVT_SCROLLDOWN) {
      if (e.txt.more_below == 1) e.txt.scroll++;
    } else if (event == TEVT_SCROLLUP) {
      if (e.txt.scroll > 0) e.txt.scroll--;
    }
  }
  uint32_t color = e.color;
  // With two or more focusable texts on the screen, one without focus takes the unfocused colour;
  // a single one keeps its own.
  if (CountFocusableText(e.screen) > 1 && !e.has_focus) color = TC_UNFOCUSED_COLOR;

  // The alpha is shared by whoever draws text, so it is put back at the end. Font and colour are
  // not: text drawn afterwards has to set its own.
  const uint8_t saved_alpha = grtext_GetAlpha();
  const int font = game_font_table[e.txt.font];
  grtext_SetFont(font);
  grtext_SetColor(static_cast<int32_t>(color));
  grtext_SetAlpha(alpha);
  const int pitch = grfont_GetHeight(font) + 1;

  if (!text) text = "";
  // A length given by the caller must not exceed the text, as the searches below run up to end
  // without looking for a terminator.
  const char* end = text + (length < 0 ? static_cast<long>(std::strlen(text)) : length);
  const char* line = text;
  // A scroll position past the last line leaves line null, so nothing is queued and more_below
  // becomes 0.
  for (int skip = e.txt.scroll; skip > 0 && line; skip--) {
    const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    line = nl ? nl + 1 : nullptr;
  }

  // Kept between calls so that its storage is reused. Each line is copied because grtext_Puts
  // takes a C string, while a line inside the text ends at a newline.
  static std::string buffer;
  // Typed text goes one line further when a line ends exactly on the box bottom: with a pitch of
  // 10 and a height of 30 it queues a fourth line if there is one, while the other kinds stop at
  // the third.
  const bool typed = e.kind == TC_TEXT_TYPE;
  const int bottom = e.y + e.height;
  const int x = left + e.x + TelComJitterX;
  int y = e.y, queued = 0;
  while (line) {
    const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    // The line that reaches the box bottom is still queued: it may hang out by less than a pitch.
    const bool last = !nl || (typed ? y + pitch > bottom : y + pitch >= bottom);
    buffer.assign(line, nl ? nl : end);
    grtext_Puts(x, top + y + TelComJitterY, buffer.c_str());
    queued++;
    // Leaving here keeps the code below from stepping on from a newline that was not found.
    if (last) break;
    y += pitch;
    line = nl + 1;
  }
  // Five lines of pitch 10 in a height of 25 queue three, and 30 > 25 allows scrolling down. After
  // three scrolls two lines are left, 20 is not above 25, and scrolling stops.
  e.txt.more_below = pitch * queued > e.height ? 1 : 0;
  grtext_SetAlpha(saved_alpha);
  e.clock += frame_time;
}

void RenderText(TelComEffect& e, float frame_time, int left, int top) {
  DrawTextLines(e, e.text, -1, AlphaByte(std::trunc(e.alpha)), frame_time, left, top);
}

void RenderTypeText(TelComEffect& e, float frame_time, int left, int top) {
  if (!e.text || !*e.text) return;
  // The speed is the time for the whole text: 40 characters at speed 2 and a frame time of 0.1 add
  // 2 characters. The typing sound is decided on the count before this step.
  const float length = static_cast<float>(std::strlen(e.text));
  if (e.txt.typed >= length - 1)
    TelcomStopSound(TCSND_TYPING);
  else
    TelcomStartSound(TCSND_TYPING);
  // A speed that is no positive number would type nothing (or no number) for ever: such a text shows
  // at once.
  if (e.speed > 0.0f && std::isfinite(e.speed))
    e.txt.typed = std::min(e.txt.typed + length / e.speed * frame_time, length);
  else
    e.txt.typed = length;
  // A negative or NaN count is brought to 0 before it becomes a length, because DrawTextLines
  // reads a negative length as the whole text.
  if (!(e.txt.typed >= 0.0f)) e.txt.typed = 0.0f;
  DrawTextLines(e, e.text, static_cast<long>(e.txt.typed), 255, frame_time, left, top);
}

void RenderFadeText(TelComEffect& e, float frame_time, int left, int top) {
  // A zero speed is replaced in the effect itself, which keeps the division below finite on this
  // and later frames.
  if (e.speed == 0.0f) e.speed = 0.0001f;
  // The step is scaled by the clock, which DrawTextLines advances, so it grows while the fade
  // runs: at speed 2 a clock of 0.1 gives 12.75 and one of 0.2 gives 25.5.
  const float step = 255.0f / e.speed * e.clock;
  // e.alpha carries the state of the fade from frame to frame, shown is what gets drawn. They
  // differ in the mode that is neither in nor out, where a negative alpha stands for the falling
  // half.
  float shown;
  if (e.mode == TCFT_IN) {
    e.alpha = std::min(e.alpha + step, 255.0f);
    shown = e.alpha;
  } else if (e.mode == TCFT_OUT) {
    e.alpha = std::max(e.alpha - step, 0.0f);
    shown = e.alpha;
  } else if (e.alpha == TC_FADE_DONE) {
    // The finished mark is tested before the sign, or the fade would start moving again. The text
    // still goes to DrawTextLines with alpha 0, which keeps its events and clock running.
    shown = 0.0f;
  } else if (e.alpha < 0.0f) {
    // The falling half climbs from -255 towards 0, so an alpha of -100 is drawn as 100. Passing 0
    // marks the fade as finished.
    e.alpha += step;
    shown = -e.alpha;
    if (e.alpha > 0.0f) {
      e.alpha = TC_FADE_DONE;
      shown = 0.0f;
    }
  } else {
    e.alpha += step;
    shown = e.alpha;
    if (e.alpha > 255.0f) {
      shown = 255.0f;
      // The jump from full to -255 turns the fade round without a visible break, since -255 is
      // drawn as 255.
      e.alpha = -255.0f;
    }
  }
  DrawTextLines(e, e.text, -1, AlphaByte(std::trunc(shown)), frame_time, left, top);
}

// ---- Images ----

bool ImageLoaded(const TelComEffect& e) { return e.bmp.image > 0; }

void RenderBmpStatic(TelComEffect& e, float frame_time, int left, int top) {
  if (ImageLoaded(e)) DrawPieces(e, left, top);
  e.clock += frame_time;
}

// Block size of a blur level: 2 to the power (5 - level), the level held to 0-5 so that a level
// driven past either end by a negative speed neither overflows the shift nor stops the covering.
int BlurBlockSize(float level) {
  int l = 0;
  if (level >= 5.0f)
    l = 5;
  else if (level > 0.0f)
    l = static_cast<int>(level);
  // Level 0 gives blocks of 32 pixels, level 2.7 blocks of 8, and level 5 or more single pixels.
  return 1 << (5 - l);
}

void RenderBmpBlur(TelComEffect& e, float frame_time, int left, int top) {
  // TCBM_OUT blurs the image away; TCBM_NO_EARLY_RENDER only matters while it waits.
  const bool out = (e.mode & TCBM_OUT) != 0;
  // A picture that has been blurred away is no longer drawn, and its clock stops as well.
  if (out && e.bmp.level <= 0.0f) return;
  if (e.bmp.work <= 0) {
    DrawPieces(e, left, top);
    e.clock += frame_time;
    return;
  }
  bm_ClearBitmap(e.bmp.work);
  if (!out && e.bmp.level > 5.0f) {
    DrawPieces(e, left, top);
    e.clock += frame_time;
    return;
  }
  // The image's width is the row length for reading and for writing, so the work bitmap must be as
  // wide as the image.
  const int w = bm_GetWidth(e.bmp.image), h = bm_GetHeight(e.bmp.image);
  const uint16_t* src = bm_GetPixels(e.bmp.image);
  uint16_t* dest = bm_GetPixels(e.bmp.work);
  if (src && dest) {
    const int b = BlurBlockSize(e.bmp.level);
    // The last blocks are cut at the picture's edges: a width of 100 at block size 32 gives three
    // full blocks and one of 4.
    for (int bx = 0; bx < w; bx += b)
      for (int by = 0; by < h; by += b)
        BlurBlock(src, dest, static_cast<int16_t>(std::min(b, w - bx)), static_cast<int16_t>(std::min(b, h - by)),
                  static_cast<int16_t>(bx), static_cast<int16_t>(by), static_cast<int16_t>(w));
  }
  CopyWorkIntoPieces(e);
  DrawPieces(e, left, top);
  // The level moves after drawing, so the first frame shows the starting level. The speed counts
  // levels per unit of frame time.
  if (!out)
    e.bmp.level += e.speed * frame_time;
  else
    e.bmp.level -= e.speed * frame_time;
  e.clock += frame_time;
}

void RenderBmpScanline(TelComEffect& e, float frame_time, int left, int top) {
  if (e.bmp.work <= 0) {
    DrawPieces(e, left, top);
    e.clock += frame_time;
    return;
  }
  // Rows are written only up to their present length, so anything an earlier frame left beyond it
  // must be cleared first.
  bm_ClearBitmap(e.bmp.work);
  const float p = Progress(e);
  // Between 1 and 1.2 the progress is held to 1 and the final state is copied again; past 1.2 the
  // pieces are drawn without being rewritten.
  if (p > 1.2f) {
    DrawPieces(e, left, top);
    e.clock += frame_time;
    return;
  }
  float f = std::min(p, 1.0f);
  if (e.mode & TCBM_OUT) f = 1.0f - f;
  const int w = bm_GetWidth(e.bmp.image), h = bm_GetHeight(e.bmp.image);
  const uint16_t* src = bm_GetPixels(e.bmp.image);
  uint16_t* dest = bm_GetPixels(e.bmp.work);
  if (src && dest) {
    // Rows fill from the left in groups of four, and each phase takes a quarter of the progress:
    // row 0 first, then row 2, row 1 and row 3.
    static const int kPhase[4] = {0, 2, 1, 3};
    for (int r = 0; r < h; r++) {
      // A progress of 0.375 on a width of 100 gives 150 for row 0, held to 100, then 50 for row 2,
      // and negative numbers, so nothing, for rows 1 and 3.
      const float n = (f - static_cast<float>(kPhase[r & 3]) * 0.25f) * 4.0f * static_cast<float>(w);
      const int count = n <= 0.0f ? 0 : n >= static_cast<float>(w) ? w : static_cast<int>(n);
      std::memcpy(dest + r * w, src + r * w, sizeof(uint16_t) * static_cast<size_t>(count));
    }
  }
  CopyWorkIntoPieces(e);
  DrawPieces(e, left, top);
  e.clock += frame_time;
}

void RenderBmpInvert(TelComEffect& e, float frame_time, int left, int top, bool started) {
  // k runs from 0, fully inverted, to 1, the picture as loaded. Before the start it stays 0, so a
  // picture coming in waits inverted, and one with TCBM_OUT, turned round below, waits as loaded.
  float k = 0.0f;
  bool mark = true;
  if (started) {
    k = Progress(e);
    if (k > 1.0f) {
      k = 1.0f;
      mark = false;
    } else if (k < 0.0f) {
      LOG_WARNING("k<0 on inverse bitmap...bashing (%.2f/%.2f)", static_cast<double>(e.clock),
                  static_cast<double>(e.speed));
      // The replaced speed makes the progress positive from the next frame on; the present frame
      // shows the start of the transition.
      if (e.speed < 0.0f) e.speed = 0.1f;
      k = 0.0f;
      mark = false;
    }
  }
  if (e.mode & TCBM_OUT) k = 1.0f - k;
  // Each channel becomes its distance from c: 255 inverts it, 0 leaves it alone. At k = 0.5, c is
  // 127 and channel values 0 and 31 both come out as 15.
  const int c = static_cast<int>(255.0f - 255.0f * k);

  chunked_bitmap& chunks = e.bmp.pieces;
  const int w = bm_GetWidth(e.bmp.image), h = bm_GetHeight(e.bmp.image);
  // The pixels are worked out afresh from the loaded image and go straight into the pieces, so
  // rounding does not build up over the frames and no work bitmap is needed.
  const uint16_t* src = bm_GetPixels(e.bmp.image);
  if (src && HasPieces(chunks)) {
    const int size = bm_GetWidth(chunks.pieces[0]);
    for (int py = 0; py < chunks.pieces_down; py++) {
      for (int px = 0; px < chunks.pieces_across; px++) {
        const int piece = chunks.pieces[py * chunks.pieces_across + px];
        uint16_t* dest = bm_MakeBitmapResident(piece) ? bm_GetPixels(piece) : nullptr;
        const int x0 = px * size, y0 = py * size;
        const int cols = std::min(size, w - x0), rows = std::min(size, h - y0);
        if (!dest || cols <= 0 || rows <= 0) continue;
        for (int r = 0; r < rows; r++) {
          const uint16_t* s = src + (y0 + r) * w + x0;
          uint16_t* d = dest + r * size;
          for (int i = 0; i < cols; i++) {
            const uint16_t v = s[i];
            // A pixel of 0 is transparent and must stay so; the formula below would set its opaque
            // bit.
            if (v == 0) {
              d[i] = 0;
              continue;
            }
            const int red = std::abs(((v >> 10) & 31) * 8 - c), green = std::abs(((v >> 5) & 31) * 8 - c),
                      blue = std::abs((v & 31) * 8 - c);
            d[i] = static_cast<uint16_t>(OPAQUE | (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
          }
        }
      }
    }
  }
  if (mark) MarkChunksChanged(&chunks);
  DrawPieces(e, left, top);
  // RenderEffect also calls this during the start delay, and waiting time must not count as
  // progress.
  if (started) e.clock += frame_time;
}

void RenderBmpStretch(TelComEffect& e, float frame_time, int left, int top) {
  float s = Progress(e);
  s = std::clamp(s, 0.0f, 1.0f);
  if (e.mode & TCBM_OUT) s = 1.0f - s;
  // A whole number of pixels lets neighbouring tiles meet edge to edge. Near s = 0 it truncates to
  // 0 and the loop below draws nothing.
  const int tile = static_cast<int>(s * TC_STRETCH_TILE);
  const int w = bm_GetWidth(e.bmp.image), h = bm_GetHeight(e.bmp.image);
  const int across = (w + TC_STRETCH_TILE - 1) / TC_STRETCH_TILE, down = (h + TC_STRETCH_TILE - 1) / TC_STRETCH_TILE;
  // The picture grows around its fixed centre: 200 pixels wide at s = 0.5, it starts 50 pixels
  // right of e.x.
  const int x0 = static_cast<int>(static_cast<float>(e.x) + static_cast<float>(w / 2) - static_cast<float>(w) * s / 2);
  const int y0 = static_cast<int>(static_cast<float>(e.y) + static_cast<float>(h / 2) - static_cast<float>(h) * s / 2);

  // The state rend_DrawBitmap draws a bitmap in.
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(255);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetOverlayType(0);
  rend_SetFiltering(0);
  rend_SetTextureType(1);
  for (int ty = 0; ty < down && tile > 0; ty++) {
    for (int tx = 0; tx < across; tx++) {
      const int n = ty * across + tx;
      if (n >= e.bmp.tile_count || e.bmp.tiles[n] <= 0) continue;
      const int x1 = left + x0 + tx * tile + TelComJitterX, y1 = top + y0 + ty * tile + TelComJitterY;
      rend_DrawScaledBitmap(x1, y1, x1 + tile, y1 + tile, e.bmp.tiles[n], 0, 0, 1, 1, -1, nullptr);
    }
  }
  // Only the filtering is switched back; the other states stay as set above.
  rend_SetFiltering(1);
  e.clock += frame_time;
}

// ---- Movies and sounds ----

// The movie at its place in the monitor window, at its own size.
void RenderMovie(TelComEffect& e, float frame_time, int left, int top) {
  if (!e.movie.sequence) return;
  const int x = left + e.x + TelComJitterX, y = top + e.y + TelComJitterY;
  // Creation keeps the rate to 1-120 frames a second; the decoder calls of one frame are capped too,
  // so a long frame time cannot stall the TelCom.
  const float fps = e.movie.fps >= TC_MOVIE_FPS_MIN && e.movie.fps <= TC_MOVIE_FPS_MAX ? e.movie.fps : TC_MOVIE_FPS;
  int calls = 1;
  bool shown = DrawMovieSequenceFrame(e.movie.sequence, x, y);
  // Catching up runs on the movie's own clock, which each further frame moves by 1 / fps. Time the
  // cap leaves over is dropped, since the next call starts from that clock again.
  const float target = e.clock + frame_time;
  while (shown && e.clock < target && calls < TC_MOVIE_CALLS_PER_FRAME) {
    calls++;
    shown = DrawMovieSequenceFrame(e.movie.sequence, x, y);
    if (shown) e.clock += 1.0f / fps;
  }
  if (!shown) {
    EndMovieSequence(e.movie.sequence);
    // With the pointer null, later calls return at the top and the sequence is not ended twice.
    e.movie.sequence = nullptr;
  }
}

void RenderSound(TelComEffect& e, float frame_time) {
  e.clock += frame_time;
  if (e.sound.played) return;
  // Set even when the index is -1, so an effect without a sound is also dealt with once.
  e.sound.played = 1;
  if (e.sound.index != -1) Sound_system.Play2dSound(e.sound.index, 1.0f);
}

}  // namespace

void MarkChunksChanged(chunked_bitmap* chunks) {
  if (!chunks || !chunks->pieces) return;
  const int count = chunks->pieces_across * chunks->pieces_down;
  for (int i = 0; i < count; i++) {
    const int h = chunks->pieces[i];
    // Handles of 0 or outside the bitmap table are passed over, as the handle is used directly as
    // an index.
    if (h > 0 && h < MAX_BITMAPS) GameBitmaps[h].flags |= BF_CHANGED;
  }
}

void BlurBlock(const uint16_t* src, uint16_t* dest, int16_t width, int16_t height, int16_t x, int16_t y,
               int16_t row_length) {
  // Transparent pixels add no colour but count in the area: two opaque pixels of red 31 in a 2 x 2
  // block sum to 496, 496 / 4 is 124, and the block gets red 15.
  const int area = width * height;
  if (area <= 0) return;
  int red = 0, green = 0, blue = 0;
  for (int r = 0; r < height; r++) {
    const uint16_t* s = src + (y + r) * row_length + x;
    for (int c = 0; c < width; c++) {
      const uint16_t v = s[c];
      if (!(v & OPAQUE)) continue;
      red += ((v >> 10) & 31) * 8;
      green += ((v >> 5) & 31) * 8;
      blue += (v & 31) * 8;
    }
  }
  uint16_t pixel = 0;
  // When the three sums are 0 the block is written as 0, which is transparent.
  if (red || green || blue)
    pixel = static_cast<uint16_t>(OPAQUE | (red / area >> 3) << 10 | (green / area >> 3) << 5 | (blue / area >> 3));
  for (int r = 0; r < height; r++) std::fill_n(dest + (y + r) * row_length + x, width, pixel);
}

// Picks the drawing function by kind; left and top are the corner of the effect's window. During
// the start delay only a few kinds act: pictures that show early, the model's clock, and buttons,
// which are told that they have not started.
void RenderEffect(int effect, float frame_time, int left, int top, bool started) {
  if (effect < 0 || effect >= MAX_TCEFFECTS) return;
  TelComEffect& e = TCEffects[effect];
  if (!started) {
    switch (e.kind) {
      case TC_BMP_BLUR:
      case TC_BMP_SCANLINE:
        // An image leaving the view shows as loaded until it starts, unless asked not to.
        if (ImageLoaded(e) && (e.mode & TCBM_OUT) && !(e.mode & TCBM_NO_EARLY_RENDER)) {
          MarkChunksChanged(&e.bmp.pieces);
          DrawPieces(e, left, top);
        }
        break;
      case TC_BMP_INVERT:
        if (ImageLoaded(e) && !(e.mode & TCBM_NO_EARLY_RENDER)) RenderBmpInvert(e, frame_time, left, top, false);
        break;
      // The model's clock runs during the delay too, while the picture kinds above keep theirs
      // still.
      case TC_POLYMODEL: e.clock += frame_time; break;
      case TC_BUTTON: RenderButton(effect, frame_time, false); break;
      default: break;
    }
    return;
  }
  switch (e.kind) {
    case TC_TEXT: RenderText(e, frame_time, left, top); break;
    case TC_TEXT_TYPE: RenderTypeText(e, frame_time, left, top); break;
    case TC_TEXT_FADE: RenderFadeText(e, frame_time, left, top); break;
    case TC_BMP_STATIC:
    case TC_BMP_BLUR:
    case TC_BMP_SCANLINE:
    case TC_BMP_INVERT:
    case TC_BMP_STRETCH:
      if (!ImageLoaded(e)) {
        // An image effect whose picture is not loaded draws nothing but keeps its time.
        e.clock += frame_time;
      } else if (e.kind == TC_BMP_STATIC) {
        RenderBmpStatic(e, frame_time, left, top);
      } else if (e.kind == TC_BMP_BLUR) {
        RenderBmpBlur(e, frame_time, left, top);
      } else if (e.kind == TC_BMP_SCANLINE) {
        RenderBmpScanline(e, frame_time, left, top);
      } else if (e.kind == TC_BMP_INVERT) {
        RenderBmpInvert(e, frame_time, left, top, true);
      } else {
        RenderBmpStretch(e, frame_time, left, top);
      }
      break;
    case TC_RECTANGLE:
      rend_FillRect(e.color, left + e.x, top + e.y, left + e.x + e.width, top + e.y + e.height);
      e.clock += frame_time;
      break;
    case TC_MOVIE: RenderMovie(e, frame_time, left, top); break;
    case TC_POLYMODEL: e.clock += frame_time; break;
    case TC_SOUND: RenderSound(e, frame_time); break;
    case TC_BUTTON: RenderButton(effect, frame_time, true); break;
    default: break;
  }
}

void RenderScreenEffects(float frame_time) {
  const int screen = TelComActiveScreen;
  if (screen < 0 || screen >= TC_MAX_SCREENS) return;
  // The next link is read only after the effect has been drawn, so drawing must leave the list
  // intact.
  for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) {
    TelComEffect& e = TCEffects[i];
    const tc_window& w = TelCom_state.windows[e.window > 1 ? 0 : e.window];
    // Decided before the delay is reduced: a delay of 0.05 at 0.04 a frame waits for two frames
    // and starts on the third, at -0.03.
    const bool started = e.start_delay <= 0.0f;
    RenderEffect(i, frame_time, w.left, w.top, started);
    if (!started) e.start_delay -= frame_time;
  }
}

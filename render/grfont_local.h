// Internals of the font table shared with text output (render/grtext.cpp): the font record, the
// kerning lists with their lookup, and the character-to-glyph rules both use.
#pragma once

#include <cstdint>
#include <vector>

#include "render/grfont.h"

// The header fields of a font file, in file order.
struct font_header {
  int16_t width = 0;     // fixed glyph width
  int16_t height = 0;    // glyph height
  int16_t flags = 0;     // FONT_FLAG_
  int16_t baseline = 0;  // its high byte / 10 is the brightness
  uint8_t first = 0;     // first character
  uint8_t last = 0;      // last character
};

// One entry of the font table.
struct font_record {
  char filename[FONT_NAME_LEN] = {};
  bool used = false;
  int bitmaps[MAX_FONT_BITMAPS];  // glyph bitmaps, -1 when free
  // Per character first..last: glyph cell in its bitmap, the bitmap's number (index into bitmaps)
  // and the cell's texture coordinates (cell / 128).
  std::vector<uint8_t> char_x, char_y, char_w, char_h;
  std::vector<int> char_bitmap;
  std::vector<float> char_u, char_v, char_du, char_dv;
  font_header header;
  std::vector<uint8_t> data;          // glyph data as in the file
  std::vector<uint32_t> char_offset;  // each glyph's offset into data
  std::vector<uint8_t> widths;        // proportional widths, one per character; empty otherwise
  font_kerning kerning;
  int16_t tracking = 0;
  uint8_t tracking_block[62] = {};
  float brightness = 0;

  font_record() {
    for (int& b : bitmaps) b = -1;
  }
  int count() const { return header.last - header.first + 1; }
  // The character drawn for ch: upper-case-only fonts draw a letter above their last character
  // as its capital.
  int map(int ch) const {
    if ((header.flags & FONT_FLAG_UPPER_ONLY) && ch > header.last && ch >= 'a' && ch <= 'z') return ch - 32;
    return ch;
  }
  bool has(int ch) const { return ch >= header.first && ch <= header.last; }
  // Width of character ch as mapped, 0 outside the font.
  int width_of(int ch) const {
    ch = map(ch);
    if (!has(ch)) return 0;
    return widths.empty() ? header.width : widths[ch - header.first];
  }
};

// The font table.
extern font_record Fonts[MAX_FONTS];

// The used entry, or null for an index out of range or a free entry.
inline font_record* grfont_Get(int font) {
  if (font < 0 || font >= MAX_FONTS || !Fonts[font].used) return nullptr;
  return &Fonts[font];
}

// The kit's font files: TrueType glyphs rasterised with stb_truetype (whose implementation lives
// in this file only) into anti-aliased 4-4-4-4 glyph cells, written by tests/support's font writer.
// An outlined font's glyphs carry a ring of opaque black round their ink (see kit_fonts.h).
#include "tools/kit_fonts.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "render/grfont.h"
#include "tests/support/font_writer.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace ks_kit {

namespace {

// The baseline field's high byte / 10 is the font's brightness: 1.
constexpr int kBrightness = 10;
// Text output leaves this many pixels after every glyph (the spacing of a font without tracking).
constexpr int kTextSpacing = 1;
// An outlined font's tracking: text output leaves no pixel after its glyphs, whose cells hold the
// whole advance (the outline's columns included), so its text keeps the pitch of the plain font.
constexpr int kOutlinedTracking = -1;
// Each step that shrinks the scale until every glyph fits the cell height.
constexpr float kShrinkStep = 0.98f;

// A coverage byte in the four bits of a 4-4-4-4 channel.
int Nibble(uint8_t coverage) { return (coverage * 15 + 127) / 255; }

// One glyph cell: width x height coverage bytes, rows top first; in an outlined font, the ring
// round the ink: 1 where a pixel or one of its eight neighbours holds ink that shows (coverage
// that does not round to 0 in four bits).
struct Cell {
  int width = 1;
  std::vector<uint8_t> coverage;
  std::vector<uint8_t> ring;
};

// Rings the ink of an outlined cell (its ink lies a pixel clear of the cell's edges).
void Outline(Cell& cell, int height) {
  cell.ring.assign(cell.coverage.size(), 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < cell.width; x++) {
      if (Nibble(cell.coverage[static_cast<size_t>(y * cell.width + x)]) == 0) continue;
      for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ny++)
        for (int nx = std::max(0, x - 1); nx <= std::min(cell.width - 1, x + 1); nx++)
          cell.ring[static_cast<size_t>(ny * cell.width + nx)] = 1;
    }
}

// A coverage byte as a white 4-4-4-4 pixel (alpha in the top four bits, then red, green and
// blue): text output multiplies it by the text colour and blends by its alpha.
uint16_t WhitePixel(uint8_t coverage) { return static_cast<uint16_t>(Nibble(coverage) << 12 | 0x0FFF); }
// A pixel of an outlined glyph: opaque, its grey the ink's coverage. Tinted by the text colour it
// shows the colour where the ink covers the pixel and black where it does not, so the text
// carries its own dark ground whatever lies behind it.
uint16_t OutlinedPixel(uint8_t coverage) {
  const int grey = Nibble(coverage);
  return static_cast<uint16_t>(0xF000 | grey << 8 | grey << 4 | grey);
}

// One of the UI's state glyphs (28..31) in a cell of the font's height: a square for a switch, a
// circle for a radio entry, outlined, with a filled centre when on or selected. It stands on the
// baseline and is as tall as about three quarters of the height, margin pixels clear of the
// cell's edges.
Cell StateGlyph(int ch, int height, int baseline, int margin) {
  const int size = std::max(5, std::min(baseline - margin, height * 3 / 4));
  Cell cell;
  cell.width = size + 2 * margin;
  cell.coverage.assign(static_cast<size_t>(cell.width * height), 0);
  const bool round = ch >= 30, on = ch == 29 || ch == 31;
  const float centre = static_cast<float>(size - 1) / 2.0f, radius = centre;
  const int top = baseline - size;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      bool ink;
      if (round) {
        const float d = std::hypot(static_cast<float>(x) - centre, static_cast<float>(y) - centre);
        ink = std::fabs(d - radius) < 0.75f || (on && d <= radius - 2.0f);
      } else {
        const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
        const bool inside = x >= 2 && y >= 2 && x <= size - 3 && y <= size - 3;
        ink = edge || (on && inside);
      }
      const int row = top + y;
      if (ink && row >= 0 && row < height) cell.coverage[static_cast<size_t>(row * cell.width + margin + x)] = 255;
    }
  return cell;
}

// The glyph bitmaps' layout as the font loader fills them: rows of the cell height, left to right,
// a new bitmap when a row would reach below the bitmap. The number of bitmaps.
int GlyphBitmaps(const std::vector<int16_t>& widths, int height) {
  int x = 0, y = 0, bitmaps = 1;
  for (int16_t w : widths) {
    if (x + w > FONT_BITMAP_SIZE) {
      x = 0;
      y += height;
      if (y + height > FONT_BITMAP_SIZE) {
        bitmaps++;
        y = 0;
      }
    }
    x += w;
  }
  return bitmaps;
}

uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Whether every table the typeface's directory lists lies inside its bytes (stb_truetype trusts
// the offsets it reads, so a cut file must be refused before it looks).
bool TablesInside(const std::vector<uint8_t>& b, size_t offset) {
  if (offset > b.size() || b.size() - offset < 12) return false;
  const size_t tables = static_cast<size_t>(b[offset + 4] << 8 | b[offset + 5]);
  if ((b.size() - offset - 12) / 16 < tables) return false;
  for (size_t i = 0; i < tables; i++) {
    const size_t entry = offset + 12 + 16 * i;
    const uint64_t start = Big32(b, entry + 8), length = Big32(b, entry + 12);
    if (start + length > b.size()) return false;
  }
  return true;
}

std::vector<uint8_t> ReadTypeface(const std::string& path) {
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  std::vector<uint8_t> bytes;
  std::ifstream in;
  if (regular && !error && size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.open(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  if (!in || bytes.empty())
    throw std::runtime_error("cannot read the typeface " + path + ": install the Debian package " +
                             KIT_TYPEFACE_PACKAGE + " (scripts/install-deps does)");
  return bytes;
}

}  // namespace

std::vector<uint8_t> RasteriseFont(const std::vector<uint8_t>& typeface, const std::string& name, int height,
                                   bool outlined) {
  // An outlined glyph keeps a pixel clear of its cell's edges for the ring round its ink.
  const int margin = outlined ? 1 : 0;
  if (height < 1 + 2 * margin || height > FONT_BITMAP_SIZE)
    throw std::runtime_error("font " + name + ": glyph height " + std::to_string(height) + " is not " +
                             std::to_string(1 + 2 * margin) + ".." + std::to_string(FONT_BITMAP_SIZE));
  stbtt_fontinfo info;
  const int offset = typeface.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(typeface.data(), 0);
  if (offset < 0 || !TablesInside(typeface, static_cast<size_t>(offset)) ||
      !stbtt_InitFont(&info, typeface.data(), offset))
    throw std::runtime_error("font " + name + ": not a TrueType typeface");
  constexpr int count = KIT_FONT_LAST - KIT_FONT_FIRST + 1;
  for (int ch = KIT_FONT_TEXT_FIRST + 1; ch <= KIT_FONT_LAST; ch++)
    if (stbtt_FindGlyphIndex(&info, ch) == 0)
      throw std::runtime_error("font " + name + ": the typeface has no glyph for '" + std::string(1, char(ch)) + "'");

  // The scale at which the ink of every character, ascenders to descenders, spans the rows given,
  // shrunk while pixel rounding makes the union of their boxes taller than them; with the rows the
  // union then spans (top and bottom, from the baseline).
  int low = INT_MAX, high = INT_MIN;
  for (int ch = KIT_FONT_TEXT_FIRST; ch <= KIT_FONT_LAST; ch++) {
    int x0, y0, x1, y1;
    if (!stbtt_GetCodepointBox(&info, ch, &x0, &y0, &x1, &y1)) continue;
    low = std::min(low, y0);
    high = std::max(high, y1);
  }
  if (high <= low) throw std::runtime_error("font " + name + ": the typeface's glyphs have no ink");
  auto fit = [&](int rows, int* top, int* bottom) {
    float scale = static_cast<float>(rows) / static_cast<float>(high - low);
    for (int tries = 0;; tries++) {
      *top = INT_MAX, *bottom = INT_MIN;
      for (int ch = KIT_FONT_TEXT_FIRST; ch <= KIT_FONT_LAST; ch++) {
        int ix0, iy0, ix1, iy1;
        stbtt_GetCodepointBitmapBox(&info, ch, scale, scale, &ix0, &iy0, &ix1, &iy1);
        if (ix1 <= ix0 || iy1 <= iy0) continue;
        *top = std::min(*top, iy0);
        *bottom = std::max(*bottom, iy1);
      }
      if (*bottom - *top <= rows) return scale;
      if (tries == 100) throw std::runtime_error("font " + name + ": the glyphs do not fit the height");
      scale *= kShrinkStep;
    }
  };
  // The advances are those of the glyphs spanning the whole height; an outlined font's ink spans
  // the rows inside its margins.
  int top = 0, bottom = 0;
  const float scale = fit(height, &top, &bottom);
  const float ink_scale = outlined ? fit(height - 2 * margin, &top, &bottom) : scale;
  // The baseline's row in the cell, with what the ink leaves free shared above and below.
  const int baseline = margin - top + (height - 2 * margin - (bottom - top)) / 2;
  // The pixels text output leaves after every glyph.
  const int spacing = outlined ? kOutlinedTracking + 1 : kTextSpacing;

  // A monospaced typeface keeps its pitch: its glyphs are narrowed so that the advance, less the
  // spacing that text output adds after every glyph and the margins, holds them, and all cells
  // share that width.
  int pitch = 0;
  for (int ch = KIT_FONT_TEXT_FIRST; ch <= KIT_FONT_LAST; ch++) {
    int units, lsb;
    stbtt_GetCodepointHMetrics(&info, ch, &units, &lsb);
    pitch = ch == KIT_FONT_TEXT_FIRST || units == pitch ? units : -1;
  }
  const int pitch_pixels = pitch > 0 ? static_cast<int>(static_cast<float>(pitch) * scale + 0.5f) : 0;
  float scale_x = ink_scale;
  if (pitch > 0 && pitch_pixels > spacing + 2 * margin + 1)
    scale_x = static_cast<float>(pitch_pixels - spacing - 2 * margin) / static_cast<float>(pitch);

  // Each cell is the glyph's advance less that spacing, widened where the ink (and its margins)
  // reaches further; ink left of the origin moves the glyph right. An outlined monospaced glyph
  // that would widen its cell is narrowed instead, so that the pitch holds.
  std::vector<Cell> cells(count);
  std::vector<int> shift(count);
  std::vector<float> glyph_scale_x(count, scale_x);
  for (int i = 0; i < count; i++) {
    const int ch = KIT_FONT_FIRST + i;
    if (ch < KIT_FONT_TEXT_FIRST) {
      cells[i] = StateGlyph(ch, height, baseline, margin);
      continue;
    }
    int units, lsb, ix0, iy0, ix1, iy1;
    stbtt_GetCodepointHMetrics(&info, ch, &units, &lsb);
    const int pixels = pitch > 0 ? pitch_pixels : static_cast<int>(static_cast<float>(units) * scale + 0.5f);
    const int advance = std::max(1, pixels - spacing);
    for (int tries = 0;; tries++) {
      stbtt_GetCodepointBitmapBox(&info, ch, glyph_scale_x[i], ink_scale, &ix0, &iy0, &ix1, &iy1);
      if (!outlined || pitch <= 0 || ix1 <= ix0 || std::max(0, -ix0) + ix1 + 2 * margin <= advance || tries == 100)
        break;
      glyph_scale_x[i] *= kShrinkStep;
    }
    shift[i] = ix1 > ix0 ? std::max(0, -ix0) : 0;
    cells[i].width = std::max({1, advance, ix1 > ix0 ? shift[i] + ix1 + 2 * margin : 0});
  }
  // Cells that must line up share the widest one's width: every text cell of a monospaced
  // typeface, else the digits.
  auto same_width = [&](int from, int to) {
    int widest = 0;
    for (int i = from; i <= to; i++) widest = std::max(widest, cells[i].width);
    for (int i = from; i <= to; i++) cells[i].width = widest;
  };
  if (pitch > 0)
    same_width(KIT_FONT_TEXT_FIRST - KIT_FONT_FIRST, count - 1);
  else
    same_width('0' - KIT_FONT_FIRST, '9' - KIT_FONT_FIRST);

  std::vector<uint8_t> ink;
  for (int i = 0; i < count; i++) {
    const int ch = KIT_FONT_FIRST + i;
    Cell& cell = cells[i];
    if (ch >= KIT_FONT_TEXT_FIRST) {
      cell.coverage.assign(static_cast<size_t>(cell.width * height), 0);
      int ix0, iy0, ix1, iy1;
      stbtt_GetCodepointBitmapBox(&info, ch, glyph_scale_x[i], ink_scale, &ix0, &iy0, &ix1, &iy1);
      const int w = ix1 - ix0, h = iy1 - iy0;
      if (w > 0 && h > 0) {
        ink.assign(static_cast<size_t>(w * h), 0);
        stbtt_MakeCodepointBitmap(&info, ink.data(), w, h, w, glyph_scale_x[i], ink_scale, ch);
        // Ink beyond the margins (none, the sizes above see to it) is dropped: the ring must close.
        for (int y = 0; y < h; y++) {
          const int row = baseline + iy0 + y;
          if (row < margin || row >= height - margin) continue;
          for (int x = 0; x < w; x++) {
            const int col = margin + shift[i] + ix0 + x;
            if (col >= margin && col < cell.width - margin)
              cell.coverage[static_cast<size_t>(row * cell.width + col)] = ink[y * w + x];
          }
        }
      }
    }
    if (outlined) Outline(cell, height);
  }

  ks_test::FontDesc desc;
  desc.flags = FONT_FLAG_16BIT | FONT_FLAG_PROPORTIONAL | FONT_FLAG_4444 | (outlined ? FONT_FLAG_TRACKING : 0);
  desc.tracking = outlined ? kOutlinedTracking : 0;
  desc.height = static_cast<int16_t>(height);
  desc.baseline = static_cast<int16_t>(kBrightness << 8 | baseline);
  desc.first = KIT_FONT_FIRST;
  desc.last = KIT_FONT_LAST;
  desc.name = name;
  desc.width = 1;
  for (const Cell& cell : cells) {
    if (cell.width > FONT_BITMAP_SIZE)
      throw std::runtime_error("font " + name + ": a glyph is wider than " + std::to_string(FONT_BITMAP_SIZE));
    desc.widths.push_back(static_cast<int16_t>(cell.width));
    desc.width = std::max<int16_t>(desc.width, static_cast<int16_t>(cell.width));
  }
  if (GlyphBitmaps(desc.widths, height) > MAX_FONT_BITMAPS)
    throw std::runtime_error("font " + name + ": the glyphs need more than " + std::to_string(MAX_FONT_BITMAPS) +
                             " glyph bitmaps");
  desc.pixel = [&cells](int ch, int x, int y) {
    const Cell& cell = cells[static_cast<size_t>(ch - KIT_FONT_FIRST)];
    const size_t at = static_cast<size_t>(y * cell.width + x);
    if (cell.ring.empty()) return WhitePixel(cell.coverage[at]);
    return cell.ring[at] ? OutlinedPixel(cell.coverage[at]) : uint16_t{0};
  };
  return ks_test::BuildFontFile(desc);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> KitFontFiles(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> typefaces;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const KitFont& font : KIT_FONTS) {
    auto it = typefaces.find(font.typeface);
    if (it == typefaces.end()) it = typefaces.emplace(font.typeface, ReadTypeface(dir + "/" + font.typeface)).first;
    const std::string name =
        std::string(font.typeface).substr(0, std::string(font.typeface).rfind('.')) + " " + std::to_string(font.height);
    files.emplace_back(font.file, RasteriseFont(it->second, name, font.height, font.outlined));
  }
  return files;
}

}  // namespace ks_kit

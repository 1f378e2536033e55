// The kit's font files: TrueType glyphs rasterised with stb_truetype (whose implementation lives
// in this file only) into anti-aliased 4-4-4-4 glyph cells, written by tests/support's font writer.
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
// Each step that shrinks the scale until every glyph fits the cell height.
constexpr float kShrinkStep = 0.98f;

// One glyph cell: width x height coverage bytes, rows top first.
struct Cell {
  int width = 1;
  std::vector<uint8_t> coverage;
};

// A coverage byte as a white 4-4-4-4 pixel (alpha in the top four bits, then red, green and
// blue): text output multiplies it by the text colour and blends by its alpha.
uint16_t WhitePixel(uint8_t coverage) {
  const int alpha = (coverage * 15 + 127) / 255;
  return static_cast<uint16_t>(alpha << 12 | 0x0FFF);
}

// One of the UI's state glyphs (28..31) in a cell of the font's height: a square for a switch, a
// circle for a radio entry, outlined, with a filled centre when on or selected. It stands on the
// baseline and is as tall as about three quarters of the height.
Cell StateGlyph(int ch, int height, int baseline) {
  const int size = std::max(5, std::min(baseline, height * 3 / 4));
  Cell cell;
  cell.width = size;
  cell.coverage.assign(static_cast<size_t>(size * height), 0);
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
      if (ink && row >= 0 && row < height) cell.coverage[static_cast<size_t>(row * size + x)] = 255;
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

std::vector<uint8_t> RasteriseFont(const std::vector<uint8_t>& typeface, const std::string& name, int height) {
  if (height < 1 || height > FONT_BITMAP_SIZE)
    throw std::runtime_error("font " + name + ": glyph height " + std::to_string(height) + " is not 1.." +
                             std::to_string(FONT_BITMAP_SIZE));
  stbtt_fontinfo info;
  const int offset = typeface.size() < 12 ? -1 : stbtt_GetFontOffsetForIndex(typeface.data(), 0);
  if (offset < 0 || !TablesInside(typeface, static_cast<size_t>(offset)) ||
      !stbtt_InitFont(&info, typeface.data(), offset))
    throw std::runtime_error("font " + name + ": not a TrueType typeface");
  constexpr int count = KIT_FONT_LAST - KIT_FONT_FIRST + 1;
  for (int ch = KIT_FONT_TEXT_FIRST + 1; ch <= KIT_FONT_LAST; ch++)
    if (stbtt_FindGlyphIndex(&info, ch) == 0)
      throw std::runtime_error("font " + name + ": the typeface has no glyph for '" + std::string(1, char(ch)) + "'");

  // The scale at which the ink of every character, ascenders to descenders, spans the cell height,
  // shrunk while pixel rounding makes the union of their boxes taller than the cell.
  int low = INT_MAX, high = INT_MIN;
  for (int ch = KIT_FONT_TEXT_FIRST; ch <= KIT_FONT_LAST; ch++) {
    int x0, y0, x1, y1;
    if (!stbtt_GetCodepointBox(&info, ch, &x0, &y0, &x1, &y1)) continue;
    low = std::min(low, y0);
    high = std::max(high, y1);
  }
  if (high <= low) throw std::runtime_error("font " + name + ": the typeface's glyphs have no ink");
  float scale = static_cast<float>(height) / static_cast<float>(high - low);
  int top = 0, bottom = 0;
  for (int tries = 0;; tries++) {
    top = INT_MAX, bottom = INT_MIN;
    for (int ch = KIT_FONT_TEXT_FIRST; ch <= KIT_FONT_LAST; ch++) {
      int ix0, iy0, ix1, iy1;
      stbtt_GetCodepointBitmapBox(&info, ch, scale, scale, &ix0, &iy0, &ix1, &iy1);
      if (ix1 <= ix0 || iy1 <= iy0) continue;
      top = std::min(top, iy0);
      bottom = std::max(bottom, iy1);
    }
    if (bottom - top <= height) break;
    if (tries == 100) throw std::runtime_error("font " + name + ": the glyphs do not fit the height");
    scale *= kShrinkStep;
  }
  // The baseline's row in the cell, with what the ink leaves free shared above and below.
  const int baseline = -top + (height - (bottom - top)) / 2;

  // A monospaced typeface keeps its pitch: its glyphs are narrowed so that the advance, less the
  // spacing that text output adds after every glyph, holds them, and all cells share that width.
  int pitch = 0;
  for (int ch = KIT_FONT_TEXT_FIRST; ch <= KIT_FONT_LAST; ch++) {
    int units, lsb;
    stbtt_GetCodepointHMetrics(&info, ch, &units, &lsb);
    pitch = ch == KIT_FONT_TEXT_FIRST || units == pitch ? units : -1;
  }
  float scale_x = scale;
  if (pitch > 0) {
    const int pixels = static_cast<int>(static_cast<float>(pitch) * scale + 0.5f);
    if (pixels > kTextSpacing + 1) scale_x = static_cast<float>(pixels - kTextSpacing) / static_cast<float>(pitch);
  }

  // Each cell is the glyph's advance less that spacing, widened where the ink reaches further;
  // ink left of the origin moves the glyph right.
  std::vector<Cell> cells(count);
  std::vector<int> shift(count);
  for (int i = 0; i < count; i++) {
    const int ch = KIT_FONT_FIRST + i;
    if (ch < KIT_FONT_TEXT_FIRST) {
      cells[i] = StateGlyph(ch, height, baseline);
      continue;
    }
    int units, lsb, ix0, iy0, ix1, iy1;
    stbtt_GetCodepointHMetrics(&info, ch, &units, &lsb);
    stbtt_GetCodepointBitmapBox(&info, ch, scale_x, scale, &ix0, &iy0, &ix1, &iy1);
    const int pixels = static_cast<int>(static_cast<float>(units) * scale_x + 0.5f);
    shift[i] = ix1 > ix0 ? std::max(0, -ix0) : 0;
    cells[i].width = std::max({1, pitch > 0 ? pixels : pixels - kTextSpacing, ix1 > ix0 ? shift[i] + ix1 : 0});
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
    if (ch < KIT_FONT_TEXT_FIRST) continue;
    Cell& cell = cells[i];
    cell.coverage.assign(static_cast<size_t>(cell.width * height), 0);
    int ix0, iy0, ix1, iy1;
    stbtt_GetCodepointBitmapBox(&info, ch, scale_x, scale, &ix0, &iy0, &ix1, &iy1);
    const int w = ix1 - ix0, h = iy1 - iy0;
    if (w <= 0 || h <= 0) continue;
    ink.assign(static_cast<size_t>(w * h), 0);
    stbtt_MakeCodepointBitmap(&info, ink.data(), w, h, w, scale_x, scale, ch);
    for (int y = 0; y < h; y++) {
      const int row = baseline + iy0 + y;
      if (row < 0 || row >= height) continue;
      for (int x = 0; x < w; x++) {
        const int col = shift[i] + ix0 + x;
        if (col >= 0 && col < cell.width) cell.coverage[static_cast<size_t>(row * cell.width + col)] = ink[y * w + x];
      }
    }
  }

  ks_test::FontDesc desc;
  desc.flags = FONT_FLAG_16BIT | FONT_FLAG_PROPORTIONAL | FONT_FLAG_4444;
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
    return WhitePixel(cell.coverage[static_cast<size_t>(y * cell.width + x)]);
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
    files.emplace_back(font.file, RasteriseFont(it->second, name, font.height));
  }
  return files;
}

}  // namespace ks_kit

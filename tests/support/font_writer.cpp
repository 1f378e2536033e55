// Font files for tests and benchmarks, byte by byte in file order.
#include "tests/support/font_writer.h"

#include <cstdio>

namespace ks_test {

namespace {

// Assembles a font file in memory and writes it to disk, once or under each game font name.
// Numbers are stored low byte first, and the flags decide which optional blocks appear and how
// glyphs are coded. Glyph data is gathered in a separate buffer because its size precedes it in
// the file.
void put16(std::vector<uint8_t>& v, int value) {
  v.push_back(static_cast<uint8_t>(value & 0xff));
  v.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}
void put32(std::vector<uint8_t>& v, uint32_t value) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

int FontCharWidth(const FontDesc& desc, int ch) {
  // A character below first wraps to a huge index, fails the bounds test and gets the fixed width.
  const size_t i = static_cast<size_t>(ch - desc.first);
  if ((desc.flags & 2) && i < desc.widths.size()) return desc.widths[i] & 0xff;
  return desc.width;
}

std::vector<uint8_t> BuildFontFile(const FontDesc& desc) {
  std::vector<uint8_t> out;
  put32(out, desc.magic.value_or(0xFEEDBABA));
  put16(out, desc.width);
  put16(out, desc.height);
  put16(out, desc.flags);
  put16(out, desc.baseline);
  out.push_back(desc.first);
  out.push_back(desc.last);
  for (size_t i = 0; i < 32; i++) out.push_back(i < desc.name.size() ? static_cast<uint8_t>(desc.name[i]) : 0);
  if (desc.flags & 0x20) {
    // The value and its 62 zeros make a 64-byte block.
    put16(out, desc.tracking);
    out.insert(out.end(), 62, 0);
  }
  if (desc.flags & 2)
    for (int16_t w : desc.widths) put16(out, w);
  if (desc.flags & 4) {
    put16(out, desc.kerning_count.value_or(static_cast<int16_t>(desc.kerning.size())));
    for (const auto& k : desc.kerning) out.insert(out.end(), k.begin(), k.end());
  }

  std::vector<uint8_t> data;
  const int h = desc.height;
  // ch is an int, so the loop still ends when last is 255.
  for (int ch = desc.first; ch <= desc.last && h > 0; ch++) {
    const int w = FontCharWidth(desc, ch);
    if (w <= 0) continue;
    for (int y = 0; y < h; y++) {
      if (desc.flags & 1) {
        for (int x = 0; x < w; x++) put16(data, desc.pixel ? desc.pixel(ch, x, y) : 0xFFFF);
      } else {
        // Rows are padded to whole bytes, leftmost pixel in the top bit: a width of 10 takes 2
        // bytes, and pixel 9 sets 0x40 in the second.
        std::vector<uint8_t> row(static_cast<size_t>((w + 7) / 8), 0);
        for (int x = 0; x < w; x++)
          if (!desc.bit || desc.bit(ch, x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        data.insert(data.end(), row.begin(), row.end());
      }
    }
  }
  put32(out, static_cast<uint32_t>(desc.data_size.value_or(static_cast<int32_t>(data.size()))));
  out.insert(out.end(), data.begin(), data.end());
  // Only shortens; a limit at or beyond the full size changes nothing.
  if (desc.truncate_to && *desc.truncate_to < out.size()) out.resize(*desc.truncate_to);
  return out;
}

bool WriteFontFile(const std::string& path, const FontDesc& desc) {
  const std::vector<uint8_t> bytes = BuildFontFile(desc);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as failure since
  // buffered bytes may be lost there.
  return fclose(f) == 0 && ok;
}

bool WriteGameFontFiles(const std::string& dir, const FontDesc& desc) {
  // Stops at the first failure, leaving the files already written in place.
  for (const char* name : GAME_FONT_FILES)
    if (!WriteFontFile(dir + "/" + name, desc)) return false;
  return true;
}

}  // namespace ks_test

// Font files for tests and benchmarks, byte by byte in file order.
#include "tests/support/font_writer.h"

#include <cstdio>

namespace ks_test {

namespace {

void put16(std::vector<uint8_t>& v, int value) {
  v.push_back(static_cast<uint8_t>(value & 0xff));
  v.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}
void put32(std::vector<uint8_t>& v, uint32_t value) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

int FontCharWidth(const FontSpec& spec, int ch) {
  const size_t i = static_cast<size_t>(ch - spec.first);
  if ((spec.flags & 2) && i < spec.widths.size()) return spec.widths[i] & 0xff;
  return spec.width;
}

std::vector<uint8_t> BuildFontFile(const FontSpec& spec) {
  std::vector<uint8_t> out;
  put32(out, spec.magic.value_or(0xFEEDBABA));
  put16(out, spec.width);
  put16(out, spec.height);
  put16(out, spec.flags);
  put16(out, spec.baseline);
  out.push_back(spec.first);
  out.push_back(spec.last);
  for (size_t i = 0; i < 32; i++) out.push_back(i < spec.name.size() ? static_cast<uint8_t>(spec.name[i]) : 0);
  if (spec.flags & 0x20) {
    put16(out, spec.tracking);
    out.insert(out.end(), 62, 0);
  }
  if (spec.flags & 2)
    for (int16_t w : spec.widths) put16(out, w);
  if (spec.flags & 4) {
    put16(out, spec.kerning_count.value_or(static_cast<int16_t>(spec.kerning.size())));
    for (const auto& k : spec.kerning) out.insert(out.end(), k.begin(), k.end());
  }

  std::vector<uint8_t> data;
  const int h = spec.height;
  for (int ch = spec.first; ch <= spec.last && h > 0; ch++) {
    const int w = FontCharWidth(spec, ch);
    if (w <= 0) continue;
    for (int y = 0; y < h; y++) {
      if (spec.flags & 1) {
        for (int x = 0; x < w; x++) put16(data, spec.pixel ? spec.pixel(ch, x, y) : 0xFFFF);
      } else {
        std::vector<uint8_t> row(static_cast<size_t>((w + 7) / 8), 0);
        for (int x = 0; x < w; x++)
          if (!spec.bit || spec.bit(ch, x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        data.insert(data.end(), row.begin(), row.end());
      }
    }
  }
  put32(out, static_cast<uint32_t>(spec.data_size.value_or(static_cast<int32_t>(data.size()))));
  out.insert(out.end(), data.begin(), data.end());
  if (spec.truncate_to && *spec.truncate_to < out.size()) out.resize(*spec.truncate_to);
  return out;
}

bool WriteFontFile(const std::string& path, const FontSpec& spec) {
  const std::vector<uint8_t> bytes = BuildFontFile(spec);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace ks_test

// Hand-built PCX files for tests and fuzz seeds: the 128-byte header field by field and the
// run-length data run by run, so that a test states exactly the bytes a reader meets.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bytes.h"

namespace ks_test {

struct PcxHeader {
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits_per_pixel = 8;
  int16_t xmin = 0, ymin = 0, xmax = 1, ymax = 1;
  uint8_t planes = 1;
  uint16_t bytes_per_line = 2;
};

inline Bytes pcx_header(const PcxHeader& h) {
  Bytes b;
  b.u8(10).u8(h.version).u8(h.encoding).u8(h.bits_per_pixel);
  b.i16(h.xmin).i16(h.ymin).i16(h.xmax).i16(h.ymax);
  b.i16(72).i16(72).zeros(48).u8(0).u8(h.planes).u16(h.bytes_per_line).u16(1);
  b.zeros(128 - b.size());
  return b;
}

// Run-length data of one segment (a row or a plane): runs of 2 or more, and single bytes of 192 or
// more, as 0xC0 | count and the byte; other single bytes as they are.
inline Bytes& pcx_rle(Bytes& b, const std::vector<uint8_t>& seg) {
  size_t i = 0;
  while (i < seg.size()) {
    size_t run = 1;
    while (i + run < seg.size() && seg[i + run] == seg[i] && run < 63) run++;
    if (run > 1 || seg[i] >= 192)
      b.u8(static_cast<uint8_t>(0xC0 | run)).u8(seg[i]);
    else
      b.u8(seg[i]);
    i += run;
  }
  return b;
}

// The 769-byte palette block of an 8-bit file: the marker 12 and 256 red, green, blue triples.
inline Bytes& pcx_palette(Bytes& b, const std::vector<uint8_t>& rgb) {
  b.u8(12);
  for (size_t i = 0; i < 768; i++) b.u8(i < rgb.size() ? rgb[i] : 0);
  return b;
}

}  // namespace ks_test

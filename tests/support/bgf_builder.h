// Hand-built bgf and TGA images for tests: headers field by field and run-length data run by run,
// so that a test can state exactly the bytes a reader meets (including wrong ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace ks_test {

struct BgfHeader {
  uint8_t id_length = 0;
  uint8_t colour_map = 0;
  uint8_t type = 122;
  std::string name = "test.bgf";  // types 121-123: written with a NUL; 124, 126, 127: a 35-byte field
  bool name_terminated = true;    // types 121-123: false writes the name without its NUL
  int8_t mips = 1;                // types 121-124 only
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 32;
  uint8_t descriptor = 0x28;
  std::string image_id;  // written after the header (id_length is set from it when not 0)
};

// The header bytes up to the pixel data.
inline Bytes bgf_header(const BgfHeader& h) {
  Bytes b;
  b.u8(h.image_id.empty() ? h.id_length : static_cast<uint8_t>(h.image_id.size())).u8(h.colour_map).u8(h.type);
  if (h.type >= 121 && h.type <= 123) {
    b.str(h.name);
    if (h.name_terminated) b.u8(0);
  } else if (h.type == 124 || h.type == 126 || h.type == 127) {
    b.fixed(h.name, 35);
  }
  if (h.type >= 121 && h.type <= 124) b.u8(static_cast<uint8_t>(h.mips));
  b.zeros(9).u16(h.width).u16(h.height).u8(h.depth).u8(h.descriptor).str(h.image_id);
  return b;
}

// One run of run-length data: count 0 (one pixel) or 2-250 (that many).
inline Bytes& rle_run(Bytes& b, int count, uint16_t pixel) { return b.u8(static_cast<uint8_t>(count)).u16(pixel); }

// Runs for a list of pixels, each written singly (count 0).
inline Bytes& rle_singles(Bytes& b, const std::vector<uint16_t>& pixels) {
  for (uint16_t p : pixels) rle_run(b, 0, p);
  return b;
}

// A whole one-level type-122 (or other run-length type) image of the given pixels, row by row.
inline Bytes bgf_image(uint8_t type, const std::string& name, uint16_t w, uint16_t h,
                       const std::vector<uint16_t>& pixels) {
  BgfHeader hd;
  hd.type = type;
  hd.name = name;
  hd.width = w;
  hd.height = h;
  Bytes b = bgf_header(hd);
  return rle_singles(b, pixels);
}

}  // namespace ks_test

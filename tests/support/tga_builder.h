// Hand-built TGA files for tests, benchmarks, fuzz seeds and the kit: the 18-byte header field by
// field and the pixels as blue, green, red, alpha bytes, so that a test states exactly the bytes a
// reader meets. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace ks_test {

struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t colour_map_type = 0;
  uint8_t image_type = 2;  // uncompressed true colour
  uint16_t width = 0, height = 0;
  uint8_t depth = 32;
  uint8_t descriptor = 0x08;  // 8 alpha bits; | 0x20 for rows stored top to bottom
};

inline Bytes tga_header(const TgaHeader& h) {
  Bytes b;
  b.u8(h.id_length).u8(h.colour_map_type).u8(h.image_type).zeros(5).u16(0).u16(0);
  b.u16(h.width).u16(h.height).u8(h.depth).u8(h.descriptor);
  b.zeros(h.id_length);
  return b;
}

// A 32-bit picture from one 0xAARRGGBB value per pixel, top row first; stored top to bottom when
// top_down, else bottom to top (the rows reversed in the file).
inline Bytes tga_image(int width, int height, const std::vector<uint32_t>& argb, bool top_down) {
  TgaHeader h;
  h.width = static_cast<uint16_t>(width);
  h.height = static_cast<uint16_t>(height);
  h.descriptor = static_cast<uint8_t>(top_down ? 0x28 : 0x08);
  Bytes b = tga_header(h);
  for (int i = 0; i < height; i++) {
    const int y = top_down ? i : height - 1 - i;
    for (int x = 0; x < width; x++) {
      const uint32_t p = argb[static_cast<size_t>(y) * width + x];
      b.u8(static_cast<uint8_t>(p)).u8(static_cast<uint8_t>(p >> 8)).u8(static_cast<uint8_t>(p >> 16));
      b.u8(static_cast<uint8_t>(p >> 24));
    }
  }
  return b;
}

// The colour every pixel of tga_from_alpha gets at (x, y): a gradient, so that copies can be told
// from their source.
inline uint32_t tga_test_rgb(int x, int y) {
  return static_cast<uint32_t>((x * 8) & 0xFF) << 16 | static_cast<uint32_t>((y * 8) & 0xFF) << 8 | 0x40;
}

// A picture whose alpha channel is the given bytes (top row first) over tga_test_rgb's colours.
inline Bytes tga_from_alpha(int width, int height, const std::vector<uint8_t>& alpha, bool top_down) {
  std::vector<uint32_t> argb(alpha.size());
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const size_t i = static_cast<size_t>(y) * width + x;
      argb[i] = static_cast<uint32_t>(alpha[i]) << 24 | tga_test_rgb(x, y);
    }
  return tga_image(width, height, argb, top_down);
}

// Alpha bytes from rows of text, one character per pixel: '.' nothing (255), '0'-'9' hot spots 0-9,
// 'A'-'Z' windows 0-25 (128 + n), '#' corner marker (254).
inline std::vector<uint8_t> alpha_from_rows(const std::vector<std::string>& rows) {
  std::vector<uint8_t> out;
  for (const std::string& row : rows)
    for (char c : row) {
      if (c >= '0' && c <= '9')
        out.push_back(static_cast<uint8_t>(c - '0'));
      else if (c >= 'A' && c <= 'Z')
        out.push_back(static_cast<uint8_t>(128 + c - 'A'));
      else if (c == '#')
        out.push_back(254);
      else
        out.push_back(255);
    }
  return out;
}

}  // namespace ks_test

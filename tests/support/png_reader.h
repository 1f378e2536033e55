// A small PNG reader for tests that check written PNG files: checks the signature and every chunk's
// CRC, inflates the IDAT stream with zlib and undoes the five row filters. Handles 8-bit RGB and
// RGBA without interlacing, which is what the game writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

struct PngImage {
  int width = 0;
  int height = 0;
  int channels = 0;             // 3 or 4
  std::vector<uint8_t> pixels;  // rows top to bottom, channels bytes a pixel
  std::string error;            // empty when the file decoded
};

PngImage decode_png(const std::string& bytes);

}  // namespace ks_test

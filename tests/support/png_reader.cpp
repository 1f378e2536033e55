// The test PNG reader; see png_reader.h.
#include "tests/support/png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace ks_test {

namespace {

// Decodes a PNG held in a string into plain rows of pixels, for 8-bit RGB or RGBA without
// interlacing. It walks the chunks checking lengths and CRCs, gathers the IDAT data, inflates it
// in one go and then undoes the row filters from top to bottom. A failure sets error and returns
// at once, so callers must look at error before using the pixels.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For 10, 20, 15 the
// estimate is 15, so c wins.
int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

PngImage decode_png(const std::string& bytes) {
  PngImage img;
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (n < 8 || memcmp(d, sig, 8) != 0) {
    img.error = "no PNG signature";
    return img;
  }
  std::vector<uint8_t> idat;
  bool seen_end = false;
  for (size_t at = 8; at < n && !seen_end;) {
    if (n - at < 12) {
      img.error = "truncated chunk";
      return img;
    }
    uint32_t len = be32(d + at);
    // The check above guarantees 12 bytes left, so the subtraction can't wrap, whereas adding to
    // len might.
    if (len > n - at - 12) {
      img.error = "chunk longer than the file";
      return img;
    }
    std::string type(reinterpret_cast<const char*>(d + at + 4), 4);
    const uint8_t* data = d + at + 8;
    // The CRC covers the type and the data but not the length, hence len + 4 from the type on.
    uint32_t crc = static_cast<uint32_t>(crc32(0, d + at + 4, len + 4));
    if (crc != be32(data + len)) {
      img.error = "bad CRC in " + type;
      return img;
    }
    if (type == "IHDR") {
      if (len != 13) {
        img.error = "bad IHDR";
        return img;
      }
      img.width = static_cast<int>(be32(data));
      img.height = static_cast<int>(be32(data + 4));
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
        img.error = "unsupported PNG kind";
        return img;
      }
      img.channels = data[9] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so it is joined before inflating.
      idat.insert(idat.end(), data, data + len);
    } else if (type == "IEND") {
      seen_end = true;
    }
    at += 12 + len;
  }
  if (!seen_end || img.channels == 0) {
    img.error = "missing IHDR or IEND";
    return img;
  }
  size_t stride = static_cast<size_t>(img.width) * img.channels;
  // Each row has a filter byte in front: 2 RGB pixels make a stride of 6 and 7 raw bytes.
  std::vector<uint8_t> raw((stride + 1) * img.height);
  uLongf raw_len = raw.size();
  if (uncompress(raw.data(), &raw_len, idat.data(), idat.size()) != Z_OK || raw_len != raw.size()) {
    img.error = "IDAT does not inflate to the image size";
    return img;
  }
  img.pixels.assign(stride * img.height, 0);
  int bpp = img.channels;
  for (int y = 0; y < img.height; y++) {
    uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &img.pixels[y * stride];
    const uint8_t* up = y > 0 ? &img.pixels[(y - 1) * stride] : nullptr;
    for (size_t x = 0; x < stride; x++) {
      // Neighbours outside the image count as 0. They are read from finished output, not from raw,
      // so rows and bytes must be done in order.
      int a = x >= static_cast<size_t>(bpp) ? out[x - bpp] : 0;
      int b = up ? up[x] : 0;
      int c = (up && x >= static_cast<size_t>(bpp)) ? up[x - bpp] : 0;
      int v;
      switch (filter) {
        case 0: v = in[x]; break;
        case 1: v = in[x] + a; break;
        case 2: v = in[x] + b; break;
        case 3: v = in[x] + (a + b) / 2; break;
        case 4: v = in[x] + paeth(a, b, c); break;
        default: img.error = "bad filter type"; return img;
      }
      // Filters work modulo 256, so the cast is part of the sum: 250 + 10 gives 4.
      out[x] = static_cast<uint8_t>(v);
    }
  }
  return img;
}

}  // namespace ks_test

// Hand-built IFF files for tests and fuzz seeds: big-endian chunks ("FORM", "BMHD", "CMAP",
// "BODY", "ANHD", "DLTA") assembled field by field, so that a test states exactly the bytes a
// reader meets, including wrong ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace ks_test {

inline Bytes& be16(Bytes& b, uint16_t v) { return b.u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
inline Bytes& be32(Bytes& b, uint32_t v) {
  return b.u8(static_cast<uint8_t>(v >> 24))
      .u8(static_cast<uint8_t>(v >> 16))
      .u8(static_cast<uint8_t>(v >> 8))
      .u8(static_cast<uint8_t>(v));
}

// One chunk: id, big-endian length of data, data, and a pad byte when the length is odd.
inline Bytes iff_chunk(const std::string& id, const std::vector<uint8_t>& data, bool pad = true) {
  Bytes b;
  b.fixed(id, 4);
  be32(b, static_cast<uint32_t>(data.size()));
  b.raw(data);
  if (pad && (data.size() & 1)) b.u8(0);
  return b;
}

// A FORM of the given type around already built chunks (length = type + chunks).
inline Bytes iff_form(const std::string& type, const std::vector<Bytes>& chunks) {
  Bytes inner;
  inner.fixed(type, 4);
  for (const Bytes& c : chunks) inner.raw(c.data());
  return iff_chunk("FORM", inner.data());
}

struct Bmhd {
  int16_t width = 2, height = 2, x = 0, y = 0;
  uint8_t planes = 8, masking = 0, compression = 0;
  uint16_t transparent = 0;
  uint8_t x_aspect = 1, y_aspect = 1;
  int16_t page_width = 320, page_height = 200;
};

// The 20 data bytes of a BMHD chunk.
inline Bytes bmhd(const Bmhd& h) {
  Bytes d;
  be16(d, static_cast<uint16_t>(h.width));
  be16(d, static_cast<uint16_t>(h.height));
  be16(d, static_cast<uint16_t>(h.x));
  be16(d, static_cast<uint16_t>(h.y));
  d.u8(h.planes).u8(h.masking).u8(h.compression).u8(0);
  be16(d, h.transparent);
  d.u8(h.x_aspect).u8(h.y_aspect);
  be16(d, static_cast<uint16_t>(h.page_width));
  be16(d, static_cast<uint16_t>(h.page_height));
  return iff_chunk("BMHD", d.data());
}

// A CMAP of 8-bit red, green, blue triples.
inline Bytes cmap(const std::vector<uint8_t>& rgb) { return iff_chunk("CMAP", rgb); }

// An uncompressed BODY of rows (each padded to an even width, with a mask row after it when masked).
inline Bytes body_raw(int width, const std::vector<std::vector<uint8_t>>& rows, bool masked = false) {
  Bytes d;
  for (const auto& r : rows) {
    d.raw(r);
    if (masked) d.zeros(static_cast<size_t>(width));
    if (width & 1) d.u8(0);
  }
  return iff_chunk("BODY", d.data());
}

// ByteRun1 data of one byte sequence: literal runs of up to 128 bytes, repeats of 3 or more.
inline std::vector<uint8_t> byterun1(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == in[i] && run < 128) run++;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - static_cast<int>(run))));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t start = i, n = 0;
    while (i < in.size() && n < 128) {
      size_t r = 1;
      while (i + r < in.size() && in[i + r] == in[i] && r < 3) r++;
      if (r >= 3) break;
      i++;
      n++;
    }
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), in.begin() + static_cast<long>(start), in.begin() + static_cast<long>(start + n));
  }
  return out;
}

// A whole "PBM " picture: header, palette and an uncompressed (or ByteRun1) body of the indices.
inline Bytes pbm_file(const Bmhd& h, const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& indices) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < h.height; y++)
    rows.emplace_back(indices.begin() + y * h.width, indices.begin() + (y + 1) * h.width);
  Bytes body;
  if (h.compression == 1) {
    Bytes d;
    for (const auto& r : rows) {
      d.raw(byterun1(r));
      if (h.masking == 1) d.raw(byterun1(std::vector<uint8_t>(r.size(), 0)));
    }
    body = iff_chunk("BODY", d.data());
  } else {
    body = body_raw(h.width, rows, h.masking == 1);
  }
  return iff_form("PBM ", {bmhd(h), cmap(rgb), body});
}

}  // namespace ks_test

// Hand-built hot-spot map files ("TelComon.HSM") for tests and fuzz seeds, written field by field
// from plain records so that a test states the bytes without the engine's own writer. Free of the
// test framework.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/bytes.h"

namespace ks_test {

struct HsmSpot {
  int32_t first_scanline = 0;
  std::vector<std::pair<int32_t, int32_t>> runs;  // start x, end x per row
};

struct HsmWin {
  // x0, y0, width, height, left min/max x, right min/max x, top first/last row, bottom first/last row.
  std::array<int32_t, 12> ints{-1, -1, -1, -1, 640, 0, 640, 0, -1, 0, -1, 0};
  // Left-top, right-top, left-bottom, right-bottom; written when the side's first row is not -1.
  std::array<std::vector<uint8_t>, 4> masks;
};

inline Bytes hsm_bytes(const std::vector<HsmSpot>& spots, const std::vector<HsmWin>& windows) {
  Bytes b;
  b.u8(static_cast<uint8_t>(spots.size()));
  for (const HsmSpot& s : spots) {
    b.i32(s.first_scanline).i32(static_cast<int32_t>(s.runs.size()));
    for (const auto& r : s.runs) b.i32(r.first).i32(r.second);
  }
  b.i32(static_cast<int32_t>(windows.size()));
  for (const HsmWin& w : windows) {
    for (int32_t v : w.ints) b.i32(v);
    for (int c = 0; c < 4; c++)
      if (w.ints[c < 2 ? 8 : 10] != -1) b.raw(w.masks[c]);
  }
  return b;
}

}  // namespace ks_test

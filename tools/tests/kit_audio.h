// What the kit's sound tests read from the game's sound output written by SDL's disk driver.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ks_kit_test {

// The strength of one frequency in a stretch of 22050 Hz mono samples (Goertzel), per sample.
inline double Strength(const std::vector<double>& s, size_t from, size_t count, double hz) {
  const double w = 2 * M_PI * hz / 22050, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = from; i < from + count && i < s.size(); i++) {
    const double n = s[i] + c * a - b;
    b = a;
    a = n;
  }
  return std::sqrt(std::max(0.0, a * a + b * b - c * a * b)) / static_cast<double>(count);
}

}  // namespace ks_kit_test

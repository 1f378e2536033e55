// Fixed-point angle tables and the lookups over them. The tables are filled once by
// angle_InitTables at start-up and only read afterwards.
#include "platform/fix.h"

#include <cmath>

float angle_SinTable[321];
angle angle_AsinTable[257];
angle angle_AcosTable[257];

namespace {

// The float values of pi and of a full turn in radians that the tables are built from.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Arc-table lookup for 0 <= ax < 1 (the caller handles NaN and the limits, so the conversion to
// int below is always in range). Integer interpolation with an arithmetic shift, as the tables
// were built for.
inline int arc_lookup(const angle* table, float ax) {
  int n = static_cast<int>(ax * 65536.0f);
  int i = n >> 8;
  int f = n & 0xFF;
  int lo = table[i];
  int hi = table[i + 1];
  return lo + (((hi - lo) * f) >> 8);
}

inline angle negate(int v) { return static_cast<angle>((0x10000 - v) & 0xFFFF); }

}  // namespace

void angle_InitTables() {
  for (int i = 0; i <= 320; i++) {
    float a = static_cast<float>(i * (1.0 / 256.0) * 2.0 * static_cast<double>(kPi));
    angle_SinTable[i] = sinf(a);
  }
  for (int i = 0; i < 256; i++) {
    float x = static_cast<float>(i) / 256.0f;
    angle_AsinTable[i] = static_cast<angle>(static_cast<int>(asinf(x) / kTwoPi * 65536.0f));
    angle_AcosTable[i] = static_cast<angle>(static_cast<int>(acosf(x) / kTwoPi * 65536.0f));
  }
  // No entry holds the exact value for 1.0: the last interval is flat.
  angle_AsinTable[256] = angle_AsinTable[255];
  angle_AcosTable[256] = angle_AcosTable[255];
}

angle angle_Asin(float x) {
  if (std::isnan(x)) return 0;
  float ax = std::fabs(x);
  if (ax >= 1.0f) return x > 0 ? 0x4000 : 0xC000;
  int v = arc_lookup(angle_AsinTable, ax);
  return x < 0 ? negate(v) : static_cast<angle>(v);
}

angle angle_Acos(float x) {
  if (std::isnan(x)) return 0;
  float ax = std::fabs(x);
  if (ax >= 1.0f) return x > 0 ? 0 : 0x8000;
  int v = arc_lookup(angle_AcosTable, ax);
  return x < 0 ? static_cast<angle>(0x8000 - v) : static_cast<angle>(v);
}

angle angle_Atan2(float c, float s) {
  float r = std::sqrt(c * c + s * s);
  if (r == 0) return 0;
  if (std::fabs(c) > std::fabs(s)) {
    angle v = angle_Asin(s / r);
    return c >= 0 ? v : static_cast<angle>((0x8000 - v) & 0xFFFF);
  }
  angle w = angle_Acos(c / r);
  return s >= 0 ? w : negate(w);
}

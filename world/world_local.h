// Helpers the world's own files share: the float-to-integer conversion that the stored mine and
// tree checksums depend on.
#pragma once

#include <cmath>
#include <cstdint>

// Truncates toward zero as the processor's conversion does: a value outside the 32-bit range (or
// NaN) gives INT32_MIN. Checksums stored in level files were made this way, so huge or broken
// coordinates still give the stored value instead of undefined behaviour.
inline int32_t world_TruncToInt32(float f) {
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Fixed-layout byte images of records (saved games): values copied in and out at byte offsets in
// the host's byte order, so that a record's in-memory layout never reaches a file.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/vecmat.h"

static_assert(std::endian::native == std::endian::little, "images are packed in the host's byte order");

namespace byte_image {

template <class T>
void put(uint8_t* out, int at, const T& v) {
  memcpy(out + at, &v, sizeof v);
}
template <class T>
void get(const uint8_t* in, int at, T* v) {
  memcpy(v, in + at, sizeof *v);
}
inline void put_vec(uint8_t* out, int at, const vector& v) {
  put(out, at, v.x);
  put(out, at + 4, v.y);
  put(out, at + 8, v.z);
}
inline void get_vec(const uint8_t* in, int at, vector* v) {
  get(in, at, &v->x);
  get(in, at + 4, &v->y);
  get(in, at + 8, &v->z);
}
inline bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace byte_image

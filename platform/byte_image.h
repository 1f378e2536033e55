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

// One direction of an image, so that a record's field list serves its pack and its unpack alike:
// with `out` set each call writes the field at its offset, with `in` set it reads it, and a float
// read that is not finite sets `bad`. Fields are passed by pointer; packing only reads them.
struct field_io {
  uint8_t* out = nullptr;
  const uint8_t* in = nullptr;
  bool bad = false;

  static field_io packing(uint8_t* image) { return {image, nullptr, false}; }
  static field_io unpacking(const uint8_t* image) { return {nullptr, image, false}; }

  template <class T>
  void raw(int at, T* v) {
    if (out)
      put(out, at, *v);
    else
      get(in, at, v);
  }
  template <class T>
  void raws(int at, T* v, int n) {
    for (int i = 0; i < n; i++) raw(at + static_cast<int>(sizeof(T)) * i, &v[i]);
  }
  // A value the record keeps wider (or narrower) than the image.
  template <class Image, class T>
  void as(int at, T* v) {
    Image x = static_cast<Image>(*v);
    raw(at, &x);
    if (in) *v = static_cast<T>(x);
  }
  void f(int at, float* v) {
    raw(at, v);
    if (in) bad |= !std::isfinite(*v);
  }
  void fs(int at, float* v, int n) {
    for (int i = 0; i < n; i++) f(at + 4 * i, &v[i]);
  }
  void vec(int at, vector* v) {
    f(at, &v->x);
    f(at + 4, &v->y);
    f(at + 8, &v->z);
  }
  void mat(int at, matrix* m) {
    vec(at, &m->rvec);
    vec(at + 12, &m->uvec);
    vec(at + 24, &m->fvec);
  }
};

}  // namespace byte_image

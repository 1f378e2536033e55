// Internals shared by the model files of the renderer: a bounds-checked reader over the bytes of
// a model file, the object types the sizing treats apart, and helpers of the table and reader.
#pragma once

#include <cstdint>
#include <bit>
#include <cstring>

#include "render/polymodel.h"

// Object types the model code treats apart.
constexpr int MODEL_OBJ_PLAYER = 4;
constexpr int MODEL_OBJ_WEAPON = 5;
constexpr int MODEL_OBJ_POWERUP = 7;
constexpr int MODEL_OBJ_DEBRIS = 8;

static_assert(std::endian::native == std::endian::little, "model files are read by copying little-endian values");
static_assert(sizeof(vector) == 12, "a vector is three packed floats");

// Reads little-endian values from a byte range. A read past the end reads zeros and clears ok,
// so a parser checks ok once per record instead of every field.
struct bof_cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool ok = true;

  size_t remaining() const { return pos < size ? size - pos : 0; }
  bool take(void* out, size_t n) {
    if (!ok || n > remaining()) {
      ok = false;
      memset(out, 0, n);
      return false;
    }
    memcpy(out, data + pos, n);
    pos += n;
    return true;
  }
  bool skip(size_t n) {
    if (!ok || n > remaining()) return ok = false;
    pos += n;
    return true;
  }
  // The file is little-endian, as is every host the game builds for, so values are copied as
  // they are.
  template <typename T>
  T get() {
    T v{};
    if (ok && remaining() >= sizeof(T)) {
      memcpy(&v, data + pos, sizeof(T));
      pos += sizeof(T);
    } else {
      ok = false;
    }
    return v;
  }
  int32_t i32() { return get<int32_t>(); }
  float f32() { return get<float>(); }
  vector vec() { return get<vector>(); }
  // True when n records of `each` bytes can still be read (n >= 0).
  bool fits(int64_t n, size_t each) const { return ok && n >= 0 && static_cast<uint64_t>(n) * each <= remaining(); }
};

// The four-byte chunk ids as the reader compares them.
constexpr uint32_t bof_id(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Reads a file from its current position to its end into the reader's one buffer, valid until the
// next call; *size gets its length. Null for an empty or unreadable rest.
const uint8_t* ReadRestOfModelFile(CFILE* file, size_t* size);
// Checks the magic ("GMDL", fatal when wrong) and reads the version; leaves the cursor on the first
// chunk.
int32_t ReadModelFileHeader(bof_cursor& c, const char* name);
// Resolves one texture name of a model file (".BGF" bitmap name first, then the texture name);
// texture 0 when neither is known. Sets PMF_ALPHA on pm for a see-through texture.
int16_t ResolveModelTexture(poly_model* pm, const char* name);
// Reads a length-prefixed string of at most max bytes into out (max + 1 bytes); false when the
// length is negative, above max or past the end.
bool ReadBofString(bof_cursor& c, char* out, int max);
// Marks the slot empty after a failed read: data freed, not paged in, read_failed set.
void MarkPolyModelBad(int slot);

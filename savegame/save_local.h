// The block readers' view of a saved game: typed reads that note a file ending early instead of
// handing back zeros, and strings bounded by the file.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "files/cfile.h"
#include "game/game_calls.h"
#include "platform/vecmat.h"

struct save_reader {
  CFILE* file;
  bool cut = false;  // a read reached past the end of the file

  bool ok() const { return !cut; }
  // count bytes into buffer; zeros and `cut` when the file holds fewer.
  bool bytes(void* buffer, int count) {
    if (count <= 0) return true;
    if (cut || cf_GetLength(file) - cf_Tell(file) < count) {
      cut = true;
      memset(buffer, 0, static_cast<size_t>(count));
      return false;
    }
    return cf_ReadBytes(buffer, count, file) == count || (cut = true, false);
  }
  // Passes over count bytes; false (and `cut`) when the file holds fewer.
  bool skip(int64_t count) {
    if (count <= 0) return !cut;
    if (cut || cf_GetLength(file) - cf_Tell(file) < count) return cut = true, false;
    return cf_Seek(file, static_cast<int>(count), SEEK_CUR) == 0 || (cut = true, false);
  }
  template <class T>
  T value() {
    T v{};
    bytes(&v, sizeof v);
    return v;
  }
  int16_t i16() { return value<int16_t>(); }
  int32_t i32() { return value<int32_t>(); }
  uint8_t u8() { return value<uint8_t>(); }
  float f32() { return value<float>(); }
  // A NUL-terminated string: keeps size - 1 characters and a NUL, skips the rest up to the NUL.
  // False (and `cut`) when the file ends first.
  bool string(char* buffer, int size) {
    int n = 0;
    for (;;) {
      const int c = cut ? -1 : cf_ReadChar(file);
      if (c < 0) {
        cut = true;
        buffer[0] = 0;
        return false;
      }
      if (c == 0) break;
      if (n < size - 1) buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
    return true;
  }
};

inline void write_vector(CFILE* f, const vector& v) {
  cf_WriteFloat32(f, v.x);
  cf_WriteFloat32(f, v.y);
  cf_WriteFloat32(f, v.z);
}
inline vector read_vector(save_reader& in) {
  vector v;
  v.x = in.f32();
  v.y = in.f32();
  v.z = in.f32();
  return v;
}
inline bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A CFILE that writes into memory: a saved game is built whole before it replaces a slot, so no
// half-written file ever stands in one; a demo's header is built whole before it opens the file.
struct memory_writer {
  char* data = nullptr;
  size_t size = 0;
  CFILE* file = nullptr;

  explicit memory_writer(const char* name) {
    FILE* stream = open_memstream(&data, &size);
    if (!stream) return;
    file = new CFILE;
    file->name = strdup(name);
    file->file = stream;
    file->flags = CF_WRITING;
  }
  ~memory_writer() {
    cf_Close(file);
    free(data);
  }
  memory_writer(const memory_writer&) = delete;
  memory_writer& operator=(const memory_writer&) = delete;

  // The bytes written so far (valid until the next write).
  bool flush() { return file && fflush(file->file) == 0; }
};

// The loaded mission's file name as saved games and demos store it: the built-in mission's second
// half "ks_2.mnk" (any case) as "ks.mnk", "" when no mission is loaded.
inline const char* StoredMissionName() {
  const char* mission = Current_mission.filename ? Current_mission.msn_file : "";
  return strcasecmp(mission, "ks_2.mnk") ? mission : "ks.mnk";
}

// The level file's chunk reader as the game's level load drives it: the bounded byte cursor every
// chunk reads through and the error it raises, the state of the load in progress, and the loop
// that reads the chunks in file order, reading the world's own and handing the others (objects,
// players, goals, ...) to the readers the game gives it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vecmat.h"
#include "world/level_file.h"

// Raised by a chunk reader; caught once by LoadLevel (game/level_load.h), which logs it and fails
// the load.
struct level_read_error {
  bool short_read;      // true: the data ended inside a chunk (a read error); false: a bad value
  std::string message;  // what was wrong, for the log line
};

[[noreturn]] void LevelBadData(const std::string& message);

// A little-endian cursor over the bytes of one chunk: nothing is ever read past `end`; a read
// that would is a short read and raises level_read_error.
struct level_reader {
  const uint8_t* data = nullptr;  // the whole file
  size_t pos = 0;                 // next byte to read
  size_t end = 0;                 // end of the current chunk (or of the file)
  int version = 0;                // the file's version

  size_t remaining() const { return end > pos ? end - pos : 0; }
  void need(size_t n) const {
    if (n > remaining()) throw level_read_error{true, "end of data inside a chunk"};
  }
  const uint8_t* take(size_t n) {
    need(n);
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  void skip(size_t n) { take(n); }
  uint8_t u8() { return *take(1); }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  uint16_t u16() {
    const uint8_t* p = take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    const uint8_t* p = take(4);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // A float read and truncated toward zero as an int, the way old files stored whole numbers in
  // floats. A value that is not a number or lies beyond the int range (only a corrupt file holds
  // one) becomes 0 or the nearest int instead of an undefined conversion.
  int trunc_i32() {
    float f = f32();
    if (!std::isfinite(f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(f);
  }
  vector vec() {
    vector v;
    v.x = f32();
    v.y = f32();
    v.z = f32();
    return v;
  }
  // A NUL-terminated string: keeps at most `keep` characters (the rest up to the NUL is skipped)
  // and terminates them; buf holds keep + 1 bytes. A string without its NUL is a short read.
  void string(char* buf, int keep) {
    const void* nul = std::memchr(data + pos, 0, remaining());
    if (!nul) throw level_read_error{true, "end of data inside a string"};
    size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + pos));
    size_t kept = len < static_cast<size_t>(keep) ? len : static_cast<size_t>(keep);
    std::memcpy(buf, data + pos, kept);
    buf[kept] = 0;
    pos += len + 1;
  }
  // A count read as signed 32-bit that must lie in 0..max and leave at least min_bytes_each bytes
  // per item in the chunk; `what` names it in the error.
  int count(const char* what, int max, size_t min_bytes_each) {
    int32_t n = i32();
    CheckCount(what, n, max, min_bytes_each);
    return n;
  }
  void CheckCount(const char* what, int64_t n, int64_t max, size_t min_bytes_each) const {
    if (n < 0 || n > max) LevelBadData(std::string("bad ") + what + " " + std::to_string(n));
    if (static_cast<uint64_t>(n) * min_bytes_each > remaining())
      throw level_read_error{true, std::string(what) + " larger than the chunk"};
  }
};

// What the game gives the chunk loop: the reader of the chunks above the world and the lookups of
// higher tables the world's chunks need. A null member reads no chunk and finds nothing.
struct level_read_calls {
  // Reads the body of a chunk the world does not read (the cursor spans it); false for a tag it
  // does not know either, which the loop logs and passes over.
  bool (*read_chunk)(level_reader& r, uint32_t tag);
  // The ambient sound pattern a room names, -1 for none of that name.
  int (*find_ambient_pattern)(const char* name);
};

// What the load has read so far, for the steps after the chunk loop and for the clean-up.
struct level_load_state {
  const char* filename = nullptr;
  int file_size = 0;
  level_read_calls calls{};        // what the game gave the chunk loop
  bool rooms_read = false;         // the ROOM chunk was read
  bool aabb_read = false;          // the AABB chunk was read: partial box computation
  bool node_read = false;          // the NODE chunk was read
  bool lightmaps_read = false;     // a lightmap chunk made entries (settled after the load)
  bool terrain_read = false;       // a TERR chunk started
  bool lightmaps_settled = false;  // SettleLevelLightmaps ran for this load
  // Lightmap pages NLMP allocated (handles), for the settling of their initial references.
  uint16_t* pages = nullptr;
  int num_pages = 0;
};
extern level_load_state Level_load;

// Frees the pages list of Level_load.
void FreeLevelLoadPages();

// A chunk tag as the four bytes read little-endian.
constexpr uint32_t LevelChunkTag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

// Reads every chunk of a level file's bytes (the 8-byte header already checked) in file order with
// the file's version: the name lists, INFO, ROOM, RWND, AABB, LMAP, NLMP, TERR and CNBS here, CODE
// passed over, every other tag to calls.read_chunk. Reports progress after each chunk; raises
// level_read_error for a short read or a bad value (a chunk size below 4 or past the file's end).
void ReadLevelChunks(const std::vector<uint8_t>& bytes, int version, const level_read_calls& calls);

// What the files of the script-module manager share among themselves.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/vecmat.h"

struct CFILE;
struct msafe_struct;

namespace scripting_local {

// Where an extracted module came from, for the log: "<archive> (copy <file>)"; empty when the
// name has no copy.
std::string ExtractedOrigin(const std::string& name);

// Empty when the image of a shared object (size bytes, its header checked already) holds what the
// dynamic loader trusts: program headers and loaded segments inside the file, the dynamic section
// and every table it names inside the loaded data, relocations inside the writable data, and the
// functions run at load inside the module's code. Else why not (scripting/module_elf.cpp).
std::string CheckModuleImage(const uint8_t* bytes, size_t size);

// Bytes from malloc, freed with free.
struct free_deleter {
  void operator()(void* p) const { free(p); }
};
using malloc_bytes = std::unique_ptr<uint8_t[], free_deleter>;

// Reads little-endian values of a saved block, never past the file's data: every read first checks
// the bytes left, and a refused read marks the reader bad (later reads fail too).
class block_reader {
 public:
  explicit block_reader(CFILE* file);
  bool ok() const { return ok_; }
  // Bytes between the position and the end of the data.
  int64_t left() const;
  bool bytes(void* out, int64_t count);
  bool skip(int64_t count);
  bool u8(uint8_t* out) { return bytes(out, 1); }
  bool u16(uint16_t* out);
  bool i32(int32_t* out);
  bool u32(uint32_t* out);
  bool f32(float* out);
  // A block of count bytes from malloc (null data for count 0); false when the file cannot hold
  // them or memory ran out.
  bool block(int64_t count, malloc_bytes* out);
  CFILE* file() const { return file_; }

 private:
  CFILE* file_;
  bool ok_ = true;
};

// The OMMS store in the form it is saved in.
struct omms_block {
  uint16_t handle = 0;
  uint8_t free_mark = 0;
  uint16_t users = 0;
  uint32_t id = 0;
  uint32_t size = 0;
  malloc_bytes data;  // null until allocated
};
struct omms_owner {
  uint16_t id = 0;
  std::string name;  // at most 127 characters; empty for no name
  std::vector<omms_block> blocks;
};
struct omms_store {
  uint16_t owner_serial = 0;
  uint16_t block_serial = 0;
  std::vector<omms_owner> owners;
};

// Writes the store; a short write raises cfile_error.
void WriteOMMS(CFILE* file);
// Reads a saved store into store (the live one is untouched); false when it is damaged.
bool ReadOMMS(block_reader& in, omms_store* store);
// Makes store the live store (the old one is freed).
void ReplaceOMMS(omms_store&& store);

// ---- What the value functions share ----

// The op argument of every value function.
enum : uint8_t { OP_SET = 0, OP_GET = 1, OP_SET_BITS = 2, OP_CLEAR_BITS = 3 };

// The caller's storage is unaligned and of the opcode's own type: copied byte for byte.
template <typename T>
T load(const void* value) {
  T v;
  memcpy(&v, value, sizeof v);
  return v;
}
template <typename T>
inline void store(void* value, T v) {
  memcpy(value, &v, sizeof v);
}

inline void store_vec(void* value, const vector& v) {
  const float f[3] = {v.x, v.y, v.z};
  memcpy(value, f, sizeof f);
}
inline vector load_vec(const void* value) {
  float f[3];
  memcpy(f, value, sizeof f);
  return {f[0], f[1], f[2]};
}
inline void store_mat(void* value, const matrix& m) {
  const float f[9] = {m.rvec.x, m.rvec.y, m.rvec.z, m.uvec.x, m.uvec.y, m.uvec.z, m.fvec.x, m.fvec.y, m.fvec.z};
  memcpy(value, f, sizeof f);
}
inline matrix load_mat(const void* value) {
  float f[9];
  memcpy(f, value, sizeof f);
  matrix m;
  m.rvec = {f[0], f[1], f[2]};
  m.uvec = {f[3], f[4], f[5]};
  m.fvec = {f[6], f[7], f[8]};
  return m;
}

// A string get: the text with its NUL, at most size bytes (size 0: no limit the game knows of).
inline void store_text(void* value, const char* text, size_t size) {
  const size_t n = strnlen(text, size ? size - 1 : SIZE_MAX - 1);
  memcpy(value, text, n);
  static_cast<char*>(value)[n] = '\0';
}

// The new word of a flags opcode: set, set bits, clear bits; the old word for any other op.
inline uint32_t new_flags(uint8_t op, uint32_t old, uint32_t v) {
  switch (op) {
    case OP_SET: return v;
    case OP_SET_BITS: return old | v;
    case OP_CLEAR_BITS: return old & ~v;
    default: return old;
  }
}

}  // namespace scripting_local

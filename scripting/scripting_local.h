// What the files of the script-module manager share among themselves.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace scripting_local

// Helpers shared by the page units of the table manager: name copies and a bounded page-field reader.
#pragma once

#include <cstddef>
#include <cstring>

// Copies text into a name field of `size` bytes: at most size - 1 characters and a NUL.
inline void mng_CopyPageName(char* dest, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

#include <cstdint>

#include "files/cfile.h"
#include "tables/manage.h"

// Reads the fields of one page body, each after checking that the page still holds it. Once a
// field does not fit, every later read gives 0 (strings empty) and ok() turns false, so a reader
// can read straight through and test once at the end.
class mng_page_reader {
 public:
  explicit mng_page_reader(CFILE* file) : file_(file) {}
  bool ok() const { return ok_; }
  // True (and nothing read) while the page holds n more bytes; otherwise marks the read failed.
  bool fits(int n) {
    if (ok_ && mng_PageBytesLeft(file_) >= n) return true;
    ok_ = false;
    return false;
  }
  uint8_t u8() { return fits(1) ? cf_ReadUInt8(file_) : 0; }
  int8_t s8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return fits(2) ? cf_ReadInt16(file_) : 0; }
  int32_t i32() { return fits(4) ? cf_ReadInt32(file_) : 0; }
  uint32_t u32() { return static_cast<uint32_t>(i32()); }
  float f32() { return fits(4) ? cf_ReadFloat32(file_) : 0.0f; }
  // A terminated string into size bytes (the rest of a longer one is read and dropped).
  void str(char* buffer, int size) {
    if (!ok_) {
      buffer[0] = 0;
      return;
    }
    if (!mng_ReadPageString(file_, buffer, size)) ok_ = false;
  }
  CFILE* file() const { return file_; }

 private:
  CFILE* file_;
  bool ok_ = true;
};

// The older tagged page layout shared by the page kinds' tagged readers and writers: after the type
// byte, records of a tag byte, a length byte and the data, up to the kind's end tag. Only the table
// tools read and write it. Internal to tables/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <vector>

#include "files/cfile.h"
#include "tables/manage.h"

// Reads a tagged page field by field. Every read is bounded by what the page (or the file) still
// holds: once a read does not fit, it and every later read give 0 and cut() is true, so a hostile
// page can neither read past its file nor loop for ever.
class mng_tag_reader {
 public:
  explicit mng_tag_reader(CFILE* file) : file_(file) {}

  // The next record's tag and length byte; false when fewer than two bytes are left.
  bool next(uint8_t* tag, uint8_t* length) {
    if (!fits(2)) return false;
    *tag = cf_ReadUInt8(file_);
    *length = cf_ReadUInt8(file_);
    return true;
  }
  uint8_t u8() { return fits(1) ? cf_ReadUInt8(file_) : 0; }
  int8_t s8() { return static_cast<int8_t>(u8()); }
  int16_t i16() { return fits(2) ? cf_ReadInt16(file_) : 0; }
  int32_t i32() { return fits(4) ? cf_ReadInt32(file_) : 0; }
  float f32() { return fits(4) ? cf_ReadFloat32(file_) : 0.0f; }
  // A NUL-terminated name; the first 34 characters are kept (fewer when dest is smaller).
  void str(char* dest, size_t size) { text(dest, std::min<size_t>(size, PAGENAME_LEN)); }
  // A NUL-terminated text; the first size - 1 characters are kept.
  void text(char* dest, size_t size) {
    if (cut_) {
      dest[0] = 0;
      return;
    }
    int left = mng_PageBytesLeft(file_);
    if (!mng_ReadBoundedString(file_, dest, static_cast<int>(size), &left)) cut_ = true;
  }
  // A name stored as `count` raw bytes; the first 34 characters up to a NUL are kept.
  void raw(char* dest, size_t size, int count) {
    char bytes[256] = {};
    if (count > 255 || !fits(count)) {
      dest[0] = 0;
      return;
    }
    cf_ReadBytes(bytes, count, file_);
    size_t keep = std::min<size_t>(size, PAGENAME_LEN) - 1;
    size_t n = strnlen(bytes, keep);
    memcpy(dest, bytes, n);
    dest[n] = 0;
  }
  void skip(int count) {
    if (fits(count)) cf_Seek(file_, count, SEEK_CUR);
  }
  bool cut() const { return cut_; }

 private:
  bool fits(int count) {
    if (cut_ || mng_PageBytesLeft(file_) < count) {
      cut_ = true;
      return false;
    }
    return true;
  }
  CFILE* file_;
  bool cut_ = false;
};

// Writes a tagged page: each record's data is gathered, then written after its tag and length
// byte (the data's size unless the layout asks for another length). Raises cfile_error when a
// write fails.
class mng_tag_writer {
 public:
  mng_tag_writer(CFILE* file, uint8_t type) : file_(file) { cf_WriteUInt8(file_, type); }

  mng_tag_writer& begin(uint8_t tag) {
    tag_ = tag;
    data_.clear();
    return *this;
  }
  mng_tag_writer& u8(uint8_t v) { return put(&v, 1); }
  mng_tag_writer& i16(int16_t v) { return put_le(static_cast<uint16_t>(v), 2); }
  mng_tag_writer& i32(int32_t v) { return put_le(static_cast<uint32_t>(v), 4); }
  mng_tag_writer& f32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    return put_le(bits, 4);
  }
  // A string with its NUL (at most 34 characters).
  mng_tag_writer& str(const char* text) { return put(text, strnlen(text, PAGENAME_LEN - 1)).u8(0); }
  // A name as `count` raw bytes, NUL-padded.
  mng_tag_writer& raw(const char* text, int count) {
    size_t n = strnlen(text, static_cast<size_t>(count) - 1);
    put(text, n);
    for (size_t i = n; i < static_cast<size_t>(count); i++) u8(0);
    return *this;
  }
  // Writes the gathered record; length is written in place of the data's size when given.
  void end(int length = -1) {
    cf_WriteUInt8(file_, tag_);
    cf_WriteUInt8(file_, static_cast<uint8_t>(length >= 0 ? length : static_cast<int>(data_.size())));
    if (!data_.empty() &&
        cf_WriteBytes(data_.data(), static_cast<int>(data_.size()), file_) != static_cast<int>(data_.size()))
      cf_ThrowError(CFE_WRITING, file_, "Couldn't write a tagged page record");
  }
  // One-field records.
  void tag_u8(uint8_t tag, uint8_t v) { begin(tag).u8(v).end(); }
  void tag_i32(uint8_t tag, int32_t v) { begin(tag).i32(v).end(); }
  void tag_f32(uint8_t tag, float v) { begin(tag).f32(v).end(); }
  void tag_str(uint8_t tag, const char* text) { begin(tag).str(text).end(); }
  void tag_raw(uint8_t tag, const char* text) { begin(tag).raw(text, PAGENAME_LEN).end(); }
  // The end tag with length 0.
  void finish(uint8_t end_tag) { begin(end_tag).end(); }

 private:
  mng_tag_writer& put(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; i++) data_.push_back(p[i]);
    return *this;
  }
  mng_tag_writer& put_le(uint32_t v, int n) {
    for (int i = 0; i < n; i++) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  CFILE* file_;
  uint8_t tag_ = 0;
  std::vector<uint8_t> data_;
};

// Empties a referring name whose first seven characters are "INVALID" (case ignored).
inline void mng_ClearInvalidName(char* name) {
  if (strncasecmp(name, "INVALID", 7) == 0) name[0] = 0;
}

// Helpers shared by the page units of the table manager: name copies, and the two ends of a page
// record's field list (a bounded reader and a writer) with the field lists of the shared
// sub-records. Each page record lists its fields once, in a transfer routine that runs either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "files/cfile.h"
#include "tables/manage.h"
#include "tables/page_subrecords.h"

// Copies text into a name field of `size` bytes: at most size - 1 characters and a NUL.
inline void mng_CopyPageName(char* dest, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

// ---- Transfer routines and their IOs ----
//
// A page record's fields are listed once, in file order, by a transfer routine:
//
//   template <class IO> bool transfer_x(IO& io, mng_rec<IO, X>& rec);
//
// It calls one typed IO member per field; a reader IO fills the field from the file, a writer IO
// writes it. The record is const for a writer, so a writer cannot change it. A version branch is
// written once: the reader's version comes from the file, the writer's is the version it writes,
// passed through the same field. A step that runs one way only (a clamp, a conversion, a default
// for older versions, a log line about bad input) stands under `if constexpr (IO::reading)`.
//
// An IO has these members, and a new one (another layout of the same fields) adds the same:
//   static constexpr bool reading;  true when the fields are filled from the file
//   bool ok() const;                false once a read did not fit (a writer is always ok)
//   bool has(int n);                reader: true while the page holds n more bytes, else it
//                                   marks the read failed; writer: true
//   void skip(int n);               reader: drops n bytes the page holds (none for n <= 0);
//                                   writer: nothing
//   bool finish();                  at the end of the list: reader ok and not past its page;
//                                   writer true
//   void u8(uint8_t&), s8(int8_t&), i16(int16_t&), u16(uint16_t&), i32(int32_t&), u32(uint32_t&),
//        f32(float&);               one little-endian value of that width (a writer takes const&)
//   void str(char* field, int size);  a NUL-terminated string in a field of size bytes: a reader
//                                   keeps size - 1 characters and drops the rest, a writer writes
//                                   at most size - 1 and the NUL
// Once a read does not fit, every later read gives 0 (strings empty), so a routine reads straight
// through and the caller tests finish() once.

// The record type a transfer routine takes: mutable for a reader, const for a writer.
template <class IO, class T>
using mng_rec = std::conditional_t<IO::reading, T, const T>;

// Reads the fields of one page body, each after checking that the page still holds it.
class mng_page_reader {
 public:
  static constexpr bool reading = true;
  explicit mng_page_reader(CFILE* file) : file_(file), left_(mng_PageBytesLeft(file)) {}
  bool ok() const { return ok_; }
  // True (and nothing read) while the page holds n more bytes; otherwise marks the read failed.
  bool has(int n) {
    if (ok_ && left_ >= n) return true;
    ok_ = false;
    return false;
  }
  void skip(int n) {
    if (n <= 0 || !has(n)) return;
    cf_Seek(file_, n, SEEK_CUR);
    left_ -= n;
  }
  bool finish() const { return ok_ && !mng_PageOverrun(file_); }
  void u8(uint8_t& v) { v = take(1) ? cf_ReadUInt8(file_) : uint8_t{0}; }
  void s8(int8_t& v) { v = take(1) ? static_cast<int8_t>(cf_ReadUInt8(file_)) : int8_t{0}; }
  void i16(int16_t& v) { v = take(2) ? cf_ReadInt16(file_) : int16_t{0}; }
  void u16(uint16_t& v) { v = take(2) ? static_cast<uint16_t>(cf_ReadInt16(file_)) : uint16_t{0}; }
  void i32(int32_t& v) { v = take(4) ? cf_ReadInt32(file_) : 0; }
  void u32(uint32_t& v) { v = take(4) ? static_cast<uint32_t>(cf_ReadInt32(file_)) : 0u; }
  void f32(float& v) { v = take(4) ? cf_ReadFloat32(file_) : 0.0f; }
  void str(char* field, int size) {
    if (!ok_) {
      field[0] = 0;
      return;
    }
    if (!mng_ReadBoundedString(file_, field, size, &left_)) ok_ = false;
  }

 private:
  // Counts n bytes as read when the page holds them: the caller then reads them.
  bool take(int n) {
    if (!has(n)) return false;
    left_ -= n;
    return true;
  }

  CFILE* file_;
  int left_;  // bytes of the page not read yet
  bool ok_ = true;
};

// The longest string field a page holds, with its NUL (a generic object's description).
constexpr int MNG_PAGE_STRING_MAX = 1024;

// Writes the fields of one page body. Write failures raise cfile_error.
class mng_page_writer {
 public:
  static constexpr bool reading = false;
  explicit mng_page_writer(CFILE* file) : file_(file) {}
  bool ok() const { return true; }
  bool has(int) { return true; }
  void skip(int) {}
  bool finish() const { return true; }
  void u8(const uint8_t& v) { cf_WriteUInt8(file_, v); }
  void s8(const int8_t& v) { cf_WriteUInt8(file_, static_cast<uint8_t>(v)); }
  void i16(const int16_t& v) { cf_WriteInt16(file_, v); }
  void u16(const uint16_t& v) { cf_WriteInt16(file_, static_cast<int16_t>(v)); }
  void i32(const int32_t& v) { cf_WriteInt32(file_, v); }
  void u32(const uint32_t& v) { cf_WriteInt32(file_, static_cast<int32_t>(v)); }
  void f32(const float& v) { cf_WriteFloat32(file_, v); }
  void str(const char* field, int size) {
    char text[MNG_PAGE_STRING_MAX];
    mng_CopyPageName(text, static_cast<size_t>(size < MNG_PAGE_STRING_MAX ? size : MNG_PAGE_STRING_MAX), field);
    cf_WriteTerminatedString(file_, text);
  }

 private:
  CFILE* file_;
};

// Transfers a field through a value of the file's type FileT when the record's type differs
// (a signed byte widened into an int32, a count kept as int): the reader converts what it read,
// the writer converts before it writes.
template <class FileT, class IO, class FieldT>
void mng_TransferAs(IO& io, FieldT& field) {
  FileT v{};
  if constexpr (!IO::reading) v = static_cast<FileT>(field);
  if constexpr (std::is_same_v<FileT, uint8_t>)
    io.u8(v);
  else if constexpr (std::is_same_v<FileT, int8_t>)
    io.s8(v);
  else if constexpr (std::is_same_v<FileT, int16_t>)
    io.i16(v);
  else if constexpr (std::is_same_v<FileT, uint16_t>)
    io.u16(v);
  else if constexpr (std::is_same_v<FileT, int32_t>)
    io.i32(v);
  else if constexpr (std::is_same_v<FileT, uint32_t>)
    io.u32(v);
  else if constexpr (std::is_same_v<FileT, float>)
    io.f32(v);
  else
    static_assert(sizeof(FileT) == 0, "a file value is an integer of 1, 2 or 4 bytes or a float32");
  if constexpr (IO::reading) field = static_cast<FieldT>(v);
}

// ---- The shared sub-records ----

// The 17 stored physics values, in file order; the other fields are left alone.
template <class IO>
void mng_TransferPhysicsInfo(IO& io, mng_rec<IO, physics_info>& phys) {
  io.f32(phys.mass);
  io.f32(phys.drag);
  io.f32(phys.max_thrust);
  io.u32(phys.flags);
  io.f32(phys.rot_drag);
  io.f32(phys.max_rot_thrust);
  io.i32(phys.bounce_count);
  io.f32(phys.velocity.z);
  io.f32(phys.rot_velocity.x);
  io.f32(phys.rot_velocity.y);
  io.f32(phys.rot_velocity.z);
  io.f32(phys.wiggle_amplitude);
  io.f32(phys.wiggle_rate);
  io.f32(phys.restitution);
  io.f32(phys.impact_dot_limit);
  io.f32(phys.max_roll_rate);
  io.f32(phys.roll_ratio);
}

// One battery in sub-record version `version`: from 2 on the flags are an int16, before one
// signed byte widened with its sign. mask_fire_sound is not stored.
template <class IO>
void mng_TransferWeaponBatteryInfo(IO& io, mng_rec<IO, static_wb_info>& wb, int version) {
  io.f32(wb.energy_usage);
  io.f32(wb.ammo_usage);
  for (auto& gun : wb.gun_weapon) io.u16(gun);
  for (int m = 0; m < MAX_WB_FIRING_MASKS; m++) {
    io.u8(wb.masks[m]);
    io.f32(wb.fire_wait[m]);
    io.f32(wb.anim_time[m]);
    io.f32(wb.anim_start_frame[m]);
    io.f32(wb.anim_fire_frame[m]);
    io.f32(wb.anim_end_frame[m]);
  }
  io.u8(wb.num_masks);
  io.u16(wb.aim_gun);
  io.u8(wb.wb_byte);
  io.f32(wb.aim_dot);
  io.f32(wb.max_fire_distance);
  io.f32(wb.wb_value);
  if (version >= 2)
    io.u16(wb.flags);
  else
    mng_TransferAs<int8_t>(io, wb.flags);
  io.u8(wb.quad_mask);
}

// The 14 lighting values, in file order.
template <class IO>
void mng_TransferLightInfo(IO& io, mng_rec<IO, light_info>& light) {
  io.f32(light.light_distance);
  io.f32(light.red1);
  io.f32(light.green1);
  io.f32(light.blue1);
  io.f32(light.time_interval);
  io.f32(light.flicker_distance);
  io.f32(light.directional_dot);
  io.f32(light.red2);
  io.f32(light.green2);
  io.f32(light.blue2);
  io.i32(light.light_flags);
  io.u32(light.timebits);
  io.u8(light.light_byte_1);
  io.u8(light.lighting_type);
}

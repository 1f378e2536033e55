// Table-file page builder: every field laid out here by hand, little-endian.
#include "tests/support/table_builder.h"

#include <cstdio>

#include "tests/support/bytes.h"

namespace ks_test {

namespace {

void put_string(Bytes& b, const std::string& s) { b.str(s).u8(0); }

}  // namespace

TableBuilder& TableBuilder::page(uint8_t type, const std::vector<uint8_t>& body) {
  return page_with_length(type, static_cast<int32_t>(body.size() + 4), body);
}

TableBuilder& TableBuilder::page_with_length(uint8_t type, int32_t length, const std::vector<uint8_t>& body) {
  Bytes b;
  b.u8(type).i32(length).raw(body);
  return raw(b.data());
}

TableBuilder& TableBuilder::empty_page() { return page(0, {}); }

TableBuilder& TableBuilder::gamefile(const std::string& name, const std::string& directory, int16_t version) {
  return page(9, gamefile_body(name, directory, version));
}

TableBuilder& TableBuilder::sound(const SoundPageValues& values) { return page(7, sound_body(values)); }

TableBuilder& TableBuilder::door(const DoorPageValues& values) { return page(5, door_body(values)); }

TableBuilder& TableBuilder::raw(const std::vector<uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> gamefile_body(const std::string& name, const std::string& directory, int16_t version) {
  Bytes b;
  b.i16(version);
  put_string(b, name);
  put_string(b, directory);
  return b.data();
}

std::vector<uint8_t> sound_body(const SoundPageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  put_string(b, v.file);
  b.i32(v.flags).i32(v.loop_start).i32(v.loop_end).f32(v.outer_cone_volume);
  b.i32(v.inner_cone_angle).i32(v.outer_cone_angle).f32(v.max_distance).f32(v.min_distance).f32(v.import_volume);
  return b.data();
}

std::vector<uint8_t> door_body(const DoorPageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  put_string(b, v.model);
  b.f32(v.open_time).f32(v.close_time).f32(v.wait_time).u8(v.flags);
  if (v.version >= 3) b.i16(v.hit_points);
  put_string(b, v.open_sound);
  put_string(b, v.close_sound);
  if (v.version >= 2) put_string(b, v.script);
  return b.data();
}

std::vector<uint8_t> tagged_door_page(const DoorPageValues& v) {
  Bytes b;
  b.u8(5);
  for (const std::string* raw : {&v.name, &v.model}) {
    b.u8(raw == &v.name ? 1 : 3).u8(35);
    for (size_t i = 0; i < 35; i++) b.u8(i < raw->size() && i < 34 ? static_cast<uint8_t>((*raw)[i]) : 0);
  }
  b.u8(5).u8(4).f32(v.open_time);
  b.u8(6).u8(4).f32(v.close_time);
  b.u8(7).u8(4).f32(v.wait_time);
  b.u8(8).u8(1).u8(0);
  b.u8(9).u8(1).u8(v.flags);
  b.u8(10).u8(static_cast<uint8_t>(v.open_sound.size() + 1));
  put_string(b, v.open_sound);
  b.u8(11).u8(static_cast<uint8_t>(v.close_sound.size() + 1));
  put_string(b, v.close_sound);
  b.u8(2).u8(0);
  return b.data();
}

std::vector<uint8_t> named_body(int16_t version, const std::string& name, size_t filler) {
  Bytes b;
  b.i16(version);
  put_string(b, name);
  for (size_t i = 0; i < filler; i++) b.u8(static_cast<uint8_t>(i * 7 + 1));
  return b.data();
}

std::vector<uint8_t> tagged_gamefile_page(const std::string& name, const std::string& directory) {
  Bytes b;
  b.u8(9);
  b.u8(1).u8(static_cast<uint8_t>(name.size() + 1));
  put_string(b, name);
  b.u8(2).u8(static_cast<uint8_t>(directory.size() + 1));
  put_string(b, directory);
  b.u8(3).u8(0);
  return b.data();
}

std::string numbered_name(const std::string& prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace ks_test

// Builds table files byte by byte for tests, benchmarks and sample data: pages of a type byte, a
// little-endian 32-bit length and a body. Written apart from the game's own page writers, so that
// a fault shared by a writer and its reader cannot hide. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

// The fields of a sound page, in the order the page holds them.
struct SoundPageValues {
  std::string name;
  std::string file;
  int16_t version = 1;
  int32_t flags = 0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  float outer_cone_volume = 1.0f;
  int32_t inner_cone_angle = 360;
  int32_t outer_cone_angle = 360;
  float max_distance = 256.0f;
  float min_distance = 10.0f;
  float import_volume = 1.0f;
};

// The fields of a door page, in the order the page holds them; hit_points is written from version
// 3 on and script from version 2 on.
struct DoorPageValues {
  std::string name;
  std::string model;
  int16_t version = 3;
  float open_time = 1.0f;
  float close_time = 1.0f;
  float wait_time = 5.0f;
  uint8_t flags = 0;
  int16_t hit_points = 0;
  std::string open_sound;
  std::string close_sound;
  std::string script;
};

class TableBuilder {
 public:
  // A page whose length is exact: 4 plus the body's size.
  TableBuilder& page(uint8_t type, const std::vector<uint8_t>& body);
  // A page whose length field holds `length` whatever the body is (damaged or lying pages).
  TableBuilder& page_with_length(uint8_t type, int32_t length, const std::vector<uint8_t>& body);
  // The empty page: 00 04 00 00 00.
  TableBuilder& empty_page();
  // A game-file page (type 9).
  TableBuilder& gamefile(const std::string& name, const std::string& directory, int16_t version = 2);
  // A sound page (type 7).
  TableBuilder& sound(const SoundPageValues& values);
  // A door page (type 5).
  TableBuilder& door(const DoorPageValues& values);
  // Bytes as they are (a cut page head, trailing rubbish).
  TableBuilder& raw(const std::vector<uint8_t>& bytes);

  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// The body of a game-file page: version, name and directory, each string with its NUL.
std::vector<uint8_t> gamefile_body(const std::string& name, const std::string& directory, int16_t version = 2);
// The body of a sound page.
std::vector<uint8_t> sound_body(const SoundPageValues& values);
// The body of a door page, laid out by its version.
std::vector<uint8_t> door_body(const DoorPageValues& values);
// The body of a page of any kind for loops that only need its name: the version, the name with
// its NUL and `filler` bytes after it.
std::vector<uint8_t> named_body(int16_t version, const std::string& name, size_t filler);
// A game-file page in the older tagged layout, from its type byte to its end tag.
std::vector<uint8_t> tagged_gamefile_page(const std::string& name, const std::string& directory);
// A door page in the older tagged layout, from its type byte to its end tag: the name and model as
// 35 raw bytes, the three times, an empty unused string, the flags and the two sound names.
std::vector<uint8_t> tagged_door_page(const DoorPageValues& values);

// A page name made of a prefix and a number ("file" and 12: "file12").
std::string numbered_name(const std::string& prefix, int number);

// Writes bytes to a file, replacing it; false when it cannot be written.
bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace ks_test

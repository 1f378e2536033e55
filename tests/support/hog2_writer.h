// Writes HOG2 archives for tests (the game has no writer of its own): a 68-byte header, a 48-byte
// record per entry, then the entries' data back to back. Options make the lies and damage that the
// reader must survive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ks_test {

struct HogFile {
  HogFile() = default;
  HogFile(std::string n, std::vector<uint8_t> d) : name(std::move(n)), data(std::move(d)) {}

  std::string name;  // written into the 36-byte field (cut, unterminated when 36 or more)
  std::vector<uint8_t> data;
  uint32_t kept1 = 0;
  uint32_t kept2 = 0;
  std::optional<uint32_t> length;  // the length recorded in the directory (default: data size)
};

struct HogOptions {
  bool sort = true;                     // sort the directory by folded name, as readers require
  uint32_t gap = 0;                     // bytes between the directory and the first data
  std::optional<uint32_t> count;        // the count written in the header (default: entries)
  std::optional<uint32_t> data_offset;  // the data offset written (default: after dir and gap)
  std::string magic = "HOG2";
};

// The archive's bytes.
std::vector<uint8_t> hog2_bytes(std::vector<HogFile> files, const HogOptions& options = {});
// Shorthand: an entry holding text.
HogFile hog_text(const std::string& name, const std::string& text);

}  // namespace ks_test

// Writes the pilot-picture index "PPics.idx" and its archive for tests, benchmarks and the fuzz
// seeds: a record count, then per record a name length byte, the name, a u16 id, a file length byte
// and the file name. Free of the test framework.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/hog2_writer.h"

namespace ks_test {

struct PpicRecord {
  std::string name;  // written as given, whatever its length (lengths above 255 are cut)
  uint16_t id = 0;
  std::string file;  // the picture's file in the archive
};

// The index's bytes; count replaces the record count written.
inline std::vector<uint8_t> ppics_index_bytes(const std::vector<PpicRecord>& records,
                                              std::optional<int32_t> count = std::nullopt) {
  Bytes b;
  b.i32(count ? *count : static_cast<int32_t>(records.size()));
  for (const PpicRecord& r : records) {
    std::string name = r.name.substr(0, 255), file = r.file.substr(0, 255);
    b.u8(static_cast<uint8_t>(name.size())).str(name).u16(r.id);
    b.u8(static_cast<uint8_t>(file.size())).str(file);
  }
  return b.data();
}

// "PPics.Hog" holding the index and the given picture files.
inline std::vector<uint8_t> ppics_archive_bytes(
    const std::vector<uint8_t>& index, std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures = {}) {
  std::vector<HogFile> files;
  files.emplace_back("PPics.idx", index);
  for (auto& [name, data] : pictures) files.emplace_back(name, std::move(data));
  return hog2_bytes(std::move(files));
}

}  // namespace ks_test

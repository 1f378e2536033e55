// Builds a single-disk ZIP archive in memory: stored or deflated entries, each with a local header,
// the central directory and the end record, and ways to make an entry lie about its CRC-32 or its
// size. Free of the test framework, so tests and benchmarks share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

struct ZipEntrySpec {
  std::string name;
  std::vector<uint8_t> data;
  uint16_t method = 0;        // 0 stored, 8 deflated
  bool bad_crc = false;       // the stored CRC-32 is off by one
  uint32_t claimed_size = 0;  // non-zero: the uncompressed size the headers claim
};

// The archive's bytes.
std::vector<uint8_t> BuildZip(const std::vector<ZipEntrySpec>& entries);
// The bytes of a text.
std::vector<uint8_t> BytesOf(const std::string& text);

}  // namespace ks_test

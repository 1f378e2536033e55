// Stream files and compressed audio for tests and benchmarks, built bit by bit without the game's
// compressor: a bit string written least significant bit first, the stream header, blocks coded
// with a chosen column method, an exact (level 0, 16-bit linear) coding of any PCM, and the
// 128-byte trailer with every field settable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

// A bit string: fields appended least significant bit first, bytes in order.
class BitString {
 public:
  BitString& put(uint32_t value, int bits);
  // The bytes so far; a partial last byte is padded with zero bits.
  std::vector<uint8_t> bytes() const;
  size_t bit_count() const { return bits_; }

 private:
  std::vector<uint8_t> data_;
  size_t bits_ = 0;
};

// The stream header's fields.
struct AdecHeader {
  uint32_t total_values = 0;
  uint32_t channels = 1;
  uint32_t rate = 22050;
  uint32_t level = 0;
  uint32_t rows = 16;
  uint32_t magic = 0x032897;
  uint32_t version = 1;
};
void put_adec_header(BitString& bits, const AdecHeader& header);

// The whole compressed stream of samples, coded exactly: level 0, one column of `rows` rows per
// block, step 1, method 16 (so every index is the sample itself). A short last block is padded
// with zeros, which the header's total hides.
std::vector<uint8_t> adec_exact_stream(const std::vector<int16_t>& samples, uint32_t channels = 1, uint32_t rows = 64);

// The trailer's fields.
struct BsfTrailer {
  std::string magic = "BSF1";
  uint8_t type = 0;
  uint8_t compression = 1;
  uint8_t format_flags = 0x01;
  int8_t rate_code = 22;
  uint32_t measure_length = 22050;
  uint32_t data_length = 0xFFFFFFFF;  // all ones: the data's size
  std::string title = "test";
};
// The data followed by the trailer.
std::vector<uint8_t> bsf_file(const std::vector<uint8_t>& data, const BsfTrailer& trailer = {});
// A stream file that plays samples exactly (16-bit, flags after the channel count).
std::vector<uint8_t> bsf_exact_file(const std::vector<int16_t>& samples, uint32_t channels = 1,
                                    uint32_t measure_length = 22050);

}  // namespace ks_test

// Stream files and compressed audio built bit by bit for tests.
#include "tests/support/bsf_writer.h"

#include <algorithm>
#include <cstring>

namespace ks_test {

// Builds a compressed audio stream and the file around it in memory. Header and block fields pass
// through put, which starts a zero byte whenever the bit count reaches a multiple of 8, so fields
// may straddle bytes. The finished bytes then get a 128-byte trailer at their end.
BitString& BitString::put(uint32_t value, int bits) {
  for (int i = 0; i < bits; i++, bits_++) {
    if (bits_ % 8 == 0) data_.push_back(0);
    if ((value >> i) & 1) data_.back() = static_cast<uint8_t>(data_.back() | 1 << (bits_ % 8));
  }
  return *this;
}

std::vector<uint8_t> BitString::bytes() const { return data_; }

void put_adec_header(BitString& bits, const AdecHeader& h) {
  // The fields add up to 112 bits, so the first block starts on a byte boundary, at byte 14. Only
  // the low 12 bits of rows are kept.
  bits.put(h.magic, 24)
      .put(h.version, 8)
      .put(h.total_values & 0xFFFF, 16)
      .put(h.total_values >> 16, 16)
      .put(h.channels, 16)
      .put(h.rate, 16)
      .put(h.level, 4)
      .put(h.rows, 12);
}

std::vector<uint8_t> adec_exact_stream(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rows) {
  BitString bits;
  AdecHeader h;
  h.total_values = static_cast<uint32_t>(samples.size());
  h.channels = channels;
  h.rows = rows;
  put_adec_header(bits, h);
  // rows must be above zero, or the loop would not advance.
  for (size_t at = 0; at < samples.size(); at += rows) {
    bits.put(15, 4).put(1, 16).put(16, 5);
    for (uint32_t r = 0; r < rows; r++) {
      const int32_t s = at + r < samples.size() ? samples[at + r] : 0;
      // Shifts the signed range to 0 to 65535: -32768 becomes 0, and a padding zero becomes 32768.
      bits.put(static_cast<uint32_t>(s + 32768), 16);
    }
  }
  return bits.bytes();
}

std::vector<uint8_t> bsf_file(const std::vector<uint8_t>& data, const BsfTrailer& t) {
  std::vector<uint8_t> out = data;
  uint8_t tr[128] = {};
  std::memcpy(tr, t.magic.data(), std::min<size_t>(4, t.magic.size()));
  tr[4] = t.type;
  tr[5] = t.compression;
  tr[6] = t.format_flags;
  tr[7] = static_cast<uint8_t>(t.rate_code);
  const uint32_t length = t.data_length == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : t.data_length;
  for (int i = 0; i < 4; i++) {
    tr[8 + i] = static_cast<uint8_t>(t.measure_length >> (8 * i));
    tr[12 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  // At most 31 characters are copied, so byte 95 stays zero and ends the title.
  std::memcpy(tr + 64, t.title.data(), std::min<size_t>(31, t.title.size()));
  out.insert(out.end(), tr, tr + 128);
  return out;
}

std::vector<uint8_t> bsf_exact_file(const std::vector<int16_t>& samples, uint32_t channels, uint32_t measure_length) {
  BsfTrailer t;
  t.format_flags = channels == 2 ? 0x11 : 0x01;
  t.measure_length = measure_length;
  return bsf_file(adec_exact_stream(samples, channels), t);
}

}  // namespace ks_test

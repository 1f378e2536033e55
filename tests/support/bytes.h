// Little-endian byte builder for test fixtures: the least bytes of a file format, assembled by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ks_test {

class Bytes {
 public:
  Bytes& u8(uint8_t v) {
    data_.push_back(v);
    return *this;
  }
  Bytes& u16(uint16_t v) { return put(v); }
  Bytes& u32(uint32_t v) { return put(v); }
  Bytes& u64(uint64_t v) { return put(v); }
  Bytes& i16(int16_t v) { return put(v); }
  Bytes& i32(int32_t v) { return put(v); }
  Bytes& f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return put(u);
  }
  // Raw characters, without a terminator.
  Bytes& str(std::string_view s) { return append(s.data(), s.size()); }
  // Characters padded with zeros (or cut) to exactly n bytes.
  Bytes& fixed(std::string_view s, size_t n) {
    for (size_t i = 0; i < n; i++) data_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
  }
  Bytes& zeros(size_t n) {
    data_.insert(data_.end(), n, 0);
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& v) { return append(v.data(), v.size()); }
  // Overwrites a 32-bit value at an offset already written (for lengths known only at the end).
  Bytes& patch_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) data_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }

  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& data() const { return data_; }
  std::string as_string() const { return std::string(data_.begin(), data_.end()); }

 private:
  // Grows the buffer, then copies: GCC 12 at -O2 misreads a range insert into an empty vector as
  // an overflow (-Wstringop-overflow).
  Bytes& append(const void* p, size_t n) {
    if (n == 0) return *this;
    size_t at = data_.size();
    data_.resize(at + n);
    std::memcpy(data_.data() + at, p, n);
    return *this;
  }
  template <typename T>
  Bytes& put(T v) {
    for (size_t i = 0; i < sizeof(T); i++) data_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> data_;
};

}  // namespace ks_test

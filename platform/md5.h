// MD5 (RFC 1321) over a byte stream, with typed updates that feed a value's little-endian bytes.
// Used to fingerprint level and table data that must be identical on every machine of a
// multiplayer game.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class MD5 {
 public:
  // A new context: RFC 1321's initial state, nothing fed.
  MD5();

  // Feeds length bytes; a null pointer with length 0 feeds nothing.
  void update(const void* bytes, size_t length);
  // Feed a value's bytes, little-endian: 4, 4, 4, 2 and 1 bytes.
  void update(float value);
  void update(int value);
  void update(unsigned int value);
  void update(short value);
  void update(char value);
  // Any other single value (unsigned short, unsigned char, double, long ...) would silently convert
  // to one of the above and feed a different number of bytes: cast it to the intended type.
  template <typename T>
  void update(T value) = delete;

  // The digest of everything fed so far; the context is unchanged and feeding may continue.
  std::array<uint8_t, 16> digest() const;
  // The same, written to 16 bytes at dst.
  void digest(uint8_t* dst) const;

 private:
  uint32_t state_[4];
  uint8_t block_[64];
  uint64_t block_fill_ = 0;  // bytes of block_ in use, 0 .. 63 between calls
  uint64_t bit_count_ = 0;   // total input length in bits
};

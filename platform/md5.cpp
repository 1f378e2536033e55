// MD5 digests: the RFC 1321 transform, the byte-stream update and a digest taken on a copy, so a
// context can be digested and fed further.
#include "platform/md5.h"

#include <cstring>

namespace {

// Input reaches md5_blocks one whole 64-byte block at a time, and the 0 to 63 bytes left over wait
// in block_ for the next call. The typed updates reduce a value to a fixed number of bytes and
// pass them to the byte update, which alone advances the fill and bit counters. digest pads copies
// of the state and the waiting bytes, so it can be called between updates. Words are assembled and
// split by shifts, which keeps digests independent of the host's byte order and of the input's
// alignment.
inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// n must stay within 1 to 31, because a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four auxiliary functions; F and G in their cheaper equivalent forms.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Takes the bit of x where z is 1 and the bit of y where z is 0: x=1100, y=1010, z=0110 gives
// 1100.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an unbraced if or loop. The sums rely on
// uint32_t wrapping modulo 2^32.
#define MD5_STEP(f, a, b, c, d, xk, t, s) \
  a += f(b, c, d) + (xk) + (t);           \
  a = rotl(a, s) + (b)

// Runs the transform over n consecutive 64-byte blocks.
void md5_blocks(uint32_t state[4], const uint8_t* p, size_t n) {
  // The locals carry the chaining value from block to block and are stored back only after the
  // last one.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; n > 0; n--, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = load_le32(p + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // The four rounds differ in function, shifts and word order. Instead of moving values between
    // variables, each step rotates the argument names, so the variable updated runs a, d, c, b and
    // repeats. This round takes the words in order.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // The word index advances by 5 modulo 16, starting at 1: 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Here the index starts at 5 and advances by 3: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The index starts at 0 and advances by 7: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the block's starting values chains it to the blocks before; without this the 64 steps
    // could be run backwards.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

MD5::MD5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, block_{} {}

// Tops up a partly filled block first, then hashes whole blocks straight from the caller's memory,
// then keeps the rest. With 10 bytes waiting, 70 new ones split into 54 that complete the block
// and 16 that wait.
void MD5::update(const void* bytes, size_t length) {
  // Returning here keeps a null pointer away from memcpy and the pointer arithmetic.
  if (length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Counted before length is reduced below. The count wraps modulo 2^64, as MD5 defines it.
  bit_count_ += static_cast<uint64_t>(length) * 8;
  if (block_fill_ > 0) {
    size_t room = 64 - block_fill_;
    // Strictly less: input that exactly fills the block falls through and is hashed, so
    // block_fill_ never stays at 64.
    if (length < room) {
      memcpy(block_ + block_fill_, p, length);
      block_fill_ += length;
      return;
    }
    memcpy(block_ + block_fill_, p, room);
    md5_blocks(state_, block_, 1);
    block_fill_ = 0;
    p += room;
    length -= room;
  }
  size_t whole = length / 64;
  if (whole > 0) {
    md5_blocks(state_, p, whole);
    p += whole * 64;
    length -= whole * 64;
  }
  if (length > 0) memcpy(block_, p, length);
  // Also correct when nothing is left: the fill becomes 0 and the old bytes in block_ are ignored.
  block_fill_ = length;
}

// Feeds the bit pattern, not the numeric value, so 0.0f and -0.0f give different digests although
// they compare equal.
void MD5::update(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  update(bits);
}

void MD5::update(int value) { update(static_cast<unsigned int>(value)); }

void MD5::update(unsigned int value) {
  uint8_t b[4];
  store_le32(b, value);
  update(b, 4);
}

// Goes through uint16_t so that negative values split cleanly: -2 feeds FE, then FF.
void MD5::update(short value) {
  uint16_t v = static_cast<uint16_t>(value);
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  update(b, 2);
}

void MD5::update(char value) { update(&value, 1); }

std::array<uint8_t, 16> MD5::digest() const {
  std::array<uint8_t, 16> out;
  digest(out.data());
  return out;
}

void MD5::digest(uint8_t* dst) const {
  // Padding must run on this copy; writing to state_ would corrupt later updates.
  uint32_t state[4] = {state_[0], state_[1], state_[2], state_[3]};
  uint8_t tail[128] = {};
  size_t fill = static_cast<size_t>(block_fill_);
  memcpy(tail, block_, fill);
  // The fill is at most 63, so this marker byte always fits in the first block, and the zeroed
  // tail supplies the padding after it.
  tail[fill] = 0x80;
  // The length goes into the last 8 bytes of a block; with more than 55 bytes waiting it does not
  // fit after the 0x80 and takes a second block.
  size_t blocks = fill > 55 ? 2 : 1;
  uint64_t bits = bit_count_;
  // Writes the bit count low byte first. With 55 bytes waiting it lands at 56 to 63, right after
  // the marker; with 56 it lands at 120 to 127.
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  md5_blocks(state, tail, blocks);
  for (int i = 0; i < 4; i++) store_le32(dst + 4 * i, state[i]);
}

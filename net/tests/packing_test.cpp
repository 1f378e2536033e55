// The zero-run packer, its unpacker with the capacity bound, and the payload checksum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "net/packet_compress.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes pack(const bytes& in) {
  // Doubling covers the worst input, nothing but mark bytes, since each becomes two; the extra
  // byte keeps the buffer from being empty when the input is. The returned length then trims it.
  bytes out(in.size() * 2 + 1);
  out.resize(static_cast<size_t>(nw_CompressPacket(in.data(), out.data(), static_cast<int>(in.size()))));
  return out;
}

// Unpacks into exactly capacity bytes (the sanitizers see any write past them); -1 gives {-1}.
std::pair<int, bytes> unpack(const bytes& in, int capacity) {
  bytes out(static_cast<size_t>(capacity));
  const int n = nw_UncompressPacket(in.data(), out.data(), static_cast<int>(in.size()), capacity);
  // On -1 the buffer keeps all its capacity bytes, so only the first member of the pair means
  // anything then.
  if (n >= 0) out.resize(static_cast<size_t>(n));
  return {n, out};
}

TEST(Packing, KnownVectors) {
  // A run count takes one byte and stops at 250, below 253 (0xFD), which after a mark would read
  // as a doubled mark. So 300 zeros split into 250 and 50, and the closing 1 shows that literals
  // resume after them.
  bytes zeros300(300, 0);
  zeros300.push_back(1);
  struct vector_case {
    const char* what;
    bytes plain;
    bytes packed;
  };
  const vector_case cases[] = {
      {"a run inside", {1, 0, 0, 0, 0, 2}, {1, 0xFD, 4, 2}},
      {"three zeros at the end stay literal", {0, 0, 0}, {0, 0, 0}},
      {"four zeros", {0, 0, 0, 0}, {0xFD, 4}},
      {"the mark byte doubles", {0xFD}, {0xFD, 0xFD}},
      {"runs of 250 at most", zeros300, {0xFD, 250, 0xFD, 50, 1}},
      {"one and two zeros stay literal", {0, 5, 0, 0, 5}, {0, 5, 0, 0, 5}},
      {"nothing", {}, {}},
  };
  for (const vector_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pack(c.plain), c.packed);
    // The capacity is the plain size with no slack, so a correct unpack must fill the room to its
    // last byte without being refused.
    const auto [n, plain] = unpack(c.packed, static_cast<int>(c.plain.size()));
    EXPECT_EQ(n, static_cast<int>(c.plain.size()));
    EXPECT_EQ(plain, c.plain);
  }
  // Lengths of 0 or less write nothing.
  uint8_t out[4] = {9, 9, 9, 9};
  const uint8_t in[2] = {1, 2};
  EXPECT_EQ(nw_CompressPacket(in, out, -1), 0);
  EXPECT_EQ(nw_UncompressPacket(in, out, -5, 4), 0);
  EXPECT_EQ(out[0], 9);
}

TEST(Packing, UnpackingIsBoundedByTheCapacity) {
  struct unpack_case {
    const char* what;
    bytes packed;
    int capacity;
    int result;
  };
  bytes bomb;
  // Each pair is a mark and a count of 255, more than the packer writes but accepted by the
  // unpacker: 750 pairs are 1500 bytes and give 750 * 255 = 191,250 zeros.
  for (int i = 0; i < 750; i++) bomb.insert(bomb.end(), {0xFD, 0xFF});
  const unpack_case cases[] = {
      {"a zero count writes nothing", {0xFD, 0}, 0, 0},
      {"a lone mark at the end is ignored", {7, 0xFD}, 1, 1},
      {"a run exactly as large as the room", {0xFD, 200}, 200, 200},
      {"a run one byte larger", {0xFD, 200}, 199, -1},
      {"a literal past the room", {1, 2, 3}, 2, -1},
      {"a doubled mark past the room", {1, 0xFD, 0xFD}, 1, -1},
      {"1500 packed bytes stand for 191,250", bomb, 191250, 191250},
      {"and stop at a datagram's room", bomb, 1500, -1},
      {"no room at all", {1}, 0, -1},
  };
  for (const unpack_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unpack(c.packed, c.capacity).first, c.result);
  }
}

TEST(Packing, SeededRoundTrips) {
  // Payloads made of runs: zeros (often long), the mark byte and other bytes.
  std::mt19937 random(4242);
  for (int round = 0; round < 10000; round++) {
    bytes plain;
    const size_t size = std::uniform_int_distribution<size_t>(0, 700)(random);
    while (plain.size() < size) {
      const unsigned kind = random() % 4;
      // Zero runs reach 600 to cross the 250 limit more than once; the others stay at 6 or less,
      // so marks, literals and short zero runs meet often.
      const size_t run = std::uniform_int_distribution<size_t>(1, kind == 0 ? 600 : 6)(random);
      const uint8_t value = kind == 0 ? 0 : kind == 1 ? 0xFD : static_cast<uint8_t>(random());
      // The last run is clipped so that the payload ends at exactly size bytes, which may be in
      // the middle of a run.
      plain.insert(plain.end(), std::min(run, size - plain.size()), value);
    }
    const bytes packed = pack(plain);
    ASSERT_LE(packed.size(), plain.size() * 2) << round;
    const auto [n, back] = unpack(packed, static_cast<int>(plain.size()));
    ASSERT_EQ(n, static_cast<int>(plain.size())) << round;
    ASSERT_EQ(back, plain) << round;
  }
}

TEST(Packing, Checksum) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // The first sum is 97 + 98 + 99 = 294, less 255 is 39 (0x27), the high byte. The second adds up
  // the first after each byte: 97, then 292 - 255 = 37, then 37 + 39 = 76 (0x4C), the low byte.
  EXPECT_EQ(nw_PacketChecksum(abc, 3), 0x274C);
  EXPECT_EQ(nw_PacketChecksum(abc, 0), 0);
  // Both sums stay below 255: 255 bytes of 0xFF give 0.
  const bytes ff(255, 0xFF);
  EXPECT_EQ(nw_PacketChecksum(ff.data(), 255), 0);
  const uint8_t one[] = {1};
  EXPECT_EQ(nw_PacketChecksum(one, 1), 0x0101);
}

}  // namespace

// MD5: the RFC 1321 test suite fed in every possible split, typed updates against digests taken
// with md5sum, the digest leaving the context usable, and large buffers checked against md5sum
// run on the same bytes.
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

std::string hex(const std::array<uint8_t, 16>& d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string md5_hex(const void* p, size_t n) {
  MD5 ctx;
  ctx.update(p, n);
  return hex(ctx.digest());
}

struct RfcCase {
  const char* message;
  const char* digest;
};

// RFC 1321, appendix A.5.
const RfcCase kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcSuiteInEveryThreeWaySplit) {
  for (const RfcCase& c : kRfcSuite) {
    const std::string m = c.message;
    EXPECT_EQ(md5_hex(m.data(), m.size()), c.digest) << '"' << m << '"';
    // Every pair of cut points i <= j: this covers every two-way split (i == j) as well, and puts
    // the block boundary of the 80-byte message at every place relative to the cuts.
    for (size_t i = 0; i <= m.size(); i++) {
      for (size_t j = i; j <= m.size(); j++) {
        MD5 ctx;
        ctx.update(m.data(), i);
        ctx.update(m.data() + i, j - i);
        ctx.update(m.data() + j, m.size() - j);
        ASSERT_EQ(hex(ctx.digest()), c.digest) << '"' << m << "\" cut at " << i << ", " << j;
      }
    }
  }
}

TEST(Md5, ByteAtATimeAndOneSixtyTwoOneMatchWhole) {
  std::vector<uint8_t> data(64 * 3 + 17);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 37 + 11);
  MD5 whole;
  whole.update(data.data(), data.size());

  MD5 bytewise;
  for (uint8_t b : data) bytewise.update(&b, 1);
  EXPECT_EQ(bytewise.digest(), whole.digest());

  MD5 a, b;
  a.update(data.data(), 64);
  b.update(data.data(), 1);
  b.update(data.data() + 1, 62);
  b.update(data.data() + 63, 1);
  EXPECT_EQ(a.digest(), b.digest());
}

TEST(Md5, DigestLeavesTheContextUsable) {
  const std::string m = "message digest";
  MD5 ctx;
  EXPECT_EQ(hex(ctx.digest()), "d41d8cd98f00b204e9800998ecf8427e");
  ctx.update(m.data(), 7);
  const auto first = ctx.digest();
  EXPECT_EQ(ctx.digest(), first);
  ctx.update(m.data() + 7, m.size() - 7);
  const auto full = ctx.digest();
  EXPECT_EQ(hex(full), "f96b697d7cb7938d525a2f31aaf161d0");

  // The buffer form writes exactly 16 bytes.
  uint8_t buffer[18];
  buffer[0] = buffer[17] = 0xAA;
  ctx.digest(buffer + 1);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), buffer + 1));
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_EQ(buffer[17], 0xAA);
}

struct TypedCase {
  const char* name;
  std::function<void(MD5&)> feed;
  ks_test::Bytes bytes;  // what the typed updates must amount to
  const char* md5sum;    // md5sum of those bytes
};

TEST(Md5, TypedUpdatesFeedLittleEndianBytes) {
  using ks_test::Bytes;
  const TypedCase cases[] = {
      {"int 1", [](MD5& c) { c.update(1); }, Bytes().u8(1).u8(0).u8(0).u8(0), "4352d88a78aa39750bf70cd6f27bcaa5"},
      {"int -2", [](MD5& c) { c.update(-2); }, Bytes().i32(-2), "abcc3705a686f7dba3ce68e69696b7fa"},
      {"unsigned", [](MD5& c) { c.update(0xDEADBEEFu); }, Bytes().u32(0xDEADBEEF), "c05a39b953283d9422d7a641498a797e"},
      {"shorts",
       [](MD5& c) {
         c.update(short(-2));
         c.update(short(0x1234));
       },
       Bytes().i16(-2).i16(0x1234), "1a7e5967097bbe5e517c8b8c6a223215"},
      {"char", [](MD5& c) { c.update('A'); }, Bytes().u8('A'), "7fc56270e7a70fa81a5935b72eacbe29"},
      {"floats",
       [](MD5& c) {
         c.update(1.0f);
         c.update(-0.5f);
       },
       Bytes().f32(1.0f).f32(-0.5f), "c446a1f48666591534f552325c68aadc"},
      // What the level reader feeds for a vertex and a face: three floats, then 16-bit indices.
      {"vertex and face",
       [](MD5& c) {
         c.update(1.5f);
         c.update(-2.25f);
         c.update(1e30f);
         for (int v : {0, 1, 2, 65535}) c.update(static_cast<short>(v));
       },
       Bytes().f32(1.5f).f32(-2.25f).f32(1e30f).u16(0).u16(1).u16(2).u16(65535), "8addc52623fd662c7678b04edd4a8ab6"},
      {"ints across blocks",
       [](MD5& c) {
         for (int i = 0; i < 100; i++) c.update(i * i - 50);
       },
       [] {
         Bytes b;
         for (int i = 0; i < 100; i++) b.i32(i * i - 50);
         return b;
       }(),
       "40860fdff482ae82958b0f92cc9d4402"},
      {"mixed",
       [](MD5& c) {
         c.update(7);
         c.update('\0');
         c.update(short(-1));
         c.update(3.0f);
         c.update(0x80000000u);
         c.update('z');
       },
       Bytes().i32(7).u8(0).u16(0xFFFF).f32(3.0f).u32(0x80000000u).u8('z'), "f75d56a28524b0d88a93e051fedea743"},
  };
  for (const TypedCase& c : cases) {
    MD5 typed;
    c.feed(typed);
    EXPECT_EQ(hex(typed.digest()), c.md5sum) << c.name;
    EXPECT_EQ(md5_hex(c.bytes.data().data(), c.bytes.size()), c.md5sum) << c.name;
  }
}

// Only the five typed updates exist; an unsigned short must not be widened to an int's four bytes.
template <typename T>
concept Feedable = requires(MD5 m, T v) {
  m.update(v);
};
static_assert(Feedable<int> && Feedable<unsigned int> && Feedable<short> && Feedable<char> && Feedable<float>);
static_assert(!Feedable<unsigned short> && !Feedable<unsigned char> && !Feedable<double> && !Feedable<long> &&
              !Feedable<bool>);

std::string find_md5sum() {
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/md5sum";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TEST(Md5, MatchesMd5sumOnTheSameBytes) {
  const std::string md5sum = find_md5sum();
  ASSERT_FALSE(md5sum.empty()) << "md5sum (coreutils) not found on PATH";
  ks_test::TempDir dir;
  uint32_t seed = 12345;
  // Lengths around the padding boundaries (55/56 bytes waiting), block multiples, and a large odd one.
  for (size_t length :
       {size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(119), size_t(120), size_t(1000003)}) {
    std::vector<uint8_t> data(length);
    for (uint8_t& b : data) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    const std::string file = dir.write("data" + std::to_string(length), data);
    ks_test::ProcessResult r = ks_test::run_process(md5sum, {file});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Fed in uneven chunks, so the block buffering is part of the comparison.
    MD5 ctx;
    for (size_t at = 0, chunk = 1; at < length; at += chunk, chunk = chunk * 3 % 97 + 1)
      ctx.update(data.data() + at, std::min(chunk, length - at));
    EXPECT_EQ(hex(ctx.digest()), r.out.substr(0, 32)) << length << " bytes";
  }
}

}  // namespace

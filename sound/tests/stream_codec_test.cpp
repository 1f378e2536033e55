// The block audio codec: signals through the compressor and back through the decoder (aligned
// sample for sample, within the compressor's volume factor), hand-made bitstreams for every column
// method and the edges of grouped and zero-run codes, the header and data errors, and the
// compressor's file interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/adecode.h"
#include "sound/aencode.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::AdecHeader;
using ks_test::BitString;

// Compressed bytes handed out in chunks; a read at call fail_at (counted from 1) fails.
struct Source {
  std::vector<uint8_t> data;
  size_t position = 0;
  unsigned chunk = 65536;
  int calls = 0;
  // The default 0 never fails, because the call counter is already 1 when it is first compared.
  int fail_at = 0;
};

int source_read(void* user, void* buffer, unsigned size, unsigned count) {
  auto* s = static_cast<Source*>(user);
  if (++s->calls == s->fail_at) return -1;
  // The smallest of the request, the chunk limit and what is left. Once the data are used up this
  // is 0, and a return of 0 is how the source reports the end.
  const size_t n = std::min<size_t>({static_cast<size_t>(size) * count, s->chunk, s->data.size() - s->position});
  if (n > 0) std::memcpy(buffer, s->data.data() + s->position, n);
  s->position += n;
  return static_cast<int>(n / size);
}

const adec_io kIo{source_read, nullptr, nullptr, nullptr};

// Everything a stream yields through adec_Read (little-endian, signed) and the last result.
struct Decoded {
  int open = 0;
  std::vector<int16_t> samples;
  int last = 0;
};

// Opens src, reads it to its end or first error and closes it again. Taking the source by
// reference lets a test set chunk and fail_at beforehand. When the open fails there is no stream
// to close, so samples stays empty and last stays 0.
Decoded decode(Source& src, unsigned request = 4096, int forced_channels = 0) {
  Decoded d;
  adec_stream* s = nullptr;
  d.open = adec_Open(&s, &src, &kIo, forced_channels);
  if (d.open != ADEC_OK) return d;
  std::vector<uint8_t> buffer(request);
  // Bounds the loop to 1048576 reads, so that a decoder which never reports an end or an error
  // cannot hang the test.
  for (int guard = 0; guard < 1 << 20; guard++) {
    d.last = adec_Read(s, buffer.data(), request, false, 2, true);
    if (d.last <= 0) break;
    for (int i = 0; i + 1 < d.last; i += 2) d.samples.push_back(static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8));
  }
  adec_Close(s);
  return d;
}

Decoded decode(const std::vector<uint8_t>& bytes, unsigned request = 4096) {
  Source src{bytes};
  return decode(src, request);
}

// ---- Round trips ----

std::vector<int16_t> make_signal(const std::string& kind, size_t n) {
  std::vector<int16_t> s(n);
  uint32_t seed = 12345;
  for (size_t i = 0; i < n; i++) {
    double v = 0;
    if (kind == "sine") {
      v = 12000 * std::sin(static_cast<double>(i) * 0.05);
    } else if (kind == "noise") {
      // A linear congruential step that relies on unsigned 32-bit wrap-around; the next line takes
      // the upper 16 bits and maps 0..65535 to -12000..12000.
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<double>(seed >> 16) / 65535.0 * 24000 - 12000;
    } else if (kind == "impulses") {
      v = i % 1000 == 500 ? 20000 : 0;
    }
    // A kind that matches no branch, such as "silence", leaves v at 0 and yields zeros.
    s[i] = static_cast<int16_t>(v);
  }
  return s;
}

// Root-mean-square of out[i + lag] - 0.97 x in[i] over the samples after the decoder's start-up
// (its synthesis begins from silence) and before the end.
double rms_error(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int lag) {
  double sum = 0;
  size_t n = 0;
  // Stopping 16 values early keeps i + lag inside out for small positive lags. The input needs
  // more than 1040 values, or n stays 0 and the result is not a number.
  for (size_t i = 1024; i + 16 < in.size(); i++, n++) {
    const double e = out[i + lag] - 0.97 * in[i];
    sum += e * e;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

double rms(const std::vector<int16_t>& v) {
  double sum = 0;
  for (int16_t x : v) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(v.size()));
}

TEST(StreamCodec, SignalsComeBackAlignedAndScaledByTheVolumeFactor) {
  struct Case {
    const char* signal;
    int channels;
    int rows;             // 0: the default (16 rows, 7 levels)
    double max_relative;  // rms error against the signal's rms
  };
  const Case cases[] = {
      {"sine", 1, 0, 0.02}, {"sine", 1, 8, 0.02},    {"sine", 2, 0, 0.02},     {"sine", 1, 1024, 0.02},
      {"noise", 1, 0, 0.2}, {"noise", 2, 16, 0.2},   {"impulses", 1, 0, 0.25}, {"impulses", 1, 8, 0.25},
      {"silence", 1, 0, 0}, {"silence", 2, 1024, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " channels " + std::to_string(c.channels) + " rows " + std::to_string(c.rows));
    const std::vector<int16_t> in = make_signal(c.signal, 20000);
    const std::vector<uint8_t> packed = aenc_CompressSamples(in.data(), in.size(), c.channels, 22050, c.rows);
    const Decoded d = decode(packed);
    ASSERT_EQ(d.open, ADEC_OK);
    EXPECT_EQ(d.last, 0) << "the stream ends cleanly";
    ASSERT_EQ(d.samples.size(), in.size()) << "exactly the samples read";
    // Silence needs its own check: its rms is 0, and no error can be less than a limit of 0.
    if (c.max_relative == 0) {
      EXPECT_EQ(d.samples, in) << "silence stays silent";
      continue;
    }
    const double error = rms_error(in, d.samples, 0);
    // For the sine the rms is about 12000 / 1.414 = 8485, so the limit is about 0.02 x 0.97 x 8485
    // = 165.
    EXPECT_LT(error, c.max_relative * 0.97 * rms(in));
    // One sample early or late is far worse: the output is aligned with the input.
    EXPECT_LT(2 * error, rms_error(in, d.samples, c.channels));
    // The shift is one frame, which is two values in interleaved stereo, so each value is still
    // compared with its own channel. Checking both signs rejects a delay in either direction.
    EXPECT_LT(2 * error, rms_error(in, d.samples, -c.channels));
    if (std::string(c.signal) == "impulses") {
      // Starts at 1500 because the impulse at 500 falls in the decoder's start-up; the last one
      // checked is at 18500.
      for (size_t p = 1500; p + 1000 < in.size(); p += 1000) {
        const auto peak = std::max_element(d.samples.begin() + static_cast<long>(p) - 20,
                                           d.samples.begin() + static_cast<long>(p) + 20,
                                           [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - d.samples.begin(), static_cast<long>(p)) << "the impulse stays where it was";
        EXPECT_NEAR(*peak, 0.97 * 20000, 0.1 * 20000);
      }
    }
  }
}

TEST(StreamCodec, HeaderCarriesRowsLevelsAndTheSamplesRead) {
  struct Case {
    int rows;
    int levels;
    int channels;
    int rate;
  };
  // The level count goes with the row count so that rows x 2^levels is 2048 in each case: 16 x
  // 128, 8 x 256 and 1024 x 2. A row count of 0 takes the default of 16.
  for (const Case& c : {Case{0, 7, 1, 22050}, Case{16, 7, 2, 44100}, Case{8, 8, 1, 11025}, Case{1024, 1, 1, 22050}}) {
    SCOPED_TRACE(c.rows);
    const std::vector<int16_t> in(777, 5);
    const std::vector<uint8_t> out = aenc_CompressSamples(in.data(), in.size(), c.channels, c.rate, c.rows);
    ASSERT_GE(out.size(), 14u);
    // Three magic bytes, version 1, then the count of values in 32 bits, low byte first: 777 =
    // 0x0309 gives 09 03 00 00. In stereo it is still the count of values, not of frames.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              (std::vector<uint8_t>{0x97, 0x28, 0x03, 1, 0x09, 0x03, 0, 0}));
    EXPECT_EQ(out[8] | out[9] << 8, c.channels);
    EXPECT_EQ(out[10] | out[11] << 8, c.rate);
    // Bytes 12 and 13 form one word with the levels in the low 4 bits and the rows in the upper
    // 12. For 1024 rows and 1 level it is 0x4001: 0x01 & 0xF = 1, and 0x40 << 4 = 1024.
    EXPECT_EQ(out[12] & 0xF, c.levels);
    EXPECT_EQ((out[12] >> 4 | out[13] << 4), c.rows ? c.rows : 16);
  }
}

// ---- Hand-made streams ----

// A level-0 stream (one column) of `rows` rows per block: the header for total values, then each
// block's power, step and column as written by code.
struct Block {
  uint32_t step;
  uint32_t method;
  void (*code)(BitString& bits);
};

std::vector<uint8_t> level0_stream(uint32_t total, uint32_t rows, const std::vector<Block>& blocks,
                                   uint32_t channels = 1) {
  BitString bits;
  AdecHeader h;
  h.total_values = total;
  h.rows = rows;
  h.channels = channels;
  ks_test::put_adec_header(bits, h);
  for (const Block& b : blocks) {
    bits.put(3, 4).put(b.step, 16).put(b.method, 5);
    b.code(bits);
  }
  return bits.bytes();
}

TEST(StreamCodec, EveryColumnMethodDecodesItsCode) {
  // Bits are listed in reading order; a multi-bit value is put least significant bit first.
  struct Case {
    const char* name;
    uint32_t method;
    uint32_t rows;
    void (*code)(BitString& bits);
    std::vector<int16_t> indices;  // each value is index x step (step 3)
  };
  // Grouped methods pack several indices as digits of one number, lowest digit first, each raised
  // so that it is not negative. Method 19 reads 15 = 0 + 3 x 2 + 9 x 1 as the digits 0, 2, 1 and
  // subtracts 1 from each; method 22 uses base 5 and subtracts 2; method 29 uses base 11 and
  // subtracts 5.
  const Case cases[] = {
      {"0: all rows zero", 0, 4, [](BitString&) {}, {0, 0, 0, 0}},
      {"3: three-bit offsets", 3, 4, [](BitString& b) { b.put(0, 3).put(7, 3).put(4, 3).put(3, 3); }, {-4, 3, 0, -1}},
      {"9", 9, 2, [](BitString& b) { b.put(0, 9).put(511, 9); }, {-256, 255}},
      {"16: the full range", 16, 2, [](BitString& b) { b.put(0, 16).put(65535, 16); }, {-32768, 32767}},
      {"17: pair zero, zero, +1, -1",
       17,
       5,
       [](BitString& b) {
         // Read as 0 for two zero rows, 1 0 for a single zero, 1 1 1 for +1 and 1 1 0 for -1: nine
         // bits for five rows.
         b.put(0, 1).put(1, 1).put(0, 1).put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1);
       },
       {0, 0, 0, 1, -1}},
      {"17: a pair code on the last row sets only it",
       17,
       3,
       [](BitString& b) { b.put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 1); },
       {1, -1, 0}},
      {"18", 18, 3, [](BitString& b) { b.put(0, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1); }, {0, 1, -1}},
      {"19: groups of three", 19, 3, [](BitString& b) { b.put(0 + 3 * 2 + 9 * 1, 5); }, {-1, 1, 0}},
      {"19: four rows read two groups, using one value of the second",
       19,
       4,
       [](BitString& b) { b.put(26, 5).put(2 + 3 * 1 + 9 * 2, 5); },
       {1, 1, 1, 1}},
      {"20",
       20,
       4,
       [](BitString& b) { b.put(1, 1).put(1, 1).put(0, 2).put(1, 1).put(1, 1).put(3, 2).put(0, 1); },
       {-2, 2, 0, 0}},
      {"21", 21, 3, [](BitString& b) { b.put(1, 1).put(1, 2).put(0, 1).put(1, 1).put(2, 2); }, {-1, 0, 1}},
      {"22: groups of three in seven bits", 22, 3, [](BitString& b) { b.put(4 + 5 * 0 + 25 * 3, 7); }, {2, -2, 1}},
      {"23",
       23,
       4,
       [](BitString& b) {
         // After 1 1, a 0 announces one sign bit for +1 or -1, while a 1 announces two bits that
         // pick a larger index, where 0 is -3 and 3 is +3. The pair 1 0 is a lone zero.
         b.put(1, 1).put(1, 1).put(0, 1).put(1, 1);  // +1
         b.put(1, 1).put(1, 1).put(1, 1).put(0, 2);  // -3
         b.put(1, 1).put(0, 1);                      // 0
         b.put(1, 1).put(1, 1).put(1, 1).put(3, 2);  // +3
       },
       {1, -3, 0, 3}},
      {"24",
       24,
       3,
       [](BitString& b) { b.put(1, 1).put(0, 1).put(0, 1).put(0, 1).put(1, 1).put(1, 1).put(1, 2); },
       {-1, 0, -2}},
      {"26",
       26,
       3,
       [](BitString& b) { b.put(1, 1).put(1, 1).put(0, 3).put(1, 1).put(1, 1).put(7, 3).put(1, 1).put(0, 1); },
       {-4, 4, 0}},
      {"27", 27, 2, [](BitString& b) { b.put(1, 1).put(3, 3).put(1, 1).put(4, 3); }, {-1, 1}},
      {"29: pairs in seven bits", 29, 3, [](BitString& b) { b.put(0 + 11 * 10, 7).put(5 + 11 * 7, 7); }, {-5, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second block of method 16 behind the column proves that the column read exactly its bits.
    const uint32_t total = 2 * c.rows;
    BitString tail;
    AdecHeader h;
    h.total_values = total;
    h.rows = c.rows;
    ks_test::put_adec_header(tail, h);
    tail.put(3, 4).put(3, 16).put(c.method, 5);
    c.code(tail);
    tail.put(3, 4).put(1, 16).put(16, 5);
    // Method 16 stores index + 32768, so with step 1 these values decode to 1000, 1001 and so on.
    // One bit too many or too few read by the column before would shift this block and spoil them.
    for (uint32_t r = 0; r < c.rows; r++) tail.put(32768 + 1000 + r, 16);
    const Decoded d = decode(tail.bytes());
    ASSERT_EQ(d.open, ADEC_OK);
    std::vector<int16_t> expect;
    // The product is cut to 16 bits: 3 x 32767 = 98301 becomes 32765, and 3 x -32768 = -98304
    // becomes -32768.
    for (int16_t k : c.indices) expect.push_back(static_cast<int16_t>(3 * k));
    for (uint32_t r = 0; r < c.rows; r++) expect.push_back(static_cast<int16_t>(1000 + r));
    EXPECT_EQ(d.samples, expect);
    EXPECT_EQ(d.last, 0);
  }
}

TEST(StreamCodec, CorruptColumnsAndGroupedValuesAreRefused) {
  struct Case {
    const char* name;
    uint32_t method;
    void (*code)(BitString& bits);
  };
  // Six method numbers are refused outright, and each grouped code gets the first number past its
  // last combination: 3^3 = 27 in five bits, 5^3 = 125 and 11^2 = 121 in seven.
  const Case cases[] = {
      {"method 1", 1, [](BitString&) {}},
      {"method 2", 2, [](BitString&) {}},
      {"method 25", 25, [](BitString&) {}},
      {"method 28", 28, [](BitString&) {}},
      {"method 30", 30, [](BitString&) {}},
      {"method 31", 31, [](BitString&) {}},
      {"19 with 27", 19, [](BitString& b) { b.put(27, 5); }},
      {"22 with 125", 22, [](BitString& b) { b.put(125, 7); }},
      {"29 with 121", 29, [](BitString& b) { b.put(121, 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(level0_stream(3, 3, {{1, c.method, c.code}}));
    // The header is valid, so the open succeeds; the fault shows up in the reads, and nothing of
    // the damaged block is delivered.
    ASSERT_EQ(d.open, ADEC_OK);
    EXPECT_TRUE(d.samples.empty());
    EXPECT_EQ(d.last, ADEC_CORRUPT);
  }
}

TEST(StreamCodec, AnIndexBeyondThePowerIsStillIndexTimesStep) {
  // Power 3 promises indices within -8..7; the stream holds 1000 and -32768 anyway.
  BitString bits;
  AdecHeader h;
  h.total_values = 2;
  h.rows = 2;
  ks_test::put_adec_header(bits, h);
  bits.put(3, 4).put(2, 16).put(16, 5).put(32768 + 1000, 16).put(0, 16);
  const Decoded d = decode(bits.bytes());
  EXPECT_EQ(d.samples, (std::vector<int16_t>{2000, 0}));  // -32768 x 2 wraps to 0 in 16 bits
}

TEST(StreamCodec, SynthesisCarriesFromBlockToBlock) {
  // Level 1, one row: the two-tap pass turns [a, b] into [a + 2 r1 + r0, 2a - b - r1] plus the
  // rounding 1, with (r0, r1) the previous block's (a, b), zero at the start; then >> 1.
  BitString bits;
  AdecHeader h;
  h.total_values = 4;
  h.rows = 1;
  h.level = 1;
  ks_test::put_adec_header(bits, h);
  for (int v : {100, 40, 60, 10}) {
    // 100 and 60 each begin a block, so power and step are written before them; 40 and 10 are the
    // second column of the same block and bring only their method and value.
    if (v == 100 || v == 60) bits.put(3, 4).put(1, 16);
    bits.put(16, 5).put(static_cast<uint32_t>(32768 + v), 16);
  }
  const Decoded d = decode(bits.bytes());
  // Block 1: [100 + 1, 200 - 40 + 1] >> 1; block 2: [60 + 80 + 100 + 1, 120 - 10 - 40 + 1] >> 1.
  EXPECT_EQ(d.samples, (std::vector<int16_t>{50, 80, 120, 35}));
}

TEST(StreamCodec, HeadersOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    AdecHeader header;
  };
  // Starts from the default header with 10 values and changes only what edit sets, so each refusal
  // is due to that change. The edits capture nothing, which lets the lambdas convert to plain
  // function pointers.
  auto with = [](void (*edit)(AdecHeader&)) {
    AdecHeader h;
    h.total_values = 10;
    edit(h);
    return h;
  };
  const Case cases[] = {
      {"three channels", with([](AdecHeader& h) { h.channels = 3; })},
      {"no channels", with([](AdecHeader& h) { h.channels = 0; })},
      {"rate 4095", with([](AdecHeader& h) { h.rate = 4095; })},
      {"no rows", with([](AdecHeader& h) { h.rows = 0; })},
      {"no values", with([](AdecHeader& h) { h.total_values = 0; })},
      {"version 2", with([](AdecHeader& h) { h.version = 2; })},
      {"another magic", with([](AdecHeader& h) { h.magic = 0x032898; })},
      {"a 512 MiB block", with([](AdecHeader& h) {
         // 15 and 4095 fill the 4-bit level field and the 12-bit row field, which makes 32768 x
         // 4095 = 134184960 values in one block.
         h.level = 15;
         h.rows = 4095;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitString bits;
    ks_test::put_adec_header(bits, c.header);
    bits.put(0, 32);
    EXPECT_EQ(decode(bits.bytes()).open, ADEC_BAD_HEADER);
  }
  for (size_t cut = 0; cut < 14; cut++) {
    std::vector<uint8_t> bytes = ks_test::adec_exact_stream({1, 2, 3});
    bytes.resize(cut);
    EXPECT_EQ(decode(bytes).open, ADEC_BAD_HEADER) << "a header cut at byte " << cut;
  }
  // The largest block that is accepted.
  AdecHeader big;
  big.total_values = 1;
  big.level = 12;
  big.rows = 16;
  BitString bits;
  ks_test::put_adec_header(bits, big);
  // 4096 columns of 16 rows are 65536 values. No block data follow the header, so the open must
  // succeed on the header alone.
  EXPECT_EQ(decode(bits.bytes()).open, ADEC_OK);
}

TEST(StreamCodec, AWrapperMayPrecedeTheHeader) {
  auto wrapped = [](uint32_t size_word) {
    BitString bits;
    // The eight ASCII bytes "WAVCV1.0", as each number is put with its low byte first.
    bits.put(0x564157, 24).put(0x43, 8).put('V' | '1' << 8, 16).put('.' | '0' << 8, 16);
    // Ten 16-bit words complete a wrapper of 8 + 20 = 28 bytes. Word 6, at byte 16, holds that
    // size; the filler in the other words shows that the decoder does not depend on them.
    for (int w = 2; w < 12; w++) bits.put(w == 6 ? size_word : 0xABCD, 16);
    std::vector<uint8_t> out = bits.bytes();
    const std::vector<uint8_t> stream = ks_test::adec_exact_stream({7, -7});
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
  };
  EXPECT_EQ(decode(wrapped(28)).samples, (std::vector<int16_t>{7, -7}));
  EXPECT_EQ(decode(wrapped(27)).open, ADEC_BAD_HEADER);
}

TEST(StreamCodec, TheEndOfTheDataAndReadErrors) {
  const std::vector<int16_t> pcm{1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> whole = ks_test::adec_exact_stream(pcm, 1, 4);  // 14 + 2 x 86 bits
  {
    SCOPED_TRACE("the data end after the first block although the header promises two");
    // One block of four 16-bit values takes 4 + 16 + 5 + 64 = 89 bits, so 11 whole bytes and one
    // more. Data that stop after a finished block give result 0, unlike the cut inside a block
    // below.
    const std::vector<uint8_t> first(whole.begin(), whole.begin() + 14 + (4 + 16 + 5 + 64) / 8 + 1);
    const Decoded d = decode(first);
    EXPECT_EQ(d.samples, (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(d.last, 0);
  }
  {
    SCOPED_TRACE("the data end inside a block");
    std::vector<uint8_t> cut = whole;
    cut.resize(whole.size() - 4);
    const Decoded d = decode(cut);
    EXPECT_EQ(d.samples, (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(d.last, ADEC_TRUNCATED);
  }
  {
    SCOPED_TRACE("a read error after the header");
    Source src{whole};
    // The first read returns at most the 14 header bytes, so the failing second call falls on the
    // first block: the open succeeds and the error appears in the read.
    src.chunk = 14;
    src.fail_at = 2;
    const Decoded d = decode(src);
    EXPECT_EQ(d.open, ADEC_OK);
    EXPECT_EQ(d.last, ADEC_READ_FAILED);
  }
  {
    SCOPED_TRACE("a byte at a time");
    Source src{whole};
    src.chunk = 1;
    EXPECT_EQ(decode(src).samples, pcm);
  }
  {
    SCOPED_TRACE("a read error during the header");
    Source src{whole};
    src.fail_at = 1;
    EXPECT_EQ(decode(src).open, ADEC_BAD_HEADER);
  }
}

TEST(StreamCodec, ReadsDeliverWholeSampleFrames) {
  adec_stream* s = nullptr;
  // Five rows hold two stereo frames and a half. The reads below use up 10 and 11, then 12 and 13,
  // and 14 lacks its partner.
  Source src{ks_test::adec_exact_stream({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 2, 5)};
  ASSERT_EQ(adec_Open(&s, &src, &kIo, 0), ADEC_OK);
  EXPECT_EQ(adec_Channels(s), 2u);
  uint8_t buffer[64];
  EXPECT_EQ(adec_Read(s, buffer, 64, false, 1, true), ADEC_BAD_WORD_SIZE);
  EXPECT_EQ(adec_Read(s, buffer, 7, false, 2, true), 4) << "an odd request gives a byte less, then whole frames";
  EXPECT_EQ(adec_Read(s, buffer, 64, false, 2, true), 4);
  EXPECT_EQ(adec_Read(s, buffer, 64, false, 2, true), 0) << "the block's odd last value is held back";
  adec_Close(s);

  // Big-endian and unsigned forms of the same values.
  ASSERT_EQ(adec_Open(&s, &src, &kIo, 0), ADEC_BAD_HEADER) << "the source is used up";
  Source again{ks_test::adec_exact_stream({0x1234, -2})};
  ASSERT_EQ(adec_Open(&s, &again, &kIo, -1), ADEC_OK);
  EXPECT_EQ(adec_Channels(s), 2u) << "-1 makes a mono stream stereo";
  ASSERT_EQ(adec_Read(s, buffer, 4, true, 2, false), 4);
  // Unsigned output adds 32768 to each value: 0x1234 becomes 0x9234, and -2, which is 0xFFFE,
  // becomes 0x7FFE. The high byte is written first.
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0x92, 0x34, 0x7F, 0xFE}));
  adec_Close(s);
}

// ---- The compressor's files ----

TEST(StreamCodec, CompressingFilesWritesWholeStreamsOrNothing) {
  ks_test::TempDir dir;
  const std::vector<int16_t> pcm = make_signal("sine", 3000);
  std::vector<uint8_t> raw(pcm.size() * 2 + 1);  // an odd last byte is ignored
  std::memcpy(raw.data(), pcm.data(), pcm.size() * 2);
  raw.back() = 0x55;
  const std::string in = dir.write("in.raw", raw);
  const std::string out = dir.file("out.cmp");
  const int32_t rows = 8, rate = 22050, channels = 1;
  ASSERT_TRUE(aenc_Compress(in.c_str(), out.c_str(), nullptr, &rows, &rate, &channels));
  const std::string written = ks_test::read_file(out);
  const std::vector<uint8_t> expect = aenc_CompressSamples(pcm.data(), pcm.size(), 1, 22050, 8);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expect);
  EXPECT_EQ(decode(expect).samples.size(), pcm.size());

  // A single byte is less than one 16-bit sample, so there is nothing to compress and the output
  // file must not appear.
  const std::string empty = dir.write("empty.raw", std::vector<uint8_t>{0x12});
  EXPECT_FALSE(aenc_Compress(empty.c_str(), dir.file("empty.cmp").c_str(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.cmp"))) << "no samples, no stream";
  EXPECT_FALSE(aenc_Compress(dir.file("missing.raw").c_str(), dir.file("x.cmp").c_str(), nullptr));
  EXPECT_FALSE(aenc_Compress(in.c_str(), dir.file("no_such_dir/x.cmp").c_str(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir.file("no_such_dir")));
}

}  // namespace

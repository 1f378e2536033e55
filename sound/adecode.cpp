// The block audio decoder. Compressed data are one bit string read least significant bit first;
// each block holds rows x 2^level subband values, quantised with one step and coded per column,
// and a tree of two-tap synthesis passes (whose state carries from block to block) puts the
// subbands back together into samples.
#include "sound/adecode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kInputSize = 65536;
// Compared with 24 bits read lowest byte first, so the stream holds the bytes 97 28 03.
constexpr uint32_t kMagic = 0x032897;
constexpr uint32_t kWrapperMagic = 0x564157;
// Returned by the block decoder when the data ended before a block began.
constexpr int kEndOfData = 1;

}  // namespace

// The decoder's whole state, made by adec_Open and released by adec_Close. The buffers start as
// null, so a half-built stream can be deleted at any point. The destructor frees them but does not
// close the source; adec_Close does that.
struct adec_stream {
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t header_channels = 0;
  uint32_t level = 0;
  uint32_t cols = 0;
  uint32_t rows = 0;
  uint32_t total_values = 0;
  void* user = nullptr;
  adec_io io{};
  uint8_t* input = nullptr;
  unsigned input_length = 0;
  unsigned input_position = 0;
  // Pending bits, the next one lowest. Those above bit_count stay zero, which lets need OR a new
  // byte in. At most 39 are pending, when 32 are asked for and 31 are there.
  uint64_t bits = 0;
  unsigned bit_count = 0;
  bool input_ended = false;
  bool zero_given = false;  // the one zero byte handed out after the end of the input
  bool wrapper = false;
  bool block_ready = false;
  uint32_t block_length = 0;
  uint32_t carry_length = 0;
  int32_t* block = nullptr;
  int32_t* carry = nullptr;
  uint32_t delivered = 0;
  uint32_t block_position = 0;

  ~adec_stream() {
    delete[] input;
    delete[] block;
    delete[] carry;
  }

  // Makes n (up to 32) bits pending: ADEC_OK, ADEC_READ_FAILED or ADEC_TRUNCATED.
  int need(unsigned n) {
    while (bit_count < n) {
      if (input_position < input_length) {
        bits |= static_cast<uint64_t>(input[input_position++]) << bit_count;
        bit_count += 8;
      } else if (!input_ended) {
        // The element size is 1, so the count returned is in bytes. Only a return of 0 marks the
        // end; a short read is simply used up and followed by another.
        const int got = io.read(user, input, 1, kInputSize);
        if (got < 0) return ADEC_READ_FAILED;
        input_position = 0;
        input_length = std::min(static_cast<unsigned>(got), kInputSize);
        if (got == 0) input_ended = true;
      } else if (!zero_given) {
        // The end of the input reads as one more zero byte, so that a block whose last bits share
        // the final byte's padding still completes.
        zero_given = true;
        // Counting eight more bits is enough, since the bits above bit_count are already zero.
        bit_count += 8;
      } else {
        return ADEC_TRUNCATED;
      }
    }
    return ADEC_OK;
  }
  // The n bits must already be pending. With 10110 pending, take(3) gives 110, that is 6, and
  // leaves 10. The mask is built in 64 bits so that n = 32 works.
  uint32_t take(unsigned n) {
    const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    bit_count -= n;
    return v;
  }
  // Reads an n-bit field into *v; the error code of need.
  int get(unsigned n, uint32_t* v) {
    if (bit_count < n) {
      const int r = need(n);
      if (r != ADEC_OK) return r;
    }
    *v = take(n);
    return ADEC_OK;
  }

  int read_header();
  int decode_column(uint32_t c, uint32_t method, uint32_t step);
  int decode_block();
  void synthesise();
};

// Leaves the calling function with the error code, so it fits only functions that return these
// codes.
#define ADEC_GET(n, v)            \
  do {                            \
    const int r_ = get((n), (v)); \
    if (r_ != ADEC_OK) return r_; \
  } while (0)

// The fields follow each other in the bit string, so the reads must keep this order. The optional
// wrapper takes 3 + 1 + 12 x 2 = 28 bytes, after which the magic is read again. The block's
// dimensions are stored only once every check has passed.
int adec_stream::read_header() {
  uint32_t v = 0;
  ADEC_GET(24, &v);
  if (v == kWrapperMagic) {
    uint32_t tag = 0;
    ADEC_GET(8, &tag);
    if (tag != 0x43) return ADEC_BAD_HEADER;
    uint32_t words[12];
    for (uint32_t& w : words) ADEC_GET(16, &w);
    if (words[0] != ('V' | '1' << 8) || words[1] != ('.' | '0' << 8) || words[6] != 28) return ADEC_BAD_HEADER;
    wrapper = true;
    ADEC_GET(24, &v);
  }
  if (v != kMagic) return ADEC_BAD_HEADER;
  uint32_t version = 0, low = 0, high = 0, rate = 0, lev = 0, r = 0;
  ADEC_GET(8, &version);
  ADEC_GET(16, &low);
  ADEC_GET(16, &high);
  ADEC_GET(16, &header_channels);
  ADEC_GET(16, &rate);
  ADEC_GET(4, &lev);
  ADEC_GET(12, &r);
  total_values = low | high << 16;
  if (version != 1 || total_values == 0 || header_channels < 1 || header_channels > 2 || rate < 4096 || r == 0)
    return ADEC_BAD_HEADER;
  // Bounds the block that adec_Open allocates. The product is taken in 64 bits before the
  // comparison.
  if ((static_cast<uint64_t>(r) << lev) > ADEC_MAX_BLOCK_VALUES) return ADEC_BAD_HEADER;
  sample_rate = rate;
  level = lev;
  rows = r;
  cols = 1u << lev;
  return ADEC_OK;
}

namespace {

// None of these maps holds 0, because a zero has a shorter code of its own in decode_column.
constexpr int32_t kMap1[2] = {-1, 1};
constexpr int32_t kMap2[4] = {-2, -1, 1, 2};
// Leaves out -1 and 1, which methods 23 and 24 code through kMap1.
constexpr int32_t kMap2Far[4] = {-3, -2, 2, 3};
constexpr int32_t kMap3[8] = {-4, -3, -2, -1, 1, 2, 3, 4};

}  // namespace

// Columns arrive one after another, but the block is stored by rows, so put steps by cols. Methods
// 1, 2, 25, 28, 30 and 31 are refused as corrupt. On an error the column may be partly written.
int adec_stream::decode_column(uint32_t c, uint32_t method, uint32_t step) {
  // The value of index k is k x step, computed here rather than looked up, so that no index a
  // stream can hold reaches outside a table; |k| <= 2^15 and step < 2^16 keep it within 32 bits.
  auto put = [&](uint32_t r, int32_t k) { block[r * cols + c] = k * static_cast<int32_t>(step); };
  uint32_t u = 0;
  switch (method) {
    case 0:
      for (uint32_t r = 0; r < rows; r++) put(r, 0);
      return ADEC_OK;
    case 19:
    case 22:
    case 29: {
      // Groups of three (two for 29) rows in one value; a short last group sets only its rows.
      const unsigned width = method == 19 ? 5 : 7;
      // The rows of a group are digits in this base, lowest first, shifted to lie around zero.
      // With method 19, u = 14 has the digits 2, 1, 1 and gives 1, 0, 0.
      const uint32_t base = method == 19 ? 3 : method == 22 ? 5 : 11;
      const uint32_t limit = method == 19 ? 26 : method == 22 ? 124 : 120;
      const uint32_t group = method == 29 ? 2 : 3;
      const int32_t offset = static_cast<int32_t>(base / 2);
      for (uint32_t r = 0; r < rows; r += group) {
        ADEC_GET(width, &u);
        // The limit is the highest value the digits can form, such as 3 x 3 x 3 - 1 = 26. The
        // field has room for more, and those values have no meaning.
        if (u > limit) return ADEC_CORRUPT;
        for (uint32_t g = 0; g < group && r + g < rows; g++) {
          put(r + g, static_cast<int32_t>(u % base) - offset);
          u /= base;
        }
      }
      return ADEC_OK;
    }
    default: break;
  }
  if (method >= 3 && method <= 16) {
    // Centres the unsigned field: method 3 has a bias of 4, so 0 to 7 become -4 to 3.
    const int32_t bias = 1 << (method - 1);
    for (uint32_t r = 0; r < rows; r++) {
      ADEC_GET(method, &u);
      put(r, static_cast<int32_t>(u) - bias);
    }
    return ADEC_OK;
  }
  // The zero-run codes: 17, 20, 23, 26 have a two-zero code, 18, 21, 24, 27 only a one-zero code.
  const bool pairs = method == 17 || method == 20 || method == 23 || method == 26;
  if (!pairs && method != 18 && method != 21 && method != 24 && method != 27) return ADEC_CORRUPT;
  for (uint32_t r = 0; r < rows; r++) {
    ADEC_GET(1, &u);
    // With method 17, a bit 0 means two zero rows, 1 0 means one, and 1 1 is followed by a bit
    // choosing -1 or 1. A pair that starts on the last row sets only that row.
    if (u == 0) {
      put(r, 0);
      if (pairs && r + 1 < rows) put(++r, 0);
      continue;
    }
    if (pairs) {
      ADEC_GET(1, &u);
      if (u == 0) {
        put(r, 0);
        continue;
      }
    }
    int32_t k = 0;
    switch (method) {
      case 17:
      case 18:
        ADEC_GET(1, &u);
        k = kMap1[u];
        break;
      case 20:
      case 21:
        ADEC_GET(2, &u);
        k = kMap2[u];
        break;
      case 23:
      case 24:
        ADEC_GET(1, &u);
        // One more bit picks the near values, coded in one bit, or the far ones, coded in two.
        if (u == 0) {
          ADEC_GET(1, &u);
          k = kMap1[u];
        } else {
          ADEC_GET(2, &u);
          k = kMap2Far[u];
        }
        break;
      // Only 26 and 27 get here, given the test before the loop.
      default:
        ADEC_GET(3, &u);
        k = kMap3[u];
        break;
    }
    put(r, k);
  }
  return ADEC_OK;
}

void adec_stream::synthesise() {
  // Sums wrap as 32-bit two's complement: corrupt data must not make them undefined.
  uint32_t* b = reinterpret_cast<uint32_t*>(block);
  uint32_t* carry_all = reinterpret_cast<uint32_t*>(carry);
  // Runs one pass over sub_length interleaved series. r0 and r1 are the two inputs before the
  // current pair, kept in cy between calls. With r0 = 2, r1 = 1 and the pair 5, 3, the outputs are
  // 5 + 2 + 2 = 9 and 10 - 3 - 1 = 6. The inputs are saved before being overwritten, since the
  // next pair needs them.
  auto pass = [b](uint32_t base, uint32_t sub_length, uint32_t sub_count, uint32_t* cy) {
    for (uint32_t i = 0; i < sub_length; i++) {
      uint32_t r0 = cy[2 * i], r1 = cy[2 * i + 1];
      uint32_t* p = b + base + i;
      for (uint32_t j = 0; j < sub_count / 2; j++, p += 2 * sub_length) {
        const uint32_t r2 = p[0], r3 = p[sub_length];
        p[0] = r2 + 2 * r1 + r0;
        p[sub_length] = 2 * r2 - r3 - r1;
        r0 = r2;
        r1 = r3;
      }
      cy[2 * i] = r0;
      cy[2 * i + 1] = r1;
    }
  };
  // Rows are handled in chunks, 254 at a time for level 3. From level 10 on the formula would give
  // 0 or wrap, and the loop could not advance properly, hence the 1.
  const uint32_t step_count = level <= 9 ? (2048u >> level) - 2 : 1;
  for (uint32_t top = 0; top < rows; top += step_count) {
    const uint32_t n = std::min(step_count, rows - top);
    const uint32_t base = top * cols;
    // Every chunk starts again at the front of the carry, so each pass finds what the same pass
    // left after the chunk before.
    uint32_t* cy = carry_all;
    uint32_t sub_length = cols / 2, sub_count = 2 * n;
    pass(base, sub_length, sub_count, cy);
    cy += 2 * sub_length;
    // Belongs between the first pass and the second: later passes spread the added 1 over the
    // values they combine.
    for (uint32_t k = 0; k < sub_count; k++) b[base + k * sub_length] += 1;
    // Each pass halves the spacing and doubles the count, so all passes cover the same n x cols
    // values.
    while (sub_length > 1) {
      sub_length /= 2;
      sub_count *= 2;
      pass(base, sub_length, sub_count, cy);
      cy += 2 * sub_length;
    }
  }
}

int adec_stream::decode_block() {
  uint32_t power = 0, step = 0;
  int r = get(4, &power);
  if (r == ADEC_OK) r = get(16, &step);
  // Running out within these first 20 bits is the normal end of the stream. Later in the block it
  // is returned as ADEC_TRUNCATED.
  if (r == ADEC_TRUNCATED) return kEndOfData;
  if (r != ADEC_OK) return r;
  uint32_t method = 0;
  for (uint32_t c = 0; c < cols; c++) {
    ADEC_GET(5, &method);
    r = decode_column(c, method, step);
    if (r != ADEC_OK) return r;
  }
  // At level 0 there is one column and nothing to combine: its values are the samples already.
  if (level > 0) synthesise();
  block_ready = true;
  block_position = 0;
  return ADEC_OK;
}

// On success the caller owns *out and must pass it to adec_Close. On failure *out is null and the
// source has not been closed.
int adec_Open(adec_stream** out, void* user, const adec_io* io, int forced_channels) {
  *out = nullptr;
  if (!io || !io->read) return ADEC_BAD_HEADER;
  adec_stream* s = new (std::nothrow) adec_stream;
  if (!s) return ADEC_NO_MEMORY;
  s->user = user;
  s->io = *io;
  s->input = new (std::nothrow) uint8_t[kInputSize];
  if (!s->input) {
    delete s;
    return ADEC_NO_MEMORY;
  }
  if (s->io.get_length) s->io.get_length(user);
  if (s->read_header() != ADEC_OK) {
    s->io.close = nullptr;  // the opener still owns its source
    delete s;
    return ADEC_BAD_HEADER;
  }
  s->channels = s->header_channels;
  // A positive count overrides the header; -1 turns one channel into two unless the wrapper was
  // present; other values keep the header's count. The decoded values themselves do not change.
  if (forced_channels > 0)
    s->channels = static_cast<uint32_t>(forced_channels);
  else if (forced_channels == -1 && s->header_channels == 1 && !s->wrapper)
    s->channels = 2;
  s->block_length = s->rows * s->cols;
  // Two words for each series of each pass. Level 3 has passes of 4, 2 and 1 series, so 2 x 7 =
  // 14, which is 2 x 8 - 2.
  s->carry_length = 2 * s->cols - 2;
  s->block = new (std::nothrow) int32_t[s->block_length];
  // The parentheses zero the carry, as the first block has no history. At level 0 the length is 0
  // and one word is allocated.
  s->carry = new (std::nothrow) int32_t[std::max(s->carry_length, 1u)]();
  if (!s->block || !s->carry) {
    delete s;
    return ADEC_NO_MEMORY;
  }
  *out = s;
  return ADEC_OK;
}

// Returns the bytes delivered, 0 at the end, or an error code. One call does not go past the
// current block, so a caller wanting more must repeat it. With a null buffer the values are passed
// over but still counted.
int adec_Read(adec_stream* s, void* buffer, unsigned byte_count, bool big_endian, int word_size, bool is_signed) {
  if (word_size != 2) return ADEC_BAD_WORD_SIZE;
  if (s->delivered >= s->total_values) return 0;
  if (!s->block_ready) {
    const int r = s->decode_block();
    if (r == kEndOfData) return 0;
    if (r != ADEC_OK) return r;
  }
  // Counted in 16-bit values: a request for 100 bytes with 40 values left in the block and 30 in
  // the stream gives 30, or 60 bytes. The count is then cut to whole frames.
  uint32_t count = std::min({byte_count / 2, s->block_length - s->block_position, s->total_values - s->delivered});
  if (s->channels > 1) count -= count % s->channels;
  if (buffer) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int32_t* v = s->block + s->block_position;
    const unsigned shift = s->level;
    // Flipping the top bit turns signed into unsigned samples: -32768 becomes 0 and 0 becomes
    // 32768.
    const uint8_t flip = is_signed ? 0 : 0x80;
    for (uint32_t i = 0; i < count; i++) {
      const uint16_t sample = static_cast<uint16_t>(v[i] >> shift);
      const uint8_t lo = static_cast<uint8_t>(sample), hi = static_cast<uint8_t>((sample >> 8) ^ flip);
      out[2 * i] = big_endian ? hi : lo;
      out[2 * i + 1] = big_endian ? lo : hi;
    }
  }
  s->delivered += count;
  s->block_position += count;
  if (s->block_position >= s->block_length) s->block_ready = false;
  return static_cast<int>(2 * count);
}

// Accepts null. The source's close callback runs before the stream is freed.
void adec_Close(adec_stream* s) {
  if (!s) return;
  if (s->io.close) s->io.close(s->user);
  delete s;
}

uint32_t adec_Channels(const adec_stream* s) { return s->channels; }
uint32_t adec_SampleRate(const adec_stream* s) { return s->sample_rate; }
uint32_t adec_TotalValues(const adec_stream* s) { return s->total_values; }

namespace AudioDecoder {
namespace {

// Fits a ReadFunction to the stream's callbacks. stream_ stays null until Open succeeds, which the
// destructor allows for because adec_Close accepts null.
class InternalAudioDecoder : public IAudioDecoder {
 public:
  InternalAudioDecoder(void* user, ReadFunction read) : user_(user), read_(read) {}
  ~InternalAudioDecoder() override { adec_Close(stream_); }

  bool Open() {
    // One table serves all decoders, as the object itself travels as the user pointer. With no
    // close callback set, the caller's source is left open.
    static const adec_io io{&InternalAudioDecoder::Supply, nullptr, nullptr, nullptr};
    return adec_Open(&stream_, this, &io, 0) == ADEC_OK;
  }
  adec_stream* stream() const { return stream_; }

  // Repeats adec_Read across block borders. The end and an error both show only as a short count.
  uint32_t Read(void* buffer, uint32_t byte_count) override {
    uint32_t total = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (total < byte_count) {
      const int r = adec_Read(stream_, out + total, byte_count - total, false, 2, true);
      if (r <= 0) break;
      total += static_cast<uint32_t>(r);
    }
    return total;
  }

 private:
  // Turns the byte count from read_ into elements; 0 and negative results pass through for need to
  // interpret.
  static int Supply(void* self, void* buffer, unsigned size, unsigned count) {
    auto* d = static_cast<InternalAudioDecoder*>(self);
    if (size == 0) return 0;
    const int r = d->read_(d->user_, static_cast<uint8_t*>(buffer), size * count);
    return r > 0 ? r / static_cast<int>(size) : r;
  }

  adec_stream* stream_ = nullptr;
  void* user_;
  ReadFunction read_;
};

}  // namespace

// The caller owns the decoder returned. On failure the result is null and the three output values
// are not touched.
IAudioDecoder* CreateDecoder(void* user, ReadFunction read, uint32_t& channels, uint32_t& sample_rate,
                             uint32_t& total_values) {
  auto* d = new (std::nothrow) InternalAudioDecoder(user, read);
  if (!d) return nullptr;
  if (!read || !d->Open()) {
    delete d;
    return nullptr;
  }
  channels = adec_Channels(d->stream());
  sample_rate = adec_SampleRate(d->stream());
  total_values = adec_TotalValues(d->stream());
  return d;
}

}  // namespace AudioDecoder

// The audio compressor. Samples pass through a tree of 15-tap two-band analysis filters into
// 2^levels subband columns of a block; a binary search picks the smallest quantisation step whose
// coded size fits the block's bit budget, and every column is coded with its cheapest method.
#include "sound/aencode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/log.h"
#include "platform/user_file.h"

namespace {

// A full-scale sample of 32767 enters the filter tree as about 31784.
constexpr float kVolumeScale = 0.97f;
constexpr int kHistory = 14;  // filter taps before the current one

// Tap t and tap 14 - t share c[t]; c[7] is the centre tap. A gives the even outputs, B the odd.
constexpr float kFilterA[8] = {-0.0012475221f, -0.0024950907f, 0.0087309526f, 0.0199579578f,
                               -0.0505289994f, -0.1205509678f, 0.2930455804f, 0.7061761618f};
constexpr float kFilterB[8] = {0.0012475221f, -0.0024950907f, -0.0087309526f, 0.0199579578f,
                               0.0505289994f, -0.1205509678f, -0.2930455804f, 0.7061761618f};

// The number of bits up to the highest set one: 0 gives 0, 1 gives 1, 5 gives 3.
int bit_length(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) n++;
  return n;
}

// Packs fields of up to 32 bits into bytes. Fewer than 8 bits stay pending between calls, so a
// field plus the rest fits the 64-bit accumulator with room to spare.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Appends the low n bits of v, least significant first.
  void put(uint32_t v, int n) {
    // The mask cuts v to its field, which also lets a negative int cast to unsigned be passed
    // without spilling into the next field.
    acc_ |= static_cast<uint64_t>(v & ((uint64_t{1} << n) - 1)) << count_;
    count_ += n;
    while (count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  // Pads a last partial byte with zero bits. Called once at the end, since a flush between fields
  // would shift everything after it.
  void flush() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    acc_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// One compression run. The constructor writes the 14-byte header, Run feeds the samples through
// Append, and each full block goes through Process. The output vector is borrowed, must outlive
// the object and must be empty at the start, because Run patches the header at fixed offsets.
class Compressor {
 public:
  Compressor(int channels, int rate, int levels, int rows, std::vector<uint8_t>& out)
      : levels_(levels), rows_(rows), cols_(1 << levels), n_(rows << levels), bits_(out), out_(out) {
    // 4 bits per value up to 22050 Hz and 2 bits above: a block of 2048 values gets 8192 or 4096
    // bits.
    budget_ = static_cast<int>(static_cast<float>(n_) * (rate > 22050 ? 0.125f : 0.25f) * 16.0f);
    for (int i = 0; i <= levels_; i++) {
      // Level i filters 2^i interleaved columns and looks 14 rows back in each, so its buffer
      // starts with 14 x 2^i old values. The last level is output only and needs none.
      const int history = i < levels_ ? kHistory << i : 0;
      buffers_.emplace_back(static_cast<size_t>(history + n_), 0.0f);
      history_.push_back(history);
    }
    q_.resize(static_cast<size_t>(n_));
    methods_.resize(static_cast<size_t>(cols_));
    bits_.put(0x97, 8);
    bits_.put(0x28, 8);
    bits_.put(0x03, 8);
    bits_.put(1, 8);
    // Starts at byte 4, as exactly 32 bits come before it.
    bits_.put(0, 32);  // the sample count, written at the end
    bits_.put(static_cast<uint32_t>(channels), 16);
    bits_.put(static_cast<uint32_t>(rate), 16);
    // The two fields share 16 bits, which limits rows to 4095 and keeps the header a whole number
    // of bytes.
    bits_.put(static_cast<uint32_t>(levels), 4);
    bits_.put(static_cast<uint32_t>(rows), 12);
  }

  // Feeds the samples, then enough zeros to push the last ones through the filters and complete
  // the final block. With 7 levels the delay is 8 x 128 - 8 = 1016 values.
  void Run(const int16_t* samples, size_t count) {
    const int delay = 8 * cols_ - 8;
    // Starts so far into a block that the priming values end exactly on a block boundary: with n_
    // 2048 and delay 1016 it starts at 1032. The 100 blocks added keep the remainder from going
    // negative when the delay exceeds a block, as it does with 1 row.
    position_ = static_cast<int>((100LL * n_ - delay) % n_);
    // Priming runs the filter tree over the delay without writing, so that the first written
    // block's output lines up with the first input sample.
    output_ = false;
    size_t next = 0;
    // An input shorter than the delay is filled up with zeros.
    for (int i = 0; i < delay; i++) Append(next < count ? samples[next++] * kVolumeScale : 0.0f);
    output_ = true;
    while (next < count) Append(samples[next++] * kVolumeScale);
    for (int i = 0; i < delay; i++) Append(0.0f);
    while (position_ > 0) Append(0.0f);
    bits_.flush();
    const uint32_t n = static_cast<uint32_t>(count);
    // Low byte first, as put would have written it. The count is that of the input, without the
    // padding zeros.
    for (int i = 0; i < 4; i++) out_[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  }

 private:
  // Places v behind the first level's history and processes the block as soon as it is full, so
  // position_ stays below n_ between calls.
  void Append(float v) {
    buffers_[0][static_cast<size_t>(history_[0] + position_)] = v;
    if (++position_ == n_) {
      Process();
      position_ = 0;
    }
  }

  // Each level splits every column in two. Output k of column j lands at j + k * a; with the
  // stride doubled at the next level, even outputs form column j and odd ones column j + a. After
  // the last level the value of row r and column c is at r * cols_ + c.
  void Analyse() {
    for (int i = 0; i < levels_; i++) {
      const int a = 1 << i, n = n_ >> i;
      const float* in = buffers_[i].data() + history_[i];
      float* out = buffers_[i + 1].data() + history_[i + 1];
      for (int j = 0; j < a; j++) {
        for (int k = 0; k < n; k++) {
          const float* c = (k & 1) ? kFilterB : kFilterA;
          // m goes down to -14 at the start of a block, which reads the history kept in front of
          // the data.
          auto x = [&](int m) { return in[j + m * a]; };
          float y = c[7] * x(k - 7);
          for (int t = 0; t < 7; t++) y += c[t] * (x(k - t) + x(k - 14 + t));
          out[j + k * a] = y;
        }
      }
    }
  }

  // Quantises the block at step into q_ (limited to what 16 bits hold) and returns its cost in
  // bits, filling methods_ and power_.
  int Cost(int step) {
    const float* v = buffers_[static_cast<size_t>(levels_)].data();
    // Adding half a step before the floor rounds to the nearest multiple: step 10 turns 27 into
    // floor(3.2) = 3.
    const float half = static_cast<float>(step) / 2.0f, fstep = static_cast<float>(step);
    // Keeps q times step within 16 bits: a step of 1000 limits q to -32..32.
    const int lo = -(32767 / step), hi = 32767 / step;
    for (int e = 0; e < n_; e++) {
      const int q = static_cast<int>(std::floor((v[e] + half) / fstep));
      q_[static_cast<size_t>(e)] = std::clamp(q, lo, hi);
    }
    // 4 bits of power and 16 of step, then a 5-bit method per column: 660 bits for 128 columns
    // before any value.
    int cost = 20 + 5 * cols_;
    power_ = 3;
    for (int c = 0; c < cols_; c++) cost += ColumnCost(c);
    return cost;
  }

  // Chooses the column's method from its peak magnitude h and returns the bits its values take. A
  // column of zeros costs nothing beyond its method code.
  int ColumnCost(int c) {
    int mx = q_[static_cast<size_t>(c)], mn = mx;
    for (int r = 1; r < rows_; r++) {
      const int q = q_[static_cast<size_t>(r * cols_ + c)];
      mx = std::max(mx, q);
      mn = std::min(mn, q);
    }
    const int h = std::max(std::abs(mx), std::abs(mn));
    int& method = methods_[static_cast<size_t>(c)];
    if (h == 0) {
      method = 0;
      return 0;
    }
    if (h <= 4) {
      const int m = h == 1 ? 1 : h == 2 ? 2 : 3;
      // single codes each zero in one bit, pair codes two zeros in a row in one bit but a lone
      // zero in two. For the column 0, 0, 0, 1 single gives 5 bits and pair 1 + 2 + 3 = 6, so
      // method 18 wins.
      int single = 0, pair = 0;
      for (int r = 0; r < rows_; r++) {
        const int q = q_[static_cast<size_t>(r * cols_ + c)];
        if (q == 0) {
          single += 1;
        } else {
          single += m == 1 ? 2 : (q == 1 || q == -1) ? 3 : 1 + m;
        }
      }
      for (int r = 0; r < rows_; r++) {
        const int q = q_[static_cast<size_t>(r * cols_ + c)];
        if (q == 0 && r + 1 < rows_ && q_[static_cast<size_t>((r + 1) * cols_ + c)] == 0) {
          pair += 1;
          r++;
        } else if (q == 0) {
          pair += 2;
        } else {
          pair += m == 1 ? 3 : (q == 1 || q == -1) ? 4 : 2 + m;
        }
      }
      // Fixed-size groups: three rows in 5 bits for h 1 or 7 bits for h 2, and two rows in 7 bits
      // for h 4. Sixteen rows take 6 x 5 = 30 bits at h 1. For h 3 the method is plain 3-bit
      // values.
      const int group = h == 4 ? (rows_ + 1) / 2 * 7 : (rows_ + 2) / 3 * (2 * h + 3);
      if (group < std::min(single, pair)) {
        static constexpr int kGrouped[5] = {0, 19, 22, 3, 29};
        method = kGrouped[h];
        return group;
      }
      method = pair <= single ? 14 + 3 * h : 15 + 3 * h;
      return std::min(single, pair);
    }
    // Two values of -5..5 have 11 x 11 = 121 combinations, which fit 7 bits.
    if (mn >= -5 && mx <= 5) {
      method = 29;
      return (rows_ + 1) / 2 * 7;
    }
    // The range is that of two's complement: -8 gives v 7 and 4 bits, while 8 needs 5. Since q
    // stays within 32767, bits reaches 16 at most, the largest plain method.
    int v = mn < 0 ? -mn - 1 : 0;
    if (mx > 0 && mx > v) v = mx;
    const int bits = 1 + bit_length(static_cast<uint32_t>(v));
    method = bits;
    // The widest plain column sets the block's power; its maximum of 15 just fits the 4-bit field.
    power_ = std::max(power_, bits - 1);
    return bits * rows_;
  }

  // Writes a value by its index in a table without zero, since WriteColumn's flag bits already
  // tell zero from non-zero. With method 20 the value 2 is index 3.
  void WriteNonZero(int method, int q) {
    auto position = [](const int* map, int size, int value) {
      for (int i = 0; i < size; i++)
        if (map[i] == value) return i;
      // Not reached with a method from ColumnCost, whose peak test admits only values the table
      // holds.
      return 0;
    };
    static constexpr int kMap2[4] = {-2, -1, 1, 2};
    static constexpr int kMap2Far[4] = {-3, -2, 2, 3};
    static constexpr int kMap3[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
    switch (method) {
      case 17:
      case 18: bits_.put(q > 0 ? 1 : 0, 1); break;
      case 20:
      case 21: bits_.put(static_cast<uint32_t>(position(kMap2, 4, q)), 2); break;
      case 23:
      case 24:
        if (q == 1 || q == -1) {
          bits_.put(0, 1);
          bits_.put(q > 0 ? 1 : 0, 1);
        } else {
          bits_.put(1, 1);
          bits_.put(static_cast<uint32_t>(position(kMap2Far, 4, q)), 2);
        }
        break;
      default: bits_.put(static_cast<uint32_t>(position(kMap3, 8, q)), 3); break;
    }
  }

  void WriteColumn(int c, int method) {
    // Rows past the end read as zero, so the last group of three or two can be incomplete: 16 rows
    // end with a group of row 15 and two zeros.
    auto q = [&](int r) { return r < rows_ ? q_[static_cast<size_t>(r * cols_ + c)] : 0; };
    bits_.put(static_cast<uint32_t>(method), 5);
    if (method == 0) return;
    if (method >= 3 && method <= 16) {
      // The offset makes the value unsigned: method 3 maps -4..3 to 0..7.
      for (int r = 0; r < rows_; r++) bits_.put(static_cast<uint32_t>(q(r) + (1 << (method - 1))), method);
      return;
    }
    if (method == 19 || method == 22) {
      // The offsets shift the smallest group to 0: base 3 spans 0..26 in 5 bits, base 5 spans
      // 0..124 in 7.
      const int base = method == 19 ? 3 : 5, offset = method == 19 ? 13 : 62;
      for (int r = 0; r < rows_; r += 3)
        bits_.put(static_cast<uint32_t>(q(r) + base * q(r + 1) + base * base * q(r + 2) + offset),
                  method == 19 ? 5 : 7);
      return;
    }
    if (method == 29) {
      for (int r = 0; r < rows_; r += 2) bits_.put(static_cast<uint32_t>(q(r) + 11 * q(r + 1) + 60), 7);
      return;
    }
    // With pairs, 0 stands for two zero rows, 10 for a lone zero, and 11 comes before a non-zero
    // value. Without, 0 is a zero and 1 comes before a value.
    const bool pairs = method == 17 || method == 20 || method == 23 || method == 26;
    for (int r = 0; r < rows_; r++) {
      if (q(r) == 0) {
        if (pairs && r + 1 < rows_ && q(r + 1) == 0) {
          bits_.put(0, 1);
          r++;
        } else if (pairs) {
          bits_.put(1, 1);
          bits_.put(0, 1);
        } else {
          bits_.put(0, 1);
        }
        continue;
      }
      bits_.put(1, 1);
      if (pairs) bits_.put(1, 1);
      WriteNonZero(method, q(r));
    }
  }

  // The filters run even while priming, because the history saved at the end comes from their
  // output.
  void Process() {
    Analyse();
    if (output_) {
      // The search takes it that a larger step costs less. If even the largest step is over
      // budget, lo ends at 32768 and is limited below.
      int lo = 1, hi = 32767;
      while (hi >= lo) {
        const int mid = (lo + hi) / 2;
        if (Cost(mid) > budget_)
          lo = mid + 1;
        else
          hi = mid - 1;
      }
      const int step = std::min(lo, 32767);
      // The last probe may have been another step, so q_, methods_ and power_ are computed again
      // for the chosen one.
      Cost(step);
      bits_.put(static_cast<uint32_t>(power_), 4);
      bits_.put(static_cast<uint32_t>(step), 16);
      for (int c = 0; c < cols_; c++) WriteColumn(c, methods_[static_cast<size_t>(c)]);
    }
    for (int i = 0; i < levels_; i++) {
      std::vector<float>& b = buffers_[static_cast<size_t>(i)];
      // Shifts each buffer left by a block. With few rows the history is longer than a block and
      // the ranges overlap, which a forward copy to a lower address handles.
      std::copy(b.end() - history_[i], b.end(), b.begin());
    }
  }

  int levels_, rows_, cols_, n_;
  int budget_ = 0;
  int position_ = 0;
  bool output_ = false;
  int power_ = 3;
  std::vector<std::vector<float>> buffers_;
  std::vector<int> history_;
  // The quantised block of the latest Cost call, row by row; WriteColumn reads it.
  std::vector<int> q_;
  std::vector<int> methods_;
  BitWriter bits_;
  std::vector<uint8_t>& out_;
};

}  // namespace

// Keeps rows x 2^levels within 2048: 16 rows give bit_length(64) = 7 levels, and 100 rows give
// bit_length(10) = 4 levels, so 1600 values. Interleaved stereo runs through the tree as one
// series; channels only goes into the header.
std::vector<uint8_t> aenc_CompressSamples(const int16_t* samples, size_t count, int channels, int rate, int rows) {
  int levels = 7;
  if (rows > 0) {
    levels = bit_length(static_cast<uint32_t>(2048 / rows / 2));
  } else {
    rows = 16;
  }
  std::vector<uint8_t> out;
  Compressor(channels, rate, levels, rows, out).Run(samples, count);
  return out;
}

bool aenc_Compress(const char* input_name, const char* output_name, const char*, const int32_t* rows_arg,
                   const int32_t* rate_arg, const int32_t* channels_arg) {
  const int rows = rows_arg ? *rows_arg : 0;
  const int rate = rate_arg ? *rate_arg : 22050;
  const int channels = channels_arg ? *channels_arg : 1;
  if (rows_arg && (rows < 1 || rows > 1024))
    LOG_WARNING("AENC: Warning: samples per subband not in the range 1 to 1024");
  if (rate != 11025 && rate != 22050 && rate != 44100)
    LOG_WARNING("AENC: Warning: sample rate not 11025, 22050, or 44100");
  if (channels != 1 && channels != 2) LOG_WARNING("AENC: Warning: /C channels not 1 or 2");
  FILE* in = std::fopen(input_name, "rb");
  if (!in) {
    LOG_WARNING("AENC: Unable to open %s for input.", input_name);
    return false;
  }
  std::vector<int16_t> samples;
  // Put together low byte first, so the result does not depend on the machine's byte order.
  uint8_t pair[2];
  // A read error ends the input as the end of the file does; an odd last byte is dropped.
  while (std::fread(pair, 1, 2, in) == 2) samples.push_back(static_cast<int16_t>(pair[0] | pair[1] << 8));
  std::fclose(in);
  if (samples.empty()) {
    // The decoder refuses a stream of no samples: nothing worth writing.
    LOG_WARNING("AENC: %s holds no samples.", input_name);
    return false;
  }
  // Rows outside the range (which callers never pass) would break the block layout: the default.
  const int used_rows = rows >= 1 && rows <= 1024 ? rows : 0;
  const std::vector<uint8_t> out = aenc_CompressSamples(samples.data(), samples.size(), channels, rate, used_rows);
  if (uf_WriteFile(output_name, out.data(), out.size(), false) != UF_OK) {
    LOG_WARNING("AENC: Unable to open %s for output.", output_name);
    return false;
  }
  return !out.empty();
}

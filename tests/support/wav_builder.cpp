// WAV byte builder (no test framework: benchmarks and data tools use it too).
#include "tests/support/wav_builder.h"

#include "tests/support/bytes.h"

namespace ks_test {

// Builds WAV files in memory. The sample helpers turn samples into bytes, wav_file wraps them and
// a format body as two chunks, and wav_riff lays out the header and the chunks.
std::vector<uint8_t> wav_format_body(const WavFormat& format) {
  // Bits round up to whole bytes: 12-bit stereo gives 2 * 2 = 4 bytes a frame.
  uint16_t block_align = static_cast<uint16_t>(format.channels * ((format.bits + 7) / 8));
  Bytes b;
  b.u16(format.tag)
      .u16(format.channels)
      .u32(format.rate)
      .u32(format.rate * block_align)
      .u16(block_align)
      .u16(format.bits);
  return b.data();
}

// The size field at offset 4 starts as 0 and is patched once the chunks are in. Two 16-bit samples
// make 48 bytes, so it becomes 40.
std::vector<uint8_t> wav_riff(const std::vector<WavChunk>& chunks, std::optional<uint32_t> riff_size) {
  Bytes b;
  b.str("RIFF").u32(0).str("WAVE");
  for (const WavChunk& c : chunks) {
    b.fixed(c.id, 4).u32(c.length.value_or(static_cast<uint32_t>(c.body.size()))).raw(c.body);
  }
  b.patch_u32(4, riff_size.value_or(static_cast<uint32_t>(b.size() - 8)));
  return b.data();
}

std::vector<uint8_t> wav_file(const WavFormat& format, const std::vector<uint8_t>& data) {
  return wav_riff({{"fmt ", wav_format_body(format), {}}, {"data", data, {}}});
}

std::vector<uint8_t> wav_le16(const std::vector<int16_t>& samples) {
  Bytes b;
  for (int16_t s : samples) b.i16(s);
  return b.data();
}

std::vector<uint8_t> wav_16bit(const std::vector<int16_t>& samples) { return wav_file(WavFormat{}, wav_le16(samples)); }

std::vector<uint8_t> wav_8bit(const std::vector<uint8_t>& samples) {
  WavFormat format;
  format.bits = 8;
  return wav_file(format, samples);
}

}  // namespace ks_test

// WAV files for tests, benchmarks and sample data, built byte by byte: a RIFF header, chunks in any
// order and with any length written in them, so a fixture can state exactly the lies a reader meets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ks_test {

// The fields of a "fmt " chunk body (16 bytes).
struct WavFormat {
  uint16_t tag = 1;  // 1 PCM
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
};

// One chunk: a 4-character id, its length field (default: the body's size) and the body.
struct WavChunk {
  std::string id;
  std::vector<uint8_t> body;
  std::optional<uint32_t> length;
};

// The 16-byte body of a "fmt " chunk (byte rate and block alignment follow from the fields).
std::vector<uint8_t> wav_format_body(const WavFormat& format);
// "RIFF", the RIFF size (default: the bytes after the size field), "WAVE", then the chunks.
std::vector<uint8_t> wav_riff(const std::vector<WavChunk>& chunks, std::optional<uint32_t> riff_size = {});
// A plain file: one "fmt " chunk and one "data" chunk of the given raw bytes.
std::vector<uint8_t> wav_file(const WavFormat& format, const std::vector<uint8_t>& data);
// A 22050 Hz mono PCM file of 16-bit samples (little-endian).
std::vector<uint8_t> wav_16bit(const std::vector<int16_t>& samples);
// A 22050 Hz mono PCM file of unsigned 8-bit samples.
std::vector<uint8_t> wav_8bit(const std::vector<uint8_t>& samples);
// 16-bit samples as little-endian bytes.
std::vector<uint8_t> wav_le16(const std::vector<int16_t>& samples);

}  // namespace ks_test

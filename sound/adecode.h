// The block audio decoder: turns the block-compressed data of a stream file back into 16-bit PCM.
// `adec_Open`/`adec_Read`/`adec_Close` are the decoder proper; `AudioDecoder::CreateDecoder` wraps
// one behind the `IAudioDecoder` interface through which the stream player pulls samples.
#pragma once

#include <cstdint>

// Result codes of adec_Open and adec_Read.
constexpr int ADEC_OK = 0;
constexpr int ADEC_NO_MEMORY = -1;
constexpr int ADEC_BAD_HEADER = -3;  // not a valid stream header, a failed read of it included
constexpr int ADEC_READ_FAILED = -4;
constexpr int ADEC_BAD_WORD_SIZE = -5;
constexpr int ADEC_CORRUPT = -6;
constexpr int ADEC_TRUNCATED = -7;  // the data ended inside a block

// The largest block (rows x 2^level values) a stream may ask for; the system's compressor writes
// about 2048. A header asking for more is refused rather than allocated.
constexpr uint32_t ADEC_MAX_BLOCK_VALUES = 1u << 16;

// Where the decoder gets its compressed bytes. read gets size x count bytes and returns the items
// read, 0 at the end, negative on an error; close (when set) is called by adec_Close; get_length
// (when set) is asked once at open; seek is never used.
struct adec_io {
  int (*read)(void* user, void* buffer, unsigned size, unsigned count);
  int (*seek)(void* user, long offset, int origin);
  void (*close)(void* user);
  long (*get_length)(void* user);
};

struct adec_stream;

// Opens a stream: reads and checks its header. forced_channels above 0 replaces the header's
// channel count, -1 makes a mono stream without a wrapper stereo, 0 keeps the header's. Returns
// ADEC_OK with *out set, ADEC_NO_MEMORY or ADEC_BAD_HEADER.
int adec_Open(adec_stream** out, void* user, const adec_io* io, int forced_channels);
// Decodes up to byte_count bytes of samples into buffer (null: only counts). word_size must be 2.
// Returns the bytes produced (whole sample frames), 0 at the end of the stream, or an error code.
int adec_Read(adec_stream* stream, void* buffer, unsigned byte_count, bool big_endian, int word_size, bool is_signed);
// Calls the close callback and frees the stream. Null does nothing.
void adec_Close(adec_stream* stream);

// The header's values of an open stream.
uint32_t adec_Channels(const adec_stream* stream);
uint32_t adec_SampleRate(const adec_stream* stream);
uint32_t adec_TotalValues(const adec_stream* stream);

namespace AudioDecoder {

// Supplies up to count compressed bytes; returns the bytes given, 0 at the end, negative on error.
using ReadFunction = int (*)(void* user, uint8_t* buffer, unsigned count);

class IAudioDecoder {
 public:
  virtual ~IAudioDecoder() = default;
  // Fills buffer with up to byte_count bytes of little-endian signed 16-bit samples; the bytes
  // placed. A short count means the data ended (or was corrupt).
  virtual uint32_t Read(void* buffer, uint32_t byte_count) = 0;
};

// A decoder on the bytes that read supplies, with the stream's channels, sample rate and total
// values; null when the stream cannot be opened.
IAudioDecoder* CreateDecoder(void* user, ReadFunction read, uint32_t& channels, uint32_t& sample_rate,
                             uint32_t& total_values);

}  // namespace AudioDecoder

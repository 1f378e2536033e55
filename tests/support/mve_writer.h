// Writes MVE movies from bytes: the header, chunks of segments, the segment layouts the decoder
// reads, decoding maps, and delta-coded audio. Tests build hostile movies with it, the kit its
// movie. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

using MveBytes = std::vector<uint8_t>;

// Segment opcodes.
enum : uint8_t {
  MVE_OP_END_STREAM = 0,
  MVE_OP_END_CHUNK = 1,
  MVE_OP_TIMER = 2,
  MVE_OP_AUDIO_SETUP = 3,
  MVE_OP_AUDIO_START = 4,
  MVE_OP_FRAME_BUFFERS = 5,
  MVE_OP_SHOW_FRAME = 7,
  MVE_OP_AUDIO_FRAME = 8,
  MVE_OP_SILENCE_FRAME = 9,
  MVE_OP_VIDEO_MODE = 10,
  MVE_OP_PALETTE = 12,
  MVE_OP_MAP = 15,
  MVE_OP_VIDEO_DATA = 17,
};

// Audio set-up flags.
constexpr uint16_t MVE_AUDIO_STEREO = 1;
constexpr uint16_t MVE_AUDIO_16BIT = 2;
constexpr uint16_t MVE_AUDIO_COMPRESSED = 4;

class MveWriter {
 public:
  // Adds a segment to the open chunk.
  MveWriter& segment(uint8_t opcode, uint8_t version, const MveBytes& data);
  // Closes the open chunk (an empty one too).
  MveWriter& end_chunk(uint16_t type = 0);
  // Raw bytes after the last chunk (for cut or damaged files).
  MveWriter& raw(const MveBytes& bytes);
  // The header and every chunk; a chunk still open is closed first.
  MveBytes bytes();

 private:
  MveBytes out_;
  MveBytes chunk_;
  bool open_ = false;
};

// The 26-byte header.
MveBytes mve_header();

// Segment data.
MveBytes mve_timer(uint32_t rate, int16_t subdivision);
MveBytes mve_video_mode(int16_t width, int16_t height);
// Version 2 layout (with the true-colour flag); blocks of 8 pixels.
MveBytes mve_frame_buffers(int16_t blocks_across, int16_t blocks_down, uint16_t truecolor);
MveBytes mve_audio_setup(uint16_t flags, uint16_t rate);
MveBytes mve_palette(int16_t first, int16_t count, const MveBytes& rgb);
// A map of block encodings (0-15), two to a byte, the first block in the low nibble.
MveBytes mve_map(const std::vector<uint8_t>& codes);
// Video data with one byte per pixel: the parameter stream.
MveBytes mve_video8(uint16_t flags, const MveBytes& params);
// Video data with two bytes per pixel: parameter and motion streams.
MveBytes mve_video16(uint16_t flags, const MveBytes& params, const MveBytes& motion);
// An audio frame carrying data as it stands, its decoded length given apart.
MveBytes mve_audio_frame(uint16_t mask, uint16_t decoded_length, const MveBytes& data);
MveBytes mve_silence_frame(uint16_t mask, uint16_t length);

// The compressed form of 16-bit samples (channels interleaved): two starting values, then for
// each sample the delta code that comes nearest (what the decoder gives back is returned in
// decoded when not null).
MveBytes mve_compress_audio(const std::vector<int16_t>& samples, std::vector<int16_t>* decoded = nullptr);
// The decoder's delta table.
int16_t mve_delta(uint8_t code);

// The sample movie: width x height palette frames (a moving pattern drawn with several block
// encodings), frames at 15 per second, a 440 Hz triangle tone as compressed 16-bit mono sound at
// 22050 Hz. The same bytes on every run.
MveBytes mve_sample_movie(int width, int height, int frames);
// Two subtitle lines for the sample movie of that many frames, and the "#End" line.
std::string mve_sample_subtitles(int frames);

}  // namespace ks_test

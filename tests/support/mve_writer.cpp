// MVE movie writer; see mve_writer.h.
#include "tests/support/mve_writer.h"

#include <cstdlib>

namespace ks_test {

namespace {

// Assembles MVE movies in memory: free functions lay out the data of single segments, low byte
// first, and MveWriter frames that data into segments and chunks. Segments gather in chunk_ until
// end_chunk measures them and moves them to out_, and bytes() puts the header in front. The sample
// movie drives this with a generated palette, tone and block pattern. Nothing here checks sizes,
// counts or opcodes against each other, so a caller can write a movie that contradicts itself.
void Put16(MveBytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(MveBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Deltas of codes 44 to 127, indexed by code - 44. From code 120 on the steps no longer fit in 16
// bits and stand wrapped: -29973 is 35563 - 65536.
constexpr int16_t kDeltaHigh[84] = {
    47,    51,    56,    61,    66,    72,    79,     86,     94,     102,    112,    122,    133,   145,
    158,   173,   189,   206,   225,   245,   267,    292,    318,    348,    379,    414,    452,   493,
    538,   587,   640,   699,   763,   832,   908,    991,    1081,   1180,   1288,   1405,   1534,  1673,
    1826,  1993,  2175,  2373,  2590,  2826,  3084,   3365,   3672,   4008,   4373,   4772,   5208,  5683,
    6202,  6767,  7385,  8059,  8794,  9597,  10472,  11428,  12471,  13609,  14851,  16206,  17685, 19298,
    21060, 22981, 25078, 27367, 29864, 32589, -29973, -26728, -23186, -19322, -15105, -10503, -5481, -1};

}  // namespace

// The length counts the data alone, not the four bytes of length, opcode and version, and its 16
// bits hold at most 65535.
MveWriter& MveWriter::segment(uint8_t opcode, uint8_t version, const MveBytes& data) {
  open_ = true;
  Put16(chunk_, static_cast<uint32_t>(data.size()));
  chunk_.push_back(opcode);
  chunk_.push_back(version);
  chunk_.insert(chunk_.end(), data.begin(), data.end());
  return *this;
}

// The size must precede the segments, so they wait in chunk_ until here. It leaves out the chunk's
// own four bytes of size and type, and segments with their heads must total less than 65536 bytes.
MveWriter& MveWriter::end_chunk(uint16_t type) {
  Put16(out_, static_cast<uint32_t>(chunk_.size()));
  Put16(out_, type);
  out_.insert(out_.end(), chunk_.begin(), chunk_.end());
  chunk_.clear();
  open_ = false;
  return *this;
}

MveWriter& MveWriter::raw(const MveBytes& bytes) {
  // Without this the raw bytes would land ahead of segments still waiting in chunk_.
  if (open_) end_chunk();
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

MveBytes MveWriter::bytes() {
  if (open_) end_chunk();
  MveBytes all = mve_header();
  all.insert(all.end(), out_.begin(), out_.end());
  return all;
}

MveBytes mve_header() {
  const std::string text = "Veltrazon MVE File";
  MveBytes b(text.begin(), text.end());
  b.push_back(0x1A);
  b.push_back(0);
  Put16(b, 0x001A);
  Put16(b, 0x0100);
  Put16(b, 0x1133);
  return b;
}

MveBytes mve_timer(uint32_t rate, int16_t subdivision) {
  MveBytes b;
  Put32(b, rate);
  Put16(b, static_cast<uint16_t>(subdivision));
  return b;
}

MveBytes mve_video_mode(int16_t width, int16_t height) {
  MveBytes b;
  Put16(b, static_cast<uint16_t>(width));
  Put16(b, static_cast<uint16_t>(height));
  Put16(b, 0);
  return b;
}

MveBytes mve_frame_buffers(int16_t blocks_across, int16_t blocks_down, uint16_t truecolor) {
  MveBytes b;
  Put16(b, static_cast<uint16_t>(blocks_across));
  Put16(b, static_cast<uint16_t>(blocks_down));
  Put16(b, 1);
  Put16(b, truecolor);
  return b;
}

MveBytes mve_audio_setup(uint16_t flags, uint16_t rate) {
  MveBytes b;
  Put16(b, 0);
  Put16(b, flags);
  Put16(b, rate);
  Put16(b, 0);
  Put16(b, 0);
  return b;
}

MveBytes mve_palette(int16_t first, int16_t count, const MveBytes& rgb) {
  MveBytes b;
  Put16(b, static_cast<uint16_t>(first));
  Put16(b, static_cast<uint16_t>(count));
  b.insert(b.end(), rgb.begin(), rgb.end());
  return b;
}

MveBytes mve_map(const std::vector<uint8_t>& codes) {
  MveBytes b((codes.size() + 1) / 2, 0);
  // Codes 14, 13, 0 give the bytes 0xDE, 0x00: even indexes fill the low nibble, odd ones the
  // high, and an odd count leaves the last high nibble zero.
  for (size_t i = 0; i < codes.size(); i++) b[i / 2] |= static_cast<uint8_t>((codes[i] & 15) << (i % 2 ? 4 : 0));
  return b;
}

MveBytes mve_video8(uint16_t flags, const MveBytes& params) {
  MveBytes b(12, 0);
  Put16(b, flags);
  b.insert(b.end(), params.begin(), params.end());
  return b;
}

MveBytes mve_video16(uint16_t flags, const MveBytes& params, const MveBytes& motion) {
  MveBytes b(12, 0);
  Put16(b, flags);
  // Distance from this number to the motion stream, its own two bytes included: with 5 parameter
  // bytes it is 7.
  Put16(b, static_cast<uint32_t>(params.size() + 2));
  b.insert(b.end(), params.begin(), params.end());
  b.insert(b.end(), motion.begin(), motion.end());
  return b;
}

MveBytes mve_audio_frame(uint16_t mask, uint16_t decoded_length, const MveBytes& data) {
  MveBytes b;
  Put16(b, 0);
  Put16(b, mask);
  Put16(b, decoded_length);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

MveBytes mve_silence_frame(uint16_t mask, uint16_t length) {
  MveBytes b;
  Put16(b, 0);
  Put16(b, mask);
  Put16(b, length);
  return b;
}

int16_t mve_delta(uint8_t code) {
  if (code == 0) return 0;
  if (code < 128) return code <= 43 ? static_cast<int16_t>(code) : kDeltaHigh[code - 44];
  if (code == 128) return 1;
  // Codes above 128 mirror the lower half with the sign turned: 255 gives -1, and 212 gives -47 by
  // way of code 44.
  return static_cast<int16_t>(-mve_delta(static_cast<uint8_t>(256 - code)));
}

// Tries all 256 codes per sample and keeps the nearest, the lowest code on a tie. The two
// predictors alternate by index whatever the channel count, so in mono the even and odd samples
// form separate chains. Both start at their own first sample, which is therefore coded 0. The
// result is 4 bytes plus one per sample; empty input gives four zero bytes.
MveBytes mve_compress_audio(const std::vector<int16_t>& samples, std::vector<int16_t>* decoded) {
  MveBytes b;
  int32_t predictor[2] = {samples.size() > 0 ? samples[0] : 0, samples.size() > 1 ? samples[1] : 0};
  Put16(b, static_cast<uint16_t>(predictor[0]));
  Put16(b, static_cast<uint16_t>(predictor[1]));
  if (decoded) decoded->clear();
  for (size_t i = 0; i < samples.size(); i++) {
    int32_t& p = predictor[i % 2];
    int best = 0;
    int32_t best_value = p, best_error = std::abs(samples[i] - p);
    for (int code = 1; code < 256; code++) {
      int32_t v = p + mve_delta(static_cast<uint8_t>(code));
      v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
      if (std::abs(samples[i] - v) < best_error) {
        best = code;
        best_value = v;
        best_error = std::abs(samples[i] - v);
      }
    }
    // Carries on from the decoded value, not the true sample, so errors don't pile up. Going from
    // -8000 to -6720, code 82 (1288) gives -6712, and the next step starts there.
    p = best_value;
    b.push_back(static_cast<uint8_t>(best));
    if (decoded) decoded->push_back(static_cast<int16_t>(p));
  }
  return b;
}

MveBytes mve_sample_movie(int width, int height, int frames) {
  const int across = width / 8, down = height / 8;
  constexpr int kRate = 22050, kFps = 15;
  MveWriter w;
  w.segment(MVE_OP_TIMER, 0, mve_timer(66667, 1))
      .segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(static_cast<int16_t>(width), static_cast<int16_t>(height)))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(static_cast<int16_t>(across), static_cast<int16_t>(down), 0));
  // A palette of 64 shades of blue to white, then 64 of orange.
  MveBytes rgb;
  for (int i = 0; i < 64; i++)
    rgb.insert(rgb.end(), {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i / 2 + 16), 63});
  for (int i = 0; i < 64; i++) rgb.insert(rgb.end(), {63, static_cast<uint8_t>(i / 2 + 8), 0});
  w.segment(MVE_OP_PALETTE, 0, mve_palette(0, 128, rgb)).segment(MVE_OP_END_CHUNK, 0, {}).end_chunk();
  w.segment(MVE_OP_AUDIO_SETUP, 1, mve_audio_setup(MVE_AUDIO_16BIT | MVE_AUDIO_COMPRESSED, kRate))
      .segment(MVE_OP_END_CHUNK, 0, {})
      .end_chunk();
  // The tone: a triangle of period 50 samples (441 Hz), amplitude 8000.
  const int per_frame = kRate / kFps;
  // Runs on across frames: 1470 samples end 20 into a period, so restarting at 0 would put a jump
  // in the tone at each frame boundary.
  int64_t sample_index = 0;
  for (int f = 0; f < frames; f++) {
    std::vector<int16_t> tone(static_cast<size_t>(per_frame));
    for (int16_t& s : tone) {
      const int phase = static_cast<int>(sample_index++ % 50);
      s = static_cast<int16_t>(phase < 25 ? -8000 + phase * 640 : 8000 - (phase - 25) * 640);
    }
    w.segment(MVE_OP_AUDIO_FRAME, 0,
              mve_audio_frame(1, static_cast<uint16_t>(per_frame * 2), mve_compress_audio(tone)));
    if (f == 0) w.segment(MVE_OP_AUDIO_START, 0, {});
    // A band of light moves right over a darker field: the first frame fills every block, later
    // ones repaint the band's blocks, keep the rest and draw a checker row under the band.
    std::vector<uint8_t> codes;
    MveBytes params;
    // Moves two blocks a frame and wraps. It is a remainder by across, so a movie with frames
    // needs a width of at least 8.
    const int band = (f * 2) % across;
    for (int by = 0; by < down; by++)
      for (int bx = 0; bx < across; bx++) {
        const bool in_band = bx == band || bx == (band + 1) % across;
        // Tested first so that the band also covers the bottom row. Parameters must follow the
        // order of the map, with the byte count of their code: one for 14, two for 15, four for
        // 13, none for 0.
        if (in_band) {
          codes.push_back(14);
          params.push_back(static_cast<uint8_t>(40 + by % 24));
        } else if (by == down - 1) {
          codes.push_back(15);
          // Shades from 64 to 127, the orange half of the palette; the band and field stay below
          // 64.
          params.insert(params.end(), {static_cast<uint8_t>(64 + f % 64), 8});
        } else if (f == 0 || bx == (band + across - 1) % across || bx == (band + across - 2) % across) {
          // Besides the first frame, this repaints the two blocks the band has just left: with the
          // band at 6 and 7, those are 5 and 4.
          codes.push_back(13);
          const uint8_t shade = static_cast<uint8_t>((bx + by) % 16);
          params.insert(params.end(), {shade, static_cast<uint8_t>(shade + 2), static_cast<uint8_t>(shade + 2), shade});
        } else {
          codes.push_back(0);
        }
      }
    w.segment(MVE_OP_MAP, 0, mve_map(codes))
        .segment(MVE_OP_VIDEO_DATA, 0, mve_video8(1, params))
        .segment(MVE_OP_SHOW_FRAME, 0, {})
        .segment(MVE_OP_END_CHUNK, 0, {})
        .end_chunk();
  }
  w.segment(MVE_OP_END_STREAM, 0, {}).end_chunk();
  return w.bytes();
}

// Splits the frames into two ranges without overlap: 300 frames give 0 to 149 and 150 to 299.
// Below 2 frames the first range would end at -1.
std::string mve_sample_subtitles(int frames) {
  const int half = frames / 2;
  return "0 " + std::to_string(half - 1) + " Pilot training begins.\n" + std::to_string(half) + " " +
         std::to_string(frames - 1) + " Fly to the exit.\n#End\n";
}

}  // namespace ks_test

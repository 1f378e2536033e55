// The movie decoder on movies built byte by byte: the container walk, every block encoding in
// both pixel formats, palettes, frame pacing, the audio segments, and hostile movies that must end
// with their fault instead of being decoded past their data.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/timer.h"
#include "sound/movie_sound.h"
#include "sound/mvelib.h"
#include "tests/support/mve_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"

namespace {

using namespace ks_test;

// What the decoder handed out.
struct shown_frame {
  std::vector<uint8_t> pixels;
  int width, height, x, y, truecolor;
};
std::vector<shown_frame> g_frames;
std::vector<std::vector<int>> g_palettes;  // first, count, then the triplets' bytes
std::vector<int> g_sleeps;
int64_t g_now_ns = 0;

void* Alloc(uint32_t size) { return malloc(size ? size : 1); }
void Free(void* p) { free(p); }
int Read(FILE* f, void* dest, uint32_t count) { return fread(dest, 1, count, f) == count ? 1 : 0; }
void Show(const uint8_t* pixels, int w, int h, int, int, int, int, int x, int y, int truecolor) {
  const size_t bytes = static_cast<size_t>(w) * h * (truecolor ? 2 : 1);
  g_frames.push_back({std::vector<uint8_t>(pixels, pixels + bytes), w, h, x, y, truecolor});
}
void Palette(const uint8_t* rgb, int first, int count) {
  std::vector<int> entry{first, count};
  for (int i = 0; i < 3 * count; i++) entry.push_back(rgb[i]);
  g_palettes.push_back(entry);
}

// A clock that moves only when the decoder sleeps.
const timer_test_clock kClock{[] { return g_now_ns; },
                              [](int ms) {
                                g_sleeps.push_back(ms);
                                g_now_ns += int64_t{ms} * 1000000;
                              }};

class MovieDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frames.clear();
    g_palettes.clear();
    g_sleeps.clear();
    g_now_ns = 0;
    timer_InstallTestClock(&kClock);
    const mve_callbacks callbacks{Alloc, Free, Read, Show, Palette};
    mve_InstallCallbacks(&callbacks);
    mve_SetSoundSwitch(false);
  }
  void TearDown() override {
    Close();
    mve_SetSoundSwitch(true);
    timer_InstallTestClock(nullptr);
  }
  // Prepares a movie from bytes; the bytes are kept while it plays.
  mve_movie* Open(const MveBytes& bytes) {
    Close();
    bytes_ = bytes;
    file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
    movie_ = mvelib_PrepareMovie(file_);
    return movie_;
  }
  // Plays to the end (at most limit frames); the frames shown.
  int PlayAll(int limit = 100) {
    int n = 0;
    while (n < limit && mvelib_NextFrame(movie_) == 0) n++;
    return n;
  }
  void Close() {
    if (movie_) mvelib_CloseMovie(movie_);
    movie_ = nullptr;
    if (file_) fclose(file_);
    file_ = nullptr;
  }
  MveBytes bytes_;
  FILE* file_ = nullptr;
  mve_movie* movie_ = nullptr;
};

// Set-up chunk of a palette or true-colour movie of blocks_across x blocks_down blocks.
void SetUpChunk(MveWriter& w, int across, int down, bool truecolor, uint32_t rate = 0) {
  if (rate) w.segment(MVE_OP_TIMER, 0, mve_timer(rate, 1));
  w.segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(static_cast<int16_t>(across * 8), static_cast<int16_t>(down * 8)))
      .segment(MVE_OP_FRAME_BUFFERS, 2,
               mve_frame_buffers(static_cast<int16_t>(across), static_cast<int16_t>(down), truecolor))
      .end_chunk();
  w.end_chunk();  // the second set-up chunk
}

// The last chunk: without one after it, a frame chunk ends the movie as it is shown.
MveBytes Done(MveWriter& w) { return w.segment(MVE_OP_END_STREAM, 0, {}).end_chunk().bytes(); }

// One frame chunk: map, video data, show.
void FrameChunk(MveWriter& w, const std::vector<uint8_t>& codes, const MveBytes& video) {
  w.segment(MVE_OP_MAP, 0, mve_map(codes))
      .segment(MVE_OP_VIDEO_DATA, 0, video)
      .segment(MVE_OP_SHOW_FRAME, 0, {})
      .end_chunk();
}

// ---- Container ----

TEST_F(MovieDecoder, HeaderAndChunkWalk) {
  // A wrong or short header gives no movie; the bare header prepares and ends at once.
  MveBytes bad = mve_header();
  bad[3] = 'x';
  EXPECT_EQ(Open(bad), nullptr);
  const MveBytes header = mve_header();
  EXPECT_EQ(Open(MveBytes(header.begin(), header.begin() + 20)), nullptr);
  EXPECT_EQ(mvelib_PrepareMovie(nullptr), nullptr);
  ASSERT_NE(Open(mve_header()), nullptr);
  EXPECT_EQ(mvelib_NextFrame(movie_), 1);
  EXPECT_EQ(mve_GetError(), MVE_ERR_NONE);

  // A body larger than the buffer grows it to the body + 100; later segments, a second timer,
  // video mode and frame-buffer segment change nothing; opcodes without a role are skipped.
  MveWriter w;
  w.segment(MVE_OP_TIMER, 0, mve_timer(1000, 2))
      .segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(64, 32))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(2, 1, 0))
      .segment(MVE_OP_TIMER, 0, mve_timer(5, 5))
      .segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(640, 480))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(8, 8, 1))
      .segment(6, 0, MveBytes(1500, 0xEE))
      .segment(40, 0, {1, 2})
      .end_chunk();
  w.end_chunk();
  FrameChunk(w, {14, 14}, mve_video8(0, {5, 6}));
  w.segment(MVE_OP_SHOW_FRAME, 0, {}).segment(MVE_OP_END_STREAM, 0, {}).segment(MVE_OP_SHOW_FRAME, 0, {}).end_chunk();
  FrameChunk(w, {14, 14}, mve_video8(0, {7, 7}));
  mve_SetSoundSwitch(true);
  ASSERT_NE(Open(w.bytes()), nullptr);
  EXPECT_EQ(movie_->reader->capacity, 1574 + 100) << "the first chunk's body + 100";
  mve_info info;
  mvelib_GetMovieInfo(&info);
  EXPECT_EQ(info.screen_width, 64);
  EXPECT_EQ(info.frame_width, 16);
  EXPECT_EQ(info.frame_height, 8);
  EXPECT_EQ(info.truecolor, 0);
  EXPECT_EQ(PlayAll(), 1) << "opcode 0 ends the movie, even in the chunk that showed a frame";
  ASSERT_EQ(g_frames.size(), 2u) << "nothing after opcode 0 is played";
  EXPECT_EQ(g_frames[0].x, 24);  // (64 - 16) / 2
  EXPECT_EQ(g_frames[0].y, 12);
  EXPECT_EQ(g_frames[0].pixels[0], 5);
  EXPECT_EQ(g_frames[0].pixels[8], 6);
  // Timer: 1000 x 2 microseconds a frame.
  EXPECT_EQ(g_sleeps, (std::vector<int>{2}));
  Close();

  // The big segment in a chunk of its own makes the buffer grow to its length + 100.
  MveWriter big;
  big.segment(6, 0, MveBytes(2000, 1)).end_chunk();
  big.segment(6, 0, {}).end_chunk();
  ASSERT_NE(Open(big.bytes()), nullptr);
  EXPECT_EQ(movie_->reader->capacity, 2004 + 100);

  // With the sound off only one set-up chunk is played in prepare.
  g_frames.clear();
  mve_SetSoundSwitch(false);
  MveWriter three;
  three.segment(6, 0, MveBytes(10, 0)).end_chunk().segment(6, 0, MveBytes(20, 0)).end_chunk();
  three.segment(6, 0, MveBytes(30, 0)).end_chunk();
  ASSERT_NE(Open(three.bytes()), nullptr);
  EXPECT_EQ(movie_->reader->chunk_length, 24);
  mve_SetSoundSwitch(true);
  ASSERT_NE(Open(three.bytes()), nullptr);
  EXPECT_EQ(movie_->reader->chunk_length, 34);
  // A movie that never shows a frame plays to the end of its file in one request.
  EXPECT_EQ(mvelib_NextFrame(movie_), 1);
  EXPECT_TRUE(g_frames.empty());
}

TEST_F(MovieDecoder, RewindPlaysTheMovieAgainWithItsBuffersAndPosition) {
  MveWriter w;
  SetUpChunk(w, 2, 1, false);
  FrameChunk(w, {14, 14}, mve_video8(0, {9, 9}));
  ASSERT_NE(Open(Done(w)), nullptr);
  EXPECT_EQ(PlayAll(), 1);
  mvelib_RewindReader(movie_->reader);
  EXPECT_EQ(PlayAll(), 1);
  ASSERT_EQ(g_frames.size(), 2u);
  EXPECT_EQ(g_frames[1].pixels, g_frames[0].pixels);
}

TEST_F(MovieDecoder, PacingWaitsForEachFrameOnceAndNeverMakesUpLateness) {
  MveWriter w;
  SetUpChunk(w, 2, 1, false, 66667);
  for (int i = 0; i < 4; i++) FrameChunk(w, {1, 1}, mve_video8(0, {}));
  ASSERT_NE(Open(Done(w)), nullptr);
  ASSERT_EQ(mvelib_NextFrame(movie_), 0);
  ASSERT_EQ(mvelib_NextFrame(movie_), 0);
  // The third frame is decoded 200 ms late: neither it nor the next one, whose deadline is still
  // past, is waited for.
  g_now_ns += 200'000'000;
  ASSERT_EQ(mvelib_NextFrame(movie_), 0);
  ASSERT_EQ(mvelib_NextFrame(movie_), 0);
  EXPECT_EQ(g_sleeps, (std::vector<int>{67, 66})) << "late frames show at once";
}

TEST_F(MovieDecoder, PacingSurvivesTheClockPassingTwoToThe32Microseconds) {
  // Just before the 32-bit microsecond clock wraps: the deadline lies past the wrap.
  g_now_ns = (int64_t{1} << 32) * 1000 - 10'000'000;
  MveWriter w;
  SetUpChunk(w, 2, 1, false, 66667);
  for (int i = 0; i < 3; i++) FrameChunk(w, {1, 1}, mve_video8(0, {}));
  ASSERT_NE(Open(Done(w)), nullptr);
  EXPECT_EQ(PlayAll(), 3);
  ASSERT_EQ(g_sleeps.size(), 3u);
  for (int ms : g_sleeps) EXPECT_LE(ms, 67) << "a wait of one period at most, not 71 minutes";
}

// ---- Block encodings ----

// Colour slot i of a case, written as one character of this set in the expected blocks.
constexpr char kSlots[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@#";

struct block_case {
  int code;
  const char* layout;  // c: the next colour slot, p: the next pattern byte
  std::vector<uint8_t> pattern;
  std::vector<int> false_pairs;  // first slots of pairs whose split test must fail
  const char* rows[8];
};

// The slot's colour in a format: rising values pass the split tests of palette frames, a clear
// bit 15 those of true colour; the first slot of a false pair breaks its test.
uint16_t SlotColour(int slot, bool truecolor, const std::vector<int>& false_pairs) {
  const bool breaks = std::find(false_pairs.begin(), false_pairs.end(), slot) != false_pairs.end();
  if (truecolor) return static_cast<uint16_t>(0x0101 * (slot + 1) | (breaks ? 0x8000 : 0));
  return static_cast<uint16_t>(breaks ? 13 + 2 * slot : 10 + 2 * slot);
}

const std::vector<uint8_t> E4x4{0xE4, 0xE4, 0xE4, 0xE4}, B1x4{0x1B, 0x1B, 0x1B, 0x1B};
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<block_case>& BlockCases() {
  static const std::vector<block_case> cases = {
      {7,
       "ccpppppppp",
       {1, 2, 4, 8, 16, 32, 64, 128},
       {},
       {"10000000", "01000000", "00100000", "00010000", "00001000", "00000100", "00000010", "00000001"}},
      {7,
       "ccpp",
       {0x21, 0x84},
       {0},
       {"11000000", "11000000", "00110000", "00110000", "00001100", "00001100", "00000011", "00000011"}},
      {8,
       "ccppccppccppccpp",
       {0x01, 0x00, 0xFF, 0xFF, 0x21, 0x84, 0, 0},
       {},
       {"10005444", "00004544", "00004454", "00004445", "33336666", "33336666", "33336666", "33336666"}},
      {8,
       "ccppppccpppp",
       {0x01, 0x00, 0xFF, 0xFF, 0x21, 0x84, 0, 0},
       {0},
       {"10003222", "00002322", "00002232", "00002223", "11112222", "11112222", "11112222", "11112222"}},
      {8,
       "ccppppccpppp",
       {1, 2, 4, 8, 16, 32, 64, 128},
       {0, 2},
       {"10000000", "01000000", "00100000", "00010000", "22223222", "22222322", "22222232", "22222223"}},
      {9,
       "ccccpppppppppppppppp",
       Cat({{0xE4, 0xE4, 0x1B, 0x1B}, {0xE4, 0xE4, 0x1B, 0x1B}, {0xE4, 0xE4, 0x1B, 0x1B}, {0xE4, 0xE4, 0x1B, 0x1B}}),
       {},
       {"01230123", "32103210", "01230123", "32103210", "01230123", "32103210", "01230123", "32103210"}},
      {9,
       "ccccpppp",
       {0xE4, 0x1B, 0xE4, 0x1B},
       {2},
       {"00112233", "00112233", "33221100", "33221100", "00112233", "00112233", "33221100", "33221100"}},
      {9,
       "ccccpppppppp",
       {0xE4, 0x1B, 0xE4, 0x1B, 0xE4, 0x1B, 0xE4, 0x1B},
       {0},
       {"00112233", "33221100", "00112233", "33221100", "00112233", "33221100", "00112233", "33221100"}},
      {9,
       "ccccpppppppp",
       {0xE4, 0xE4, 0x1B, 0x1B, 0xE4, 0xE4, 0x1B, 0x1B},
       {0, 2},
       {"01230123", "01230123", "32103210", "32103210", "01230123", "01230123", "32103210", "32103210"}},
      {10,
       "ccccppppccccppppccccppppccccpppp",
       Cat({E4x4, B1x4, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}}),
       {},
       {"01238888", "01238888", "01238888", "01238888", "7654ffff", "7654ffff", "7654ffff", "7654ffff"}},
      {10,
       "ccccppppppppccccpppppppp",
       Cat({E4x4, B1x4, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}}),
       {0},
       {"01234444", "01234444", "01234444", "01234444", "32107777", "32107777", "32107777", "32107777"}},
      {10,
       "ccccppppppppccccpppppppp",
       Cat({E4x4, E4x4, B1x4, B1x4}),
       {0, 4},
       {"01230123", "01230123", "01230123", "01230123", "76547654", "76547654", "76547654", "76547654"}},
      {11,
       "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
       {},
       {},
       {"01234567", "89abcdef", "ghijklmn", "opqrstuv", "wxyzABCD", "EFGHIJKL", "MNOPQRST", "UVWXYZ@#"}},
      {12,
       "cccccccccccccccc",
       {},
       {},
       {"00112233", "00112233", "44556677", "44556677", "8899aabb", "8899aabb", "ccddeeff", "ccddeeff"}},
      {13,
       "cccc",
       {},
       {},
       {"00001111", "00001111", "00001111", "00001111", "22223333", "22223333", "22223333", "22223333"}},
      {14,
       "c",
       {},
       {},
       {"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"}},
      {15,
       "cc",
       {},
       {},
       {"01010101", "10101010", "01010101", "10101010", "01010101", "10101010", "01010101", "10101010"}},
  };
  return cases;
}

// Reference pictures the copies take from: the frame shown before last (A) and the last (B).
uint16_t PictureA(int x, int y, bool tc) {
  return tc ? static_cast<uint16_t>(x + 32 * y) : static_cast<uint16_t>((x * 7 + y * 13) & 0xFF);
}
uint16_t PictureB(int x, int y, bool tc) {
  return tc ? static_cast<uint16_t>(0x4000 + x * 3 + y * 100) : static_cast<uint16_t>((x * 11 + y * 5 + 100) & 0xFF);
}

void PutColour(MveBytes& b, uint16_t v, bool tc) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  if (tc) b.push_back(static_cast<uint8_t>(v >> 8));
}

// Video data that paints every block of a 4 x 2 block frame from a picture with encoding 11.
MveBytes PaintFrame(uint16_t (*picture)(int, int, bool), bool tc, uint16_t flags) {
  MveBytes params;
  for (int by = 0; by < 2; by++)
    for (int bx = 0; bx < 4; bx++)
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) PutColour(params, picture(bx * 8 + c, by * 8 + r, tc), tc);
  return tc ? mve_video16(flags, params, {}) : mve_video8(flags, params);
}

// A movie whose third frame decodes one block (column 2, row 1 of 4 x 2) with `code`; the other
// blocks keep the second frame. Current buffer: picture B; other buffer: picture A.
MveBytes OneBlockMovie(bool tc, int code, const MveBytes& params, const MveBytes& motion) {
  MveWriter w;
  SetUpChunk(w, 4, 2, tc);
  FrameChunk(w, std::vector<uint8_t>(8, 11), PaintFrame(PictureA, tc, 0));
  FrameChunk(w, std::vector<uint8_t>(8, 11), PaintFrame(PictureB, tc, 1));
  std::vector<uint8_t> codes(8, 1);
  codes[6] = static_cast<uint8_t>(code);
  FrameChunk(w, codes, tc ? mve_video16(0, params, motion) : mve_video8(0, params));
  return Done(w);
}

uint16_t PixelOf(const shown_frame& f, int x, int y) {
  const size_t i = static_cast<size_t>(y) * f.width + x;
  return f.truecolor ? static_cast<uint16_t>(f.pixels[2 * i] | f.pixels[2 * i + 1] << 8) : f.pixels[i];
}

// The block at column 2, row 1 of the last frame, rows of values.
std::vector<std::vector<uint16_t>> TargetBlock() {
  std::vector<std::vector<uint16_t>> rows(8, std::vector<uint16_t>(8));
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) rows[r][c] = PixelOf(g_frames.back(), 16 + c, 8 + r);
  return rows;
}

TEST_F(MovieDecoder, EveryPatternEncodingInBothPixelFormats) {
  for (bool tc : {false, true}) {
    for (const block_case& k : BlockCases()) {
      SCOPED_TRACE(std::string(tc ? "true colour" : "palette") + ", encoding " + std::to_string(k.code) + " " +
                   k.layout);
      MveBytes params;
      int slot = 0;
      size_t next_pattern = 0;
      for (const char* p = k.layout; *p; p++) {
        if (*p == 'c')
          PutColour(params, SlotColour(slot++, tc, k.false_pairs), tc);
        else
          params.push_back(k.pattern.at(next_pattern++));
      }
      g_frames.clear();
      ASSERT_NE(Open(OneBlockMovie(tc, k.code, params, {})), nullptr);
      ASSERT_EQ(PlayAll(), 3);
      EXPECT_EQ(mve_GetError(), MVE_ERR_NONE);
      std::vector<std::vector<uint16_t>> expected(8, std::vector<uint16_t>(8));
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
          expected[r][c] = SlotColour(static_cast<int>(strchr(kSlots, k.rows[r][c]) - kSlots), tc, k.false_pairs);
      EXPECT_EQ(TargetBlock(), expected);
      // The neighbours are untouched.
      EXPECT_EQ(PixelOf(g_frames.back(), 15, 8), PictureB(15, 8, tc));
      EXPECT_EQ(PixelOf(g_frames.back(), 24, 15), PictureB(24, 15, tc));
      // The stream is used up exactly: one byte less is a short stream.
      MveBytes cut(params.begin(), params.end() - 1);
      ASSERT_NE(Open(OneBlockMovie(tc, k.code, cut, {})), nullptr);
      EXPECT_EQ(PlayAll(), 2);
      EXPECT_EQ(mve_GetError(), MVE_ERR_STREAM);
    }
  }
}

TEST_F(MovieDecoder, CopyEncodingsTakeTheirBlockFromTheRightBufferAndPlace) {
  struct copy_case {
    int code;
    MveBytes stream;  // the motion byte, or encoding 5's two offsets
    bool from_other;  // picture A
    int dx, dy;
  };
  const copy_case cases[] = {
      {0, {}, true, 0, 0},       {1, {}, false, 0, 0},
      {2, {0}, false, 8, 0},     {2, {55}, false, 14, 7},
      {3, {0}, false, -8, 0},    {3, {56}, false, 14, -8},
      {3, {57}, false, 13, -8},  {4, {0x88}, true, 0, 0},
      {4, {0x07}, true, -1, -8}, {5, {0xFD, 0xFE}, true, -3, -2},
      {2, {56}, false, -14, 8},  // lies past the buffer: a fault
  };
  for (bool tc : {false, true}) {
    for (const copy_case& k : cases) {
      SCOPED_TRACE(std::string(tc ? "true colour" : "palette") + ", encoding " + std::to_string(k.code) + " (" +
                   std::to_string(k.dx) + ", " + std::to_string(k.dy) + ")");
      const bool motion_stream = tc && k.code >= 2 && k.code <= 4;
      g_frames.clear();
      ASSERT_NE(
          Open(OneBlockMovie(tc, k.code, motion_stream ? MveBytes{} : k.stream, motion_stream ? k.stream : MveBytes{})),
          nullptr);
      // Copies address the buffer as one run of pixels, rows 32 apart.
      const int start = (8 + k.dy) * 32 + 16 + k.dx;
      if (start < 0 || start + 7 * 32 + 7 >= 32 * 16) {
        EXPECT_EQ(PlayAll(), 2);
        EXPECT_EQ(mve_GetError(), MVE_ERR_MOTION);
        continue;
      }
      ASSERT_EQ(PlayAll(), 3);
      std::vector<std::vector<uint16_t>> expected(8, std::vector<uint16_t>(8));
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
          expected[r][c] =
              (k.from_other ? PictureA : PictureB)((start + r * 32 + c) % 32, (start + r * 32 + c) / 32, tc);
      EXPECT_EQ(TargetBlock(), expected);
    }
  }
}

TEST_F(MovieDecoder, AnOddBlockWidthStartsEachBlockRowAtItsOwnRow) {
  // Three blocks across: each map byte covers two, so the third column is never decoded, and the
  // second block row still starts at the frame's left edge.
  MveWriter w;
  SetUpChunk(w, 3, 2, false);
  FrameChunk(w, {14, 14, 14, 14}, mve_video8(0, {1, 2, 3, 4}));
  ASSERT_NE(Open(Done(w)), nullptr);
  ASSERT_EQ(PlayAll(), 1);
  const shown_frame& f = g_frames[0];
  EXPECT_EQ(PixelOf(f, 0, 0), 1);
  EXPECT_EQ(PixelOf(f, 8, 0), 2);
  EXPECT_EQ(PixelOf(f, 16, 0), 0);
  EXPECT_EQ(PixelOf(f, 0, 8), 3);
  EXPECT_EQ(PixelOf(f, 8, 15), 4);
  EXPECT_EQ(PixelOf(f, 16, 8), 0);
}

TEST_F(MovieDecoder, PaletteSegmentsReachTheCallback) {
  MveWriter w;
  w.segment(MVE_OP_PALETTE, 0, mve_palette(2, 2, {1, 2, 3, 61, 62, 63})).end_chunk();
  w.segment(MVE_OP_PALETTE, 0, mve_palette(255, 1, {7, 8, 9})).end_chunk();
  ASSERT_NE(Open(w.bytes()), nullptr);
  EXPECT_EQ(PlayAll(), 0);
  EXPECT_EQ(mve_GetError(), MVE_ERR_NONE);
  EXPECT_EQ(g_palettes, (std::vector<std::vector<int>>{{2, 2, 1, 2, 3, 61, 62, 63}, {255, 1, 7, 8, 9}}));
}

// ---- Audio ----

TEST_F(MovieDecoder, TheDeltaTable) {
  EXPECT_EQ(mve_AudioDelta(0), 0);
  for (int i = 1; i <= 43; i++) EXPECT_EQ(mve_AudioDelta(static_cast<uint8_t>(i)), i);
  EXPECT_EQ(mve_AudioDelta(44), 47);
  EXPECT_EQ(mve_AudioDelta(119), 32589);
  EXPECT_EQ(mve_AudioDelta(120), -29973);
  EXPECT_EQ(mve_AudioDelta(127), -1);
  EXPECT_EQ(mve_AudioDelta(128), 1);
  EXPECT_EQ(mve_AudioDelta(129), 1);
  EXPECT_EQ(mve_AudioDelta(255), -1);
  for (int i = 1; i < 128; i++)
    EXPECT_EQ(mve_AudioDelta(static_cast<uint8_t>(256 - i)),
              static_cast<int16_t>(-mve_AudioDelta(static_cast<uint8_t>(i))));
  for (int i = 0; i < 256; i++)
    EXPECT_EQ(mve_AudioDelta(static_cast<uint8_t>(i)), mve_delta(static_cast<uint8_t>(i))) << i;
}

// The movie's sound through SDL's disk driver: what the device wrote holds the decoded samples.
class MovieSoundDisk : public MovieDecoder {
 protected:
  TempDir out_dir;
  const std::string out_file = out_dir.file("movie.raw");
  ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv file{"SDL_DISKAUDIOFILE", out_file};
  ScopedEnv delay{"SDL_DISKAUDIODELAY", "0"};
};

// Finds needle in the raw output.
bool Holds(const std::string& raw, const MveBytes& needle) {
  return raw.find(std::string(needle.begin(), needle.end())) != std::string::npos;
}

TEST_F(MovieSoundDisk, CompressedAndPlainFramesQueueTheirSamples) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  // Compressed: starting values 1000 and 32000; deltas 0, 127 (-1), 129 (+1), 119 (clamps), 1, 255 (-1),
  // the samples taking the two predictors in turn.
  MveBytes compressed{0xE8, 0x03, 0x00, 0x7D, 0, 127, 129, 119, 1, 255};
  MveWriter w;
  w.segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(1, 4, {9, 9, 9, 9})).end_chunk();  // before the set-up: ignored
  w.segment(MVE_OP_AUDIO_SETUP, 1, mve_audio_setup(MVE_AUDIO_16BIT | MVE_AUDIO_COMPRESSED, 22050)).end_chunk();
  w.segment(MVE_OP_AUDIO_START, 0, {})
      .segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(2, 12, compressed))  // stream 1 only: not played
      .segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(1, 12, compressed))
      .end_chunk();
  mve_SetSoundSwitch(true);
  const mve_callbacks callbacks{Alloc, Free, Read, nullptr, Palette};
  mve_InstallCallbacks(&callbacks);
  g_frames.clear();
  ASSERT_NE(Open(w.bytes()), nullptr);
  auto* device = static_cast<KS::MovieSoundDevice*>(mve_GetSoundDevice());
  ASSERT_NE(device, nullptr);
  ASSERT_NE(device->id(), 0u) << SDL_GetError();
  ASSERT_EQ(mvelib_NextFrame(movie_), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (SDL_GetQueuedAudioSize(device->id()) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Close();
  EXPECT_EQ(mve_GetSoundDevice(), nullptr);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  const std::string raw = read_file(out_file);
  // 1000, 31999, 1001, 32767 (clamped), 1002, 32766.
  const MveBytes expected{0xE8, 0x03, 0xFF, 0x7C, 0xE9, 0x03, 0xFF, 0x7F, 0xEA, 0x03, 0xFE, 0x7F};
  EXPECT_TRUE(Holds(raw, expected)) << raw.size() << " bytes written";
  EXPECT_EQ(raw.find(std::string(4, '\x09')), std::string::npos) << "audio before the set-up was queued";
}

TEST_F(MovieDecoder, WithTheSoundOffNoDeviceIsMadeAndAudioSegmentsDoNothing) {
  MveWriter w;
  w.segment(MVE_OP_AUDIO_SETUP, 1, mve_audio_setup(MVE_AUDIO_16BIT, 22050))
      .segment(MVE_OP_AUDIO_START, 0, {})
      .segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(1, 400, {}))  // would be too long: never looked at
      .segment(MVE_OP_SILENCE_FRAME, 0, mve_silence_frame(1, 100))
      .end_chunk();
  mve_SetSoundSwitch(false);
  ASSERT_NE(Open(w.bytes()), nullptr);
  EXPECT_EQ(mve_GetSoundDevice(), nullptr);
  EXPECT_EQ(PlayAll(), 0);
  EXPECT_EQ(mve_GetError(), MVE_ERR_NONE);
}

TEST_F(MovieDecoder, ACompressedLengthOf32768OrMoreDecodesWhatTheSegmentHolds) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  MveBytes deltas{0xE8, 0x03, 0x18, 0xFC};
  deltas.resize(4 + 100, 1);
  MveWriter w;
  w.segment(MVE_OP_AUDIO_SETUP, 1, mve_audio_setup(MVE_AUDIO_16BIT | MVE_AUDIO_COMPRESSED, 22050))
      .segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(1, 40000, deltas))
      .end_chunk();
  mve_SetSoundSwitch(true);
  ASSERT_NE(Open(w.bytes()), nullptr);
  auto* device = static_cast<KS::MovieSoundDevice*>(mve_GetSoundDevice());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(mve_GetError(), MVE_ERR_NONE);
  ASSERT_NE(device->id(), 0u) << SDL_GetError();
  EXPECT_EQ(SDL_GetQueuedAudioSize(device->id()), 200u) << "100 samples, no unwritten bytes";
  Close();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// ---- Hostile movies ----

TEST_F(MovieDecoder, BrokenMoviesEndWithTheirFault) {
  struct hostile {
    const char* what;
    MveBytes movie;
    int error;
  };
  std::vector<hostile> cases;
  auto movie = [](auto build) {
    MveWriter w;
    build(w);
    return w.bytes();
  };
  // A segment whose data runs past its chunk.
  {
    MveBytes b = movie([](MveWriter& w) { w.segment(6, 0, MveBytes(10, 0)).end_chunk(); });
    b[30] = 20;  // the segment claims 20 bytes of a 14-byte chunk
    cases.push_back({"segment past its chunk", b, MVE_ERR_SEGMENT});
  }
  cases.push_back({"short timer", movie([](MveWriter& w) {
                     w.segment(MVE_OP_TIMER, 0, {1, 2, 3}).end_chunk();
                   }),
                   MVE_ERR_SEGMENT});
  cases.push_back({"short video mode", movie([](MveWriter& w) { w.segment(MVE_OP_VIDEO_MODE, 0, {1}).end_chunk(); }),
                   MVE_ERR_SEGMENT});
  cases.push_back({"short frame buffers", movie([](MveWriter& w) {
                     w.segment(MVE_OP_FRAME_BUFFERS, 2, {1, 0, 1, 0}).end_chunk();
                   }),
                   MVE_ERR_SEGMENT});
  for (const std::pair<int, int>& size : {std::pair{0, 4}, std::pair{4, -1}, std::pair{0x7FFF, 0x7FFF}}) {
    const int across = size.first, down = size.second;
    cases.push_back({"frame size", movie([&](MveWriter& w) {
                       w.segment(MVE_OP_FRAME_BUFFERS, 2,
                                 mve_frame_buffers(static_cast<int16_t>(across), static_cast<int16_t>(down), 1))
                           .end_chunk();
                     }),
                     MVE_ERR_FRAME});
  }
  cases.push_back({"palette past 256", movie([](MveWriter& w) {
                     w.segment(MVE_OP_PALETTE, 0, mve_palette(250, 10, MveBytes(30, 1))).end_chunk();
                   }),
                   MVE_ERR_PALETTE});
  cases.push_back({"palette shorter than its count", movie([](MveWriter& w) {
                     w.segment(MVE_OP_PALETTE, 0, mve_palette(0, 10, MveBytes(29, 1))).end_chunk();
                   }),
                   MVE_ERR_SEGMENT});
  cases.push_back({"video before frame buffers", movie([](MveWriter& w) {
                     w.segment(MVE_OP_MAP, 0, {0}).segment(MVE_OP_VIDEO_DATA, 0, mve_video8(0, {})).end_chunk();
                   }),
                   MVE_ERR_FRAME});
  cases.push_back({"short map", movie([](MveWriter& w) {
                     SetUpChunk(w, 4, 2, false);
                     FrameChunk(w, {1, 1, 1, 1}, mve_video8(0, {}));
                   }),
                   MVE_ERR_STREAM});
  cases.push_back({"no map", movie([](MveWriter& w) {
                     SetUpChunk(w, 2, 1, false);
                     w.segment(MVE_OP_VIDEO_DATA, 0, mve_video8(0, {})).end_chunk();
                   }),
                   MVE_ERR_STREAM});
  cases.push_back({"short video segment", movie([](MveWriter& w) {
                     SetUpChunk(w, 2, 1, false);
                     w.segment(MVE_OP_MAP, 0, {0x11}).segment(MVE_OP_VIDEO_DATA, 0, MveBytes(13, 0)).end_chunk();
                   }),
                   MVE_ERR_SEGMENT});
  cases.push_back({"motion stream past the segment", movie([](MveWriter& w) {
                     SetUpChunk(w, 2, 1, true);
                     MveBytes v = mve_video16(0, {}, {});
                     v[14] = 50;
                     FrameChunk(w, {1, 1}, v);
                   }),
                   MVE_ERR_STREAM});
  cases.push_back({"short motion stream", movie([](MveWriter& w) {
                     SetUpChunk(w, 2, 1, true);
                     FrameChunk(w, {2, 2}, mve_video16(0, {}, {0}));
                   }),
                   MVE_ERR_STREAM});
  cases.push_back({"motion above the buffer", movie([](MveWriter& w) {
                     SetUpChunk(w, 2, 1, false);
                     FrameChunk(w, {5, 1}, mve_video8(0, {0, 0x80}));
                   }),
                   MVE_ERR_MOTION});
  cases.push_back({"audio longer than its segment", movie([](MveWriter& w) {
                     w.segment(MVE_OP_AUDIO_SETUP, 0, mve_audio_setup(MVE_AUDIO_16BIT, 22050))
                         .segment(MVE_OP_AUDIO_FRAME, 0, mve_audio_frame(1, 400, MveBytes(10, 0)))
                         .end_chunk();
                   }),
                   MVE_ERR_AUDIO});
  cases.push_back({"short audio set-up", movie([](MveWriter& w) {
                     w.segment(MVE_OP_AUDIO_SETUP, 0, {0, 0}).end_chunk();
                   }),
                   MVE_ERR_SEGMENT});
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  mve_SetSoundSwitch(true);
  for (const hostile& h : cases) {
    SCOPED_TRACE(h.what);
    if (!Open(h.movie)) {
      ADD_FAILURE() << "not prepared";
      continue;
    }
    PlayAll();
    EXPECT_EQ(mve_GetError(), h.error);
    EXPECT_EQ(mvelib_NextFrame(movie_), 1);
  }
  Close();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST_F(MovieDecoder, ABlockWalkedOutOfTheFrameAbandonsTheFrame) {
  // Encoding 6 skips four blocks' places: the next block would lie past the frame's right edge.
  MveWriter w;
  SetUpChunk(w, 4, 1, false);
  FrameChunk(w, {6, 14, 14, 14}, mve_video8(0, {1, 2, 3}));
  ASSERT_NE(Open(Done(w)), nullptr);
  EXPECT_EQ(PlayAll(), 1);
  EXPECT_EQ(mve_GetError(), MVE_ERR_NONE);
  ASSERT_EQ(g_frames.size(), 1u);
  for (uint8_t p : g_frames[0].pixels) EXPECT_EQ(p, 0);
}

}  // namespace

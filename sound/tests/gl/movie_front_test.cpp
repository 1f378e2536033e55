// The movie front end on the offscreen renderer: full-screen playback drawn at the top left and
// read back, pacing on the settable clock, Esc and other keys, the movie's sound on SDL's dummy
// driver, subtitles drawn on the movie screen, and movie sequences drawn frame by frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/movie_globals.h"
#include "files/cfile.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "sound/movie.h"
#include "sound/movie_sound.h"
#include "sound/mvelib.h"
#include "sound/subtitles.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/mve_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "view/screen_mode.h"

namespace {

using namespace ks_test;

std::vector<int> g_sleeps;
int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; },
                              [](int ms) {
                                g_sleeps.push_back(ms);
                                g_now_ns += int64_t{ms} * 1000000;
                              }};

void SetArgs(const std::string& line) {
  std::string upper = line;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ResetArgs();
  GatherArgs(upper.c_str(), line.c_str());
}

::testing::AssertionResult RgbNear(rgba8 actual, rgba8 expected) {
  return PixelNear({actual.r, actual.g, actual.b, 0}, {expected.r, expected.g, expected.b, 0}, 4);
}

// A palette movie of 64 x 32 pixels on a 64 x 32 screen (so drawn at (0, 0)): the left half red,
// the right half green, then frames that keep the picture; a frame every 66.667 ms.
MveBytes RedGreenMovie(int frames) {
  MveWriter w;
  w.segment(MVE_OP_TIMER, 0, mve_timer(66667, 1))
      .segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(64, 32))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(8, 4, 0))
      .segment(MVE_OP_PALETTE, 0, mve_palette(5, 2, {63, 0, 0, 0, 63, 0}))
      .end_chunk();
  w.end_chunk();
  for (int f = 0; f < frames; f++) {
    std::vector<uint8_t> codes;
    MveBytes params;
    for (int by = 0; by < 4; by++)
      for (int bx = 0; bx < 8; bx++) {
        codes.push_back(f == 0 ? 14 : 1);
        if (f == 0) params.push_back(bx < 4 ? 5 : 6);
      }
    w.segment(MVE_OP_MAP, 0, mve_map(codes))
        .segment(MVE_OP_VIDEO_DATA, 0, mve_video8(0, params))
        .segment(MVE_OP_SHOW_FRAME, 0, {})
        .end_chunk();
  }
  w.segment(MVE_OP_END_STREAM, 0, {}).end_chunk();
  return w.bytes();
}

class MovieFront : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    Log_threshold = KS_LOG_ERROR;
    Dedicated_server = false;
    Max_window_w = 640;
    Max_window_h = 480;
    grtext_SetClipWindow(0, 0, 640, 480);
    ASSERT_TRUE(WriteFontFile(dir_.file("solid.fnt"), FontDesc{}));
    const int font = grfont_Load(dir_.file("solid.fnt").c_str());
    ASSERT_GE(font, 0);
    for (int& slot : game_font_table) slot = font;
    static const movie_view_calls view{
        [](int x1, int y1, int x2, int y2, bool clear, bool push) { StartFrame(x1, y1, x2, y2, clear, push); },
        [] { EndFrame(); }};
    MovieSetViewCalls(&view);
    InitMovieLayer();
    g_sleeps.clear();
    g_now_ns = 0;
    timer_InstallTestClock(&kClock);
    SetArgs("kestrun3 -nosound");
    ddio_FlushKeyboard();
    while (ddio_PopKey()) {
    }
  }
  void TearDown() override {
    timer_InstallTestClock(nullptr);
    MovieSetViewCalls(nullptr);
    SetArgs("kestrun3");
    for (int& slot : game_font_table) slot = -1;
    grtext_Reset();
    grfont_FreeAll();
    Log_threshold = KS_LOG_WARNING;
    GlTest::TearDown();
  }
  std::string Write(const std::string& name, const MveBytes& bytes) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  TempDir dir_{"ks-movie"};
};

constexpr rgba8 kRed{255, 0, 0, 0}, kGreen{0, 255, 0, 0}, kBlack{0, 0, 0, 0};

TEST_F(MovieFront, AFullScreenMovieIsDrawnAtTheTopLeftAndPacedByItsTimer) {
  const std::string path = Write("redgreen.mve", RedGreenMovie(3));
  const int depth = GetFrameDepth();
  // The name without its extension plays the ".mve" file.
  EXPECT_TRUE(PlayMovie(dir_.file("redgreen").c_str()));
  EXPECT_EQ(GetFrameDepth(), depth) << "every frame pushed is popped";
  // One wait of a period for each frame.
  ASSERT_EQ(g_sleeps.size(), 3u);
  for (int ms : g_sleeps) EXPECT_NEAR(ms, 67, 1);
  // The last frame stays in the renderer's frame: 64 x 32 at (0, 0), black around it. The 6-bit
  // palette's 63 becomes 31 of 5 bits.
  EXPECT_TRUE(RgbNear(PixelAt(2, 2), {255, 0, 0, 0}) || RgbNear(PixelAt(2, 2), {247, 0, 0, 0})) << PixelAt(2, 2).r;
  EXPECT_GT(PixelAt(30, 30).r, 240);
  EXPECT_LT(PixelAt(30, 30).g, 8);
  EXPECT_GT(PixelAt(34, 2).g, 240);
  EXPECT_GT(PixelAt(62, 30).g, 240);
  EXPECT_TRUE(RgbNear(PixelAt(66, 2), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(2, 34), kBlack));
  (void)kRed;
  (void)kGreen;
}

// On a larger screen the 640 x 480 movie screen is scaled to cover it, letterboxed: at 1920 x 1080
// by 2.25 with bars of 240 pixels at the sides, so the 64 x 32 frame at (0, 0) covers 144 x 72
// from (240, 0).
TEST_F(MovieFront, TheMovieScreenIsScaledToCoverALargerScreen) {
  ASSERT_TRUE(ks_test::StartRenderer(1920, 1080));
  Write("redgreen.mve", RedGreenMovie(1));
  EXPECT_TRUE(PlayMovie(dir_.file("redgreen.mve").c_str()));
  EXPECT_GT(PixelAt(244, 4).r, 240);
  EXPECT_GT(PixelAt(308, 68).r, 240);
  EXPECT_GT(PixelAt(316, 4).g, 240);
  EXPECT_GT(PixelAt(380, 68).g, 240);
  EXPECT_TRUE(RgbNear(PixelAt(236, 4), kBlack)) << "bar left of the movie screen";
  EXPECT_TRUE(RgbNear(PixelAt(388, 4), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(244, 76), kBlack));
  ASSERT_TRUE(ks_test::StartRenderer());
}

TEST_F(MovieFront, EscStopsTheMovieAndOtherKeysDoNot) {
  Write("redgreen.mve", RedGreenMovie(4));
  // A key that is not Esc is taken from the queue and the movie goes on to its end.
  ddio_PushKey(KEY_A);
  EXPECT_EQ(mve_PlayMovie(dir_.file("redgreen.mve").c_str()), MVE_PLAY_DONE);
  EXPECT_EQ(ddio_PeekKey(), 0);
  EXPECT_EQ(g_sleeps.size(), 4u);
  // Esc ends it after the first frame.
  g_sleeps.clear();
  ddio_PushKey(KEY_ESC);
  {
    OutputCapture out;
    EXPECT_FALSE(PlayMovie(dir_.file("redgreen.mve").c_str()));
    EXPECT_NE(out.text().find("Movie error -6."), std::string::npos);
  }
  EXPECT_EQ(g_sleeps.size(), 1u);
}

TEST_F(MovieFront, MissingBrokenAndDamagedMoviesReportTheirError) {
  struct failing {
    std::string name;
    MveBytes bytes;
    int result;
  };
  MveBytes damaged = RedGreenMovie(2);
  // The second frame's map shrinks to one byte: a short map.
  MveWriter w;
  w.segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(64, 32))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(8, 4, 0))
      .end_chunk();
  w.end_chunk();
  w.segment(MVE_OP_MAP, 0, {0x11})
      .segment(MVE_OP_VIDEO_DATA, 0, mve_video8(0, {}))
      .segment(MVE_OP_SHOW_FRAME, 0, {})
      .end_chunk();
  const failing cases[] = {
      {"missing.mve", {}, MVE_PLAY_NO_FILE},
      {"header.mve", {'n', 'o', 't'}, MVE_PLAY_BAD_HEADER},
      {"short.mve", w.bytes(), MVE_ERR_STREAM},
  };
  for (const failing& f : cases) {
    SCOPED_TRACE(f.name);
    if (!f.bytes.empty()) Write(f.name, f.bytes);
    OutputCapture out;
    EXPECT_FALSE(PlayMovie(dir_.file(f.name).c_str()));
    const std::string text = out.text();
    EXPECT_NE(text.find("Movie error " + std::to_string(f.result) + "."), std::string::npos) << text;
  }
  // Movies off (a dedicated server): nothing plays.
  Dedicated_server = true;
  InitMovieLayer();
  Write("redgreen.mve", RedGreenMovie(1));
  EXPECT_FALSE(PlayMovie(dir_.file("redgreen.mve").c_str()));
  EXPECT_EQ(StartMovieSequence(dir_.file("redgreen.mve").c_str(), false), nullptr);
  EXPECT_TRUE(g_sleeps.empty());
  Dedicated_server = false;
  InitMovieLayer();
}

TEST_F(MovieFront, TheMoviesSoundPlaysOnTheDummyDriver) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  SetArgs("kestrun3");
  const std::string path = Write("tone.mve", mve_sample_movie(64, 32, 4));
  EXPECT_TRUE(PlayMovie(path.c_str()));
  EXPECT_EQ(g_sleeps.size(), 4u);
  EXPECT_EQ(mve_GetSoundDevice(), nullptr) << "closing the movie closes its device";
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Whether the 8 x 8 solid font's white text, centred, covers the row 3 below y.
bool WhiteRowAt(int y) {
  for (int x = 290; x < 350; x++)
    if (PixelAt(x, y + 3).r > 200 && PixelAt(x, y + 3).g > 200) return true;
  return false;
}

TEST_F(MovieFront, SubtitlesDrawThreeLinesAndSkipAFourth) {
  const std::string text = "0 10 AAAAAAAA\n1 10 BBBBBBBB\n2 10 CCCCCCCC\n3 10 DDDDDDDD\n12 12 EEEEEEEE\n#End\n";
  CFILE* f = cf_OpenMemory(text.data(), static_cast<int>(text.size()), "lines.msb");
  ASSERT_NE(f, nullptr);
  SubtParseSubtitles(f);
  cf_Close(f);
  ASSERT_EQ(SubtGetCount(), 5);
  for (int frame : {0, 1, 2}) SubtRenderSubtitles(frame);
  rend_ClearScreen(0);
  {
    OutputCapture out;
    Log_threshold = KS_LOG_WARNING;
    SubtRenderSubtitles(3);
    Log_threshold = KS_LOG_ERROR;
    EXPECT_NE(out.text().find("Too many active subtitles!"), std::string::npos);
  }
  EXPECT_TRUE(WhiteRowAt(430));
  EXPECT_TRUE(WhiteRowAt(446));
  EXPECT_TRUE(WhiteRowAt(462));
  EXPECT_FALSE(WhiteRowAt(478)) << "the fourth line is skipped";
  EXPECT_TRUE(RgbNear(PixelAt(320, 428), kBlack));
  // After frame 10 the lines leave; the one of frame 12 takes the first row.
  rend_ClearScreen(0);
  SubtRenderSubtitles(12);
  EXPECT_TRUE(WhiteRowAt(430));
  EXPECT_FALSE(WhiteRowAt(446));
  SubtFreeSubtitles();
}

TEST_F(MovieFront, SequencesDrawFrameByFrameAndLoop) {
  const std::string path = Write("loop.mve", RedGreenMovie(2));
  // The name gets its ".mve".
  movie_sequence* s = StartMovieSequence(dir_.file("loop").c_str(), true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Frame_chunk_state, FRAME_CHUNK_BUILD);
  for (int i = 0; i < 5; i++) {
    rend_ClearScreen(0);
    ASSERT_TRUE(DrawMovieSequenceFrame(s, -1, -1)) << "frame " << i;
    EXPECT_GT(PixelAt(2, 2).r, 240) << "frame " << i;
    EXPECT_GT(PixelAt(40, 20).g, 240) << "frame " << i;
  }
  EXPECT_EQ(Frame_chunk_state, FRAME_CHUNK_BUILT);
  EndMovieSequence(s);
  EXPECT_EQ(Frame_chunk_state, FRAME_CHUNK_NONE);
  // Without the loop flag the third request reports the end.
  s = StartMovieSequence(path.c_str(), false);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(DrawMovieSequenceFrame(s, 0, 0));
  EXPECT_TRUE(DrawMovieSequenceFrame(s, 0, 0));
  EXPECT_FALSE(DrawMovieSequenceFrame(s, 0, 0));
  EndMovieSequence(s);
  EXPECT_FALSE(DrawMovieSequenceFrame(nullptr, 0, 0));
  EndMovieSequence(nullptr);
  EXPECT_EQ(StartMovieSequence(dir_.file("none").c_str(), true), nullptr);
}

}  // namespace

// The movie front end on the offscreen renderer: full-screen playback fitted to the screen and
// read back, pacing on the settable clock, Esc and other keys, the movie's sound on SDL's dummy
// driver, subtitles drawn on the movie screen, and movie sequences drawn frame by frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/movie_globals.h"
#include "files/cfile.h"
#include "files/screen_image.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/renderer.h"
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

// A palette movie of 64 x 32 pixels (or of across x down blocks of 8 x 8) on a screen of its own
// size: the left half red, the right half green, then frames that keep the picture; a frame every
// 66.667 ms.
MveBytes RedGreenMovie(int frames, int across = 8, int down = 4) {
  MveWriter w;
  w.segment(MVE_OP_TIMER, 0, mve_timer(66667, 1))
      .segment(MVE_OP_VIDEO_MODE, 0, mve_video_mode(static_cast<int16_t>(across * 8), static_cast<int16_t>(down * 8)))
      .segment(MVE_OP_FRAME_BUFFERS, 2, mve_frame_buffers(static_cast<int16_t>(across), static_cast<int16_t>(down), 0))
      .segment(MVE_OP_PALETTE, 0, mve_palette(5, 2, {63, 0, 0, 0, 63, 0}))
      .end_chunk();
  w.end_chunk();
  for (int f = 0; f < frames; f++) {
    std::vector<uint8_t> codes;
    MveBytes params;
    for (int by = 0; by < down; by++)
      for (int bx = 0; bx < across; bx++) {
        codes.push_back(f == 0 ? 14 : 1);
        if (f == 0) params.push_back(bx < across / 2 ? 5 : 6);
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

// Whether the 8 x 8 solid font's white text, centred, covers the row 3 below y.
bool WhiteRowAt(int y) {
  for (int x = 290; x < 350; x++)
    if (PixelAt(x, y + 3).r > 200 && PixelAt(x, y + 3).g > 200) return true;
  return false;
}

TEST_F(MovieFront, AFullScreenMovieFitsTheScreenAndIsPacedByItsTimer) {
  const std::string path = Write("redgreen.mve", RedGreenMovie(3));
  const int depth = GetFrameDepth();
  // The name without its extension plays the ".mve" file.
  EXPECT_TRUE(PlayMovie(dir_.file("redgreen").c_str()));
  EXPECT_EQ(GetFrameDepth(), depth) << "every frame pushed is popped";
  // One wait of a period for each frame.
  ASSERT_EQ(g_sleeps.size(), 3u);
  for (int ms : g_sleeps) EXPECT_NEAR(ms, 67, 1);
  // The last frame stays in the renderer's frame: the 64 x 32 picture scaled by 10 to 640 x 320
  // at (0, 80), black above and below. The 6-bit palette's 63 becomes 31 of 5 bits.
  EXPECT_TRUE(RgbNear(PixelAt(2, 82), {255, 0, 0, 0}) || RgbNear(PixelAt(2, 82), {247, 0, 0, 0})) << PixelAt(2, 82).r;
  EXPECT_GT(PixelAt(316, 396).r, 240);
  EXPECT_LT(PixelAt(316, 396).g, 8);
  EXPECT_GT(PixelAt(324, 82).g, 240);
  EXPECT_GT(PixelAt(637, 397).g, 240);
  EXPECT_TRUE(RgbNear(PixelAt(2, 77), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(637, 403), kBlack));
  (void)kRed;
  (void)kGreen;
}

// Whatever its size, a movie's picture is scaled by one factor to fill the screen's width or height,
// centred, with black bars beside it: the frame's corners and the bars beyond its edges are read.
TEST_F(MovieFront, EveryMovieIsScaledToFitTheScreenCentred) {
  struct fit_case {
    int screen_w, screen_h, across, down;  // the movie in blocks of 8 x 8
    int x, y, w, h;                        // where its picture lands
  };
  const fit_case cases[] = {
      {640, 480, 8, 4, 0, 80, 640, 320},        // wider than the screen: bars above and below
      {1024, 768, 40, 25, 0, 64, 1024, 640},    // 320 x 200 by 3.2
      {1920, 1080, 40, 25, 96, 0, 1728, 1080},  // 320 x 200 by 5.4: bars at the sides
      {1920, 1080, 8, 4, 0, 60, 1920, 960},     // 64 x 32 by 30
      {640, 480, 4, 4, 80, 0, 480, 480},        // square: bars at the sides
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h) + ", movie " +
                 std::to_string(c.across * 8) + "x" + std::to_string(c.down * 8));
    ASSERT_TRUE(ks_test::StartRenderer(c.screen_w, c.screen_h));
    Write("fit.mve", RedGreenMovie(1, c.across, c.down));
    EXPECT_TRUE(PlayMovie(dir_.file("fit.mve").c_str()));
    const int right = c.x + c.w, bottom = c.y + c.h;
    EXPECT_GT(PixelAt(c.x + 3, c.y + 3).r, 240) << "top left";
    EXPECT_GT(PixelAt(c.x + 3, bottom - 4).r, 240) << "bottom left";
    EXPECT_GT(PixelAt(right - 4, c.y + 3).g, 240) << "top right";
    EXPECT_GT(PixelAt(right - 4, bottom - 4).g, 240) << "bottom right";
    if (c.x > 0) {
      EXPECT_TRUE(RgbNear(PixelAt(c.x - 4, c.screen_h / 2), kBlack)) << "left bar";
      EXPECT_TRUE(RgbNear(PixelAt(right + 3, c.screen_h / 2), kBlack)) << "right bar";
    }
    if (c.y > 0) {
      EXPECT_TRUE(RgbNear(PixelAt(c.screen_w / 2, c.y - 4), kBlack)) << "top bar";
      EXPECT_TRUE(RgbNear(PixelAt(c.screen_w / 2, bottom + 3), kBlack)) << "bottom bar";
    }
  }
  ASSERT_TRUE(ks_test::StartRenderer());
}

// What a 1920 x 1080 window shows of the frame, composed as the flip does: the bounds (x, y, w, h
// from the top left) of its pixels that are not black.
std::vector<int> g_shown;
std::vector<int> ShownAtAWideWindow() {
  std::unique_ptr<screen_image> image(rend_CapturePresented(1920, 1080));
  if (!image) return {};
  int left = image->width, right = 0, top = image->height, bottom = 0;
  for (int row = 0; row < image->height; row++)
    for (int x = 0; x < image->width; x++) {
      const uint8_t* p = image->pixels + (static_cast<size_t>(row) * image->width + x) * 4;
      if (p[0] + p[1] + p[2] < 24) continue;
      const int y = image->height - 1 - row;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  return {left, top, right - left, bottom - top};
}

// While a movie plays on the menus' 640 x 480 screen, the flips show its picture alone: a 320 x 200
// movie fills a 1920 x 1080 window's height (1728 x 1080 at (96, 0)), not the 1440 x 900 that the
// screen's 4:3 within the window's would leave. Its subtitles lie inside the picture, near its
// bottom. After the movie the whole screen is shown again.
TEST_F(MovieFront, AMovieFillsAWideWindowWithItsSubtitlesInside) {
  static const movie_view_calls watch{
      [](int x1, int y1, int x2, int y2, bool clear, bool push) { StartFrame(x1, y1, x2, y2, clear, push); },
      [] {
        EndFrame();
        g_shown = ShownAtAWideWindow();
      }};
  MovieSetViewCalls(&watch);
  SetArgs("kestrun3 -nosound -subtitles");
  Write("wide.mve", RedGreenMovie(1, 40, 25));
  const std::string line = "0 5 AAAAAAAA\n#End\n";
  std::ofstream(dir_.file("wide.msb")) << line;
  g_shown.clear();
  EXPECT_TRUE(PlayMovie(dir_.file("wide.mve").c_str()));
  EXPECT_EQ(g_shown, (std::vector<int>{96, 0, 1728, 1080}));
  // The picture is 640 x 400 at (0, 40); the line's room of three ends 5 rows above its bottom.
  EXPECT_TRUE(WhiteRowAt(390));
  for (int y = 440; y < 480; y += 4) EXPECT_TRUE(RgbNear(PixelAt(320, y), kBlack)) << "the bar below, row " << y;
  // The whole screen again: the picture within its 4:3, its edges blended with the screen's bars by a row.
  const std::vector<int> after = ShownAtAWideWindow();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], 240);
  EXPECT_NEAR(after[1], 90, 1);
  EXPECT_EQ(after[2], 1440);
  EXPECT_NEAR(after[3], 900, 2);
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

// The key that ends a movie ends only the movie: Esc still held when the movie stops is forgotten,
// so the screen after it (the level's briefing, which Esc leaves) does not see it down, nor when it
// is let go; a new press is seen as usual.
TEST_F(MovieFront, TheKeyThatEndsAMovieDoesNotReachWhatFollows) {
  static tLnxAppInfo info{APPFLAG_INTERACTIVE, 0, 0, 640, 480};
  static vkLnxApplication app(&info);
  ASSERT_TRUE(ddio_KeyboardInit(&app));
  Write("redgreen.mve", RedGreenMovie(4));
  SDL_Event key{};
  key.key.keysym.sym = SDLK_ESCAPE;
  key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  auto send = [&](bool down) {
    key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    key.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ddio_HandleKeyEvent(&key);
  };
  send(true);
  ASSERT_TRUE(ddio_CheckKeyCombo(KEY_ESC));
  EXPECT_EQ(mve_PlayMovie(dir_.file("redgreen.mve").c_str()), MVE_PLAY_ESCAPED);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_ESC)) << "still held, but forgotten";
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_ESC), 0);
  EXPECT_EQ(ddio_PeekKey(), 0);
  send(false);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_ESC));
  EXPECT_EQ(ddio_PeekKey(), 0);
  send(true);
  EXPECT_TRUE(ddio_CheckKeyCombo(KEY_ESC)) << "a new press";
  EXPECT_EQ(ddio_PopKey(), KEY_ESC);
  send(false);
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
  // Without a place (the menu's background) the frame fits the screen: 640 x 320 at (0, 80).
  for (int i = 0; i < 5; i++) {
    rend_ClearScreen(0);
    ASSERT_TRUE(DrawMovieSequenceFrame(s, -1, -1)) << "frame " << i;
    EXPECT_GT(PixelAt(2, 82).r, 240) << "frame " << i;
    EXPECT_GT(PixelAt(400, 396).g, 240) << "frame " << i;
    EXPECT_TRUE(RgbNear(PixelAt(320, 77), kBlack)) << "frame " << i;
  }
  EXPECT_EQ(Frame_chunk_state, FRAME_CHUNK_BUILT);
  EndMovieSequence(s);
  EXPECT_EQ(Frame_chunk_state, FRAME_CHUNK_NONE);
  // Without the loop flag the third request reports the end.
  // At a place (a TelCom monitor's) the frame keeps its own size there, nothing else drawn.
  s = StartMovieSequence(path.c_str(), false);
  ASSERT_NE(s, nullptr);
  rend_ClearScreen(0);
  EXPECT_TRUE(DrawMovieSequenceFrame(s, 100, 50));
  EXPECT_GT(PixelAt(102, 52).r, 240);
  EXPECT_GT(PixelAt(161, 80).g, 240);
  EXPECT_TRUE(RgbNear(PixelAt(98, 52), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(166, 52), kBlack));
  EXPECT_TRUE(RgbNear(PixelAt(102, 84), kBlack));
  EXPECT_TRUE(DrawMovieSequenceFrame(s, 0, 0));
  EXPECT_FALSE(DrawMovieSequenceFrame(s, 0, 0));
  EndMovieSequence(s);
  EXPECT_FALSE(DrawMovieSequenceFrame(nullptr, 0, 0));
  EndMovieSequence(nullptr);
  EXPECT_EQ(StartMovieSequence(dir_.file("none").c_str(), true), nullptr);
}

}  // namespace

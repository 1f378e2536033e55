// TelCom effects that draw, on the offscreen renderer: the blur average of a block, the blur, scan-line
// and invert transitions read back from the image's pieces, the stretch tiles read back from the
// screen, the buttons' piece sets with their flash phase, and the faults of outside speeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/rend_draw.h"
#include "sound/movie.h"
#include "telcom/effects.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/mve_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"

using ks_test::GlTest;
using ks_test::PixelAt;
using ks_test::rgba8;

namespace {

// 1-5-5-5 pixels from 5-bit channels.
constexpr uint16_t Px(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }
// The TGA colour whose 1-5-5-5 pixel is Px(r, g, b).
constexpr uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r * 8) << 16 | static_cast<uint32_t>(g * 8) << 8 |
         static_cast<uint32_t>(b * 8);
}

constexpr int kLeft = 50, kTop = 100;

class TelComDraw : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitEffects();
    TelComClearEvents();
    TelCom_state.windows[0] = {kTop, 400, kLeft, 590};
    TelCom_state.windows[1] = {20, 60, 200, 440};
    TelComActiveScreen = 0;
    TelComBuildScreen = 0;
    TelComJitterX = TelComJitterY = 0;
  }
  void TearDown() override {
    FreeAllEffects();
    InitEffects();
    cf_ClearSearchPaths();
    TelComActiveScreen = TelComBuildScreen = -1;
    Log_threshold = saved_threshold_;
    GlTest::TearDown();
  }

  // Writes a picture given row by row as 0xAARRGGBB values.
  void Image(const std::string& name, int w, int h, const std::vector<uint32_t>& argb) {
    dir_.write(name, ks_test::tga_image(w, h, argb, true).data());
  }
  // An image effect of kind (1 blur, 2 scan lines, 3 invert, 4 stretch) at (x, y) of window 0.
  int Bitmap(const std::string& name, int kind, int mode, float speed, int x = 0, int y = 0) {
    TCBMPDESC d;
    d.kind = kind;
    d.mode = mode;
    d.flags = TCBD_POSITION | TCBD_SPEED;
    d.x = x;
    d.y = y;
    d.speed = speed;
    std::snprintf(d.image, sizeof d.image, "%s", name.c_str());
    int n = 0;
    while (TCEffects[n].kind != TC_NONE) n++;
    EXPECT_TRUE(CreateBitmapEffect(&d, 0));
    return n;
  }
  // The pixel (x, y) of an image effect's pieces.
  static uint16_t PiecePixel(int effect, int x, int y) {
    const chunked_bitmap& c = TCEffects[effect].bmp.pieces;
    const int size = bm_GetWidth(c.pieces[0]);
    const int piece = c.pieces[(y / size) * c.pieces_across + x / size];
    return bm_GetPixels(piece)[(y % size) * size + x % size];
  }
  // Sets the effect's clock and draws one started frame of no length.
  static void DrawAt(int effect, float clock) {
    TCEffects[effect].clock = clock;
    RenderEffect(effect, 0.0f, kLeft, kTop, true);
  }

  ks_test::TempDir dir_{"ks-tcdraw"};
  int saved_threshold_ = 0;
};

TEST_F(TelComDraw, BlurBlockAveragesOverTheWholeArea) {
  // A 4 x 2 picture, rows 4 pixels apart; blocks are taken from it at an offset.
  const uint16_t src[8] = {Px(31, 0, 0), Px(0, 31, 0), Px(16, 16, 16), 0,  //
                           Px(1, 0, 0),  Px(0, 0, 0),  Px(8, 0, 0),    Px(0, 0, 8)};
  struct block_case {
    const char* name;
    int w, h, x, y;
    uint16_t want;  // every pixel of the block
  };
  const block_case cases[] = {
      // (248 + 0 + 8 + 0) / 4 = 64 red, 248 / 4 = 62 green: stored back as 8 and 7.
      {"2 x 2 at the corner", 2, 2, 0, 0, Px(8, 7, 0)},
      // 128 + 64 over 4 (the transparent pixel counts in the area) = 48 red, 32 green, 32 + 64 / 4 blue.
      {"a transparent pixel darkens", 2, 2, 2, 0, Px(6, 4, 6)},
      {"opaque black gives transparent", 1, 1, 1, 1, 0},
      {"one pixel keeps itself", 1, 1, 2, 1, Px(8, 0, 0)},
  };
  for (const block_case& c : cases) {
    uint16_t dest[8];
    std::fill_n(dest, 8, 0x1234);
    BlurBlock(src, dest, static_cast<int16_t>(c.w), static_cast<int16_t>(c.h), static_cast<int16_t>(c.x),
              static_cast<int16_t>(c.y), 4);
    for (int y = 0; y < 2; y++) {
      for (int x = 0; x < 4; x++) {
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        EXPECT_EQ(dest[y * 4 + x], inside ? c.want : 0x1234) << c.name << " at " << x << "," << y;
      }
    }
  }
  uint16_t dest[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  BlurBlock(src, dest, 0, 2, 0, 0, 4);
  EXPECT_EQ(dest[0], 7) << "an empty block is left alone";
}

TEST_F(TelComDraw, BlurSharpensFromBlocksOf32InFiveSeconds) {
  // 64 x 64: the left half red, the right half blue but for one green pixel.
  std::vector<uint32_t> argb(64 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) argb[y * 64 + x] = x < 32 ? Argb(16, 0, 0) : Argb(0, 0, 16);
  argb[10 * 64 + 40] = Argb(0, 31, 16);
  Image("blur.tga", 64, 64, argb);
  const int e = Bitmap("blur.tga", 1, 0, 1.0f);
  ASSERT_GT(TCEffects[e].bmp.work, 0);
  EXPECT_EQ(TCEffects[e].bmp.level, 0.0f);
  RenderEffect(e, 0.04f, kLeft, kTop, true);
  // Level 0: blocks of 32; the green pixel is averaged into its block (248 / 1024 rounds away).
  EXPECT_EQ(PiecePixel(e, 0, 0), Px(16, 0, 0));
  EXPECT_EQ(PiecePixel(e, 40, 10), Px(0, 0, 16));
  EXPECT_EQ(PiecePixel(e, 63, 31), Px(0, 0, 16));
  int frames = 1;
  while (TCEffects[e].bmp.level < 4.0f) {
    RenderEffect(e, 0.04f, kLeft, kTop, true);
    frames++;
  }
  EXPECT_EQ(frames, 101);
  RenderEffect(e, 0.04f, kLeft, kTop, true);  // level 4: blocks of 2, the green pixel a quarter
  EXPECT_EQ(PiecePixel(e, 40, 10), Px(0, 7, 16));
  EXPECT_EQ(PiecePixel(e, 41, 11), Px(0, 7, 16));
  EXPECT_EQ(PiecePixel(e, 42, 10), Px(0, 0, 16));
  while (TCEffects[e].bmp.level <= 5.0f) RenderEffect(e, 0.04f, kLeft, kTop, true);
  // Past 5 the last processed state (level 4.96, blocks of 2) stays without further work.
  EXPECT_EQ(PiecePixel(e, 40, 10), Px(0, 7, 16));
  const float level = TCEffects[e].bmp.level;
  RenderEffect(e, 0.04f, kLeft, kTop, true);
  EXPECT_EQ(TCEffects[e].bmp.level, level);

  // Kept hidden while waiting, but an image coming into view all the same.
  const int late = Bitmap("blur.tga", 1, TCBM_NO_EARLY_RENDER, 1.0f);
  RenderEffect(late, 0.04f, kLeft, kTop, true);
  EXPECT_EQ(PiecePixel(late, 40, 10), Px(0, 0, 16)) << "the green pixel is averaged away";
  EXPECT_GT(TCEffects[late].bmp.level, 0.0f);

  // Out: sharp first, blurred away at level 0, then nothing is drawn and the clock stands.
  const int out = Bitmap("blur.tga", 1, TCBM_OUT, 5.0f);
  EXPECT_EQ(TCEffects[out].bmp.level, 5.0f);
  for (int i = 0; i < 30 && TCEffects[out].bmp.level > 0.0f; i++) RenderEffect(out, 0.04f, kLeft, kTop, true);
  const float clock = TCEffects[out].clock;
  RenderEffect(out, 0.04f, kLeft, kTop, true);
  EXPECT_EQ(TCEffects[out].clock, clock);
}

TEST_F(TelComDraw, BlurWithANegativeSpeedStaysWithinItsLevels) {
  std::vector<uint32_t> argb(40 * 24, Argb(10, 20, 30));
  Image("neg.tga", 40, 24, argb);
  // Out with speed -1 raises the level past 5: the covering still ends, with single pixels.
  const int out = Bitmap("neg.tga", 1, TCBM_OUT, -1.0f);
  for (int i = 0; i < 200; i++) RenderEffect(out, 0.04f, kLeft, kTop, true);
  EXPECT_GT(TCEffects[out].bmp.level, 12.0f);
  EXPECT_EQ(PiecePixel(out, 39, 23), Px(10, 20, 30));
  // In with a negative speed sinks below 0: blocks of 32, no larger.
  const int in = Bitmap("neg.tga", 1, 0, -50.0f);
  for (int i = 0; i < 50; i++) RenderEffect(in, 0.04f, kLeft, kTop, true);
  EXPECT_LT(TCEffects[in].bmp.level, -90.0f);
  // Block 0..31 x 0..23 is uniform; the last 8 columns form their own block.
  EXPECT_EQ(PiecePixel(in, 0, 0), Px(10, 20, 30));
  EXPECT_EQ(PiecePixel(in, 39, 23), Px(10, 20, 30));
}

TEST_F(TelComDraw, ScanLinesFillInInterlacedQuarters) {
  // 4 x 4 of one colour: each row fills from the left in the phase order 0, 2, 1, 3.
  Image("scan.tga", 4, 4, std::vector<uint32_t>(16, Argb(31, 31, 0)));
  struct scan_case {
    int mode;
    float speed, clock;
    int rows[4];  // pixels shown per row
  };
  const scan_case cases[] = {
      {0, 1.0f, 0.0f, {0, 0, 0, 0}},
      {0, 1.0f, 0.125f, {2, 0, 0, 0}},
      {0, 1.0f, 0.25f, {4, 0, 0, 0}},
      {0, 1.0f, 0.375f, {4, 0, 2, 0}},
      {0, 1.0f, 0.5f, {4, 0, 4, 0}},
      {0, 1.0f, 0.625f, {4, 2, 4, 0}},
      {0, 1.0f, 0.9375f, {4, 4, 4, 3}},
      {0, 2.0f, 2.0f, {4, 4, 4, 4}},
      {1, 1.0f, 0.0f, {4, 4, 4, 4}},
      {1, 1.0f, 0.625f, {4, 0, 2, 0}},
      {1, 1.0f, 1.0f, {0, 0, 0, 0}},
      // Speed 0: the transition counts as finished.
      {0, 0.0f, 0.0f, {4, 4, 4, 4}},
      {0, 0.0f, 3.0f, {4, 4, 4, 4}},
      {1, 0.0f, 0.0f, {0, 0, 0, 0}},
  };
  for (const scan_case& c : cases) {
    const int e = Bitmap("scan.tga", 2, c.mode, c.speed);
    DrawAt(e, c.clock);
    for (int y = 0; y < 4; y++) {
      int shown = 0;
      for (int x = 0; x < 4; x++) shown += PiecePixel(e, x, y) != 0;
      EXPECT_EQ(shown, c.rows[y]) << "mode " << c.mode << " speed " << c.speed << " clock " << c.clock << " row " << y;
    }
    FreeEffect(e);
  }
  // Past 1.2 the pieces keep their last processed state.
  const int e = Bitmap("scan.tga", 2, 0, 1.0f);
  DrawAt(e, 0.5f);
  DrawAt(e, 1.5f);
  EXPECT_EQ(PiecePixel(e, 0, 1), 0);
  EXPECT_NE(PiecePixel(e, 0, 2), 0);
}

TEST_F(TelComDraw, InvertPassesFromTheNegativeToTheImage) {
  Image("inv.tga", 2, 1, {Argb(31, 16, 0), 0});
  struct invert_case {
    int mode;
    float speed, clock;
    bool started;
    uint16_t want;
  };
  // Channels 248, 128, 0 against c: |v - c|, stored back / 8.
  const invert_case cases[] = {
      {0, 1.0f, 0.0f, true, Px(0, 15, 31)},   // c 255
      {0, 1.0f, 0.5f, true, Px(15, 0, 15)},   // c 127
      {0, 1.0f, 1.0f, true, Px(31, 16, 0)},   // c 0: the image
      {0, 1.0f, 3.0f, true, Px(31, 16, 0)},   // held at the end
      {1, 1.0f, 0.0f, true, Px(31, 16, 0)},   // out starts as the image
      {1, 1.0f, 1.0f, true, Px(0, 15, 31)},   // and ends as the negative
      {0, 1.0f, 0.7f, false, Px(0, 15, 31)},  // waiting: the negative
      {0, 0.0f, 0.0f, true, Px(31, 16, 0)},   // speed 0: finished
      {1, 0.0f, 2.0f, true, Px(0, 15, 31)},
  };
  for (const invert_case& c : cases) {
    const int e = Bitmap("inv.tga", 3, c.mode, c.speed);
    TCEffects[e].clock = c.clock;
    RenderEffect(e, 0.04f, kLeft, kTop, c.started);
    EXPECT_EQ(PiecePixel(e, 0, 0), c.want) << "mode " << c.mode << " clock " << c.clock << " speed " << c.speed;
    EXPECT_EQ(PiecePixel(e, 1, 0), 0) << "transparent stays transparent";
    EXPECT_EQ(TCEffects[e].clock, c.started ? c.clock + 0.04f : c.clock);
    FreeEffect(e);
  }
  // A negative speed is replaced by 0.1 with the warning.
  const int e = Bitmap("inv.tga", 3, 0, -2.0f);
  TCEffects[e].clock = 0.5f;
  ks_test::OutputCapture out;
  RenderEffect(e, 0.04f, kLeft, kTop, true);
  const std::string log = out.text();
  EXPECT_NE(log.find("k<0 on inverse bitmap...bashing (0.50/-2.00)"), std::string::npos) << log;
  EXPECT_EQ(TCEffects[e].speed, 0.1f);
  EXPECT_EQ(PiecePixel(e, 0, 0), Px(0, 15, 31));
  // Waiting with TCBM_NO_EARLY_RENDER: nothing is processed.
  const int late = Bitmap("inv.tga", 3, TCBM_NO_EARLY_RENDER, 1.0f);
  RenderEffect(late, 0.04f, kLeft, kTop, false);
  EXPECT_EQ(PiecePixel(late, 0, 0), Px(31, 16, 0));
}

TEST_F(TelComDraw, StretchTilesGrowFromTheCentre) {
  // 128 x 64: two tiles, red and blue.
  std::vector<uint32_t> argb(128 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++) argb[y * 128 + x] = x < 64 ? 0xFFF80000u : 0xFF0000F8u;
  Image("stretch.tga", 128, 64, argb);
  const int e = Bitmap("stretch.tga", 4, 0, 1.0f, 20, 30);
  ASSERT_EQ(TCEffects[e].bmp.tile_count, 2);
  struct stretch_case {
    float clock;
    int tile;  // side of each tile on screen
  };
  for (const stretch_case c : {stretch_case{0.5f, 32}, {0.25f, 16}, {1.0f, 64}, {2.0f, 64}}) {
    rend_ClearScreen(0);
    DrawAt(e, c.clock);
    const float s = c.tile / 64.0f;
    const int x0 = kLeft + static_cast<int>(20 + 64 - 128 * s / 2), y0 = kTop + static_cast<int>(30 + 32 - 64 * s / 2);
    const rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 0};
    const int t = c.tile;
    EXPECT_TRUE(ks_test::PixelNear(PixelAt(x0 + 1, y0 + 1), red, 8)) << c.clock;
    EXPECT_TRUE(ks_test::PixelNear(PixelAt(x0 + t - 2, y0 + t - 2), red, 8)) << c.clock;
    EXPECT_TRUE(ks_test::PixelNear(PixelAt(x0 + t + 1, y0 + 1), blue, 8)) << c.clock;
    EXPECT_TRUE(ks_test::PixelNear(PixelAt(x0 + 2 * t - 2, y0 + t - 2), blue, 8)) << c.clock;
    const rgba8 outside = PixelAt(x0 - 2, y0 + 1), below = PixelAt(x0 + 1, y0 + t + 1);
    EXPECT_EQ(outside.r + outside.g + outside.b, black.r) << c.clock;
    EXPECT_EQ(below.r + below.g + below.b, 0) << c.clock;
    // The box's centre is the image's centre at every size.
    EXPECT_EQ(x0 + t, kLeft + 20 + 64) << c.clock;
  }
  // Speed 0: finished at full size; out shrinks to nothing.
  TCEffects[e].speed = 0.0f;
  rend_ClearScreen(0);
  DrawAt(e, 0.0f);
  EXPECT_TRUE(ks_test::PixelNear(PixelAt(kLeft + 21, kTop + 31), rgba8{255, 0, 0, 255}, 8));
  TCEffects[e].speed = 1.0f;
  TCEffects[e].mode = TCBM_OUT;
  rend_ClearScreen(0);
  DrawAt(e, 1.0f);
  const rgba8 gone = PixelAt(kLeft + 20 + 64, kTop + 30 + 32);
  EXPECT_EQ(gone.r + gone.g + gone.b, 0);
}

TEST_F(TelComDraw, ButtonsShowTheirPieceSetByFocusAndFlash) {
  Image("n.tga", 8, 8, std::vector<uint32_t>(64, 0xFFF80000u));
  Image("f.tga", 8, 8, std::vector<uint32_t>(64, 0xFF00F800u));
  Image("l.tga", 8, 8, std::vector<uint32_t>(64, 0xFF0000F8u));
  Image("lf.tga", 8, 8, std::vector<uint32_t>(64, 0xFFF8F8F8u));
  const rgba8 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  auto make = [](uint32_t flags, float flash_delay, bool flasher, bool tab_stop) {
    TCBUTTONDESC d;
    std::strcpy(d.filename, "n.tga");
    std::strcpy(d.filename_focus, "f.tga");
    std::strcpy(d.flash_filename, "l.tga");
    std::strcpy(d.flash_filename_focus, "lf.tga");
    d.flasher = flasher ? 1 : 0;
    d.tab_stop = tab_stop ? 1 : 0;
    d.flags = flags;
    d.flash_time = flash_delay;
    d.x = 300;
    d.y = 200;
    const int b = CreateButtonEffect(&d, 0, EFFECT_NO_ID);
    EXPECT_EQ(d.width, 8);
    return b;
  };
  // Buttons are placed in screen pixels, moved by the jitter.
  auto shown = [](int b, float frame_time) {
    rend_ClearScreen(0);
    RenderButton(b, frame_time, true);
    return PixelAt(302 + TelComJitterX, 202 + TelComJitterY);
  };

  // Flashing, unfocused: unlit for a little over a second, then lit, then unlit again.
  const int flash = make(TCBF_FLASH, -1.0f, true, false);
  std::vector<int> lit;
  for (int frame = 0; frame < 60; frame++) lit.push_back(ks_test::PixelNear(shown(flash, 0.04f), blue, 8) ? 1 : 0);
  // The clock passes 1.0 in the 25th or 26th frame (float steps of 0.04); each phase lasts as long.
  const int on = static_cast<int>(std::find(lit.begin(), lit.end(), 1) - lit.begin());
  const int off = static_cast<int>(std::find(lit.begin() + on, lit.end(), 0) - lit.begin());
  EXPECT_TRUE(on == 24 || on == 25) << on;
  EXPECT_EQ(off - on, on + 1) << "the phase turns back after as many frames";
  FreeEffect(flash);

  // Focused: the focused set, lit by the mouse with TCBF_GLOW.
  const int focus = make(TCBF_GLOW, -1.0f, true, true);
  EXPECT_TRUE(ks_test::PixelNear(shown(focus, 0.04f), green, 8));
  SendEventToEffect(focus, TEVT_MOUSEOVER);
  EXPECT_TRUE(ks_test::PixelNear(shown(focus, 0.04f), white, 8));
  TelComJitterX = 5;
  TelComJitterY = 3;
  SendEventToEffect(focus, TEVT_MOUSEOVER);
  EXPECT_TRUE(ks_test::PixelNear(shown(focus, 0.04f), white, 8)) << "moved with the jitter";
  TelComJitterX = TelComJitterY = 0;
  FreeEffect(focus);

  // A flash delay of 3 s: unlit for 3 s except under the mouse, then flashing.
  const int delayed = make(TCBF_FLASH | TCBF_GLOW, 3.0f, true, false);
  int lit_early = 0, lit_mouse = 0, lit_late = 0;
  for (int frame = 1; frame <= 150; frame++) {
    const bool mouse = frame == 40;
    if (mouse) SendEventToEffect(delayed, TEVT_MOUSEOVER);
    const bool on = ks_test::PixelNear(shown(delayed, 0.04f), blue, 8);
    if (mouse)
      lit_mouse += on;
    else if (frame < 74)
      lit_early += on;
    else
      lit_late += on;
  }
  EXPECT_EQ(lit_early, 0);
  EXPECT_EQ(lit_mouse, 1);
  EXPECT_GT(lit_late, 20);
  FreeEffect(delayed);

  // Without flash images the button is never lit, whatever its flags.
  const int plain = make(TCBF_FLASH | TCBF_GLOW, -1.0f, false, false);
  for (int frame = 0; frame < 40; frame++) {
    SendEventToEffect(plain, TEVT_MOUSEOVER);
    ASSERT_TRUE(ks_test::PixelNear(shown(plain, 0.04f), red, 8)) << frame;
  }
}

TEST_F(TelComDraw, RectanglesIgnoreTheJitter) {
  TCFILLRECTDESC d;
  d.flags = TCFD_COLOR;
  d.color = 0x00FF00;
  ASSERT_TRUE(CreateRectangleEffect(&d, 1, 0));
  TelComJitterX = 7;
  TelComJitterY = 7;
  RenderScreenEffects(0.04f);
  // A fill writes colour only (alpha 0).
  EXPECT_TRUE(ks_test::PixelNear(PixelAt(201, 21), rgba8{0, 255, 0, 0}, 8));
  EXPECT_TRUE(ks_test::PixelNear(PixelAt(438, 58), rgba8{0, 255, 0, 0}, 8));
  const rgba8 left_of = PixelAt(198, 30);
  EXPECT_EQ(left_of.r + left_of.g + left_of.b, 0);
  TelComJitterX = TelComJitterY = 0;
}

// A palette movie of 16 x 16 pixels in one colour, `frames` frames long.
ks_test::MveBytes PlainMovie(int frames) {
  using namespace ks_test;
  ks_test::MveWriter w;
  w.segment(MVE_OP_TIMER, 0, ks_test::mve_timer(50000, 1))
      .segment(MVE_OP_VIDEO_MODE, 0, ks_test::mve_video_mode(16, 16))
      .segment(MVE_OP_FRAME_BUFFERS, 2, ks_test::mve_frame_buffers(2, 2, 0))
      .segment(MVE_OP_PALETTE, 0, ks_test::mve_palette(5, 1, {63, 0, 0}))
      .end_chunk();
  w.end_chunk();
  for (int f = 0; f < frames; f++) {
    std::vector<uint8_t> codes;
    ks_test::MveBytes params;
    for (int b = 0; b < 4; b++) {
      codes.push_back(f == 0 ? 14 : 1);
      if (f == 0) params.push_back(5);
    }
    w.segment(MVE_OP_MAP, 0, ks_test::mve_map(codes))
        .segment(MVE_OP_VIDEO_DATA, 0, ks_test::mve_video8(0, params))
        .segment(MVE_OP_SHOW_FRAME, 0, {})
        .end_chunk();
  }
  w.segment(MVE_OP_END_STREAM, 0, {}).end_chunk();
  return w.bytes();
}

// The movie layer paces its frames by the timer: a clock that moves only when slept on.
int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; }, [](int ms) { g_now_ns += int64_t{ms} * 1000000; }};

// Movies are opened by name from the current directory.
class TelComMovie : public TelComDraw {
 protected:
  void SetUp() override {
    TelComDraw::SetUp();
    timer_InstallTestClock(&kClock);
    ASSERT_TRUE(InitMovieLayer());
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    FreeAllEffects();
    ASSERT_EQ(chdir(saved_cwd_), 0);
    timer_InstallTestClock(nullptr);
    TelComDraw::TearDown();
  }
  int Movie(const char* name, float fps) {
    TCMOVIEDESC d;
    d.flags = TCMD_FPS;
    d.fps = fps;
    std::snprintf(d.filename, sizeof d.filename, "%s", name);
    int n = 0;
    while (TCEffects[n].kind != TC_NONE) n++;
    EXPECT_TRUE(CreateMovieEffect(&d)) << name;
    return n;
  }
  char saved_cwd_[4096] = {};
};

TEST_F(TelComMovie, FramesFollowTheClockWithABoundPerFrame) {
  const ks_test::MveBytes long_movie = PlainMovie(40), short_movie = PlainMovie(3);
  dir_.write("long.mve", long_movie);
  dir_.write("short.mve", short_movie);

  // 120 frames a second over a frame of a whole second: 8 decoder calls, the clock 7 frames on.
  const int fast = Movie("long", 120.0f);
  RenderEffect(fast, 1.0f, kLeft, kTop, true);
  EXPECT_NEAR(TCEffects[fast].clock, 7.0f / 120.0f, 1e-5f);
  ASSERT_NE(TCEffects[fast].movie.sequence, nullptr);
  FreeEffect(fast);

  // A frame rate from outside the range plays at 20: at 0.1 s a frame, two frames after the first.
  for (float fps : {-5.0f, 1e9f}) {
    const int e = Movie("long", fps);
    RenderEffect(e, 0.1f, kLeft, kTop, true);
    EXPECT_NEAR(TCEffects[e].clock, 0.1f, 1e-5f) << fps;
    FreeEffect(e);
  }

  // A movie that ends is closed and draws nothing more.
  const int e = Movie("short", 20.0f);
  RenderEffect(e, 1.0f, kLeft, kTop, true);
  EXPECT_EQ(TCEffects[e].movie.sequence, nullptr);
  EXPECT_NEAR(TCEffects[e].clock, 0.1f, 1e-5f);
  RenderEffect(e, 1.0f, kLeft, kTop, true);
  EXPECT_NEAR(TCEffects[e].clock, 0.1f, 1e-5f);
}

}  // namespace

// Text output drawn on the real rasteriser (SDL's offscreen driver, Mesa): where each glyph cell
// goes (recorded on its way to rend_DrawFontCharacter) for lines, codes, scale, upper-case fonts,
// shadows, colours, fonts changed in the queue and the clip window; and the pixels of drawn text
// (glyph shapes, 16-bit glyph colours, embedded colours, clipping, shadow, alpha, scale), and the
// picture of cells drawn together against cells drawn one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/bitmap.h"
#include "files/screen_image.h"
#include "render/grfont.h"
#include "render/grfont_local.h"
#include "render/grtext.h"
#include "render/grtext_local.h"
#include "render/gl_window_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"
#include "render/renderer.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"

using ks_test::FontDesc;
using ks_test::PixelAt;
using ks_test::rgba8;

namespace {

struct glyph_call {
  int bitmap, x1, y1, x2, y2;
  float u, v, du, dv;
  int32_t color;  // the flat colour when the glyph was drawn
  int alpha_type;
};

std::vector<glyph_call> Glyphs;

void record_glyph(int bitmap, int x1, int y1, int x2, int y2, float u, float v, float du, float dv) {
  Glyphs.push_back({bitmap, x1, y1, x2, y2, u, v, du, dv, OpenGL_state.flat_color, OpenGL_state.alpha_type});
  rend_DrawFontCharacter(bitmap, x1, y1, x2, y2, u, v, du, dv);
}

struct rect {
  int x1, y1, x2, y2;
};
std::vector<rect> rects() {
  std::vector<rect> out;
  for (const glyph_call& g : Glyphs) out.push_back({g.x1, g.y1, g.x2, g.y2});
  return out;
}
bool operator==(const rect& a, const rect& b) { return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2; }
void PrintTo(const rect& r, std::ostream* os) {
  *os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

// One string queued at (x, y) with a scale and flushed, and the glyph cells it must draw.
struct cell_case {
  const char* what;
  float scale;
  const char* text;
  int x, y;
  std::vector<rect> cells;
};
void run_cell_cases(const std::vector<cell_case>& cases) {
  for (const cell_case& c : cases) {
    Glyphs.clear();
    grtext_SetScale(c.scale);
    grtext_Puts(c.x, c.y, c.text);
    grtext_Flush();
    EXPECT_EQ(rects(), c.cells) << c.what;
  }
}

// Red, green and blue within tolerance.
::testing::AssertionResult RgbNear(rgba8 got, int r, int g, int b, int tol = 3) {
  if (std::abs(got.r - r) <= tol && std::abs(got.g - g) <= tol && std::abs(got.b - b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ") expected (" << r
                                       << ", " << g << ", " << b << ")";
}

// Fixed 6 x 10 cells for ' '..'z', 1-bit, every pixel set except in 'B', whose right half is
// clear; kerning (A, B) -1.
FontDesc layout_spec() {
  FontDesc s;
  s.flags = 4;
  s.width = 6;
  s.height = 10;
  s.first = ' ';
  s.last = 'z';
  s.kerning = {{'A', 'B', 0xFF}};
  s.bit = [](int ch, int x, int) { return ch != 'B' || x < 3; };
  return s;
}

class TextDrawTest : public ks_test::GlTest {
 protected:
  void SetUp() override {
    ks_test::GlTest::SetUp();
    if (HasFatalFailure()) return;  // no GL context: nothing below may call GL
    grfont_Init();
    font_ = load(layout_spec(), "layout.fnt");
    ASSERT_GE(font_, 0);
    grtext_SetClipWindow(0, 0, 640, 480);
    grtext_SetFont(font_);
    grtext_Reset();
    Glyphs.clear();
    grtext_DrawGlyph = record_glyph;
  }
  void TearDown() override {
    grtext_DrawGlyph = rend_DrawFontCharacter;
    grtext_Reset();
    grfont_FreeAll();
    rend_SetAlphaType(0);
  }
  int load(const FontDesc& desc, const std::string& name) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ks_test::WriteFontFile(path, desc));
    return grfont_Load(path.c_str());
  }
  const font_record& font() const { return Fonts[font_]; }
  ks_test::TempDir dir_;
  int font_ = -1;
};

TEST_F(TextDrawTest, GlyphCells) {
  const std::vector<cell_case> cases = {
      {"kerned pair", 1, "AB", 10, 20, {{10, 20, 16, 30}, {16, 20, 22, 30}}},
      {"second line at the clip left", 1, "A\nC", 100, 50, {{100, 50, 106, 60}, {0, 61, 6, 71}}},
      {"outside the font: 1 pixel",
       1,
       "A\x7f"
       "C",
       10,
       20,
       {{10, 20, 16, 30}, {19, 20, 25, 30}}},
      {"position code",
       1,
       "A\x02\x05"
       "C",
       10,
       20,
       {{10, 20, 16, 30}, {30, 20, 36, 30}}},
      {"tab stop", 1, "\tC", 10, 20, {{28, 20, 34, 30}}},
      {"space", 1, "A C", 10, 20, {{10, 20, 16, 30}, {24, 20, 30, 30}}},
      {"colour code",
       1,
       "\x01\x20\x20\x20"
       "C",
       10,
       20,
       {{10, 20, 16, 30}}},
      {"scale 2", 2, "AB", 10, 20, {{10, 20, 22, 40}, {22, 20, 34, 40}}},
      {"scale 1.5", 1.5f, "C", 3, 4, {{3, 4, 12, 19}}},
  };
  run_cell_cases(cases);
  // Texture coordinates are the glyph's place in its bitmap.
  Glyphs.clear();
  grtext_Puts(0, 0, "AB");
  grtext_Flush();
  ASSERT_EQ(Glyphs.size(), 2u);
  const int a = 'A' - ' ', b = 'B' - ' ';
  EXPECT_EQ(Glyphs[1].bitmap, font().bitmaps[font().char_bitmap[b]]);
  EXPECT_FLOAT_EQ(Glyphs[0].u, font().char_x[a] / 128.0f);
  EXPECT_FLOAT_EQ(Glyphs[1].v, font().char_y[b] / 128.0f);
  EXPECT_FLOAT_EQ(Glyphs[1].du, 6 / 128.0f);
  EXPECT_FLOAT_EQ(Glyphs[1].dv, 10 / 128.0f);
}

TEST_F(TextDrawTest, UpperCaseOnlyFontDrawsCapitals) {
  FontDesc s = layout_spec();
  s.last = 'Z';
  const int f = load(s, "caps.fnt");
  ASSERT_GE(f, 0);
  grtext_SetFont(f);
  grtext_Puts(0, 0, "Aa");
  grtext_Flush();
  ASSERT_EQ(Glyphs.size(), 2u);
  EXPECT_EQ(Glyphs[0].u, Glyphs[1].u);
  EXPECT_EQ(Glyphs[0].v, Glyphs[1].v);
}

// The shadow comes first, black and one pixel right and down (on its second line too); colours
// set inside a string last to its end.
TEST_F(TextDrawTest, ShadowAndColours) {
  grtext_SetColor(0x00FF00);
  grtext_SetFlags(GRTEXT_FLAG_SHADOW);
  grtext_Puts(10, 20,
              "A\x01\xFF\x01\x01"
              "B\nC");
  grtext_Puts(10, 40, "A");
  grtext_QueueColor(0x0000FF);
  grtext_SetFlags(GRTEXT_FLAG_ADDITIVE);
  grtext_Puts(10, 60, "A");
  grtext_Flush();
  // The colour code between A and B keeps the pair from being kerned.
  const std::vector<rect> want = {{11, 21, 17, 31}, {18, 21, 24, 31}, {1, 32, 7, 42},  // shadow
                                  {10, 20, 16, 30}, {17, 20, 23, 30}, {0, 31, 6, 41},  // text
                                  {11, 41, 17, 51}, {10, 40, 16, 50},                  // second string
                                  {10, 60, 16, 70}};
  EXPECT_EQ(rects(), want);
  const int32_t colors[] = {0, 0, 0, 0x00FF00, 0xFF0101, 0xFF0101, 0, 0x00FF00, 0x0000FF};
  for (size_t i = 0; i < Glyphs.size() && i < 9; i++) EXPECT_EQ(Glyphs[i].color, colors[i]) << i;
  EXPECT_EQ(Glyphs[0].alpha_type, 3);
  EXPECT_EQ(Glyphs[8].alpha_type, 9);
  EXPECT_EQ(OpenGL_state.zbuffer, 1);
  EXPECT_EQ(OpenGL_state.filtering, 1);
}

TEST_F(TextDrawTest, RenderKeepsTheQueueAndReplaysFonts) {
  FontDesc wide = layout_spec();
  wide.width = 9;
  const int f2 = load(wide, "wide.fnt");
  ASSERT_GE(f2, 0);
  // Each string keeps the font it was queued with, also the one queued before any font command.
  grtext_Puts(0, 0, "A");
  grtext_SetFont(f2);
  grtext_Puts(0, 20, "A");
  grtext_Render();
  grtext_Render();
  EXPECT_EQ(rects(), (std::vector<rect>{{0, 0, 6, 10}, {0, 20, 9, 30}, {0, 0, 6, 10}, {0, 20, 9, 30}}));
  grtext_Flush();
  Glyphs.clear();
  grtext_Flush();
  EXPECT_TRUE(Glyphs.empty());
  grtext_SetFont(-1);  // a bad font draws nothing
  grtext_Puts(0, 0, "A");
  grtext_Flush();
  EXPECT_TRUE(Glyphs.empty());
}

// Glyphs are cut at the text clip window: texture coordinates move by the cut share, and a glyph
// wholly outside is skipped.
TEST_F(TextDrawTest, ClipWindowCutsGlyphs) {
  grtext_SetClipWindow(50, 50, 100, 100);
  grtext_Puts(40, 45, "AAAAAAAAAA");
  grtext_Flush();
  ASSERT_EQ(Glyphs.size(), 8u);
  const glyph_call& first = Glyphs[0];
  EXPECT_EQ((rect{first.x1, first.y1, first.x2, first.y2}), (rect{50, 50, 53, 55}));
  const float u = font().char_u['A' - ' '], v = font().char_v['A' - ' '];
  EXPECT_FLOAT_EQ(first.u, u + 3 / 128.0f);
  EXPECT_FLOAT_EQ(first.v, v + 5 / 128.0f);
  EXPECT_FLOAT_EQ(first.du, 3 / 128.0f);
  EXPECT_FLOAT_EQ(first.dv, 5 / 128.0f);
  EXPECT_EQ((rect{Glyphs[1].x1, Glyphs[1].y1, Glyphs[1].x2, Glyphs[1].y2}), (rect{54, 50, 60, 55}));
  EXPECT_EQ((rect{Glyphs[7].x1, Glyphs[7].y1, Glyphs[7].x2, Glyphs[7].y2}), (rect{96, 50, 100, 55}));

  const std::vector<cell_case> cases = {
      {"below the window", 1, "A", 60, 101, {}},
      {"right of the window", 1, "A", 101, 60, {}},
      {"first line above, second inside", 1, "A\nA", 60, 35, {{50, 50, 56, 56}}},
      {"cut at the bottom", 1, "A", 60, 95, {{60, 95, 66, 100}}},
      {"scaled and cut", 2, "A", 45, 60, {{50, 60, 57, 80}}},
  };
  run_cell_cases(cases);
  ASSERT_EQ(Glyphs.size(), 1u);
  EXPECT_FLOAT_EQ(Glyphs[0].u, u + 5 / 256.0f);  // 5 screen pixels are 2.5 texels at scale 2
  EXPECT_FLOAT_EQ(Glyphs[0].du, 7 / 256.0f);
  EXPECT_FLOAT_EQ(Glyphs[0].dv, 10 / 128.0f);
}

// ---- Pixels ----

TEST_F(TextDrawTest, DrawnGlyphPixels) {
  grtext_SetColor(0xFF0000);
  grtext_Puts(10, 10, "AB");  // A at 10..15, B at 16..21 with its right half clear
  grtext_Flush();
  EXPECT_TRUE(RgbNear(PixelAt(12, 15), 255, 0, 0));
  EXPECT_TRUE(RgbNear(PixelAt(17, 15), 255, 0, 0));
  EXPECT_TRUE(RgbNear(PixelAt(20, 15), 0, 0, 0));  // clear pixels of B stay transparent
  EXPECT_TRUE(RgbNear(PixelAt(12, 21), 0, 0, 0));  // below the cell
  EXPECT_TRUE(RgbNear(PixelAt(12, 9), 0, 0, 0));   // above the cell

  // An embedded colour for the second glyph, then half alpha, then twice the size.
  grtext_SetColor(0x0000FF);
  grtext_Puts(10, 40,
              "A\x01\x01\xFF\x01"
              "A");
  grtext_SetAlpha(128);
  grtext_Puts(10, 60, "A");
  grtext_SetAlpha(255);
  grtext_SetScale(2);
  grtext_Puts(10, 80, "A");
  grtext_Flush();
  EXPECT_TRUE(RgbNear(PixelAt(12, 45), 0, 0, 255));
  EXPECT_TRUE(RgbNear(PixelAt(19, 45), 1, 255, 1));
  EXPECT_TRUE(RgbNear(PixelAt(12, 65), 0, 0, 128, 4));
  EXPECT_TRUE(RgbNear(PixelAt(20, 98), 0, 0, 255));
  EXPECT_TRUE(RgbNear(PixelAt(23, 98), 0, 0, 0));
}

TEST_F(TextDrawTest, SixteenBitGlyphColours) {
  FontDesc s;
  s.flags = 1;
  s.width = 4;
  s.height = 4;
  s.first = s.last = 'A';
  // Left half red, right half the transparent green.
  s.pixel = [](int, int x, int) { return x < 2 ? uint16_t{0xF800} : uint16_t{0x07E0}; };
  const int f = load(s, "colour.fnt");
  ASSERT_GE(f, 0);
  rend_ClearScreen(0x404040);
  grtext_SetFont(f);
  grtext_SetColor(0xFFFFFF);
  grtext_Puts(30, 30, "A");
  grtext_Flush();
  EXPECT_TRUE(RgbNear(PixelAt(30, 31), 255, 0, 0));
  EXPECT_TRUE(RgbNear(PixelAt(33, 31), 64, 64, 64));
}

TEST_F(TextDrawTest, ClippedAndShadowPixels) {
  rend_ClearScreen(0x808080);
  grtext_SetClipWindow(0, 0, 30, 480);
  grtext_SetColor(0xFFFFFF);
  grtext_SetFlags(GRTEXT_FLAG_SHADOW);
  grtext_Puts(20, 10, "A");  // the shadow's corner lies below and right of the glyph
  grtext_Puts(27, 30, "A");  // cut at x = 30
  grtext_Flush();
  EXPECT_TRUE(RgbNear(PixelAt(22, 12), 255, 255, 255));
  EXPECT_TRUE(RgbNear(PixelAt(26, 20), 0, 0, 0));  // shadow
  EXPECT_TRUE(RgbNear(PixelAt(19, 12), 128, 128, 128));
  EXPECT_TRUE(RgbNear(PixelAt(28, 33), 255, 255, 255));
  EXPECT_TRUE(RgbNear(PixelAt(31, 33), 128, 128, 128));  // beyond the clip window
}

// The cells of a flush go out together, one draw for the cells that share texture and blending;
// the picture is the one of each cell drawn on its own, where cells overlap, shadows lie under
// them, blending turns additive and back, colour and alpha change within the queue and two fonts
// (two textures) take turns.
TEST_F(TextDrawTest, CellsDrawnTogetherGiveThePictureOfCellsDrawnAlone) {
  FontDesc wide = layout_spec();
  wide.width = 9;
  wide.bit = [](int ch, int x, int y) { return (x + y + ch) % 3 != 0; };
  const int f2 = load(wide, "wide.fnt");
  ASSERT_GE(f2, 0);
  auto draw = [&] {
    rend_ClearScreen(0x204060);
    grtext_SetFont(font_);
    grtext_SetColor(0xFF8000);
    grtext_SetFlags(GRTEXT_FLAG_SHADOW);
    grtext_Puts(10, 10, "ABAB\nBA");
    grtext_SetFlags(GRTEXT_FLAG_ADDITIVE);
    grtext_SetAlpha(160);
    grtext_Puts(13, 12, "AAA");
    grtext_SetFlags(0);
    grtext_SetAlpha(96);
    grtext_SetFont(f2);
    grtext_QueueColor(0x00FF80);
    grtext_Puts(12, 14,
                "B\x01\xFF\x01\x01"
                "AB");
    grtext_SetFont(font_);
    grtext_Puts(30, 16, "BA");
    grtext_SetScale(2);
    grtext_Puts(20, 8, "A");
    opengl_Backend.frame_counts = {};
    grtext_Flush();
    screen_image* shot = rend_CaptureScreen();
    EXPECT_NE(shot, nullptr);
    std::vector<uint8_t> pixels;
    if (shot && shot->pixels)
      pixels.assign(shot->pixels, shot->pixels + static_cast<size_t>(shot->width) * shot->height * 4);
    delete shot;
    return std::pair(pixels, opengl_Backend.frame_counts);
  };
  grtext_DrawGlyph = rend_DrawFontCharacter;
  const auto [together, together_counts] = draw();
  grtext_DrawGlyph = [](int bitmap, int x1, int y1, int x2, int y2, float u, float v, float du, float dv) {
    rend_DrawFontCharacter(bitmap, x1, y1, x2, y2, u, v, du, dv);
    rend_FlushQuadRun();
  };
  const auto [alone, alone_counts] = draw();
  ASSERT_FALSE(together.empty());
  ASSERT_EQ(together.size(), alone.size());
  size_t differing = 0, drawn = 0;
  for (size_t i = 0; i < together.size(); i += 4) {
    differing += memcmp(&together[i], &alone[i], 3) != 0;
    drawn += together[i] != 0x20 || together[i + 1] != 0x40 || together[i + 2] != 0x60;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(drawn, 400u) << "the text covers the ground";
  EXPECT_EQ(together_counts.polygons, alone_counts.polygons);
  EXPECT_EQ(together_counts.vertices, alone_counts.vertices);
}

}  // namespace

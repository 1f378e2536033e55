// The drawing interface on the real rasteriser (SDL's offscreen driver, Mesa), read back pixel by
// pixel: flat, alpha-blended, textured and lightmapped polygons in 2D and 3D, bitmaps plain and
// scaled, lines (clipped ones too) and pixels, chunked and scaled chunked bitmaps cut at the clip
// window, full-screen pictures, the frame's counts, the preferred state; and a small scene saved
// as a PNG file for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/screen_image.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/render_local.h"
#include "render/rend_draw.h"
#include "common/movie_globals.h"
#include "tests/support/gl_fixture.h"

using ks_test::PixelAt;
using ks_test::rgba8;

namespace {

uint16_t rgb1555(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }
constexpr uint16_t kRed = 0x8000 | 31 << 10, kGreen = 0x8000 | 31 << 5, kBlue = 0x8000 | 31, kWhite = 0xFFFF,
                   kYellow = 0x8000 | 31 << 10 | 31 << 5;

// Red, green and blue within tolerance; the frame buffer's alpha is not looked at.
::testing::AssertionResult RgbNear(rgba8 got, rgba8 want, int tol = 3) {
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ") expected ("
                                       << want.r << ", " << want.g << ", " << want.b << ")";
}

// A square bitmap split into four quadrants: top left, top right, bottom left, bottom right.
int quadrant_bitmap(int size, uint16_t tl, uint16_t tr, uint16_t bl, uint16_t br) {
  const int h = bm_AllocBitmap(size, size, 0);
  EXPECT_GE(h, 0);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
      GameBitmaps[h].pixels[y * size + x] = y < size / 2 ? (x < size / 2 ? tl : tr) : (x < size / 2 ? bl : br);
  return h;
}

int used_bitmaps() {
  int n = 0;
  for (const bitmap& b : GameBitmaps) n += b.ref_count > 0;
  return n;
}

// Screen-space quad corners for rend_DrawPolygon2D.
struct Quad2D {
  g3Point p[4] = {};
  g3Point* list[4];
  Quad2D(float x1, float y1, float x2, float y2, float alpha = 1) {
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; i++) {
      p[i].sx = xs[i];
      p[i].sy = ys[i];
      p[i].u = i == 1 || i == 2 ? 1.0f : 0.0f;
      p[i].v = i >= 2 ? 1.0f : 0.0f;
      p[i].r = p[i].g = p[i].b = 1;
      p[i].a = alpha;
      list[i] = &p[i];
    }
  }
};

// A quad in world space rotated through the pipeline, with texture and lightmap coordinates
// 0..1 from its top-left corner.
struct Quad3D {
  g3Point p[4] = {};
  g3Point* list[4];
  Quad3D(const vector& centre, float half) {
    const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; i++) {
      const vector pos = centre + vector{sx[i] * half, sy[i] * half, 0};
      g3_RotatePoint(&p[i], &pos);
      p[i].u = p[i].lightmap_u = (sx[i] + 1) / 2;
      p[i].v = p[i].lightmap_v = (1 - sy[i]) / 2;
      p[i].r = p[i].g = p[i].b = p[i].a = 1;
      p[i].flags |= PNT_UV | PNT_LMUV | PNT_RGBA;
      list[i] = &p[i];
    }
  }
};

class DrawTest : public ks_test::GlTest {
 protected:
  void SetUp() override {
    ks_test::GlTest::SetUp();       // the bitmap table is set up there
    if (HasFatalFailure()) return;  // no GL context: nothing below may call GL
    angle_InitTables();
    g3_ResetInstanceStack();
    g3_View.z_bias = 0;
    g3_TransformMode = G3_TRANSFORM_2D;
    rend_SetAlphaFactor(1);
    rend_SetOverlayType(0);
    rend_SetOverlayMap(-1);
    rend_SetWrapType(WT_WRAP);
    OpenGL_state.filtering = 0;  // nearest: pixels show whole texels
  }
  void TearDown() override {
    for (int h : bitmaps_) bm_FreeBitmap(h);
    for (uint16_t lm : lightmaps_) lm_ReleaseLightmap(lm);
    rend_SetOverlayType(0);
    rend_SetTextureType(0);
    rend_SetAlphaType(0);
    OpenGL_state.filtering = 1;
  }
  int keep(int h) {
    bitmaps_.push_back(h);
    return h;
  }
  // A 3D frame looking down +z from the origin over a square 480 x 480 window at (80, 0):
  // view space maps straight to the window, a point (x, y, z) lands at window pixel
  // (240 + 240 x / z, 240 - 240 y / z).
  void start_3d() {
    rend_SetClipWindow(80, 0, 560, 480, 0);
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
  }

  std::vector<int> bitmaps_;
  std::vector<uint16_t> lightmaps_;
};

// A flat polygon in 2D over a blue background, opaque and blended by each alpha route.
TEST_F(DrawTest, FlatAndBlendedPolygons2D) {
  struct Case {
    const char* what;
    int8_t alpha_type;
    int alpha_value;
    float factor, point_alpha;
    rgba8 inside;
  };
  const Case cases[] = {
      {"opaque", 0, 255, 1, 1, {255, 0, 0, 0}},
      {"alpha value 128", 3, 128, 1, 1, {128, 0, 127, 0}},
      {"alpha factor 0.5", 3, 255, 0.5f, 1, {128, 0, 127, 0}},
      {"alpha type 5 takes the point's alpha", 5, 255, 1, 0.5f, {128, 0, 127, 0}},
      {"additive alpha type 9", 9, 128, 1, 1, {128, 0, 255, 0}},
  };
  rend_SetClipWindow(100, 50, 600, 450, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rend_ClearScreen(0x0000FF);
    rend_SetTextureType(0);
    rend_SetLighting(3);
    rend_SetFlatColor(0xFF0000);
    rend_SetAlphaType(c.alpha_type);
    rend_SetAlphaValue(c.alpha_value);
    rend_SetAlphaFactor(c.factor);
    Quad2D q(10, 10, 50, 30, c.point_alpha);
    rend_DrawPolygon2D(0, q.list);
    EXPECT_TRUE(RgbNear(PixelAt(130, 70), c.inside));
    EXPECT_TRUE(RgbNear(PixelAt(100 + 8, 70), {0, 0, 255, 0})) << "left of the quad";
    EXPECT_TRUE(RgbNear(PixelAt(130, 50 + 32), {0, 0, 255, 0})) << "below the quad";
    rend_SetAlphaFactor(1);
  }
}

// Under a 2D scale every 2D quad lands scaled and moved, its clip window's corner included, and
// not at its unscaled place; the default scale puts drawing back on the frame's own pixels.
TEST_F(DrawTest, TwoDimensionalDrawingGoesThroughTheScale) {
  const rend_2d_scale scale{1.5f, 80.0f, 0.0f};
  EXPECT_EQ(rend_Scale2DX(scale, 20), 110);
  EXPECT_EQ(rend_Scale2DY(scale, 30), 45);
  rend_SetClipWindow(10, 20, 330, 260, 0);
  rend_ClearScreen(0x0000FF);
  rend_SetTextureType(0);
  rend_SetLighting(3);
  rend_SetFlatColor(0xFF0000);
  rend_SetAlphaType(0);
  rend_Set2DScale(scale);
  EXPECT_EQ(rend_Get2DScale(), scale);
  // (10, 10)-(50, 30) of the clip window is (20, 30)-(60, 50): on the frame (110, 45)-(170, 75).
  Quad2D q(10, 10, 50, 30);
  rend_DrawPolygon2D(0, q.list);
  rend_Set2DScale({});
  Quad2D plain(200, 100, 210, 110);
  rend_DrawPolygon2D(0, plain.list);
  struct Probe {
    int x, y;
    bool red;
  };
  for (const Probe& p : {Probe{112, 47, true}, Probe{168, 73, true}, Probe{172, 60, false}, Probe{108, 60, false},
                         Probe{140, 77, false}, Probe{40, 40, false}, Probe{215, 125, true}, Probe{222, 125, false}})
    EXPECT_TRUE(RgbNear(PixelAt(p.x, p.y), p.red ? rgba8{255, 0, 0, 0} : rgba8{0, 0, 255, 0})) << p.x << "," << p.y;
}

TEST_F(DrawTest, BitmapsPlainAndScaled) {
  const int bm = keep(quadrant_bitmap(32, kRed, kGreen, kBlue, kWhite));
  rend_SetClipWindow(100, 50, 600, 450, 0);
  rend_DrawBitmap(bm, 20, 10);
  EXPECT_TRUE(RgbNear(PixelAt(128, 68), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(144, 68), {0, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(128, 84), {0, 0, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(151, 91), {255, 255, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(153, 68), {0, 0, 0, 0})) << "32 pixels wide";

  // Scaled twice over 0..64 of the window, then only the top-right quarter of the texture.
  rend_ClearScreen(0);
  OpenGL_state.filtering = 0;
  rend_DrawScaledBitmap(0, 0, 64, 64, bm, 0, 0, 1, 1, -1, nullptr);
  EXPECT_TRUE(RgbNear(PixelAt(100 + 16, 50 + 16), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(100 + 48, 50 + 48), {255, 255, 255, 0}));
  rend_DrawScaledBitmap(100, 0, 164, 64, bm, 0.5f, 0, 1, 0.5f, -1, nullptr);
  EXPECT_TRUE(RgbNear(PixelAt(200 + 2, 50 + 2), {0, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(200 + 61, 50 + 61), {0, 255, 0, 0}));

  // Corner alphas under an alpha type that takes them, over blue.
  rend_ClearScreen(0x0000FF);
  rend_SetAlphaType(4);
  const float alphas[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  rend_DrawScaledBitmap(0, 0, 64, 64, bm, 0, 0, 1, 1, -1, alphas);
  EXPECT_TRUE(RgbNear(PixelAt(100 + 16, 50 + 16), {128, 0, 127, 0}));
}

TEST_F(DrawTest, TexturedPolygon3D) {
  const int bm = keep(quadrant_bitmap(32, kRed, kGreen, kBlue, kWhite));
  start_3d();
  rend_SetTextureType(1);
  Quad3D q({0, 0, 10}, 5);  // window pixels 120..360 on both axes
  rend_DrawPolygon3D(bm, q.list, 4, MAP_TYPE_BITMAP);
  EXPECT_TRUE(RgbNear(PixelAt(80 + 180, 180), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 300, 180), {0, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 180, 300), {0, 0, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 300, 300), {255, 255, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 110, 240), {0, 0, 0, 0})) << "left of the quad";
  EXPECT_TRUE(RgbNear(PixelAt(80 + 240, 370), {0, 0, 0, 0})) << "below the quad";

  // Vertex light in RGB: half red light on every corner.
  rend_ClearScreen(0);
  rend_SetLighting(1);
  rend_SetColorModel(1);
  for (auto& p : q.p) p.r = 1, p.g = 0, p.b = 0;
  rend_DrawPolygon3D(bm, q.list, 4, MAP_TYPE_BITMAP);
  EXPECT_TRUE(RgbNear(PixelAt(80 + 300, 300), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 300, 180), {0, 0, 0, 0}));

  // Untextured, no lighting: the flat colour.
  rend_ClearScreen(0);
  rend_SetTextureType(0);
  rend_SetLighting(0);
  rend_SetFlatColor(0x00FF00);
  rend_DrawPolygon3D(0, q.list, 4, MAP_TYPE_BITMAP);
  EXPECT_TRUE(RgbNear(PixelAt(80 + 240, 240), {0, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 110, 240), {0, 0, 0, 0}));
}

// A grey bitmap times a lightmap whose left half is red and right half green.
TEST_F(DrawTest, LightmappedPolygon3D) {
  const uint16_t grey = rgb1555(16, 16, 16);
  const int bm = keep(quadrant_bitmap(32, grey, grey, grey, grey));
  const uint16_t lm = lm_AllocLightmap(4, 4);
  ASSERT_NE(lm, LM_NONE);
  lightmaps_.push_back(lm);
  for (int i = 0; i < 16; i++) GameLightmaps[lm].pixels[i] = i % 4 < 2 ? kRed : kGreen;
  start_3d();
  rend_SetTextureType(1);
  rend_SetOverlayType(1);
  rend_SetOverlayMap(lm);
  Quad3D q({0, 0, 10}, 5);
  rend_DrawPolygon3D(bm, q.list, 4, MAP_TYPE_BITMAP);
  const int g = 16 * 255 / 31;
  EXPECT_TRUE(RgbNear(PixelAt(80 + 180, 240), {g, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 300, 240), {0, g, 0, 0}));

  // The overlay off again: the bitmap alone.
  rend_SetOverlayType(0);
  rend_DrawPolygon3D(bm, q.list, 4, MAP_TYPE_BITMAP);
  EXPECT_TRUE(RgbNear(PixelAt(80 + 180, 240), {g, g, g, 0}));
}

TEST_F(DrawTest, LinesAndPixels) {
  rend_SetClipWindow(100, 50, 600, 450, 0);
  rend_ClearScreen(0x0000FF);
  // Under an additive alpha type and a texture, the line still comes out opaque and untextured.
  const int bm = keep(quadrant_bitmap(8, 0, 0, 0, 0));
  rend_SetTextureType(1);
  Quad2D q(300, 300, 310, 310);
  rend_DrawPolygon2D(bm, q.list);  // leaves a transparent texture bound
  rend_SetAlphaType(9);
  rend_SetAlphaValue(10);
  rend_SetFlatColor(0xFFFF00);
  rend_DrawLine(10, 20, 200, 20);
  EXPECT_TRUE(RgbNear(PixelAt(150, 70), {255, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(150, 72), {0, 0, 255, 0}));
  EXPECT_EQ(OpenGL_state.alpha_type, 9);
  EXPECT_EQ(OpenGL_state.texture_type, 1);

  // A pixel lands at its frame-buffer position, whatever the clip window.
  rend_SetTextureType(0);
  rend_SetAlphaType(0);
  rend_SetPixel(0xFF00FF, 5, 6);
  EXPECT_TRUE(RgbNear(PixelAt(5, 6), {255, 0, 255, 0}));
  for (const auto& [x, y] : {std::pair{4, 6}, {6, 6}, {5, 5}, {5, 7}})
    EXPECT_TRUE(RgbNear(PixelAt(x, y), {0, 0, 255, 0})) << "exactly one pixel: not " << x << "," << y;
}

// After an untextured polygon, a line is drawn in its own colour: the texture that polygon had
// bound does not tint it.
TEST_F(DrawTest, LineAfterAnUntexturedPolygonIsNotTinted) {
  const int blue = keep(quadrant_bitmap(8, kBlue, kBlue, kBlue, kBlue));
  rend_SetTextureType(1);
  Quad2D textured(0, 0, 10, 10);
  rend_DrawPolygon2D(blue, textured.list);
  rend_SetTextureType(0);
  rend_SetLighting(3);
  rend_SetFlatColor(0x00FF00);
  Quad2D flat(20, 0, 30, 10);
  rend_DrawPolygon2D(blue, flat.list);
  EXPECT_TRUE(RgbNear(PixelAt(25, 5), {0, 255, 0, 0}));
  rend_SetFlatColor(0xFF0000);
  rend_DrawLine(0, 100, 200, 100);
  EXPECT_TRUE(RgbNear(PixelAt(100, 100), {255, 0, 0, 0}));
  rend_SetPixel(0xFF0000, 50, 200);
  EXPECT_TRUE(RgbNear(PixelAt(50, 200), {255, 0, 0, 0}));
}

// 3D lines: one end off the right of the view is cut at the window's edge; a line behind the eye
// draws nothing.
TEST_F(DrawTest, ClippedLines3D) {
  start_3d();
  g3Point a{}, b{}, c{}, d{};
  const vector pa = {-5, 0, 10}, pb = {50, 0, 10}, pc = {-5, 1, -10}, pd = {5, 1, -10};
  g3_RotatePoint(&a, &pa);
  g3_RotatePoint(&b, &pb);
  g3_RotatePoint(&c, &pc);
  g3_RotatePoint(&d, &pd);
  g3_DrawLine(0x00FFFF, &a, &b);
  g3_DrawLine(0xFF0000, &c, &d);
  EXPECT_TRUE(RgbNear(PixelAt(80 + 130, 240), {0, 255, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 470, 240), {0, 255, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(80 + 110, 240), {0, 0, 0, 0})) << "left of the near end";
  EXPECT_TRUE(RgbNear(PixelAt(80 + 485, 240), {0, 0, 0, 0})) << "past the window's edge";
  EXPECT_TRUE(RgbNear(PixelAt(80 + 240, 216), {0, 0, 0, 0})) << "the line behind the eye";
  EXPECT_EQ(g3_TempPointsInUse(), 0);
}

// A 300 x 200 bitmap in 128-pixel pieces: red, green and blue bands across, white in the lower
// left; drawn whole, the depth test is on afterwards even when it was off.
TEST_F(DrawTest, ChunkedBitmap) {
  const int big = keep(bm_AllocBitmap(300, 200, 0));
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++)
      GameBitmaps[big].pixels[y * 300 + x] = x < 128 ? (y < 128 ? kRed : kWhite) : x < 256 ? kGreen : kBlue;
  chunked_bitmap chunks{};
  ASSERT_TRUE(bm_SplitIntoChunks(big, &chunks));
  rend_SetZBufferState(0);
  rend_DrawChunkedBitmap(&chunks, 0, 0, 255);
  EXPECT_TRUE(RgbNear(PixelAt(10, 10), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(200, 10), {0, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(290, 10), {0, 0, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(10, 150), {255, 255, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(299, 199), {0, 0, 255, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(310, 10), {0, 0, 0, 0})) << "the pieces' empty part is transparent";
  EXPECT_TRUE(RgbNear(PixelAt(10, 210), {0, 0, 0, 0}));
  EXPECT_EQ(OpenGL_state.zbuffer, 1);
  GLint depth_test = 0;
  glGetIntegerv(GL_DEPTH_TEST, &depth_test);
  EXPECT_EQ(depth_test, 1);
  bm_FreeChunkedBitmap(&chunks);
}

// A chunked bitmap honours its alpha: white at 128 over a blue screen blends half way, 255 covers
// it, 0 leaves it; a plain bitmap drawn after still draws opaque.
TEST_F(DrawTest, ChunkedBitmapAlpha) {
  const int big = keep(bm_AllocBitmap(100, 40, 0));
  for (int i = 0; i < 100 * 40; i++) GameBitmaps[big].pixels[i] = kWhite;
  chunked_bitmap chunks{};
  ASSERT_TRUE(bm_SplitIntoChunks(big, &chunks));
  const int small = keep(bm_AllocBitmap(32, 32, 0));
  for (int i = 0; i < 32 * 32; i++) GameBitmaps[small].pixels[i] = kRed;
  struct alpha_case {
    int alpha;
    int red;  // expected red and green; blue stays 255 under white
  };
  for (const alpha_case c : {alpha_case{128, 128}, alpha_case{255, 255}, alpha_case{0, 0}}) {
    rend_ClearScreen(0x0000FF);
    rend_DrawChunkedBitmap(&chunks, 0, 0, c.alpha);
    const auto p = PixelAt(50, 20);
    EXPECT_NEAR(p.r, c.red, 4) << "alpha " << c.alpha;
    EXPECT_NEAR(p.g, c.red, 4) << "alpha " << c.alpha;
    EXPECT_NEAR(p.b, 255, 4) << "alpha " << c.alpha;
    EXPECT_TRUE(RgbNear(PixelAt(50, 60), {0, 0, 255, 0})) << "below the bitmap";
  }
  rend_DrawBitmap(small, 200, 0);
  EXPECT_TRUE(RgbNear(PixelAt(210, 10), {255, 0, 0, 0})) << "rend_DrawBitmap stays opaque";
  bm_FreeChunkedBitmap(&chunks);
}

// Scaled twice into a 200 x 150 window: the first piece (256 wide) is cut at the window's right
// edge with its texture coordinates shortened in proportion, so source column 75 still lands at
// window column 150; nothing is drawn past the window's right and bottom edges.
TEST_F(DrawTest, ScaledChunkedBitmapIsCutAtTheClipWindow) {
  const int big = keep(bm_AllocBitmap(300, 200, 0));
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++) GameBitmaps[big].pixels[y * 300 + x] = x < 80 ? kRed : kYellow;
  chunked_bitmap chunks{};
  ASSERT_TRUE(bm_SplitIntoChunks(big, &chunks));
  rend_SetClipWindow(0, 0, 200, 150, 0);
  rend_DrawScaledChunkedBitmap(&chunks, 0, 0, 600, 400, 255);
  EXPECT_TRUE(RgbNear(PixelAt(150, 20), {255, 0, 0, 0})) << "source column 75";
  EXPECT_TRUE(RgbNear(PixelAt(190, 20), {255, 255, 0, 0})) << "source column 95";
  EXPECT_TRUE(RgbNear(PixelAt(140, 140), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(205, 20), {0, 0, 0, 0})) << "right of the window";
  EXPECT_TRUE(RgbNear(PixelAt(20, 155), {0, 0, 0, 0})) << "below the window";
  EXPECT_EQ(OpenGL_state.zbuffer, 1);
  bm_FreeChunkedBitmap(&chunks);
}

// Full-screen pictures: the first frame of a sequence cuts the pieces, later frames are copied
// into them; a new sequence gives the old pieces back before cutting new ones, and a frame of
// another size is refused rather than copied past the pieces. The 256 x 128 picture fits the
// 640 x 480 screen scaled by 2.5: 640 x 320 at (0, 80), the bars above and below left alone.
TEST_F(DrawTest, FullScreenBitmap) {
  const int frame = keep(bm_AllocBitmap(256, 128, 0));
  auto fill = [&](uint16_t c) {
    for (int i = 0; i < 256 * 128; i++) GameBitmaps[frame].pixels[i] = c;
  };
  fill(kRed);
  rend_ClearScreen(0);
  rend_SetFullScreenBitmapState(1);
  rend_DrawFullScreenBitmap(frame);
  EXPECT_EQ(Frame_chunk_state, 2);
  EXPECT_TRUE(RgbNear(PixelAt(10, 90), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(635, 395), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(320, 77), {0, 0, 0, 0})) << "the bar above";
  EXPECT_TRUE(RgbNear(PixelAt(320, 403), {0, 0, 0, 0})) << "the bar below";
  const int slots = used_bitmaps();

  fill(kGreen);
  GameBitmaps[frame].pixels[0] = kBlue;
  rend_DrawFullScreenBitmap(frame);
  EXPECT_TRUE(RgbNear(PixelAt(10, 90), {0, 255, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(1, 81), {0, 0, 255, 0}));
  EXPECT_EQ(used_bitmaps(), slots);

  rend_SetFullScreenBitmapState(1);
  rend_DrawFullScreenBitmap(frame);
  EXPECT_EQ(used_bitmaps(), slots) << "the previous sequence's pieces were given back";

  const int other = keep(bm_AllocBitmap(512, 128, 0));
  for (int i = 0; i < 512 * 128; i++) GameBitmaps[other].pixels[i] = kWhite;
  ::testing::internal::CaptureStdout();
  rend_DrawFullScreenBitmap(other);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("does not fit"), std::string::npos) << log;
  EXPECT_TRUE(RgbNear(PixelAt(10, 90), {0, 255, 0, 0}));
  rend_SetFullScreenBitmapState(0);
}

// A frame's fans are counted (lines are not) and handed out by rend_GetStatistics after the flip.
TEST_F(DrawTest, FrameCounts) {
  rend_Flip();
  rend_SetTextureType(0);
  rend_SetLighting(3);
  Quad2D q(0, 0, 10, 10);
  rend_DrawPolygon2D(0, q.list);
  start_3d();
  Quad3D t({0, 0, 10}, 1);
  rend_DrawPolygon3D(0, t.list, 3, MAP_TYPE_BITMAP);
  rend_DrawLine(0, 0, 5, 5);
  rend_Flip();
  int32_t stats[3];
  rend_GetStatistics(stats);
  EXPECT_EQ(stats[0], 2);
  EXPECT_EQ(stats[1], 7);
}

TEST_F(DrawTest, PreferredState) {
  const SDL_GLContext context = opengl_Backend.context;
  renderer_preferred_state pref = opengl_Backend.preferred_state;
  pref.gamma = 2.25f;
  EXPECT_EQ(rend_SetPreferredState(&pref), 1);
  EXPECT_EQ(opengl_Backend.context, context) << "a new gamma alone keeps the mode";
  EXPECT_FLOAT_EQ(opengl_Backend.preferred_state.gamma, 2.25f);

  pref.width = 320;
  pref.height = 240;
  EXPECT_EQ(rend_SetPreferredState(&pref), 1);
  EXPECT_EQ(OpenGL_state.screen_width, 320);
  EXPECT_EQ(OpenGL_state.screen_height, 240);
  pref.width = 640;
  pref.height = 480;
  pref.gamma = 1.5f;
  EXPECT_EQ(rend_SetPreferredState(&pref), 1);
  EXPECT_EQ(OpenGL_state.screen_width, 640);
}

// A small scene for a person to look at, saved as render/draw_scene.png in the build tree: a
// textured, lightmapped quad seen at an angle, a 2D bitmap in the corner, lines (one cut at the
// window's edge), and a translucent triangle clipped against the left plane into a quadrilateral.
TEST_F(DrawTest, SceneSavedAsPng) {
  // A checkerboard texture and a lightmap that fades from warm to cold across the quad.
  const int checks = keep(bm_AllocBitmap(64, 64, 0));
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      GameBitmaps[checks].pixels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? rgb1555(28, 28, 28) : rgb1555(12, 12, 16);
  const uint16_t lm = lm_AllocLightmap(8, 8);
  ASSERT_NE(lm, LM_NONE);
  lightmaps_.push_back(lm);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) GameLightmaps[lm].pixels[y * 8 + x] = rgb1555(31 - x * 3, 12 + y * 2, 8 + x * 3);
  const int logo = keep(quadrant_bitmap(32, kRed, kGreen, kBlue, kWhite));

  rend_SetClipWindow(0, 0, 640, 480, 0);
  rend_ClearScreen(0x202830);
  const vector eye = {-3, 2, -4};
  matrix view;
  const vector forward = vector{0, 0, 12} - eye;
  vm_MatrixFromForward(&view, &forward);
  g3_StartFrame(&eye, &view, 1);

  OpenGL_state.filtering = 1;
  rend_SetTextureType(1);
  rend_SetLighting(0);
  rend_SetAlphaType(0);
  rend_SetOverlayType(1);
  rend_SetOverlayMap(lm);
  Quad3D quad({0, 0, 12}, 4);
  for (auto& p : quad.p) p.u *= 2, p.v *= 2;  // the checks repeat twice across
  rend_DrawPolygon3D(checks, quad.list, 4, MAP_TYPE_BITMAP);
  rend_SetOverlayType(0);

  // Lines: the quad's outline, and a long one that runs off the right of the view.
  for (int i = 0; i < 4; i++) g3_DrawLine(0xFFFFFF, quad.list[i], quad.list[(i + 1) % 4]);
  g3Point a{}, b{};
  const vector pa = {-2, -5, 8}, pb = {60, -5, 8};
  g3_RotatePoint(&a, &pa);
  g3_RotatePoint(&b, &pb);
  g3_DrawLine(0xFFC000, &a, &b);

  // A triangle with one corner off the left of the view, clipped to four points, projected and
  // filled in 2D.
  g3Point t[3];
  const vector tp[3] = {{-40, 6, 20}, {0, 8, 20}, {-2, 2, 20}};
  g3Point* tri[3];
  g3_codes cc = {0, 0xFF};
  for (int i = 0; i < 3; i++) {
    g3_RotatePoint(&t[i], &tp[i]);
    tri[i] = &t[i];
    cc.cc_or |= t[i].codes;
    cc.cc_and &= t[i].codes;
  }
  ASSERT_EQ(cc.cc_or, CC_OFF_LEFT);
  int n = 3;
  g3Point** clipped = g3_ClipPolygon(tri, &n, &cc);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; i++) g3_ProjectPoint(clipped[i]);
  EXPECT_NEAR(std::min({clipped[0]->sx, clipped[1]->sx, clipped[2]->sx, clipped[3]->sx}), 0, 0.01f);
  rend_SetTextureType(0);
  rend_SetLighting(3);
  rend_SetFlatColor(0x40FF60);
  rend_SetAlphaType(3);
  rend_SetAlphaValue(160);
  rend_DrawPolygon2D(0, clipped);
  g3_FreeTempPoints(clipped, n);
  const float cx = (clipped[0]->sx + clipped[1]->sx + clipped[2]->sx + clipped[3]->sx) / 4;
  const float cy = (clipped[0]->sy + clipped[1]->sy + clipped[2]->sy + clipped[3]->sy) / 4;

  rend_DrawBitmap(logo, 8, 8);

  // What a person should see, checked where it is unambiguous.
  EXPECT_TRUE(RgbNear(PixelAt(8 + 4, 8 + 4), {255, 0, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(8 + 28, 8 + 28), {255, 255, 255, 0}));
  g3Point centre{};
  const vector c = {0, 0, 12};
  g3_RotatePoint(&centre, &c);
  g3_ProjectPoint(&centre);
  const rgba8 lit = PixelAt(static_cast<int>(centre.sx), static_cast<int>(centre.sy));
  EXPECT_FALSE(RgbNear(lit, {0x20, 0x28, 0x30, 0}, 8)) << "the quad covers the middle";
  const rgba8 fill = PixelAt(static_cast<int>(cx), static_cast<int>(cy));
  EXPECT_GT(fill.g, fill.r) << "the clipped triangle's green";

  screen_image* image = rend_CaptureScreen();
  ASSERT_NE(image, nullptr);
  // The frame buffer's alpha is whatever blending left (lines leave 0); the picture is opaque.
  for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
  const std::filesystem::path out = std::filesystem::path(KS_BINARY_DIR) / "render" / "draw_scene.png";
  std::filesystem::create_directories(out.parent_path());
  EXPECT_TRUE(screen_image_SavePNG(image, out.c_str()));
  delete image;
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
  std::printf("scene written to %s\n", out.c_str());
}

}  // namespace

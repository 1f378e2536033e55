// The texture cache and uploads: against the recording fake, which calls a first use, a repeat, a
// changed bitmap and the wrap and filter steps make, and which levels are sent; on the real
// rasteriser, bitmaps and lightmaps drawn and read back pixel by pixel in both upload variants,
// and the screen read back into images and bitmaps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/screen_image.h"
#include "common/game_render.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "common/movie_globals.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"

using ks_test::Call;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

uint16_t rgb1555(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

// A bitmap of the given size whose level 0 holds pixels (repeated when shorter); with mips its
// further levels are made by the bitmap table.
int make_bitmap(int size, const std::vector<uint16_t>& pixels, int format = BITMAP_FORMAT_1555, bool mipped = false) {
  int h = bm_AllocBitmap(size, size, mipped ? size * size * 2 / 3 : 0);
  EXPECT_GE(h, 0);
  GameBitmaps[h].format = static_cast<uint8_t>(format);
  for (int i = 0; i < size * size; i++) GameBitmaps[h].pixels[i] = pixels[i % pixels.size()];
  if (mipped) bm_GenerateMipMaps(h);
  return h;
}

// The 16-bit pixels sent by each glTexImage2D call, recorded beside the fake.
struct sent_level {
  int level, width, height;
  std::vector<uint8_t> bytes;
};
std::vector<sent_level> g_sent;
void record_tex_image(GLenum, GLint level, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum type, const void* data) {
  size_t bytes = static_cast<size_t>(w) * h * (type == GL_UNSIGNED_BYTE ? 4 : 2);
  const auto* p = static_cast<const uint8_t*>(data);
  g_sent.push_back({level, w, h, std::vector<uint8_t>(p, p + bytes)});
  ks_test::GlFake::current()->record(Call("glTexImage2D", {double(level), double(w), double(h)}));
}

// The cache against the fake, with no context: cache and tables built, filtering on, no texture
// bound, the bitmap table set up.
class FakeTextureTest : public ks_test::GlFakeTest {
 protected:
  void SetUp() override {
    ks_test::GlFakeTest::SetUp();
    glTexImage2D.ptr = record_tex_image;
    g_sent.clear();
    opengl_InitTextureCache();
    opengl_BuildTranslateTables(false);
    OpenGL_state = {};
    OpenGL_state.filtering = 1;
    opengl_Backend.preferred_state.filtering = 1;
    opengl_Shadow = {};
    opengl_Backend.frame_counts = {};
    fake_->clear();
  }
  void TearDown() override {
    for (int h : handles_) bm_FreeBitmap(h);
    opengl_FreeTranslateTables();
    opengl_FreeTextureCache();
    opengl_TextureCache.texture_names.clear();
    Texture_override = 0;
    ks_test::GlFakeTest::TearDown();
  }
  int bitmap(int size, const std::vector<uint16_t>& pixels, int format = BITMAP_FORMAT_1555, bool mipped = false) {
    handles_.push_back(make_bitmap(size, pixels, format, mipped));
    return handles_.back();
  }
  std::vector<int> handles_;
};

TEST_F(FakeTextureTest, FirstUseCreatesAndSendsARepeatSendsNothing) {
  int h = bitmap(4, {rgb1555(31, 0, 0)});
  ASSERT_EQ(opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0), 1);
  GLuint name = opengl_TextureCache.bitmap_textures[h];
  EXPECT_EQ(opengl_Shadow.bound_texture[0], name);
  EXPECT_THAT(
      fake().calls(),
      ElementsAre(Call("glGenTextures", {1}), Call("glActiveTexture", {GL_TEXTURE0}),
                  Call("glBindTexture", {GL_TEXTURE_2D, double(name)}), Call("glPixelStorei", {GL_UNPACK_ALIGNMENT, 2}),
                  Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT}),
                  Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT}),
                  Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST}),
                  Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST}),
                  Call("glActiveTexture", {GL_TEXTURE0}), Call("glBindTexture", {GL_TEXTURE_2D, double(name)}),
                  Call("glTexImage2D", {0, 4, 4})));
  EXPECT_EQ(GameBitmaps[h].flags & (BF_CHANGED | BF_BRAND_NEW), 0);
  EXPECT_EQ(opengl_Backend.frame_counts.texture_uploads, 1);
  opengl_Backend.frame_counts = {};

  fake().clear();
  EXPECT_EQ(opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0), 1);
  EXPECT_THAT(fake().calls(), IsEmpty());

  // Changed pixels replace the texture's; a brand-new bitmap makes it anew.
  GameBitmaps[h].flags |= BF_CHANGED;
  opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0);
  EXPECT_THAT(fake().names(), ElementsAre("glActiveTexture", "glTexSubImage2D"));
  fake().clear();
  GameBitmaps[h].flags |= BF_CHANGED | BF_BRAND_NEW;
  opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0);
  EXPECT_THAT(fake().names(), ElementsAre("glActiveTexture", "glTexImage2D"));

  // The other unit binds it once.
  fake().clear();
  opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 1);
  EXPECT_THAT(fake().calls(), ElementsAre(Call("glActiveTexture", {GL_TEXTURE1}),
                                          Call("glBindTexture", {GL_TEXTURE_2D, double(name)})));

  // After a reset every bitmap gets a new texture.
  rend_ResetCache();
  fake().clear();
  opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0);
  EXPECT_EQ(fake().count("glGenTextures"), 1);
  EXPECT_NE(opengl_TextureCache.bitmap_textures[h], name);
}

TEST_F(FakeTextureTest, BitmapsThatCannotBeUsed) {
  int wide = bm_AllocBitmap(8, 4, 0);
  handles_.push_back(wide);
  snprintf(GameBitmaps[wide].name, sizeof GameBitmaps[wide].name, "%s", "wide.bgf");
  int tall = bm_AllocBitmap(4, 16, 0);
  handles_.push_back(tall);
  const auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  // Refused at every use, drawn nothing; each picture is named once, not at every frame.
  ::testing::internal::CaptureStdout();
  for (int frame = 0; frame < 3; frame++) {
    EXPECT_EQ(opengl_MakeBitmapCurrent(wide, MAP_TYPE_BITMAP, 0), 0);
    EXPECT_EQ(opengl_MakeBitmapCurrent(tall, MAP_TYPE_BITMAP, 1), 0);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "Can't use non-square textures with OpenGL!"), 2) << out;
  EXPECT_EQ(count(out, "wide.bgf is 8 x 4"), 1) << out;
  EXPECT_EQ(count(out, "bitmap " + std::to_string(tall) + " is 4 x 16"), 1) << out;
  EXPECT_THAT(fake().calls(), IsEmpty());
  // A reset of the cache (a new level) reports it again.
  rend_ResetCache();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(opengl_MakeBitmapCurrent(wide, MAP_TYPE_BITMAP, 0), 0);
  EXPECT_EQ(count(::testing::internal::GetCapturedStdout(), "wide.bgf is 8 x 4"), 1);
  fake().clear();
  EXPECT_EQ(opengl_MakeBitmapCurrent(-1, MAP_TYPE_BITMAP, 0), 0);
  EXPECT_EQ(opengl_MakeBitmapCurrent(MAX_BITMAPS, MAP_TYPE_BITMAP, 0), 0);
  EXPECT_EQ(opengl_MakeBitmapCurrent(LM_NONE, MAP_TYPE_LIGHTMAP, 0), 0);
  EXPECT_THAT(fake().calls(), IsEmpty());

  // Larger than the upload buffer: refused, nothing written past the buffer.
  int huge = bitmap(2, {rgb1555(1, 1, 1)});
  GameBitmaps[huge].width = GameBitmaps[huge].height = 4096;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(opengl_MakeBitmapCurrent(huge, MAP_TYPE_BITMAP, 0), 1);
  out = ::testing::internal::GetCapturedStdout();
  GameBitmaps[huge].width = GameBitmaps[huge].height = 2;
  EXPECT_THAT(out, HasSubstr("too large to upload"));
  EXPECT_EQ(fake().count("glTexImage2D"), 0);

  // A free slot shows the error bitmap's pixels.
  int freed = bitmap(4, {rgb1555(2, 2, 2)});
  bm_FreeBitmap(freed);
  handles_.pop_back();
  g_sent.clear();
  opengl_MakeBitmapCurrent(freed, MAP_TYPE_BITMAP, 0);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].width, GameBitmaps[0].width);

  // The texture-override cheat draws bitmap 0 for every bitmap.
  int other = bitmap(4, {rgb1555(3, 3, 3)});
  Texture_override = 1;
  opengl_MakeBitmapCurrent(other, MAP_TYPE_BITMAP, 0);
  EXPECT_EQ(opengl_Shadow.bound_texture[0], opengl_TextureCache.bitmap_textures[0]);
}

TEST_F(FakeTextureTest, MipLevelsDownToOnePixelAreReductions) {
  const struct {
    int size;
    bool mipped;
    std::vector<int> sizes;  // of the levels sent, from level 0
  } cases[] = {
      {64, true, {64, 32, 16, 8, 4, 2, 1}},
      {128, true, {128, 64, 32, 16, 8, 4, 2, 1}},
      {256, true, {256, 128, 64, 32, 16, 8, 4, 2}},
      {64, false, {64}},
  };
  for (const auto& c : cases) {
    int h = bitmap(c.size, {rgb1555(10, 20, 30)}, BITMAP_FORMAT_1555, c.mipped);
    g_sent.clear();
    opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0);
    std::vector<int> sizes;
    for (size_t i = 0; i < g_sent.size(); i++) {
      EXPECT_EQ(g_sent[i].level, static_cast<int>(i));
      EXPECT_EQ(g_sent[i].width, g_sent[i].height);
      sizes.push_back(g_sent[i].width);
    }
    EXPECT_EQ(sizes, c.sizes) << c.size << (c.mipped ? " mipped" : "");
  }

  // Level 4 of a 128 x 128 bitmap (8 x 8): red left half, transparent right half. Level 5 must be
  // its reduction (left half red), not its first 16 pixels read as 4 x 4.
  int h = bitmap(128, {rgb1555(31, 0, 0)}, BITMAP_FORMAT_1555, true);
  uint16_t* level4 = bm_GetPixels(h, 4);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) level4[y * 8 + x] = x < 4 ? rgb1555(31, 0, 0) : 0;
  g_sent.clear();
  opengl_MakeBitmapCurrent(h, MAP_TYPE_BITMAP, 0);
  ASSERT_EQ(g_sent.size(), 8u);
  const std::vector<uint8_t>& level5 = g_sent[5].bytes;  // 4 x 4 RGBA
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      const uint8_t* p = &level5[(y * 4 + x) * 4];
      if (x < 2)
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255})) << x << "," << y;
      else
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 0, 0})) << x << "," << y;
    }
}

TEST_F(FakeTextureTest, TranslationTables) {
  const struct {
    uint16_t pixel;
    int format;
    bool opaque;
    uint16_t packed;
    std::vector<int> unpacked;
  } cases[] = {
      {0x7fff, BITMAP_FORMAT_1555, false, 0x0000, {0, 0, 0, 0}},  // bit 15 clear: transparent black
      {0x8000, BITMAP_FORMAT_1555, false, 0x0001, {0, 0, 0, 255}},
      {0xffff, BITMAP_FORMAT_1555, false, 0xffff, {255, 255, 255, 255}},
      {rgb1555(16, 1, 30), BITMAP_FORMAT_1555, false, 0x807d, {131, 8, 246, 255}},
      {0x1234, BITMAP_FORMAT_4444, false, 0x2341, {34, 51, 68, 17}},
      {0x0234, BITMAP_FORMAT_4444, true, 0x234f, {34, 51, 68, 255}},  // mipped 4-4-4-4 is opaque
      {0xf000, BITMAP_FORMAT_4444, false, 0x000f, {0, 0, 0, 255}},
  };
  for (bool packed : {false, true}) {
    opengl_BuildTranslateTables(packed);
    for (const auto& c : cases) {
      uint8_t out[4] = {};
      opengl_TranslatePixels(&c.pixel, 1, c.format, c.opaque, out);
      if (packed) {
        uint16_t value;
        memcpy(&value, out, 2);
        EXPECT_EQ(value, c.packed) << std::hex << c.pixel;
      } else {
        EXPECT_EQ(std::vector<int>(out, out + 4), c.unpacked) << std::hex << c.pixel;
      }
    }
  }
}

// The computed conversion gives what the tables give for every 16-bit input, in both variants,
// both formats, with and without forced opacity, and at unaligned starts and odd lengths (the
// vector loops' heads and tails).
TEST_F(FakeTextureTest, ComputedTranslationEqualsTheTablesForEveryInput) {
  std::vector<uint16_t> all(65536 + 8);
  for (size_t i = 0; i < all.size(); i++) all[i] = static_cast<uint16_t>(i * 40503u);  // a permutation of 0..65535
  for (bool packed : {false, true}) {
    opengl_BuildTranslateTables(packed);
    const size_t bytes = packed ? 2 : 4;
    for (int format : {BITMAP_FORMAT_1555, BITMAP_FORMAT_4444}) {
      for (bool opaque : {false, true}) {
        for (const auto& [start, count] :
             {std::pair{0, 65536}, std::pair{3, 65531}, std::pair{1, 37}, std::pair{5, 1}}) {
          SCOPED_TRACE(testing::Message() << "packed " << packed << " format " << format << " opaque " << opaque
                                          << " start " << start << " count " << count);
          std::vector<uint8_t> want(all.size() * bytes + 8, 0x5A), got(want);
          opengl_TranslatePixelsByTable(all.data() + start, count, format, opaque, want.data() + start * bytes);
          opengl_TranslatePixels(all.data() + start, count, format, opaque, got.data() + start * bytes);
          EXPECT_TRUE(want == got);
        }
      }
    }
  }
}

// Every AVX-512 form of the 1555 loop this processor can run gives the table's bytes, whichever
// form the translation picked here.
TEST_F(FakeTextureTest, EveryWideFormOfThe1555LoopEqualsTheTable) {
#if defined(__x86_64__)
  std::vector<uint16_t> all(65536 + 8);
  for (size_t i = 0; i < all.size(); i++) all[i] = static_cast<uint16_t>(i * 40503u);
  opengl_BuildTranslateTables(false);
  const bool bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  const struct {
    const char* name;
    bool runs;
    void (*form)(const uint16_t*, int, uint8_t*);
  } forms[] = {{"avx512bw", bw, opengl_Rgba1555Avx512},
               {"avx512vbmi", bw && __builtin_cpu_supports("avx512vbmi"), opengl_Rgba1555Vbmi}};
  for (const auto& f : forms) {
    if (!f.runs) continue;
    for (const auto& [start, count] : {std::pair{0, 65536}, std::pair{3, 65531}, std::pair{1, 37}, std::pair{5, 1}}) {
      SCOPED_TRACE(testing::Message() << f.name << " start " << start << " count " << count);
      std::vector<uint8_t> want(all.size() * 4 + 8, 0x5A), got(want);
      opengl_TranslatePixelsByTable(all.data() + start, count, BITMAP_FORMAT_1555, false, want.data() + start * 4);
      f.form(all.data() + start, count, got.data() + start * 4);
      EXPECT_TRUE(want == got);
    }
  }
#endif
}

TEST_F(FakeTextureTest, WrapAndFilterAreSetOnlyWhenTheyChange) {
  int h = bitmap(4, {rgb1555(1, 2, 3)}, BITMAP_FORMAT_1555, true);
  const double tex = GL_TEXTURE_2D, s = GL_TEXTURE_WRAP_S, t = GL_TEXTURE_WRAP_T;
  // A new texture asked to clamp is clamped, although it was made repeating.
  OpenGL_state.wrap_type = 1;
  ASSERT_EQ(opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0), 1);
  std::vector<ks_test::gl_call> params = fake().calls_of("glTexParameteri");
  ASSERT_EQ(params.size(), 8u);
  EXPECT_THAT(std::vector<ks_test::gl_call>(params.begin() + 4, params.end()),
              ElementsAre(Call("glTexParameteri", {tex, s, GL_CLAMP_TO_EDGE}),
                          Call("glTexParameteri", {tex, t, GL_CLAMP_TO_EDGE}),
                          Call("glTexParameteri", {tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR}),
                          Call("glTexParameteri", {tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST})));
  EXPECT_EQ(opengl_TextureCache.bitmap_states[h], 0x11);

  fake().clear();
  opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0);
  EXPECT_THAT(fake().calls(), IsEmpty());

  OpenGL_state.wrap_type = 2;
  OpenGL_state.filtering = 0;
  opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0);
  EXPECT_THAT(fake().calls(),
              ElementsAre(Call("glActiveTexture", {GL_TEXTURE0}), Call("glTexParameteri", {tex, s, GL_CLAMP_TO_EDGE}),
                          Call("glTexParameteri", {tex, t, GL_REPEAT}), Call("glActiveTexture", {GL_TEXTURE0}),
                          Call("glTexParameteri", {tex, GL_TEXTURE_MAG_FILTER, GL_NEAREST}),
                          Call("glTexParameteri", {tex, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST})));
  EXPECT_EQ(opengl_TextureCache.bitmap_states[h], 0x20);

  // Bilinear filtering not allowed by the preferred state: nearest although filtering is on.
  OpenGL_state.filtering = 1;
  opengl_Backend.preferred_state.filtering = 0;
  fake().clear();
  opengl_SetTextureFilter(h, MAP_TYPE_BITMAP, 0);
  EXPECT_THAT(fake().calls(), IsEmpty());
  opengl_Backend.preferred_state.filtering = 1;
}

// A texture already set up sends nothing again; each change that matters still reaches GL: new
// pixels, another texture bound on the unit, the override to bitmap 0, the other unit.
TEST_F(FakeTextureTest, SetUpAgainSendsOnlyWhatChanged) {
  int h = bitmap(4, {rgb1555(1, 2, 3)});
  int other = bitmap(4, {rgb1555(3, 2, 1)});
  ASSERT_EQ(opengl_SetupTexture(other, MAP_TYPE_BITMAP, 0), 1);
  ASSERT_EQ(opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0), 1);
  const GLuint name = opengl_TextureCache.bitmap_textures[h];
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> calls;
    std::function<void()> restore = [] {};
  };
  const std::vector<std::string> params = {"glActiveTexture", "glTexParameteri", "glTexParameteri"};
  const int wrap = OpenGL_state.wrap_type;
  const Case cases[] = {
      {"nothing changed", [] {}, {}},
      {"changed pixels", [&] { GameBitmaps[h].flags |= BF_CHANGED; }, {"glActiveTexture", "glTexSubImage2D"}},
      {"another texture bound", [] { opengl_Shadow.bound_texture[0] = 0; }, {"glActiveTexture", "glBindTexture"}},
      {"wrap type changed", [] { rend_SetWrapType(WT_CLAMP); }, params, [&] { rend_SetWrapType(wrap); }},
      {"filtering switched off", [] { rend_SetFiltering(0); }, params, [] { rend_SetFiltering(1); }},
      {"preferred filter changed", [] { opengl_Backend.preferred_state.filtering ^= 1; }, params,
       [] { opengl_Backend.preferred_state.filtering ^= 1; }},
      // A wrap type past the state byte's nibble is never recorded as set, so it is sent each time.
      {"wrap type past a nibble", [] { rend_SetWrapType(16); }, params, [&] { rend_SetWrapType(wrap); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    fake().clear();
    EXPECT_EQ(opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0), 1);
    EXPECT_EQ(fake().names(), c.calls);
    Texture_override = false;
    c.restore();
    opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0);
    EXPECT_EQ(opengl_Shadow.bound_texture[0], name);
    fake().clear();
    EXPECT_EQ(opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0), 1);
    EXPECT_EQ(fake().names(), std::vector<std::string>{}) << "set up again after the change is undone";
  }
  // The override draws bitmap 0 instead (made on its first use), and unit 1 binds the texture and
  // clamps it.
  Texture_override = true;
  fake().clear();
  EXPECT_EQ(opengl_SetupTexture(h, MAP_TYPE_BITMAP, 0), 1);
  EXPECT_EQ(opengl_Shadow.bound_texture[0], opengl_TextureCache.bitmap_textures[0]);
  EXPECT_EQ(fake().count("glBindTexture"), 2);
  Texture_override = false;
  fake().clear();
  opengl_SetupTexture(h, MAP_TYPE_BITMAP, 1);
  EXPECT_THAT(fake().names(),
              ElementsAre("glActiveTexture", "glBindTexture", "glActiveTexture", "glTexParameteri", "glTexParameteri"));
}

TEST_F(FakeTextureTest, LightmapsFillTheCornerOfTheirSquare) {
  uint16_t lm = lm_AllocLightmap(5, 3);
  ASSERT_NE(lm, LM_NONE);
  for (int i = 0; i < 15; i++) GameLightmaps[lm].pixels[i] = rgb1555(31, 31, 0);
  GameLightmaps[lm].flags |= LF_RECT_VALID;
  ASSERT_EQ(opengl_MakeBitmapCurrent(lm, MAP_TYPE_LIGHTMAP, 1), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].width, 8);
  EXPECT_EQ(g_sent[0].height, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int alpha = g_sent[0].bytes[(y * 8 + x) * 4 + 3];
      EXPECT_EQ(alpha, x < 5 && y < 3 ? 255 : 0) << x << "," << y;
    }
  EXPECT_EQ(GameLightmaps[lm].flags & (LF_CHANGED | LF_BRAND_NEW | LF_RECT_VALID), 0);
  EXPECT_EQ(opengl_TextureCache.lightmap_states[lm], 0xf0);

  // Lightmaps filter linearly; on unit 1 they clamp.
  fake().clear();
  opengl_SetupTexture(lm, MAP_TYPE_LIGHTMAP, 1);
  EXPECT_EQ(opengl_TextureCache.lightmap_states[lm], 0x11);
  EXPECT_THAT(fake().calls_of("glTexParameteri").back(),
              Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}));

  fake().clear();
  GameLightmaps[lm].flags |= LF_CHANGED;
  opengl_MakeBitmapCurrent(lm, MAP_TYPE_LIGHTMAP, 1);
  EXPECT_THAT(fake().names(), ElementsAre("glActiveTexture", "glTexSubImage2D"));
  lm_ReleaseLightmap(lm);
}

TEST_F(FakeTextureTest, FullScreenBitmapStateIsTheMovieByte) {
  rend_SetFullScreenBitmapState(1);
  EXPECT_EQ(Frame_chunk_state, 1);
  rend_SetFullScreenBitmapState(0);
  EXPECT_EQ(Frame_chunk_state, 0);
}

// --- On the real rasteriser -------------------------------------------------------------------

class TexturePixelTest : public ks_test::GlTest {
 protected:
  void SetUp() override {
    ks_test::GlTest::SetUp();
    if (HasFatalFailure()) return;  // no GL context: nothing below may call GL
    OpenGL_state.filtering = 0;     // nearest: every screen pixel shows one texel
    rend_SetTextureType(1);
  }
  void TearDown() override {
    for (int h : handles_) bm_FreeBitmap(h);
    rend_SetTextureType(0);
    OpenGL_state.filtering = 1;
    if (opengl_TextureCache.packed_pixels) {
      opengl_BuildTranslateTables(false);
      rend_ResetCache();
    }
  }
  // Draws the bitmap (or lightmap) over 0..64 x 0..64 and returns texel (x, y) of a size x size
  // grid as drawn.
  ks_test::rgba8 drawn(int size, int x, int y) {
    int cell = 64 / size;
    return ks_test::PixelAt(x * cell + cell / 2, y * cell + cell / 2);
  }
  void draw(int handle, int map_type) {
    rend_ClearScreen(0);
    if (map_type == MAP_TYPE_LIGHTMAP)
      ASSERT_EQ(opengl_MakeBitmapCurrent(handle, map_type, 0), 1);
    else
      ASSERT_EQ(opengl_SetupTexture(handle, map_type, 0), 1);
    ks_test::DrawScreenRect(0, 0, 64, 64, 1, 1, 1, 1);
  }
  std::vector<int> handles_;
};

TEST_F(TexturePixelTest, BitmapsReadBackTexelByTexelInBothVariants) {
  const std::vector<uint16_t> pixels = {rgb1555(31, 0, 0), rgb1555(0, 31, 0), rgb1555(0, 0, 31),   0x7fff,
                                        rgb1555(16, 8, 4), rgb1555(1, 2, 3),  rgb1555(31, 31, 31), 0x8000};
  auto expected = [](uint16_t p) {
    if (!(p & 0x8000)) return ks_test::rgba8{0, 0, 0, 0};
    return ks_test::rgba8{((p >> 10) & 31) * 255 / 31, ((p >> 5) & 31) * 255 / 31, (p & 31) * 255 / 31, 255};
  };
  for (bool packed : {false, true}) {
    if (packed) {
      opengl_BuildTranslateTables(true);
      rend_ResetCache();
    }
    int h = make_bitmap(4, pixels);
    handles_.push_back(h);
    draw(h, MAP_TYPE_BITMAP);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        EXPECT_TRUE(ks_test::PixelNear(drawn(4, x, y), expected(pixels[(y * 4 + x) % pixels.size()])))
            << (packed ? "packed " : "unpacked ") << x << "," << y;
  }
}

TEST_F(TexturePixelTest, FourFourFourFourAlphaIsKeptUnlessMipped) {
  const std::vector<uint16_t> pixels = {0x0f00, 0x80f0, 0xf00f, 0x0000};
  for (bool mipped : {false, true}) {
    int h = make_bitmap(4, pixels, BITMAP_FORMAT_4444, mipped);
    handles_.push_back(h);
    draw(h, MAP_TYPE_BITMAP);
    EXPECT_TRUE(ks_test::PixelNear(drawn(4, 0, 0), {255, 0, 0, mipped ? 255 : 0})) << mipped;
    EXPECT_TRUE(ks_test::PixelNear(drawn(4, 1, 0), {0, 255, 0, mipped ? 255 : 136})) << mipped;
    EXPECT_TRUE(ks_test::PixelNear(drawn(4, 2, 0), {0, 0, 255, 255})) << mipped;
  }
}

TEST_F(TexturePixelTest, ALightmapFillsTheCornerOfItsSquare) {
  uint16_t lm = lm_AllocLightmap(5, 3);
  ASSERT_NE(lm, LM_NONE);
  for (int i = 0; i < 15; i++) GameLightmaps[lm].pixels[i] = rgb1555(i % 5 == 0 ? 31 : 0, 31, 0);
  draw(lm, MAP_TYPE_LIGHTMAP);
  EXPECT_TRUE(ks_test::PixelNear(drawn(8, 0, 0), {255, 255, 0, 255}));
  EXPECT_TRUE(ks_test::PixelNear(drawn(8, 4, 2), {0, 255, 0, 255}));
  EXPECT_TRUE(ks_test::PixelNear(drawn(8, 5, 0), {0, 0, 0, 0})) << "padding is transparent black";
  EXPECT_TRUE(ks_test::PixelNear(drawn(8, 0, 3), {0, 0, 0, 0}));
  EXPECT_TRUE(ks_test::PixelNear(drawn(8, 7, 7), {0, 0, 0, 0}));
  lm_ReleaseLightmap(lm);
}

TEST_F(TexturePixelTest, CaptureScreenAndCopyScreenToBitmap) {
  rend_SetTextureType(0);
  rend_ClearScreen(0x000000);
  rend_SetClipWindow(0, 0, 640, 480, 0);
  rend_FillRect(0xff8000, 0, 0, 2, 1);      // top-left two pixels orange
  rend_FillRect(0x0000ff, 0, 479, 1, 480);  // bottom-left pixel blue

  screen_image* image = rend_CaptureScreen();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 640);
  EXPECT_EQ(image->height, 480);
  EXPECT_EQ(image->pixel_format, SCREEN_IMAGE_RGBA);
  EXPECT_EQ(image->flip_on_write, 1);
  const uint8_t* bottom_left = image->pixels;  // rows bottom first
  const uint8_t* top_left = image->pixels + 479 * 640 * 4;
  EXPECT_EQ(std::vector<int>(bottom_left, bottom_left + 3), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(std::vector<int>(top_left, top_left + 3), (std::vector<int>{255, 128, 0}));
  delete image;

  // A bitmap wider than the screen and shorter: only the overlap is written, top row first.
  int h = bm_AllocBitmap(700, 2, 0);
  handles_.push_back(h);
  for (int i = 0; i < 1400; i++) GameBitmaps[h].pixels[i] = 0x1234;
  GameBitmaps[h].flags = 0;
  rend_CopyScreenToBitmap(h);
  const uint16_t* px = GameBitmaps[h].pixels;
  EXPECT_EQ(px[0], bm_PackRGB15(255, 128, 0));
  EXPECT_EQ(px[1], bm_PackRGB15(255, 128, 0));
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[700], 0) << "second row";
  EXPECT_EQ(px[639], 0);
  EXPECT_EQ(px[640], 0x1234) << "past the screen's width";
  EXPECT_EQ(px[1399], 0x1234);
  EXPECT_TRUE(GameBitmaps[h].flags & BF_CHANGED);
}

}  // namespace

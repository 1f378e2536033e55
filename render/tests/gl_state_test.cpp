// Render state and its setters: against the recording fake, which OpenGL calls each setter sends
// (and that a repeated value sends none); on the real rasteriser, the state a fresh set-up leaves
// and what each alpha type does to the pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/log.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"

using ks_test::Call;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// These two are passed to glGetIntegerv, to read back the blend factors that OpenGL really holds.
constexpr GLenum GL_BLEND_DST_RGB = 0x80C8;
constexpr GLenum GL_BLEND_SRC_RGB = 0x80C9;

// The setters against the fake, with a pipeline of fake names and a known state: alpha type 0
// with blending recorded off, alpha value 128, lighting 0, texture type 0, depth test on.
class FakeStateTest : public ::testing::Test {
 protected:
  // The order matters. The fake must exist before the pipeline is built on it, and the state is
  // reset after the build so that the tests start from known values. The record is cleared last,
  // which keeps the build and the uniform lookup out of the calls the tests compare.
  void SetUp() override {
    rend_Close();
    fake_.emplace();
    opengl_BuildShaderPipeline();
    OpenGL_state = {};
    OpenGL_state.screen_width = 640;
    OpenGL_state.screen_height = 480;
    OpenGL_state.alpha_value = 128;
    OpenGL_state.zbuffer = 1;
    opengl_Shadow = {};
    // Resetting the shadow also wiped the multiplier kept there. It is worked out again from the
    // alpha type and value, and for type 0 that gives 1.
    opengl_UpdateAlphaMultiplier();
    texture_enable_ = opengl_Pipeline->program.GetUniformLocation("u_texture_enable");
    fake_->clear();
  }
  // The pipeline is destroyed while the fake can still take the calls, and the state is emptied so
  // that nothing set by these tests stays behind.
  void TearDown() override {
    opengl_DestroyShaderPipeline();
    fake_.reset();
    OpenGL_state = {};
  }
  ks_test::GlFake& fake() { return *fake_; }

  std::optional<ks_test::GlFake> fake_;
  GLint texture_enable_ = -1;
};

// Every setter that compares sends nothing when handed the value it already holds.
TEST_F(FakeStateTest, RedundantSettersSendNothing) {
  // The rows run one after another on the same state, so "z-buffer off" comes first to make
  // "z-buffer on" a real change. Type -5 is in the list because unknown alpha types are stored and
  // compared like the others.
  const struct {
    const char* what;
    void (*set)();
  } setters[] = {
      {"alpha type 0", [] { rend_SetAlphaType(0); }},
      {"alpha type 9", [] { rend_SetAlphaType(9); }},
      {"alpha type -5", [] { rend_SetAlphaType(-5); }},
      {"lighting 1", [] { rend_SetLighting(1); }},
      {"lighting 3", [] { rend_SetLighting(3); }},
      {"texture type 0", [] { rend_SetTextureType(0); }},
      {"texture type 3", [] { rend_SetTextureType(3); }},
      {"z-buffer off", [] { rend_SetZBufferState(0); }},
      {"z-buffer on", [] { rend_SetZBufferState(1); }},
      {"overlay on", [] { opengl_SetOverlayEnabled(true); }},
      {"overlay off", [] { opengl_SetOverlayEnabled(false); }},
      {"colour model", [] { rend_SetColorModel(0); }},
      {"flat colour", [] { rend_SetFlatColor(0x123456); }},
  };
  for (const auto& s : setters) {
    // The first call may send whatever it needs and is not checked. The record is then cleared,
    // and the two repeats must leave it empty.
    s.set();
    fake().clear();
    s.set();
    s.set();
    EXPECT_THAT(fake().calls(), IsEmpty()) << s.what;
  }
}

// Each alpha type from a given previous one: the calls, the alpha value and the multiplier.
TEST_F(FakeStateTest, AlphaTypes) {
  const double one = GL_ONE, zero = GL_ZERO, src = GL_SRC_ALPHA, inv = GL_ONE_MINUS_SRC_ALPHA, dst = GL_DST_COLOR;
  const double t0 = GL_TEXTURE0, blend = GL_BLEND;
  // Types 1 and 4 use the same blend function but differ in the multiplier: 128 / 255, about 0.5,
  // against 1. Types 32, 20 and -3 switch blending on without choosing a function, so the one set
  // before stays in force. Unit 0 is made active in all rows, even where nothing else is sent.
  const struct {
    int8_t from, to;
    std::vector<ks_test::gl_call> calls;
    int alpha_value;
    float multiplier;
  } cases[] = {
      {0,
       8,
       {Call("glActiveTexture", {t0}), Call("glEnable", {blend}), Call("glBlendFunc", {dst, zero})},
       128,
       128 / 255.0f},
      {0,
       1,
       {Call("glActiveTexture", {t0}), Call("glEnable", {blend}), Call("glBlendFunc", {src, inv})},
       128,
       128 / 255.0f},
      {0, 4, {Call("glActiveTexture", {t0}), Call("glEnable", {blend}), Call("glBlendFunc", {src, inv})}, 128, 1},
      {0,
       33,
       {Call("glActiveTexture", {t0}), Call("glEnable", {blend}), Call("glBlendFunc", {src, one})},
       128,
       128 / 255.0f},
      {0, 12, {Call("glActiveTexture", {t0}), Call("glEnable", {blend}), Call("glBlendFunc", {src, one})}, 128, 1},
      {0, 32, {Call("glActiveTexture", {t0}), Call("glEnable", {blend})}, 128, 1},
      {0, 20, {Call("glActiveTexture", {t0}), Call("glEnable", {blend})}, 128, 0},
      {0, -3, {Call("glActiveTexture", {t0}), Call("glEnable", {blend})}, 128, 0},
      // Type 10 after 9 keeps the function and zeroes the multiplier.
      {9, 10, {Call("glActiveTexture", {t0})}, 128, 0},
      // Type 2 keeps blending on but resets the alpha value.
      {3, 2, {Call("glActiveTexture", {t0}), Call("glBlendFunc", {one, zero})}, 255, 1},
      {1, 0, {Call("glActiveTexture", {t0}), Call("glDisable", {blend}), Call("glBlendFunc", {one, zero})}, 255, 1},
  };
  for (const auto& c : cases) {
    OpenGL_state.alpha_value = 128;
    rend_SetAlphaType(c.from);
    // Set a second time because the starting type may have changed it: types 0 and 2 reset the
    // value to 255. The direct write does not touch the multiplier, which the next type change
    // works out anew.
    OpenGL_state.alpha_value = 128;
    fake().clear();
    rend_SetAlphaType(c.to);
    EXPECT_EQ(fake().calls(), c.calls) << int(c.from) << " -> " << int(c.to);
    EXPECT_EQ(OpenGL_state.alpha_type, c.to);
    EXPECT_EQ(OpenGL_state.alpha_value, c.alpha_value) << int(c.to);
    EXPECT_FLOAT_EQ(opengl_Shadow.alpha_multiplier, c.multiplier) << int(c.to);
    // Blending counts as on for every type but 0. That includes type 2, whose function (ONE, ZERO)
    // simply replaces what is beneath.
    EXPECT_EQ(opengl_Shadow.blend_enabled, c.to != 0);
  }
}

TEST_F(FakeStateTest, AlphaMultiplierByType) {
  OpenGL_state.alpha_value = 51;
  // Covers the full range of the signed byte. The counter is an int because an int8_t can never
  // reach 128, so the loop would not end.
  for (int type = -128; type < 128; type++) {
    // The type is written directly, without the setter, so the result has to be computed from the
    // state at the time of the call and not read from the shadow.
    OpenGL_state.alpha_type = static_cast<int8_t>(type);
    // Types not listed below, the negative ones and 10 among them, give 0. The second group scales
    // with the alpha value, here 51 / 255 = 0.2.
    float expected = 0.0f;
    switch (type) {
      case 0:
      case 2:
      case 4:
      case 6:
      case 12:
      case 14:
      case 32: expected = 1.0f; break;
      case 1:
      case 3:
      case 5:
      case 7:
      case 8:
      case 9:
      case 13:
      case 33: expected = 0.2f; break;
    }
    EXPECT_FLOAT_EQ(rend_GetAlphaMultiplier(), expected) << type;
  }
}

TEST_F(FakeStateTest, LightingColourModelAndTextureType) {
  // Type 2 is stored as 1, which is why the request for 1 that follows counts as a repeat and
  // sends nothing.
  rend_SetLighting(2);
  EXPECT_EQ(OpenGL_state.lighting, 1);
  EXPECT_THAT(fake().calls(), ElementsAre(Call("glActiveTexture", {GL_TEXTURE0})));
  fake().clear();
  rend_SetLighting(1);
  EXPECT_THAT(fake().calls(), IsEmpty());
  rend_SetLighting(7);
  EXPECT_EQ(OpenGL_state.lighting, 1) << "an unknown type stores nothing";
  rend_SetLighting(3);
  EXPECT_EQ(OpenGL_state.lighting, 3);

  rend_SetColorModel(1);
  // An unknown colour model is ignored as well, so the 1 from the line before stays.
  rend_SetColorModel(5);
  EXPECT_EQ(OpenGL_state.color_model, 1);

  fake().clear();
  rend_SetTextureType(1);
  EXPECT_THAT(fake().calls(),
              ElementsAre(Call("glActiveTexture", {GL_TEXTURE0}), Call("glUniform1i", {double(texture_enable_), 1})));
  // The textured byte is not a plain flag: texture type 1 stores 2 in it, and type 0 stores 0.
  EXPECT_EQ(OpenGL_state.textured, 2);
  fake().clear();
  rend_SetTextureType(7);
  EXPECT_THAT(fake().calls(), ElementsAre(Call("glActiveTexture", {GL_TEXTURE0})));
  EXPECT_EQ(OpenGL_state.texture_type, 7);
  EXPECT_EQ(OpenGL_state.textured, 2) << "type 7 leaves unit 0 and the textured byte alone";
  fake().clear();
  rend_SetTextureType(0);
  EXPECT_THAT(fake().calls(),
              ElementsAre(Call("glActiveTexture", {GL_TEXTURE0}), Call("glUniform1i", {double(texture_enable_), 0})));
  EXPECT_EQ(OpenGL_state.textured, 0);
}

TEST_F(FakeStateTest, DepthPolygonOffsetOverlayAndClears) {
  // The rows depend on their order. Depth starts switched on, so "depth off" has something to
  // change, and "depth on" then needs it off. Depth writes are not compared with the old value, so
  // the repeated row sends glDepthMask again. The amount 2.5 is not passed on: a non-zero offset
  // becomes the fixed pair -1, -1, and zero switches the offset off.
  const struct {
    const char* what;
    void (*set)();
    std::vector<ks_test::gl_call> calls;
  } cases[] = {
      {"depth off", [] { rend_SetZBufferState(0); }, {Call("glDisable", {GL_DEPTH_TEST})}},
      {"depth on",
       [] { rend_SetZBufferState(1); },
       {Call("glEnable", {GL_DEPTH_TEST}), Call("glDepthFunc", {GL_LEQUAL})}},
      {"depth writes off", [] { rend_SetZBufferWriteMask(0); }, {Call("glDepthMask", {0})}},
      {"depth writes off again", [] { rend_SetZBufferWriteMask(0); }, {Call("glDepthMask", {0})}},
      {"offset",
       [] { rend_SetPolygonOffset(2.5f); },
       {Call("glEnable", {GL_POLYGON_OFFSET_FILL}), Call("glPolygonOffset", {-1, -1})}},
      {"no offset", [] { rend_SetPolygonOffset(0.0f); }, {Call("glDisable", {GL_POLYGON_OFFSET_FILL})}},
      {"clear screen",
       [] { rend_ClearScreen(0x336699); },
       {Call("glClearColor", {float(0x33 / 255.0f), float(0x66 / 255.0f), float(0x99 / 255.0f), 0}),
        Call("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT})}},
      {"clear depth", [] { rend_ClearZBuffer(); }, {Call("glClear", {GL_DEPTH_BUFFER_BIT})}},
      {"clip window", [] { rend_SetClipWindow(1, 2, 3, 4, 0); }, {}},
      {"clip window clearing depth",
       [] { rend_SetClipWindow(1, 2, 3, 4, 1); },
       {Call("glClear", {GL_DEPTH_BUFFER_BIT})}},
  };
  for (const auto& c : cases) {
    fake().clear();
    c.set();
    EXPECT_EQ(fake().calls(), c.calls) << c.what;
  }
  // The clip window is kept as state and sends no scissor call. Its last argument decides whether
  // the depth buffer is cleared too.
  EXPECT_EQ(OpenGL_state.clip_x1, 1);
  EXPECT_EQ(OpenGL_state.clip_y1, 2);
  EXPECT_EQ(OpenGL_state.clip_x2, 3);
  EXPECT_EQ(OpenGL_state.clip_y2, 4);

  fake().clear();
  // The overlay is unit 1, so its mask is 2. Of the three calls the middle one repeats the state
  // and is dropped, which leaves two uploads.
  opengl_SetOverlayEnabled(true);
  opengl_SetOverlayEnabled(true);
  opengl_SetOverlayEnabled(false);
  EXPECT_THAT(fake().calls(), ElementsAre(Call("glUniform1i", {double(texture_enable_), 2}),
                                          Call("glUniform1i", {double(texture_enable_), 0})));
}

TEST_F(FakeStateTest, FogSettersAlwaysSend) {
  rend_SetFogEnabled(true);
  rend_SetFogEnabled(true);
  rend_SetFogRange(1, 2);
  rend_SetFogRange(1, 2);
  rend_SetFogColor(0xffffff);
  rend_SetFogColor(0xffffff);
  // Nothing is compared, so both rounds are sent. A range takes two glUniform1f calls, start and
  // end, hence four. The glUniform1i count holds because variants are off in this fixture; with
  // them on, the switch would select a program instead.
  EXPECT_EQ(fake().count("glUniform1i"), 2);
  EXPECT_EQ(fake().count("glUniform1f"), 4);
  EXPECT_EQ(fake().count("glUniform4f"), 2);
}

// The rectangle is given relative to the clip window; OpenGL counts rows from the bottom.
TEST_F(FakeStateTest, FillRectScissorsToTheRectangleAndBack) {
  rend_SetClipWindow(10, 20, 410, 320, 0);
  fake().clear();
  rend_FillRect(0xff0000, 0, 0, 100, 50);
  // On a screen 480 high, the rectangle's lower edge is at 20 + 50 = 70 from the top, so the
  // scissor starts at 480 - 70 = 410. glClear respects the scissor, which is what confines the
  // fill. Afterwards the scissor is set to the clip window, 480 - 320 = 160 up and 400 by 300 in
  // size, before the test is switched off.
  EXPECT_THAT(
      fake().calls(),
      ElementsAre(Call("glEnable", {GL_SCISSOR_TEST}), Call("glScissor", {10, 410, 100, 50}),
                  Call("glClearColor", {1, 0, 0, 0}), Call("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}),
                  Call("glScissor", {10, 160, 400, 300}), Call("glDisable", {GL_SCISSOR_TEST})));
}

// --- On the real rasteriser -------------------------------------------------------------------

GLint gl_integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

TEST(RenderState, AFreshSetUpLogsAndLeavesTheDefaults) {
  rend_Close();
  // Read before rend_Init, because the loading messages appear only when the library is not loaded
  // yet. If an earlier test has loaded it, they are not expected.
  bool first_load = !opengl_Backend.library_loaded;
  int saved = Log_threshold;
  // Lowered so that the debug messages reach the captured output. It is restored before the first
  // ASSERT, which would otherwise leave the test with the threshold changed.
  Log_threshold = KS_LOG_DEBUG;
  renderer_preferred_state pref;
  pref.width = 320;
  pref.height = 200;
  pref.gamma = 2.0f;
  ::testing::internal::CaptureStdout();
  int ok = rend_Init(&pref);
  std::string out = ::testing::internal::GetCapturedStdout();
  Log_threshold = saved;
  ASSERT_EQ(ok, 1) << out;

  const char* lines[] = {"[rend_SetRendererType@",
                         "RendererType is set to 2.",
                         "[rend_Init@",
                         "Renderer init is set to 1",
                         "[opengl_Init@",
                         "Setting up opengl mode!",
                         "OpenGL Vendor: Mesa",
                         "OpenGL Renderer: llvmpipe",
                         "OpenGL Version: 4.5",
                         "Building OpenGL translate table...",
                         "[opengl_SetDefaults@",
                         "Setting states",
                         "Setting gamma to 2.000000",
                         "OpenGL initialization at 320 x 200 was successful."};
  // Each search starts where the last fragment was found, which checks the order as well as the
  // presence. A missing fragment leaves the position alone, so the rest are still looked for and
  // reported. The vendor, renderer and version lines tie the test to Mesa's llvmpipe.
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    if (found != std::string::npos) at = found;
  }
  if (first_load) {
    EXPECT_THAT(out, HasSubstr("OpenGL: Attempting to use \"[system default library]\" for OpenGL"));
    EXPECT_THAT(out, HasSubstr("OpenGL dll loading successful."));
  }

  const render_state& s = OpenGL_state;
  EXPECT_EQ(s.initted, 1);
  EXPECT_EQ(s.filtering, 1);
  EXPECT_EQ(s.zbuffer, 1);
  EXPECT_EQ(s.texture_type, 0);
  EXPECT_EQ(s.color_model, 1);
  EXPECT_EQ(s.lighting, 0);
  EXPECT_EQ(s.alpha_type, 0);
  EXPECT_EQ(s.wrap_type, 0);
  EXPECT_EQ(s.alpha_value, 255);
  EXPECT_EQ(s.flat_color, 0xffffff);
  EXPECT_EQ(s.textured, 0xff) << "unchanged until the first texture-type change";
  // The four values are combined with a bitwise or, which is 0 only if all of them are 0.
  EXPECT_EQ(s.clip_x1 | s.clip_x2 | s.clip_y1 | s.clip_y2, 0);
  EXPECT_EQ(s.screen_width, 320);
  EXPECT_EQ(s.screen_height, 200);
  EXPECT_EQ(opengl_Shadow.blend_enabled, 0);
  EXPECT_EQ(opengl_Shadow.overlay_enabled, 0);
  EXPECT_FLOAT_EQ(opengl_Shadow.alpha_multiplier, 1.0f);
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 0u);
  EXPECT_FALSE(opengl_TextureCache.packed_pixels) << "llvmpipe's core profile does not list GL_EXT_packed_pixels";
  // Bitmap 0 is bound on both units.
  ASSERT_TRUE(opengl_TextureCache.allocated);
  EXPECT_NE(opengl_TextureCache.bitmap_textures[0], TEXTURE_CACHE_NONE);
  EXPECT_EQ(opengl_Shadow.bound_texture[0], opengl_TextureCache.bitmap_textures[0]);
  EXPECT_EQ(opengl_Shadow.bound_texture[1], opengl_TextureCache.bitmap_textures[0]);

  // What OpenGL holds: blending on with (DST_COLOR, ZERO) although alpha type 0 is recorded.
  EXPECT_EQ(gl_integer(GL_BLEND), 1);
  EXPECT_EQ(gl_integer(GL_BLEND_SRC_RGB), static_cast<GLint>(GL_DST_COLOR));
  EXPECT_EQ(gl_integer(GL_BLEND_DST_RGB), static_cast<GLint>(GL_ZERO));
  EXPECT_EQ(gl_integer(GL_DEPTH_TEST), 1);
  EXPECT_EQ(gl_integer(GL_DEPTH_FUNC), static_cast<GLint>(GL_LEQUAL));
  EXPECT_EQ(gl_integer(GL_SCISSOR_TEST), 0);
  EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0));
  // Drawing goes to the renderer's own framebuffer object, not to the window's default one.
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(opengl_Backend.frame_buffer.fbo));
  // Compared with current_program() and not with the general program, since a variant may be the
  // one in use.
  EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(opengl_Pipeline->current_program()));
  EXPECT_EQ(glGetError(), GL_NO_ERROR);

  // A request for type 0 changes nothing; the first other type sets its function anew.
  {
    // While this fake lives, calls are recorded instead of reaching the driver. The inner block
    // ends it before the next alpha type is set, which has to act on the real OpenGL state.
    ks_test::GlFake fake;
    rend_SetAlphaType(0);
    EXPECT_THAT(fake.calls(), IsEmpty());
  }
  rend_SetAlphaType(3);
  EXPECT_EQ(gl_integer(GL_BLEND_SRC_RGB), static_cast<GLint>(GL_SRC_ALPHA));
  // This test set the renderer up itself, without the GlTest fixture, so it has to close it as
  // well.
  rend_Close();
}

// A half-transparent orange quad over a clear teal background, under each alpha type.
class AlphaPixelTest : public ks_test::GlTest {};

TEST_F(AlphaPixelTest, AlphaTypesBlendAsTheirFunctionsSay) {
  const float src[4] = {1.0f, 0.5f, 0.0f, 0.5f};
  const float dst[3] = {0.0f, 128 / 255.0f, 128 / 255.0f};  // 0x008080
  // Works out the expected pixel one channel at a time, with the sum held to 1 as the framebuffer
  // does. For type 9, red is 1 * 0.5 + 0 = 0.5, or 128, and green is 0.5 * 0.5 + 0.502 = 0.752, or
  // 192.
  auto mix = [&](float (*f)(float s, float d, float a)) {
    ks_test::rgba8 out;
    out.r = static_cast<int>(std::lround(255 * std::min(1.0f, f(src[0], dst[0], src[3]))));
    out.g = static_cast<int>(std::lround(255 * std::min(1.0f, f(src[1], dst[1], src[3]))));
    out.b = static_cast<int>(std::lround(255 * std::min(1.0f, f(src[2], dst[2], src[3]))));
    return out;
  };
  // The last two rows must stay next to each other: type 10 sets no blend function, so its result
  // depends on the type set just before it.
  const struct {
    int8_t type;
    float (*f)(float s, float d, float a);
  } cases[] = {
      {0, [](float s, float, float) { return s; }},
      {2, [](float s, float, float) { return s; }},
      {1, [](float s, float d, float a) { return s * a + d * (1 - a); }},
      {8, [](float s, float d, float) { return s * d; }},
      {9, [](float s, float d, float a) { return s * a + d; }},
      {10, [](float s, float d, float a) { return s * a + d; }},  // keeps the function of 9
  };
  for (const auto& c : cases) {
    rend_ClearScreen(0x008080);
    rend_SetAlphaType(c.type);
    ks_test::DrawScreenRect(0, 0, 64, 64, src[0], src[1], src[2], src[3]);
    ks_test::rgba8 expected = mix(c.f);
    ks_test::rgba8 actual = ks_test::PixelAt(32, 32);
    expected.a = actual.a;  // the destination alpha is not what this checks
    EXPECT_TRUE(ks_test::PixelNear(actual, expected)) << "alpha type " << int(c.type);
  }
}

TEST_F(AlphaPixelTest, FillRectClearsOnlyItsRectangle) {
  rend_SetClipWindow(10, 20, 410, 320, 0);
  rend_FillRect(0x00ff00, 0, 0, 100, 50);
  // The clip window starts at (10, 20), so the rectangle covers columns 10 to 109 and rows 20 to
  // 69. The points test its first and last pixel and the neighbours just outside on the left, on
  // the right and below. Alpha is 0 inside too, because the clear colour carries alpha 0.
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(10, 20), {0, 255, 0, 0}));
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(109, 69), {0, 255, 0, 0}));
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(9, 20), {0, 0, 0, 0}));
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(110, 69), {0, 0, 0, 0}));
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(10, 70), {0, 0, 0, 0}));
  EXPECT_EQ(gl_integer(GL_SCISSOR_TEST), 0);
}

}  // namespace

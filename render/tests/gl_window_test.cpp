// The window, context and off-screen frame buffer: window modes, the letterbox, the frame flip,
// re-initialisation, reading pixels back, and set-ups that fail after the context exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/args.h"
#include "platform/log.h"
#include "files/screen_image.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "render/tests/render_tests.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"
#include "render/view_globals.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

GLint gl_integer(GLenum name, int index = 0) {
  GLint values[4] = {-1, -1, -1, -1};
  glGetIntegerv(name, values);
  return values[index];
}

renderer_preferred_state pref_of(int width, int height) {
  renderer_preferred_state pref;
  pref.width = width;
  pref.height = height;
  return pref;
}

// A window test changes the command line and the resolution entry; both come back afterwards,
// and the renderer is closed so that the next test starts from the defaults.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rend_Close();
    saved_resolution_ = Game_video_resolution;
    saved_custom_ = Screen_resolutions[7];
  }
  void TearDown() override {
    rend_SetPresentArea(0, 0, 0, 0);
    rend_Close();
    ResetArgs();
    Game_video_resolution = saved_resolution_;
    Screen_resolutions[7] = saved_custom_;
  }
  // Selects the custom resolution entry as the window size.
  static void window_size(int w, int h) {
    Screen_resolutions[7] = {static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    Game_video_resolution = 7;
  }

  int saved_resolution_ = 1;
  tVideoResolution saved_custom_{};
};

TEST(Letterbox, FitsTheFrameBufferByAspectRatio) {
  const struct {
    int w, h;
    uint32_t fb_w, fb_h;
    letterbox_rect expected;
  } cases[] = {
      {1920, 1080, 640, 480, {240, 0, 1440, 1080}},  // bars left and right
      {1080, 1920, 640, 480, {0, 555, 1080, 810}},   // taller than wide
      {1000, 900, 640, 480, {0, 75, 1000, 750}},     // wider than tall but narrower than 4:3
      {1280, 1024, 640, 480, {0, 32, 1280, 960}},    // likewise
      {1280, 960, 640, 480, {0, 0, 1280, 960}},      // same aspect
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
      {801, 600, 800, 600, {0, 0, 800, 600}},  // truncation leaves an odd column
      {0, 0, 640, 480, {0, 0, 0, 0}},
      {640, 480, 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    letterbox_rect r = opengl_LetterboxRect(c.w, c.h, c.fb_w, c.fb_h);
    EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.expected.width) << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.expected.height) << c.w << "x" << c.h;
  }
}

TEST_F(WindowTest, FullScreenUnlessWindowedAlone) {
  const struct {
    const char* line;
    bool fullscreen;
  } cases[] = {{"", true}, {"-windowed", false}, {"-windowed -fullscreen", true}, {"-fullscreen", true}};
  Game_video_resolution = 3;  // 960 x 720
  for (const auto& c : cases) {
    render_test::SetCommandLine(c.line);
    renderer_preferred_state pref = pref_of(640, 480);
    ASSERT_EQ(rend_Init(&pref), 1) << c.line;
    Uint32 flags = SDL_GetWindowFlags(opengl_Backend.window);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
    EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP, c.fullscreen) << c.line;
    if (!c.fullscreen) {
      int w = 0, h = 0;
      SDL_GetWindowSize(opengl_Backend.window, &w, &h);
      EXPECT_EQ(w, 960);
      EXPECT_EQ(h, 720);
    }
    const char* title = SDL_GetWindowTitle(opengl_Backend.window);
    EXPECT_STREQ(title, "Kestrun 3");
    rend_Close();
    EXPECT_EQ(opengl_Backend.window, nullptr);
  }
}

// The off-screen frame is scaled into the window with black bars, the window's own buffer only
// cleared and blitted into; afterwards drawing goes to the frame buffer again.
TEST_F(WindowTest, FlipScalesTheFrameIntoTheWindow) {
  render_test::SetCommandLine("-windowed");
  window_size(1000, 900);
  renderer_preferred_state pref = pref_of(640, 480);
  ASSERT_EQ(rend_Init(&pref), 1);
  rend_ClearScreen(0xff0000);

  opengl_Backend.frame_counts = {3, 12, 2};
  rend_Flip();
  EXPECT_EQ(opengl_Backend.statistics.polygons, 3);
  EXPECT_EQ(opengl_Backend.statistics.vertices, 12);
  EXPECT_EQ(opengl_Backend.statistics.texture_uploads, 2);
  EXPECT_EQ(opengl_Backend.frame_counts.polygons | opengl_Backend.frame_counts.vertices |
                opengl_Backend.frame_counts.texture_uploads,
            0);

  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(opengl_Backend.frame_buffer.fbo));
  EXPECT_EQ(gl_integer(GL_VIEWPORT, 2), 640);
  EXPECT_EQ(gl_integer(GL_VIEWPORT, 3), 480);
  EXPECT_EQ(gl_integer(GL_SCISSOR_BOX, 2), 640);

  // The window's buffer: 1000 x 750 of picture between bars of 75 rows.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  auto window_pixel = [](int x, int row_from_bottom) {
    uint8_t p[4] = {0, 0, 0, 0};
    glReadPixels(x, row_from_bottom, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return ks_test::rgba8{p[0], p[1], p[2], p[3]};
  };
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(500, 450), {255, 0, 0, 255}));
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(0, 76), {255, 0, 0, 255}));
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(999, 823), {255, 0, 0, 255}));
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(500, 73), {0, 0, 0, 255}));
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(500, 826), {0, 0, 0, 255}));
  glBindFramebuffer(GL_FRAMEBUFFER, opengl_Backend.frame_buffer.fbo);
}

// The present area, counted from the top, becomes rows from the bottom; it is cut to the frame
// buffer, and one that leaves nothing of it shows the whole frame buffer.
TEST(Letterbox, ThePresentAreaIsCutToTheFrameBuffer) {
  const struct {
    frame_area area;
    letterbox_rect expected;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 640, 480}},                    // none: the whole frame
      {{0, 40, 640, 400}, {0, 40, 640, 400}},              // a wide movie's picture
      {{80, 0, 480, 480}, {80, 0, 480, 480}},              // a square one's
      {{0, 100, 640, 300}, {0, 80, 640, 300}},             // off centre: rows counted from the bottom
      {{-10, -20, 700, 540}, {0, 0, 640, 480}},            // larger than the frame
      {{600, 400, 100, 100}, {600, 0, 40, 80}},            // past the bottom right corner
      {{640, 0, 10, 10}, {0, 0, 640, 480}},                // wholly outside
      {{0, 0, -5, 480}, {0, 0, 640, 480}},                 // negative
      {{2147483000, 0, 2147483000, 1}, {0, 0, 640, 480}},  // no overflow
  };
  for (const auto& c : cases) {
    const letterbox_rect r = opengl_PresentSource(c.area, 640, 480);
    const std::string at = std::to_string(c.area.x) + "," + std::to_string(c.area.y) + " " +
                           std::to_string(c.area.width) + "x" + std::to_string(c.area.height);
    EXPECT_EQ(r.left, c.expected.left) << at;
    EXPECT_EQ(r.bottom, c.expected.bottom) << at;
    EXPECT_EQ(r.width, c.expected.width) << at;
    EXPECT_EQ(r.height, c.expected.height) << at;
  }
}

// The bounds of an image's red pixels, counted from the top left: x, y, width, height.
struct red_bounds {
  int x, y, w, h;
};
red_bounds RedBounds(const screen_image& image) {
  int left = image.width, right = 0, top = image.height, bottom = 0;
  for (int row = 0; row < image.height; row++)
    for (int x = 0; x < image.width; x++) {
      const uint8_t* p = image.pixels + (static_cast<size_t>(row) * image.width + x) * 4;
      if (p[0] < 200 || p[1] > 50 || p[2] > 50) continue;
      const int y = image.height - 1 - row;  // rows bottom first
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  return {left, top, right - left, bottom - top};
}

// A full-screen movie on the menus' 640 x 480 frame at a 1920 x 1080 window: its 640 x 400 picture
// presented alone fills the window's height, 1728 x 1080 at (96, 0), with no 4:3 bars of the frame
// around it; read back from the window itself and from images composed as the flip does at other
// window sizes. The whole frame again (the menus) keeps its 4:3 bars.
TEST_F(WindowTest, AMovieFramePresentedAloneFillsAWideWindow) {
  render_test::SetCommandLine("-windowed");
  window_size(1920, 1080);
  renderer_preferred_state pref = pref_of(640, 480);
  ASSERT_EQ(rend_Init(&pref), 1);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(opengl_Backend.window, &w, &h);
  ASSERT_EQ(w, 1920);
  ASSERT_EQ(h, 1080);
  rend_ClearScreen(0);
  rend_SetClipWindow(0, 0, 640, 480, 0);
  rend_FillRect(0xff0000, 0, 40, 640, 440);

  rend_SetPresentArea(0, 40, 640, 400);
  rend_Flip();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  auto window_pixel = [](int x, int y) {
    uint8_t p[4] = {0, 0, 0, 0};
    glReadPixels(x, 1079 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return ks_test::rgba8{p[0], p[1], p[2], 255};
  };
  const ks_test::rgba8 red{255, 0, 0, 255}, black{0, 0, 0, 255};
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(960, 0), red)) << "the top row";
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(960, 1079), red)) << "the bottom row";
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(97, 540), red));
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(1822, 540), red));
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(94, 540), black)) << "the left bar";
  EXPECT_TRUE(ks_test::PixelNear(window_pixel(1825, 540), black)) << "the right bar";
  glBindFramebuffer(GL_FRAMEBUFFER, opengl_Backend.frame_buffer.fbo);

  const struct {
    int window_w, window_h;
    red_bounds expected;
  } cases[] = {
      {0, 0, {96, 0, 1728, 1080}},       // the game's window
      {1920, 1200, {0, 0, 1920, 1200}},  // the picture's own aspect
      {1024, 768, {0, 64, 1024, 640}},   // narrower: bars above and below
      {640, 480, {0, 40, 640, 400}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<screen_image> image(rend_CapturePresented(c.window_w, c.window_h));
    ASSERT_NE(image, nullptr);
    const red_bounds b = RedBounds(*image);
    const std::string at = std::to_string(image->width) + "x" + std::to_string(image->height);
    EXPECT_EQ(b.x, c.expected.x) << at;
    EXPECT_EQ(b.y, c.expected.y) << at;
    EXPECT_EQ(b.w, c.expected.w) << at;
    EXPECT_EQ(b.h, c.expected.h) << at;
  }
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(opengl_Backend.frame_buffer.fbo))
      << "drawing goes on into the frame";

  // The menus: the whole 4:3 frame, its bars and the picture's within (whose edges the scaling
  // blends with the frame's own bars by a row).
  rend_SetPresentArea(0, 0, 0, 0);
  rend_Flip();
  std::unique_ptr<screen_image> menus(rend_CapturePresented(0, 0));
  ASSERT_NE(menus, nullptr);
  const red_bounds b = RedBounds(*menus);
  EXPECT_EQ(b.x, 240);
  EXPECT_NEAR(b.y, 90, 1);
  EXPECT_EQ(b.w, 1440);
  EXPECT_NEAR(b.h, 900, 2);
  EXPECT_EQ(rend_CapturePresented(1 << 20, 1080), nullptr) << "larger than a frame buffer can be";
}

TEST_F(WindowTest, GetPixelCountsRowsFromTheTop) {
  renderer_preferred_state pref = pref_of(640, 480);
  ASSERT_EQ(rend_Init(&pref), 1);
  rend_ClearScreen(0);
  rend_SetClipWindow(0, 0, 640, 480, 0);
  rend_FillRect(0x204060, 0, 0, 1, 1);
  EXPECT_EQ(rend_GetPixel(0, 0), 0x00604020u) << "red in the lowest byte, alpha 0 from the clear";
  EXPECT_EQ(rend_GetPixel(0, 479), 0u);
  EXPECT_EQ(rend_GetPixel(1, 0), 0u);
}

// A mode change keeps the window, the context and its shader programs, builds a frame buffer at the
// new size, and neither loads the library nor resolves the entry points again. The kept context
// starts the new mode as a new one would: what the last mode left behind (fog, depth writes off, a
// polygon offset, another viewport) is gone, and the programs built draw at once.
TEST_F(WindowTest, ReinitKeepsTheWindowTheContextAndItsShaders) {
  render_test::SetCommandLine("-windowed");
  renderer_preferred_state pref = pref_of(640, 480);
  ASSERT_EQ(rend_Init(&pref), 1);
  Uint32 window_id = SDL_GetWindowID(opengl_Backend.window);
  vkLnxApplication app(APPFLAG_INTERACTIVE);
  opengl_Backend.app = &app;
  const SDL_GLContext context = opengl_Backend.context;
  const uint32_t contexts = opengl_Backend.contexts_created;
  ASSERT_TRUE(opengl_Pipeline);
  const GLuint program = opengl_Pipeline->program.program();

  // The first mode draws fogged and textured, without depth writes, with a polygon offset: every
  // state variant it needs is built now.
  rend_SetFogEnabled(true);
  rend_SetFogRange(0.0f, 1.0f);
  rend_SetFogColor(0xff0000);
  rend_SetZBufferWriteMask(0);
  rend_SetPolygonOffset(1.0f);
  rend_SetAlphaType(2);
  rend_SetAlphaType(0);
  opengl_Set2DMode();
  ks_test::DrawScreenRect(0, 0, 10, 10, 0, 0, 1, 1);
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(5, 5), {255, 0, 0, 255})) << "fogged to red";
  const uint32_t compiles = opengl_ShaderCompiles;

  opengl_Backend.preferred_state.width = 800;
  opengl_Backend.preferred_state.height = 600;
  ::testing::internal::CaptureStdout();
  int ok = opengl_Reinit();
  std::string out = ::testing::internal::GetCapturedStdout();
  opengl_Backend.app = nullptr;
  ASSERT_EQ(ok, 1) << out;
  EXPECT_EQ(SDL_GetWindowID(opengl_Backend.window), window_id);
  EXPECT_EQ(opengl_Backend.context, context);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  EXPECT_EQ(opengl_Backend.contexts_created, contexts);
  EXPECT_EQ(opengl_ShaderCompiles, compiles) << "no shader compiled again";
  EXPECT_THAT(out, Not(HasSubstr("Loading OpenGL dll")));
  EXPECT_THAT(out, HasSubstr("OpenGL initialization at 800 x 600 was successful."));
  EXPECT_TRUE(opengl_EntryPoints.empty());
  EXPECT_EQ(opengl_Backend.frame_buffer.width, 800u);
  EXPECT_EQ(opengl_Backend.frame_buffer.height, 600u);
  EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(opengl_Backend.frame_buffer.fbo));
  EXPECT_EQ(OpenGL_state.screen_width, 800);
  EXPECT_EQ(app.wnd_x, 0);
  EXPECT_EQ(app.wnd_w, 800);
  EXPECT_EQ(app.wnd_h, 600);

  // Back to the starting state of a new context and pipeline.
  ASSERT_TRUE(opengl_Pipeline);
  EXPECT_EQ(opengl_Pipeline->program.program(), program);
  EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(opengl_Pipeline->current_program()));
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 0u);
  EXPECT_EQ(gl_integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  EXPECT_EQ(gl_integer(GL_POLYGON_OFFSET_FILL), GL_FALSE);
  EXPECT_EQ(gl_integer(GL_VIEWPORT, 2), 800);
  EXPECT_EQ(gl_integer(GL_VIEWPORT, 3), 600);

  // The new frame buffer and the kept programs draw, unfogged.
  rend_SetAlphaType(2);
  rend_SetAlphaType(0);
  opengl_Set2DMode();
  ks_test::DrawScreenRect(700, 500, 800, 600, 0, 1, 0, 1);
  EXPECT_TRUE(ks_test::PixelNear(ks_test::PixelAt(799, 599), {0, 255, 0, 255}));
  EXPECT_EQ(opengl_ShaderCompiles, compiles);

  // Closing still ends the context; the next start makes a new one with new programs.
  rend_Close();
  ASSERT_EQ(rend_Init(&pref), 1);
  EXPECT_EQ(opengl_Backend.contexts_created, contexts + 1);
  EXPECT_GT(opengl_ShaderCompiles, compiles);
}

TEST_F(WindowTest, CloseAndGammaAndErrorText) {
  renderer_preferred_state pref = pref_of(640, 480);
  ASSERT_EQ(rend_Init(&pref), 1);
  int saved = Log_threshold;
  Log_threshold = KS_LOG_DEBUG;
  ::testing::internal::CaptureStdout();
  rend_SetGammaValue(1.25f);
  rend_CloseOpenGLWindow();
  rend_Close();
  rend_Close();  // harmless on a closed renderer
  opengl_Close(false);
  std::string out = ::testing::internal::GetCapturedStdout();
  Log_threshold = saved;
  EXPECT_FLOAT_EQ(opengl_Backend.preferred_state.gamma, 1.25f);
  EXPECT_THAT(out, HasSubstr("Setting gamma to 1.250000"));
  EXPECT_THAT(out, HasSubstr("SHUTTING DOWN WINDOWED OPENGL!"));
  EXPECT_THAT(out, HasSubstr("CLOSE: Renderer init is set to 1"));
  EXPECT_THAT(out, HasSubstr("CLOSE: Renderer init is set to 0"));
  EXPECT_EQ(opengl_Backend.window, nullptr);
  EXPECT_EQ(opengl_Backend.context, nullptr);
  EXPECT_EQ(OpenGL_state.initted, 0);
  EXPECT_EQ(rend_GetPixel(0, 0), 0u) << "nothing to read while closed";

  rend_SetErrorMessage(std::string(300, 'x').c_str());
  EXPECT_EQ(std::string(rend_GetErrorMessage()), std::string(255, 'x'));
}

// Failures after the context exists tear everything down and report; nothing is thrown.
TEST_F(WindowTest, FailuresAfterTheContextExistLeaveNothingBehind) {
  const struct {
    const char* what;
    void (*arrange)(ks_test::GlFake&);
    const char* log;
    const char* error_text;
  } cases[] = {
      {"incomplete frame buffer", [](ks_test::GlFake& f) { f.framebuffer_status = 0; },
       "OpenGL: our framebuffer object is incomplete, giving up",
       "OpenGL: our framebuffer object is incomplete, giving up"},
      {"shader compile", [](ks_test::GlFake& f) { f.compile_log = "0:1(1): error: bad"; },
       "OpenGL: shader pipeline failed: 0:1(1): error: bad", "0:1(1): error: bad"},
      {"shader link", [](ks_test::GlFake& f) { f.link_log = "link error"; },
       "OpenGL: shader pipeline failed: link error", "link error"},
  };
  for (const auto& c : cases) {
    ks_test::GlFake fake;
    fake.refill_registry();
    c.arrange(fake);
    rend_SetErrorMessage("untouched");
    renderer_preferred_state pref = pref_of(640, 480);
    ::testing::internal::CaptureStdout();
    int ok = rend_Init(&pref);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0) << c.what;
    EXPECT_THAT(out, HasSubstr(c.log)) << c.what;
    EXPECT_STREQ(rend_GetErrorMessage(), c.error_text) << c.what;
    EXPECT_EQ(opengl_Backend.window, nullptr) << c.what;
    EXPECT_EQ(opengl_Backend.context, nullptr) << c.what;
    EXPECT_FALSE(opengl_Pipeline) << c.what;
    EXPECT_EQ(opengl_Backend.frame_buffer.fbo, 0u) << c.what;
    EXPECT_GT(fake.count("glDeleteFramebuffers"), 0) << c.what;
    rend_Close();
  }
}

}  // namespace

// The headless OpenGL fixture; see gl_fixture.h.
#include "tests/support/gl_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "files/bitmap.h"
#include "files/screen_image.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/rend_draw.h"

namespace ks_test {

void InitBitmapsOnce() {
  static bool bitmaps_ready = false;
  if (!bitmaps_ready) {
    bm_InitBitmaps();
    bitmaps_ready = true;
  }
}

::testing::AssertionResult StartRenderer(int width, int height) {
  InitBitmapsOnce();
  if (OpenGL_state.initted && OpenGL_state.screen_width == width && OpenGL_state.screen_height == height)
    return ::testing::AssertionSuccess();
  rend_Close();
  renderer_preferred_state pref;
  pref.width = width;
  pref.height = height;
  if (!rend_Init(&pref)) {
    // The usual cause of a run outside ctest: the test main's default driver has no OpenGL.
    const char* driver = getenv("SDL_VIDEODRIVER");
    return ::testing::AssertionFailure() << "rend_Init failed: " << rend_GetErrorMessage()
                                         << "(SDL_VIDEODRIVER=" << (driver ? driver : "")
                                         << "; the drawing tests need SDL_VIDEODRIVER=offscreen)";
  }
  return ::testing::AssertionSuccess();
}

void GlTest::SetUp() {
  ASSERT_TRUE(StartRenderer());
  // The state a fresh set-up records, without paying for a new context. A fresh set-up leaves
  // blending switched on behind a recorded alpha type 0; going through type 2 switches it off.
  rend_SetAlphaType(2);
  rend_SetAlphaType(0);
  rend_SetTextureType(0);
  rend_SetLighting(0);
  rend_SetColorModel(1);
  rend_SetZBufferState(1);
  rend_SetZBufferWriteMask(1);
  rend_SetFogEnabled(false);
  opengl_SetOverlayEnabled(false);
  rend_SetAlphaFactor(1);  // kept across set-ups: the last one an earlier test set
  rend_SetClipWindow(0, 0, OpenGL_state.screen_width, OpenGL_state.screen_height, 0);
  opengl_Set2DMode();
  rend_ClearScreen(0);
  // A fresh texture cache too: a handle an earlier test drew keeps its texture and the wrap and
  // filter set on it, which a draw that only binds (opengl_MakeBitmapCurrent) would inherit.
  rend_ResetCache();
}

void DrawFan(const test_vertex* vertices, int count) {
  shader_vertex_buffer& vb = opengl_Pipeline->program.vertex_buffer();
  glBindBuffer(GL_ARRAY_BUFFER, vb.vbo);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(test_vertex)), vertices);
  glDrawArrays(GL_TRIANGLE_FAN, 0, count);
}

void DrawScreenRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a, float z) {
  test_vertex v[4] = {
      {x1, y1, z, r, g, b, a, 0, 0, 0, 1, 0, 0, 0, 1},
      {x2, y1, z, r, g, b, a, 1, 0, 0, 1, 1, 0, 0, 1},
      {x2, y2, z, r, g, b, a, 1, 1, 0, 1, 1, 1, 0, 1},
      {x1, y2, z, r, g, b, a, 0, 1, 0, 1, 0, 1, 0, 1},
  };
  DrawFan(v, 4);
}

rgba8 PixelAt(int x, int y) {
  uint32_t p = rend_GetPixel(x, y);
  return rgba8{static_cast<int>(p & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>((p >> 16) & 0xff),
               static_cast<int>(p >> 24)};
}

::testing::AssertionResult PixelNear(rgba8 actual, rgba8 expected, int tolerance) {
  auto near = [&](int a, int e) { return std::abs(a - e) <= tolerance; };
  if (near(actual.r, expected.r) && near(actual.g, expected.g) && near(actual.b, expected.b) &&
      near(actual.a, expected.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                       << actual.a << ") expected (" << expected.r << ", " << expected.g << ", "
                                       << expected.b << ", " << expected.a << ") within " << tolerance;
}

void SaveScreenPicture(const std::filesystem::path& path, const char* what) {
  screen_image* image = rend_CaptureScreen();
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
  std::filesystem::create_directories(path.parent_path());
  EXPECT_TRUE(screen_image_SavePNG(image, path.c_str()));
  delete image;
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
  std::printf("%s written to %s\n", what, path.c_str());
}

}  // namespace ks_test

// The headless OpenGL fixture: the real renderer on SDL's offscreen driver (EGL and Mesa's
// software rasteriser, no X server), brought up once and kept for the tests that draw, plus a few
// helpers that draw straight through the shader pipeline and read pixels back.
//
// Test programs that use it run with SDL_VIDEODRIVER=offscreen and never call SDL_Quit: the entry
// points resolved at the first set-up must stay valid for the whole run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "render/renderer.h"

namespace ks_test {

// Sets the bitmap table up the first time it is called in a run; slot 0 (the error bitmap) is what
// a fresh renderer set-up binds.
void InitBitmapsOnce();

// Starts the renderer with a frame buffer of width x height unless it runs at that size already;
// sets the bitmap table up first, once per run.
::testing::AssertionResult StartRenderer(int width = 640, int height = 480);

// A test on the running renderer: SetUp starts it at 640 x 480 (when needed), clears the frame
// buffer to black and puts the drawing state back to what a fresh set-up records, with blending
// off and an alpha factor of 1, screen-space transforms, the clip window over the whole screen and
// an empty texture cache.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// One vertex as the pipeline reads it: position, colour, and the two texture sets.
struct test_vertex {
  float x, y, z;
  float r, g, b, a;
  float u0, v0, s0, t0;
  float u1, v1, s1, t1;
};
static_assert(sizeof(test_vertex) == 60);

// Draws count vertices as one triangle fan from the start of the pipeline's vertex buffer, with
// whatever transforms and state are set.
void DrawFan(const test_vertex* vertices, int count);
// Draws an axis-aligned rectangle in screen space (opengl_Set2DMode): (x1, y1) top left to
// (x2, y2) bottom right in frame-buffer pixels, one colour, texture coordinates 0..1 on both sets.
void DrawScreenRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a, float z = 0.0f);

// The four channels of rend_GetPixel.
struct rgba8 {
  int r, g, b, a;
};
rgba8 PixelAt(int x, int y);
// True when each channel is within tolerance of the expected value.
::testing::AssertionResult PixelNear(rgba8 actual, rgba8 expected, int tolerance = 2);

// Captures the screen, makes it opaque and writes it as a PNG at path (making its folder), for a
// person to look at; prints where the picture of `what` went. A failed capture or write, or a
// suspiciously small file, fails the calling test.
void SaveScreenPicture(const std::filesystem::path& path, const char* what);

}  // namespace ks_test

// The back end's drawing state reset shared by the recorded and counting GL tests.
#include "tests/support/draw_state.h"

#include "render/g3.h"
#include "render/g3_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/rend_draw.h"
#include "render/render_local.h"

namespace ks_test {

// Brings the renderer's global state to a fixed start and tears it down again. The pipeline,
// texture cache and translate tables are built first, then the state is zeroed and the non-zero
// values are filled in. Release frees the three in reverse order of building.
void ResetDrawingState(int width, int height) {
  opengl_BuildShaderPipeline();
  opengl_InitTextureCache();
  opengl_BuildTranslateTables(false);
  // Clears everything, so it must come before the assignments below; fields they don't name stay
  // zeroed.
  OpenGL_state = {};
  OpenGL_state.screen_width = width;
  OpenGL_state.screen_height = height;
  OpenGL_state.clip_x2 = width;
  OpenGL_state.clip_y2 = height;
  OpenGL_state.alpha_value = 255;
  OpenGL_state.zbuffer = 1;
  opengl_Shadow = {};
  opengl_UpdateAlphaMultiplier();
  g3_TransformMode = G3_TRANSFORM_NOT_SET;
  rend_SetAlphaFactor(1);
  rend_SetOverlayType(0);
  rend_SetOverlayMap(-1);
  g3_View.z_bias = 0;
}

void ReleaseDrawingState() {
  opengl_FreeTranslateTables();
  opengl_FreeTextureCache();
  opengl_DestroyShaderPipeline();
  OpenGL_state = {};
  g3_View.z_bias = 0;
}

void ResetInstanceStack() { g3_ResetInstanceStack(); }

float CurrentZBias() { return g3_View.z_bias; }

}  // namespace ks_test

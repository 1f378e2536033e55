// Render state and its setters. The setters of alpha type, lighting, texture type and depth test
// compare with the stored value first, so that the game's many redundant calls cost no OpenGL call,
// and have an open run of 2D quads drawn before they send a change; the fog setters and the depth
// write mask always send.
#include "render/gl_state_local.h"

#include "platform/log.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/render_local.h"
#include "render/rend_draw_local.h"
#include "render/renderer.h"

render_state OpenGL_state;
opengl_shadow_state opengl_Shadow;

namespace {

float channel(uint32_t color, int shift) { return ((color >> shift) & 0xff) / 255.0f; }

// Whether a pixel of alpha 1 drawn with the current alpha type hides what was beneath it: the
// types that blend by the source alpha, or not at all. The near-depth mask writes depth only then
// (and only where the drawing asked for depth writes).
bool mask_may_write() {
  if (!opengl_Shadow.depth_write) return false;
  switch (OpenGL_state.alpha_type) {
    case ALPHA_TYPE_OPAQUE:
    case ALPHA_TYPE_OPAQUE_BLENDED:
    case 1:
    case ALPHA_TYPE_CONSTANT:
    case 4:
    case 5:
    case 6:
    case 7: return true;
    default: return false;
  }
}

}  // namespace

float rend_GetAlphaMultiplier() {
  float fraction = OpenGL_state.alpha_value / 255.0f;
  // The multiplier column of the alpha-type table.
  switch (OpenGL_state.alpha_type) {
    case ALPHA_TYPE_OPAQUE:
    case ALPHA_TYPE_OPAQUE_BLENDED:
    case 4:
    case 6:
    case 12:
    case 14:
    case 32: return 1.0f;
    case 1:
    case ALPHA_TYPE_CONSTANT:
    case 5:
    case 7:
    case 8:
    case 9:
    case 13:
    case 33: return fraction;
    default: return 0.0f;
  }
}

void opengl_UpdateAlphaMultiplier() { opengl_Shadow.alpha_multiplier = rend_GetAlphaMultiplier(); }

void rend_SetAlphaType(int8_t type) {
  if (type == OpenGL_state.alpha_type) return;
  rend_FlushQuadRun();  // the waiting quads draw under the state they were given
  glActiveTexture(GL_TEXTURE0);
  if (type != ALPHA_TYPE_OPAQUE && !opengl_Shadow.blend_enabled) {
    glEnable(GL_BLEND);
    opengl_Shadow.blend_enabled = 1;
  } else if (type == ALPHA_TYPE_OPAQUE && opengl_Shadow.blend_enabled) {
    glDisable(GL_BLEND);
    opengl_Shadow.blend_enabled = 0;
  }
  // The blend-function column of the alpha-type table.
  switch (type) {
    case ALPHA_TYPE_OPAQUE:
    case ALPHA_TYPE_OPAQUE_BLENDED:
      OpenGL_state.alpha_value = 255;
      opengl_UpdateAlphaMultiplier();
      glBlendFunc(GL_ONE, GL_ZERO);
      break;
    case 1:
    case ALPHA_TYPE_CONSTANT:
    case 4:
    case 5:
    case 6:
    case 7: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 8: glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
    case 9:
    case 12:
    case 13:
    case 14:
    case 33: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    default:  // the function stays as it was
      break;
  }
  OpenGL_state.alpha_type = type;
  opengl_UpdateAlphaMultiplier();
  if (opengl_Shadow.near_depth_mask) opengl_Pipeline->SetMaskDepthWrite(mask_may_write());
}

void rend_SetLighting(int type) {
  if (type == OpenGL_state.lighting) return;
  rend_FlushQuadRun();  // the waiting quads draw under the state they were given
  glActiveTexture(GL_TEXTURE0);
  switch (type) {
    case LS_NONE: OpenGL_state.lighting = LS_NONE; break;
    case LS_VERTEX:
    case LS_VERTEX_ALIAS: OpenGL_state.lighting = LS_VERTEX; break;
    case LS_FLAT: OpenGL_state.lighting = LS_FLAT; break;
    default: break;
  }
}

void rend_SetColorModel(int model) {
  if (model == CM_MONO || model == CM_RGB) OpenGL_state.color_model = model;
}

void rend_SetTextureType(int type) {
  if (type == OpenGL_state.texture_type) return;
  rend_FlushQuadRun();  // the waiting quads draw under the state they were given
  glActiveTexture(GL_TEXTURE0);
  if (type == 0) {
    opengl_Pipeline->SetTextureEnabled(0, false);
    OpenGL_state.textured = TEXTURED_OFF;
  } else if (type >= 1 && type <= 4) {
    opengl_Pipeline->SetTextureEnabled(0, true);
    OpenGL_state.textured = TEXTURED_ON;
  }
  OpenGL_state.texture_type = type;
}

void rend_SetFlatColor(uint32_t color) { OpenGL_state.flat_color = static_cast<int32_t>(color); }

void rend_SetZBufferState(int8_t state) {
  if (static_cast<uint8_t>(state) == OpenGL_state.zbuffer) return;
  rend_FlushQuadRun();  // the waiting quads draw under the state they were given
  OpenGL_state.zbuffer = static_cast<uint8_t>(state);
  if (state) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
}

void rend_SetZBufferWriteMask(int8_t state) {
  opengl_Shadow.depth_write = state ? 1 : 0;
  if (opengl_Shadow.near_depth_mask) {
    opengl_Pipeline->SetMaskDepthWrite(mask_may_write());
  } else {
    glDepthMask(state ? GL_TRUE : GL_FALSE);
  }
}

bool rend_SetNearDepthMask(bool on) {
  if (!opengl_Pipeline) return false;
  if (on == (opengl_Shadow.near_depth_mask != 0)) return true;
  if (on) {
    if (!opengl_Pipeline->SetOpaqueMask(true)) {
      opengl_Pipeline->SetOpaqueMask(false);
      glDepthMask(opengl_Shadow.depth_write ? GL_TRUE : GL_FALSE);
      return false;
    }
    opengl_Shadow.near_depth_mask = 1;
    rend_SetZBufferState(1);
    opengl_Pipeline->SetMaskDepthWrite(mask_may_write());
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthRange(0.0, 0.0);
  } else {
    opengl_Shadow.near_depth_mask = 0;
    opengl_Pipeline->SetOpaqueMask(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthRange(0.0, 1.0);
    glDepthMask(opengl_Shadow.depth_write ? GL_TRUE : GL_FALSE);
  }
  return true;
}

void rend_SetFogEnabled(bool on) { opengl_Pipeline->SetFogEnabled(on); }

void rend_SetFogRange(float start, float end) { opengl_Pipeline->SetFogRange(start, end); }

void rend_SetFogColor(uint32_t color) { opengl_Pipeline->SetFogColor(color); }

void rend_SetClipWindow(int x1, int y1, int x2, int y2, int flags) {
  if (flags & 1) rend_ClearZBuffer();
  OpenGL_state.clip_x1 = x1;
  OpenGL_state.clip_y1 = y1;
  OpenGL_state.clip_x2 = x2;
  OpenGL_state.clip_y2 = y2;
  g3_TransformsCurrent = false;
}

void rend_ClearScreen(uint32_t color) {
  glClearColor(channel(color, 16), channel(color, 8), channel(color, 0), 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void rend_ClearZBuffer() { glClear(GL_DEPTH_BUFFER_BIT); }

void rend_FillRect(uint32_t color, int x1, int y1, int x2, int y2) {
  const render_state& s = OpenGL_state;
  glEnable(GL_SCISSOR_TEST);
  glScissor(x1 + s.clip_x1, s.screen_height - (y2 - y1) - (y1 + s.clip_y1), x2 - x1, y2 - y1);
  glClearColor(channel(color, 16), channel(color, 8), channel(color, 0), 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glScissor(s.clip_x1, s.screen_height - s.clip_y2, s.clip_x2 - s.clip_x1, s.clip_y2 - s.clip_y1);
  glDisable(GL_SCISSOR_TEST);
}

void rend_SetPolygonOffset(float value) {
  if (value == 0.0f) {
    glDisable(GL_POLYGON_OFFSET_FILL);
  } else {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -1.0f);
  }
}

void rend_EmptyEntry1() {}

void opengl_SetOverlayEnabled(bool on) {
  if (static_cast<uint8_t>(on) == opengl_Shadow.overlay_enabled) return;
  opengl_Shadow.overlay_enabled = on;
  opengl_Pipeline->SetTextureEnabled(1, on);
}

void opengl_SetDefaults() {
  LOG_INFO("Setting states");
  render_state& s = OpenGL_state;
  s.flat_color = 0xffffff;
  s.filtering = 0xff;
  s.zbuffer = 0xff;
  s.textured = TEXTURED_UNKNOWN;
  s.lighting = LS_VERTEX;
  s.color_model = CM_MONO;
  s.alpha_type = ALPHA_TYPE_OPAQUE_BLENDED;

  glEnable(GL_BLEND);
  glEnable(GL_DITHER);
  opengl_Shadow.blend_enabled = 1;
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE);

  s.alpha_value = 255;
  opengl_UpdateAlphaMultiplier();
  s.filtering = 1;
  rend_SetLighting(LS_NONE);
  if (s.texture_type != 0) {
    glActiveTexture(GL_TEXTURE0);
    opengl_Pipeline->SetTextureEnabled(0, false);
    s.textured = TEXTURED_OFF;
    s.texture_type = 0;
  }
  rend_SetColorModel(CM_RGB);
  rend_SetZBufferState(1);
  rend_SetGammaValue(opengl_Backend.preferred_state.gamma);

  opengl_Shadow.bound_texture[0] = opengl_Shadow.bound_texture[1] = OPENGL_NO_TEXTURE;
  opengl_Shadow.overlay_enabled = 0;

  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, s.screen_width, s.screen_height);
  glDisable(GL_SCISSOR_TEST);

  opengl_SetupTexture(0, MAP_TYPE_BITMAP, 0);
  opengl_SetupTexture(0, MAP_TYPE_BITMAP, 1);

  glActiveTexture(GL_TEXTURE1);
  opengl_Pipeline->SetTextureEnabled(1, false);

  // The alpha type stays recorded as 0 with blending recorded off, so the first change to another
  // type sets the function anew while a request for 0 changes nothing.
  glEnable(GL_BLEND);
  glEnable(GL_DITHER);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  glActiveTexture(GL_TEXTURE0);
}

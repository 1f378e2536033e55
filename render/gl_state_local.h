// The back end's render state beyond the public record: the shadow variables that mirror what was
// last sent to OpenGL (blending, the overlay unit, bound texture names), the alpha multiplier, and
// the operations that only the back end calls.
#pragma once

#include <cstdint>

#include "render/gl_defs_local.h"

constexpr GLuint OPENGL_NO_TEXTURE = 9999999;

// The shadows of what was last sent to OpenGL, in one record so that a test puts them back with one
// assignment.
struct opengl_shadow_state {
  uint8_t blend_enabled = 0;    // GL_BLEND as rend_SetAlphaType last switched it
  uint8_t overlay_enabled = 0;  // texture unit 1 as opengl_SetOverlayEnabled last switched it
  GLuint bound_texture[2] = {OPENGL_NO_TEXTURE, OPENGL_NO_TEXTURE};  // units 0 and 1; NO_TEXTURE forces a bind
  float alpha_multiplier = 1.0f;  // rend_GetAlphaMultiplier of the current alpha type and value
  uint8_t depth_write = 1;        // the depth write rend_SetZBufferWriteMask last asked for
  uint8_t near_depth_mask = 0;    // rend_SetNearDepthMask is on
};
extern opengl_shadow_state opengl_Shadow;

// Switches texture unit 1 on or off in the shader pipeline when the request differs from the
// shadow.
void opengl_SetOverlayEnabled(bool on);
// The default drawing state of a fresh context; run by opengl_Init only.
void opengl_SetDefaults();
// Recomputes opengl_Shadow.alpha_multiplier from the current alpha type and value.
void opengl_UpdateAlphaMultiplier();

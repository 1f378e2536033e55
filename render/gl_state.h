// The back end's render state beyond the public record: the shadow variables that mirror what was
// last sent to OpenGL (blending, the overlay unit, bound texture names), the alpha multiplier, and
// the operations that only the back end calls.
#pragma once

#include <cstdint>

#include "render/gl_defs.h"

// Whether GL_BLEND was last switched on by rend_SetAlphaType.
extern uint8_t opengl_BlendEnabled;
// Whether texture unit 1 was last switched on by opengl_SetOverlayEnabled.
extern uint8_t opengl_OverlayEnabled;
// Texture name bound on units 0 and 1; OPENGL_NO_TEXTURE forces the next bind.
extern GLuint opengl_BoundTexture[2];
constexpr GLuint OPENGL_NO_TEXTURE = 9999999;
// rend_GetAlphaMultiplier for the current alpha type and value, kept for the vertex conversions.
extern float opengl_AlphaMultiplier;

// Switches texture unit 1 on or off in the shader pipeline when the request differs from the
// shadow.
void opengl_SetOverlayEnabled(bool on);
// The default drawing state of a fresh context; run by opengl_Init only.
void opengl_SetDefaults();
// Recomputes opengl_AlphaMultiplier from the current alpha type and value.
void opengl_UpdateAlphaMultiplier();

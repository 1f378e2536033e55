// Internals shared by the model-drawing files: the drawing state that an entry point sets up and
// the submodel walk and face drawing read, and the lookup of a face's object lightmap.
#pragma once

#include <cstdint>

#include "render/polymodel.h"
#include "render/polymodel_draw.h"

// Lighting modes of a draw.
constexpr int MODEL_LIGHT_UNLIT = 0;
constexpr int MODEL_LIGHT_GOURAUD = 1;
constexpr int MODEL_LIGHT_LIGHTMAPPED = 2;

// The drawing state of the current entry point. Directions and positions are in the frame of the
// submodel being drawn (PushModelLightingFrame carries them down).
struct model_draw_state {
  int lighting_mode;                // MODEL_LIGHT_
  float scale_r, scale_g, scale_b;  // channel scales
  bool use_effect;                  // the call's use-effect flag
  bool glow_pass;                   // the second pass over glows and facing submodels
  vector light_dir;                 // gouraud light direction
  vector fog_normal, fog_point;     // working copies of the effect's positions
  vector spec_light_pos;
  vector bump_light_pos;
  model_effect effect;  // the record SetPolymodelEffect copied last
};
extern model_draw_state Model_draw_state;

// True when the current draw uses its effect and the effect has any of the flags.
inline bool model_effect_on(uint32_t flags) {
  return Model_draw_state.use_effect && (Model_draw_state.effect.flags & flags) != 0;
}

// Packs 0..1 channels as red << 16 | green << 8 | blue, each int(c x 255) kept to 8 bits.
inline int32_t model_pack_color(float r, float g, float b) {
  return (static_cast<int32_t>(r * 255) & 0xff) << 16 | (static_cast<int32_t>(g * 255) & 0xff) << 8 |
         (static_cast<int32_t>(b * 255) & 0xff);
}

// The object lightmap of face `face` of submodel `sm` in the record the view named for this draw:
// the lightmap handle and the corners' lightmap u and v. False when the record, the submodel's
// face list or the face's lightmap entry is missing or does not match the face.
bool ModelFaceLightmap(const poly_model* pm, int sm, int face, int* lightmap, const float** u, const float** v);

// Draws every face as its own polygon with its own state changes, as faces were drawn before
// equal-state runs were batched: the reference the tests hold the batched drawing to. False (the
// default): consecutive faces of equal state, and each effect pass, go to OpenGL as one batch.
extern bool Model_draw_face_by_face;

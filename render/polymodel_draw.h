// Drawing polygon models: the three entry points (unlit, lit per vertex by one light direction,
// lightmapped), the effect record callers fill before drawing with effects (transparency, jitter,
// tints, custom texture or colour, fog, specular highlights, thrusters, glow colours), the submodel
// walk under nested instance frames, and the glow, thruster and facing sprites of the second pass.
// Main thread only; the renderer and a 3D view (g3_StartFrame) must be running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"
#include "render/g3.h"

struct poly_model;

// ---- The effect record ----

// Effect flags (model_effect.flags).
constexpr uint32_t MEF_ALPHA = 0x1;            // texture opacity x alpha; untextured faces take alpha
constexpr uint32_t MEF_DEFORM = 0x2;           // every vertex scaled by a random 1 +- deform_range
constexpr uint32_t MEF_COLOR = 0x4;            // colour multipliers on vertex light and flat colours (gouraud)
constexpr uint32_t MEF_CUSTOM_COLOR = 0x40;    // "MultiColor" faces drawn in custom_color
constexpr uint32_t MEF_CUSTOM_TEXTURE = 0x80;  // custom submodels drawn, in custom_texture
constexpr uint32_t MEF_FOG = 0x100;            // fog pass over the facing faces
constexpr uint32_t MEF_SPECULAR = 0x200;       // specular pass over every facing face
constexpr uint32_t MEF_SPECULAR_TEX = 0x400;   // specular pass over faces with a specular texture
constexpr uint32_t MEF_THRUSTER = 0x800;       // glows and thrusters drawn as engine trails
constexpr uint32_t MEF_NO_GLOW = 0x4000;       // no glow sprites
constexpr uint32_t MEF_GLOW_COLOR = 0x8000;    // glows and thrusters in glow_r, glow_g, glow_b
constexpr uint32_t MEF_BUMP_LIGHT = 0x10000;   // bump_light_pos carried into submodel frames

// Fog modes (model_effect.fog_mode).
constexpr int32_t MODEL_FOG_FROM_VIEWER = 1;  // fog grows from the viewer; any other value: from the plane

// What a caller asks of the next draws with the use-effect argument set; SetPolymodelEffect copies
// it. Colours are 0 to 1 unless said; positions and directions are in the world.
struct model_effect {
  uint32_t flags;                // MEF_ flags
  float alpha;                   // MEF_ALPHA: 0 to 1
  float deform_range;            // MEF_DEFORM and jitter submodels
  float mult_r, mult_g, mult_b;  // MEF_COLOR
  float fog_r, fog_g, fog_b;     // MEF_FOG
  int32_t custom_texture;        // MEF_CUSTOM_TEXTURE: texture handle
  uint32_t custom_color;         // MEF_CUSTOM_COLOR: red << 16 | green << 8 | blue
  float spec_r, spec_g, spec_b;  // MEF_SPECULAR, MEF_SPECULAR_TEX
  vector spec_light_pos;
  float spec_intensity;
  vector bump_light_pos;  // MEF_BUMP_LIGHT: carried along, no visible effect
  float unread84;         // callers set it; drawing does not read it
  float fog_depth;        // MEF_FOG: view distance from no fog to full fog
  float unread92;
  int32_t unread96;
  vector fog_plane_normal;  // MEF_FOG
  vector fog_plane_point;
  int32_t fog_mode;             // MODEL_FOG_FROM_VIEWER, else the fog starts at the plane
  float thruster_length_scale;  // MEF_THRUSTER
  float thruster_size_scale;
  float glow_r, glow_g, glow_b;  // MEF_GLOW_COLOR
};
static_assert(offsetof(model_effect, custom_texture) == 36 && offsetof(model_effect, spec_light_pos) == 56 &&
                  offsetof(model_effect, fog_depth) == 88 && offsetof(model_effect, fog_plane_normal) == 100 &&
                  offsetof(model_effect, fog_mode) == 124 && offsetof(model_effect, glow_r) == 136 &&
                  sizeof(model_effect) == 148,
              "callers fill the effect record by its byte layout");

// Copies the whole record into the drawing state; it stays until the next call.
void SetPolymodelEffect(const model_effect* effect);
// The record the drawing state holds now.
const model_effect& GetPolymodelEffect();

// ---- Globals read by the drawing ----

// The bitmap glows and thrusters show: the "thrustball" image of the fireball table, set by the
// fireball set-up (0, the error bitmap, until then).
extern int Model_glow_bitmap;
// The "MultiColor" texture, looked up on the first draw that needs it and kept; -1 until then.
extern int MultiColor_texture;

// ---- Entry points ----
// Each takes the model's position and orientation (world), the model slot, the normalised times
// of its submodels (null: rest pose), and at the end a submodel mask (bit n % 32 selects submodel
// n; -1 all), the use-effect flag and the keep-tree flag. A mask other than -1 with keep-tree 0
// draws each selected submodel other than 0 alone about its own centre. A bad or free slot, or a
// model that cannot be paged in, draws nothing.

// Unlit; the channel scales are stored for later lightmapped draws.
void DrawPolygonModel(const vector* pos, const matrix* orient, int model_num, const float* times, float r, float g,
                      float b, int32_t mask, uint8_t use_effect, uint8_t keep_tree);
// Lit per vertex from the world light direction, scaled per channel; `unused` is ignored.
void DrawPolygonModelGouraud(const vector* pos, const matrix* orient, int model_num, const float* times, int unused,
                             const vector* light_dir, float r, float g, float b, int32_t mask, uint8_t use_effect,
                             uint8_t keep_tree);
// With the lightmaps of the record the view stored in Current_object_lightmaps (faces without one
// are drawn with their texture alone); the two unused arguments are ignored.
void DrawPolygonModelLightmapped(const vector* pos, const matrix* orient, int model_num, const float* times,
                                 int unused1, int unused2, int32_t mask, uint8_t use_effect, uint8_t keep_tree);

// ---- The walk and its sprites (the entry points call them) ----

// Draws the root submodels, then, for models with glows or facing submodels, their second pass.
void RenderPolygonModel(poly_model* pm, int32_t mask);
// Draws one submodel and its children under its instance frame.
void RenderSubmodel(poly_model* pm, int sm, int32_t mask);
// Carries the light direction and the effect positions into the child frame (pos, orient) and
// back. Pushes beyond the model's deepest frame are refused and their pops ignored.
void PushModelLightingFrame(const vector* pos, const matrix* orient);
void PopModelLightingFrame();
// A glow sprite of the given colour (0 to 1) and half size at p (current frame).
void DrawModelGlow(const vector* p, float r, float g, float b, float size);
// An engine trail from p along dir: sprites shrinking from `size`, `length` long; nothing when
// length is below 0.1.
void DrawModelThruster(const vector* p, float r, float g, float b, const vector* dir, float size, float length);

// ---- Points and faces (for one submodel under its instance frame) ----

constexpr int MAX_MODEL_POINTS = 2500;  // points of Model_points
// The rotated vertices of the submodel being drawn, indexed by vertex number.
extern g3Point Model_points[MAX_MODEL_POINTS];
// Rotates the submodel's vertices into Model_points with their light (and jitter).
void RotateSubmodelPoints(poly_model* pm, int sm);
// Draws the submodel's facing faces (opaque, batched, then see-through) and the effect passes.
void RenderSubmodelFaces(poly_model* pm, int sm);
// Draws one face with the state it needs.
void RenderSubmodelFace(poly_model* pm, int sm, int face);
// The fog and specular overlays of one face.
void RenderSubmodelFaceFog(poly_model* pm, int sm, int face);
void RenderSubmodelFaceSpecular(poly_model* pm, int sm, int face);

// Model drawing, the outer half: the three entry points, the effect record, the walk over the
// submodel tree under nested instance frames (kept in step with the shared Instance_frame), the
// lighting frames that carry the light and effect positions down the tree, and the glow,
// thruster and facing sprites of the second pass. The faces are drawn by polymodel_draw_faces.cpp.
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/polymodel_draw_local.h"
#include "render/rend_draw.h"
#include "render/renderer.h"

model_draw_state Model_draw_state = {};
int Model_glow_bitmap = 0;
int MultiColor_texture = -1;

namespace {

// One frame level above the model's own: the entry's frame and one per submodel level.
constexpr int kMaxFrameDepth = MAX_SUBOBJECTS + 2;

// The lighting frames: what PushModelLightingFrame saved at each level.
struct lighting_frame {
  vector light_dir, fog_normal, fog_point, spec_light_pos, bump_light_pos;
};
lighting_frame g_lighting_stack[kMaxFrameDepth];
int g_lighting_depth = 0;
int g_lighting_overflow = 0;

// The shared instance frame saved at each push of the walk.
instance_frame g_frame_stack[kMaxFrameDepth];
int g_frame_depth = 0;
int g_frame_overflow = 0;

inline vector rotate(const matrix& m, const vector& v) { return {m.rvec * v, m.uvec * v, m.fvec * v}; }

// The child frame's axes expressed in the parent's world axes.
inline vector unrotate(const matrix& m, const vector& v) { return m.rvec * v.x + m.uvec * v.y + m.fvec * v.z; }

// Pushes a 3D instance frame and composes the shared Instance_frame with it, so that code asking
// where the submodel being drawn lies in the world sees the same frame as the view.
void push_instance(const vector* pos, const matrix* orient) {
  g3_PushInstanceMatrix(pos, orient);
  if (g_frame_depth >= kMaxFrameDepth) {
    g_frame_overflow++;
    return;
  }
  instance_frame* f = Instance_frame();
  g_frame_stack[g_frame_depth++] = *f;
  const instance_frame parent = *f;
  f->pos = parent.pos + unrotate(parent.orient, *pos);
  f->orient.rvec = unrotate(parent.orient, orient->rvec);
  f->orient.uvec = unrotate(parent.orient, orient->uvec);
  f->orient.fvec = unrotate(parent.orient, orient->fvec);
}

void pop_instance() {
  g3_PopInstance();
  if (g_frame_overflow > 0) {
    g_frame_overflow--;
    return;
  }
  if (g_frame_depth > 0) *Instance_frame() = g_frame_stack[--g_frame_depth];
}

// Bitmap height over width at mip level 0; 1 for a bitmap without a usable width.
float bitmap_aspect(int bitmap) {
  const int w = bm_GetWidth(bitmap, 0);
  const int h = bm_GetHeight(bitmap, 0);
  if (w <= 0 || h <= 0) return 1.0f;
  return static_cast<float>(h) / static_cast<float>(w);
}

// Shared start and end of the three entry points.
poly_model* begin_draw(int model_num) {
  if (model_num < 0 || model_num >= MAX_POLY_MODELS || Poly_models[model_num].used <= 0) return nullptr;
  poly_model* pm = &Poly_models[model_num];
  if ((pm->flags & PMF_NOT_RESIDENT) && !PageInPolymodel(model_num, -1, nullptr)) return nullptr;
  if (pm->flags & PMF_NOT_RESIDENT) return nullptr;
  return pm;
}

// Draws the submodels of a mask one by one: submodel 0 in its posed place, each other about the
// centre of its own vertex box.
void render_masked(poly_model* pm, int32_t mask) {
  rend_SetAlphaType(5);
  for (int n = 0; n < pm->n_models; n++) {
    if (!(static_cast<uint32_t>(mask) & (1u << (n % 32)))) continue;
    if (n == 0) {
      RenderSubmodel(pm, 0, mask);
      continue;
    }
    poly_submodel& sm = pm->submodel[n];
    const vector saved = sm.offset;
    sm.offset = -((sm.min + sm.max) / 2.0f);
    sm.mod_pos = {0, 0, 0};
    sm.angs = {0, 0, 0};
    RenderSubmodel(pm, n, mask);
    sm.offset = saved;
  }
}

void draw_model(poly_model* pm, const vector* pos, const matrix* orient, const float* times, int32_t mask,
                uint8_t keep_tree) {
  model_draw_state& st = Model_draw_state;
  push_instance(pos, orient);
  if (st.use_effect) {
    const model_effect& e = st.effect;
    if (e.flags & MEF_FOG) {
      st.fog_normal = e.fog_plane_normal;
      st.fog_point = e.fog_plane_point;
    }
    if (e.flags & (MEF_SPECULAR | MEF_SPECULAR_TEX)) st.spec_light_pos = e.spec_light_pos;
    if (e.flags & MEF_BUMP_LIGHT) st.bump_light_pos = e.bump_light_pos;
  }
  PushModelLightingFrame(pos, orient);
  SetModelAnglesAndPositions(pm, times, static_cast<uint32_t>(mask));
  if (mask != -1 && keep_tree == 0) {
    render_masked(pm, mask);
  } else if (pm->new_style) {
    RenderPolygonModel(pm, mask);
  }
  PopModelLightingFrame();
  pop_instance();
}

}  // namespace

// ---- The effect record ----

void SetPolymodelEffect(const model_effect* effect) {
  if (effect) Model_draw_state.effect = *effect;
}

const model_effect& GetPolymodelEffect() { return Model_draw_state.effect; }

// ---- Entry points ----

void DrawPolygonModel(const vector* pos, const matrix* orient, int model_num, const float* times, float r, float g,
                      float b, int32_t mask, uint8_t use_effect, uint8_t keep_tree) {
  poly_model* pm = begin_draw(model_num);
  if (!pm) return;
  rend_SetLighting(LS_NONE);
  rend_SetOverlayType(0);
  model_draw_state& st = Model_draw_state;
  st.scale_r = r;
  st.scale_g = g;
  st.scale_b = b;
  st.use_effect = use_effect != 0;
  st.lighting_mode = MODEL_LIGHT_UNLIT;
  draw_model(pm, pos, orient, times, mask, keep_tree);
}

void DrawPolygonModelGouraud(const vector* pos, const matrix* orient, int model_num, const float* times, int /*unused*/,
                             const vector* light_dir, float r, float g, float b, int32_t mask, uint8_t use_effect,
                             uint8_t keep_tree) {
  poly_model* pm = begin_draw(model_num);
  if (!pm) return;
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetOverlayType(0);
  model_draw_state& st = Model_draw_state;
  st.scale_r = r;
  st.scale_g = g;
  st.scale_b = b;
  st.use_effect = use_effect != 0;
  st.lighting_mode = MODEL_LIGHT_GOURAUD;
  st.light_dir = light_dir ? *light_dir : vector{0, 0, 0};
  draw_model(pm, pos, orient, times, mask, keep_tree);
}

void DrawPolygonModelLightmapped(const vector* pos, const matrix* orient, int model_num, const float* times,
                                 int /*unused1*/, int /*unused2*/, int32_t mask, uint8_t use_effect,
                                 uint8_t keep_tree) {
  poly_model* pm = begin_draw(model_num);
  if (!pm) return;
  rend_SetLighting(LS_NONE);
  model_draw_state& st = Model_draw_state;
  st.use_effect = use_effect != 0;
  st.lighting_mode = MODEL_LIGHT_LIGHTMAPPED;
  draw_model(pm, pos, orient, times, mask, keep_tree);
  rend_SetOverlayType(0);
}

// ---- Lighting frames ----

void PushModelLightingFrame(const vector* pos, const matrix* orient) {
  model_draw_state& st = Model_draw_state;
  if (g_lighting_depth >= kMaxFrameDepth) {
    g_lighting_overflow++;
    return;
  }
  g_lighting_stack[g_lighting_depth++] = {st.light_dir, st.fog_normal, st.fog_point, st.spec_light_pos,
                                          st.bump_light_pos};
  // Only what this draw reads is carried down; the rest keeps whatever it held.
  if (st.lighting_mode == MODEL_LIGHT_GOURAUD) st.light_dir = rotate(*orient, st.light_dir);
  if (model_effect_on(MEF_FOG)) {
    st.fog_normal = rotate(*orient, st.fog_normal);
    st.fog_point = rotate(*orient, st.fog_point - *pos);
  }
  if (model_effect_on(MEF_SPECULAR | MEF_SPECULAR_TEX)) st.spec_light_pos = rotate(*orient, st.spec_light_pos - *pos);
  if (model_effect_on(MEF_BUMP_LIGHT)) st.bump_light_pos = rotate(*orient, st.bump_light_pos - *pos);
}

void PopModelLightingFrame() {
  if (g_lighting_overflow > 0) {
    g_lighting_overflow--;
    return;
  }
  if (g_lighting_depth == 0) return;
  const lighting_frame& f = g_lighting_stack[--g_lighting_depth];
  model_draw_state& st = Model_draw_state;
  st.light_dir = f.light_dir;
  st.fog_normal = f.fog_normal;
  st.fog_point = f.fog_point;
  st.spec_light_pos = f.spec_light_pos;
  st.bump_light_pos = f.bump_light_pos;
}

// ---- The walk ----

void RenderPolygonModel(poly_model* pm, int32_t mask) {
  model_draw_state& st = Model_draw_state;
  rend_SetAlphaType(5);
  rend_SetWrapType(WT_WRAP);
  st.glow_pass = false;
  for (int i = 0; i < pm->n_models; i++) {
    if (pm->submodel[i].parent == -1) RenderSubmodel(pm, i, mask);
  }
  if (pm->flags & PMF_FACING) {
    st.glow_pass = true;
    rend_SetOverlayType(0);
    for (int i = 0; i < pm->n_models; i++) {
      if (pm->submodel[i].parent == -1) RenderSubmodel(pm, i, mask);
    }
  }
  st.glow_pass = false;
}

namespace {

// A glow or thruster submodel in the glow pass, at the origin of its frame.
void draw_glow_submodel(const poly_submodel& sm) {
  const model_draw_state& st = Model_draw_state;
  const model_glow& glow = *sm.glow;
  const vector origin = {0, 0, 0};
  rend_SetOverlayType(0);
  if (!st.use_effect) {
    DrawModelGlow(&origin, glow.r, glow.g, glow.b, glow.size);
    return;
  }
  const model_effect& e = st.effect;
  if (e.flags & MEF_THRUSTER) {
    const bool tint = (e.flags & MEF_GLOW_COLOR) != 0;
    DrawModelThruster(&origin, tint ? e.glow_r : glow.r, tint ? e.glow_g : glow.g, tint ? e.glow_b : glow.b,
                      &glow.normal, glow.size * e.thruster_size_scale, e.thruster_length_scale * 3);
  } else if (e.flags & MEF_GLOW_COLOR) {
    DrawModelGlow(&origin, e.glow_r, e.glow_g, e.glow_b, glow.size);
  } else {
    DrawModelGlow(&origin, glow.r, glow.g, glow.b, glow.size);
  }
}

// A facing submodel in the glow pass: the texture of its first face as a camera-facing bitmap. A
// first face without a texture has nothing to show, and the submodel is skipped.
void draw_facing_submodel(const poly_model* pm, const poly_submodel& sm) {
  if (sm.num_faces <= 0) return;
  const int texnum = sm.faces[0].texnum;
  if (texnum < 0 || texnum >= pm->n_textures) return;
  const int t = pm->textures[texnum];
  const texture& tex = Textures[t];
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetOverlayType(0);
  const int bitmap = GetCurrentTextureBitmap(t, false);
  rend_SetAlphaValue(static_cast<int>(tex.opacity * 255));
  rend_SetAlphaType((tex.flags & TXF_ADDITIVE) ? 9 : ALPHA_TYPE_CONSTANT);
  rend_SetZBufferWriteMask(0);
  const vector origin = {0, 0, 0};
  g3_DrawBitmap(&origin, sm.rad, sm.rad * bitmap_aspect(bitmap), bitmap, -1);
  rend_SetZBufferWriteMask(1);
}

}  // namespace

void RenderSubmodel(poly_model* pm, int n, int32_t mask) {
  if (n < 0 || n >= pm->n_models || IsNonRenderableSubmodel(pm, n)) return;
  model_draw_state& st = Model_draw_state;
  poly_submodel& sm = pm->submodel[n];
  if (st.lighting_mode == MODEL_LIGHT_LIGHTMAPPED) rend_SetOverlayType(1);
  if (model_effect_on(MEF_CUSTOM_COLOR) && MultiColor_texture == -1)
    MultiColor_texture = FindTextureByName("MultiColor");
  rend_SetColorModel(CM_RGB);

  const vector pos = sm.offset + sm.mod_pos;
  matrix orient;
  vm_MatrixFromAngles(&orient, sm.angs.p, sm.angs.h, sm.angs.b);
  push_instance(&pos, &orient);
  PushModelLightingFrame(&pos, &orient);

  const bool selected = (static_cast<uint32_t>(mask) & (1u << (n % 32))) != 0;
  if (selected && (!(sm.flags & SOF_CUSTOM) || model_effect_on(MEF_CUSTOM_TEXTURE))) {
    if (sm.flags & (SOF_GLOW | SOF_THRUSTER)) {
      if (st.glow_pass && sm.glow) draw_glow_submodel(sm);
    } else if (sm.flags & SOF_FACING) {
      if (st.glow_pass) draw_facing_submodel(pm, sm);
    } else if (!st.glow_pass) {
      RotateSubmodelPoints(pm, n);
      RenderSubmodelFaces(pm, n);
    }
  }
  for (int i = 0; i < sm.num_children; i++) RenderSubmodel(pm, sm.children[i], mask);

  pop_instance();
  PopModelLightingFrame();
}

// ---- Sprites ----

void DrawModelGlow(const vector* p, float r, float g, float b, float size) {
  if (model_effect_on(MEF_NO_GLOW)) return;
  rend_SetZBufferWriteMask(0);
  rend_SetAlphaType(9);
  rend_SetAlphaValue(204);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetZBias(-size);
  g3_DrawBitmap(p, size, size * bitmap_aspect(Model_glow_bitmap), Model_glow_bitmap, model_pack_color(r, g, b));
  rend_SetZBias(0);
  rend_SetZBufferWriteMask(1);
}

void DrawModelThruster(const vector* p, float r, float g, float b, const vector* dir, float size, float length) {
  if (!(length >= 0.1f)) return;
  constexpr int kMaxSprites = 100;
  rend_SetZBufferWriteMask(0);
  rend_SetAlphaType(9);
  rend_SetAlphaValue(76);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  int n = static_cast<int>(length * 3);
  if (n > kMaxSprites) n = kMaxSprites;
  // A trail too short for one step (length below 1/3) places no sprite; the step is never
  // computed from a count of 0.
  if (n > 0) {
    const float step = length / static_cast<float>(n);
    const float shrink = size / static_cast<float>(n);
    vector positions[kMaxSprites];
    float sizes[kMaxSprites];
    int placed = 0;
    vector at = *p;
    float s = size;
    while (placed < n && s > 0.05f) {
      positions[placed] = at;
      sizes[placed] = s;
      placed++;
      at += *dir * step;
      s -= shrink;
    }
    const float aspect = bitmap_aspect(Model_glow_bitmap);
    const int32_t color = model_pack_color(r, g, b);
    for (int i = placed - 1; i >= 0; i--) {
      rend_SetZBias(-sizes[i]);
      g3_DrawBitmap(&positions[i], sizes[i], sizes[i] * aspect, Model_glow_bitmap, color);
    }
  }
  rend_SetZBias(0);
  rend_SetZBufferWriteMask(1);
}

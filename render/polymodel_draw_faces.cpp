// Model drawing, the inner half: a submodel's vertices rotated into Model_points with their light,
// its faces culled, ordered (opaque in face order or sorted by texture, see-through last) and drawn
// with the state each needs, consecutive faces of equal state as one batch, and the specular and
// fog passes over its facing faces, each pass one batch.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/texture.h"
#include "common/game_time.h"
#include "platform/error.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/g3_local.h"
#include "render/polymodel_draw_local.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "render/render_face_list.h"
#include "render/view_globals.h"
#include "render/light_power_tables.h"

g3Point Model_points[MAX_MODEL_POINTS];

namespace {

// Texture flags the specular pass looks for.
constexpr uint32_t kSpecularTextureFlags = 0x4 | 0x8 | 0x10;

// The transparent faces of the submodel being drawn, in face order.
int16_t g_transparent_faces[MAX_MODEL_FACES];

// The facing faces of the submodel being drawn in drawing order (opaque, then see-through).
int16_t g_order[MAX_MODEL_FACES];

// What decides the render state a face is drawn with: its texture after the custom-texture rule
// (-1: none), its object lightmap in a lightmapped draw (-1: none) and, untextured, its colour.
// Faces of equal state go through the same setters, so a run of them needs the setters once.
struct face_state {
  int texture;
  uint32_t color;
  int lightmap;
  const float* lm_u;  // the lightmap's corner coordinates (not part of the state)
  const float* lm_v;
};

// The state a face is drawn in: consecutive faces of g_order with equal keys make one run.
struct face_key {
  int texture;
  uint32_t color;
  int lightmap;
};

// A run of consecutive faces of equal state in g_order: its key, its end (one past its last
// position) and the corners its faces draw.
struct face_run {
  face_key key;
  int end;
  int vertices;
};
face_run g_runs[MAX_MODEL_FACES];

// Builds the runs of g_order as its faces are listed, position by position: a face whose key
// equals the last one's joins its run. The run being built is kept here (in registers while the
// listing loop runs), and stored when the next one starts.
class run_builder {
 public:
  void add(const face_key& key, int corners) {
    const int position = listed_++;
    // Texture and colour compared as one value.
    const uint64_t texture_color = static_cast<uint64_t>(static_cast<uint32_t>(key.texture)) << 32 | key.color;
    if (open_ && texture_color == texture_color_ && key.lightmap == lightmap_) {
      vertices_ += corners;
      return;
    }
    store(position);
    texture_color_ = texture_color, lightmap_ = key.lightmap;
    vertices_ = corners;
    open_ = true;
  }
  // Stores the last run; the number of runs.
  int finish() {
    store(listed_);
    open_ = false;
    return stored_;
  }

 private:
  // Stores the run being built, which ends before position `end`.
  void store(int end) {
    if (open_)
      g_runs[stored_++] = {{static_cast<int>(static_cast<uint32_t>(texture_color_ >> 32)),
                            static_cast<uint32_t>(texture_color_), lightmap_},
                           end,
                           vertices_};
  }
  // The run being built, kept field by field so that it stays in registers.
  uint64_t texture_color_ = 0;  // texture << 32 | colour
  int lightmap_ = 0;
  int vertices_ = 0;
  int listed_ = 0;  // faces added
  int stored_ = 0;  // runs stored
  bool open_ = false;
};

// What the faces naming one slot of the model's texture list share: the texture (-1 none),
// whether it is see-through, and the texture of their state key (after the custom-texture rule).
struct texture_slot {
  int texture;
  int key_texture;
  uint32_t color_mask;  // all ones when the key carries the face's colour (no key texture), else 0
  bool transparent;
};
// The lightmap corner coordinates of each face of g_order, in a lightmapped draw.
const float* g_lm_u[MAX_MODEL_FACES];
const float* g_lm_v[MAX_MODEL_FACES];

// The corner list handed to rend_DrawPolygon3D.
g3Point* g_corners[MAX_FACE_VERTICES];

// What the passes over the facing faces share: the eye in the submodel's frame and each face's
// facing product (eye - first corner) . normal.
vector g_eye;
float g_facing[MAX_MODEL_FACES];

// The fog pass's set-up in the submodel's frame.
struct fog_setup {
  vector forward;   // view forward
  float eye_depth;  // forward . eye
  vector normal;    // fog plane normal
  float c;          // plane constant -(normal . point)
  float m;          // the eye's plane distance
};
fog_setup g_fog;

inline float fraction_of(float time, float period) {
  return (time - period * static_cast<float>(static_cast<int>(time / period))) / period;
}

// A flat colour through the gouraud colour multipliers and channel scales, packed.
int32_t scaled_flat_color(uint32_t color) {
  const model_draw_state& st = Model_draw_state;
  float r = static_cast<float>((color >> 16) & 0xff);
  float g = static_cast<float>((color >> 8) & 0xff);
  float b = static_cast<float>(color & 0xff);
  if (st.lighting_mode == MODEL_LIGHT_GOURAUD) {
    if (model_effect_on(MEF_COLOR)) {
      r *= st.effect.mult_r;
      g *= st.effect.mult_g;
      b *= st.effect.mult_b;
    }
    r *= st.scale_r;
    g *= st.scale_g;
    b *= st.scale_b;
  }
  return (static_cast<int32_t>(r) & 0xff) << 16 | (static_cast<int32_t>(g) & 0xff) << 8 |
         (static_cast<int32_t>(b) & 0xff);
}

// Lists a face's corners (its points in Model_points).
int list_corners(const poly_face& f) {
  for (int i = 0; i < f.nverts; i++) g_corners[i] = &Model_points[f.vertnums[i]];
  return f.nverts;
}

face_state state_of(poly_model* pm, int n, int face) {
  const model_draw_state& st = Model_draw_state;
  const poly_submodel& sm = pm->submodel[n];
  const poly_face& f = sm.faces[face];
  face_state s = {f.texnum >= 0 ? pm->textures[f.texnum] : -1, 0, -1, nullptr, nullptr};
  int& t = s.texture;
  if (t >= 0 && (sm.flags & SOF_CUSTOM) && model_effect_on(MEF_CUSTOM_TEXTURE)) t = st.effect.custom_texture;
  if (t >= MAX_TEXTURES) t = 0;
  if (t < 0) s.color = f.color;
  // A face the record does not cover is drawn with its texture alone.
  if (st.lighting_mode == MODEL_LIGHT_LIGHTMAPPED && !ModelFaceLightmap(pm, n, face, &s.lightmap, &s.lm_u, &s.lm_v)) {
    s.lightmap = -1;
    s.lm_u = s.lm_v = nullptr;
  }
  return s;
}

// The texture's scroll at the game time, in u and v.
void texture_scroll(int t, float* su, float* sv) {
  *su = *sv = 0;
  if (t < 0) return;
  const texture& tex = Textures[t];
  if (tex.scroll_u_period != 0) *su = fraction_of(Game_time, tex.scroll_u_period);
  if (tex.scroll_v_period != 0) *sv = fraction_of(Game_time, tex.scroll_v_period);
}

// Lists the face's corners with their texture (scrolled by su, sv) and lightmap coordinates; the
// count.
int face_corners(const poly_submodel& sm, const poly_face& f, const face_state& s, float su, float sv) {
  const bool lightmapped = Model_draw_state.lighting_mode == MODEL_LIGHT_LIGHTMAPPED;
  const int count = list_corners(f);
  for (int i = 0; i < count; i++) {
    g3Point* p = g_corners[i];
    if (s.texture >= 0) {
      p->u = su + f.u[i];
      p->v = sv + f.v[i];
      p->a = sm.alpha[f.vertnums[i]];
      p->flags |= PNT_UV | PNT_L | PNT_RGBA;
    }
    if (lightmapped) {
      p->flags |= PNT_LMUV;
      if (s.lm_u) {
        p->lightmap_u = s.lm_u[i];
        p->lightmap_v = s.lm_v[i];
      }
    }
  }
  return count;
}

// Sets the render state of a face of state s and colour `color` (untextured faces); the bitmap
// to draw it with.
int set_face_state(const face_state& s, uint32_t color) {
  const model_draw_state& st = Model_draw_state;
  const int t = s.texture;
  if (st.lighting_mode == MODEL_LIGHT_LIGHTMAPPED) rend_SetOverlayMap(s.lightmap);
  if (t < 0) {
    rend_SetAlphaType(5);
    rend_SetAlphaValue(model_effect_on(MEF_ALPHA) ? static_cast<int>(st.effect.alpha * 255) : 255);
    if (OpenGL_state.lighting != LS_NONE) rend_SetLighting(LS_NONE);
    if (OpenGL_state.texture_type != 0) rend_SetTextureType(0);
    rend_SetFlatColor(static_cast<uint32_t>(scaled_flat_color(color)));
    return 0;
  }
  const texture& tex = Textures[t];
  const int bitmap = GetCurrentTextureBitmap(t, false);
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  if (st.lighting_mode == MODEL_LIGHT_GOURAUD && OpenGL_state.lighting != LS_VERTEX) rend_SetLighting(LS_VERTEX);
  if (tex.flags & TXF_EMITS_LIGHT) {
    rend_SetLighting(LS_FLAT);
    rend_SetFlatColor(0xffffff);
  }
  if (model_effect_on(MEF_CUSTOM_COLOR) && t == MultiColor_texture) {
    rend_SetLighting(LS_FLAT);
    rend_SetFlatColor(static_cast<uint32_t>(scaled_flat_color(st.effect.custom_color)));
  }
  float opacity = tex.opacity;
  if (model_effect_on(MEF_ALPHA)) opacity *= st.effect.alpha;
  rend_SetAlphaValue(static_cast<int>(opacity * 255) & 0xff);
  if (tex.flags & TXF_ADDITIVE) {
    rend_SetAlphaType(13);
  } else if ((tex.flags & TXF_BLENDED) || model_effect_on(MEF_ALPHA)) {
    rend_SetAlphaType(5);
  } else {
    rend_SetAlphaType(6);
  }
  return bitmap;
}

// Corner count of a face as drawn.
inline int drawn_corners(const poly_face& f) { return std::min<int>(f.nverts, REND_MAX_POLYGON_POINTS); }

// The faces of texture slot `texnum` of the model's list (-1 or below: untextured); custom: the
// submodel is drawn in the effect's custom texture.
texture_slot slot_of(const poly_model* pm, int texnum, bool custom) {
  if (texnum < 0) return {-1, -1, ~0u, false};
  const int t = pm->textures[texnum];
  int key = t;
  if (key >= 0 && custom) key = Model_draw_state.effect.custom_texture;
  if (key >= MAX_TEXTURES) key = 0;
  return {t, key, key < 0 ? ~0u : 0u, t >= 0 && (Textures[t].flags & (TXF_ADDITIVE | TXF_BLENDED)) != 0};
}

// The state key of face f outside a lightmapped draw, its texture slot s.
inline face_key key_of(const poly_face& f, const texture_slot& s) {
  return {s.key_texture, f.color & s.color_mask, -1};
}

// Adds the faces of g_order[from, count) to the runs with their keys (and the lightmap
// coordinates).
void key_faces(poly_model* pm, int n, int from, int count, bool custom, run_builder& runs) {
  const poly_submodel& sm = pm->submodel[n];
  const bool lightmapped = Model_draw_state.lighting_mode == MODEL_LIGHT_LIGHTMAPPED;
  for (int k = from; k < count; k++) {
    const poly_face& f = sm.faces[g_order[k]];
    if (lightmapped) {
      const face_state s = state_of(pm, n, g_order[k]);
      runs.add({s.texture, s.color, s.lightmap}, drawn_corners(f));
      g_lm_u[k] = s.lm_u;
      g_lm_v[k] = s.lm_v;
    } else {
      runs.add(key_of(f, slot_of(pm, f.texnum, custom)), drawn_corners(f));
    }
  }
}

// Draws the faces of g_order by the runs in g_runs[0, runs): each run of equal state is set up
// once and sent as one batch.
void draw_face_runs(poly_model* pm, int n, int runs) {
  const poly_submodel& sm = pm->submodel[n];
  const bool lightmapped = Model_draw_state.lighting_mode == MODEL_LIGHT_LIGHTMAPPED;
  for (int r = 0, k = 0; r < runs; r++) {
    const face_key key = g_runs[r].key;
    const int end = g_runs[r].end, vertices = g_runs[r].vertices;
    face_state s = {key.texture, key.color, key.lightmap, nullptr, nullptr};
    const int bitmap = set_face_state(s, key.color);
    float su, sv;
    texture_scroll(key.texture, &su, &sv);
    rend_BeginPolygonBatch(bitmap, vertices, MAP_TYPE_BITMAP);
    if (key.texture >= 0 && !lightmapped) {
      // The common run, in one pass over the corners. Each point's alpha is its vertex alpha
      // already (the rotation set it, and the faces before only set it again), so it is not
      // written here.
      for (; k < end; k++) {
        const poly_face& f = sm.faces[g_order[k]];
        const int count = f.nverts;
        const int16_t* vertnums = f.vertnums;
        const float* us = f.u;
        const float* vs = f.v;
        const auto corner = [&](int i) {
          g3Point* p = Model_points + vertnums[i];
          g_corners[i] = p;
          p->u = su + us[i];
          p->v = sv + vs[i];
          p->flags |= PNT_UV | PNT_L | PNT_RGBA;
        };
        // Triangles, the common face, without the loop's count and test per corner.
        if (count == 3) {
          corner(0), corner(1), corner(2);
        } else {
          for (int i = 0; i < count; i++) corner(i);
        }
        rend_AddPolygon3D(g_corners, count);
      }
    } else {
      for (; k < end; k++) {
        const poly_face& f = sm.faces[g_order[k]];
        if (lightmapped) s.lm_u = g_lm_u[k], s.lm_v = g_lm_v[k];
        rend_AddPolygon3D(g_corners, face_corners(sm, f, s, su, sv));
      }
    }
    rend_EndPolygonBatch();
  }
}

// The corners of a face lit for the fog pass (alpha = fog density); the count.
int fog_corners(const poly_submodel& sm, const poly_face& f);
// The corners of a face lit for the specular pass (alpha = highlight); the count.
int specular_corners(poly_model* pm, const poly_submodel& sm, const poly_face& f);

// Draws a pass over the facing faces through per_face (which sets their corners) as one batch.
template <typename CornerFn>
void draw_pass(const poly_submodel& sm, int faces, bool (*wanted)(poly_model*, const poly_face&), poly_model* pm,
               CornerFn corners) {
  int vertices = 0;
  for (int i = 0; i < faces; i++)
    if (g_facing[i] > 0 && wanted(pm, sm.faces[i])) vertices += drawn_corners(sm.faces[i]);
  rend_BeginPolygonBatch(0, vertices, MAP_TYPE_BITMAP);
  for (int i = 0; i < faces; i++)
    if (g_facing[i] > 0 && wanted(pm, sm.faces[i])) rend_AddPolygon3D(g_corners, corners(sm.faces[i]));
  rend_EndPolygonBatch();
}

bool every_face(poly_model*, const poly_face&) { return true; }
bool specular_face(poly_model* pm, const poly_face& f) {
  return (Model_draw_state.effect.flags & MEF_SPECULAR) ||
         (f.texnum >= 0 && (Textures[pm->textures[f.texnum]].flags & kSpecularTextureFlags));
}

// The points' light under the draw's lighting mode: the channel scales (times the effect's colour
// multipliers when tinted) read once, so that the stores into the points do not make the compiler
// read them again for every point.
struct point_light {
  int mode;
  vector dir;
  float r, g, b;
  float mult_r, mult_g, mult_b;
  bool tint;

  point_light() {
    const model_draw_state& st = Model_draw_state;
    mode = st.lighting_mode;
    dir = st.light_dir;
    r = st.scale_r, g = st.scale_g, b = st.scale_b;
    tint = model_effect_on(MEF_COLOR);
    mult_r = st.effect.mult_r, mult_g = st.effect.mult_g, mult_b = st.effect.mult_b;
  }

  // The light of point p, vertex i of a submodel with these vertex normals.
  void apply(g3Point& p, const vector* normals, int i) const {
    switch (mode) {
      case MODEL_LIGHT_LIGHTMAPPED:
        p.r = p.g = p.b = 1.0f;
        p.flags |= PNT_RGBA;
        break;
      case MODEL_LIGHT_GOURAUD: {
        const float l = (1.0f - normals[i] * dir) * 0.5f;
        p.r = l * r;
        p.g = l * g;
        p.b = l * b;
        if (tint) {
          p.r *= mult_r;
          p.g *= mult_g;
          p.b *= mult_b;
        }
        p.flags |= PNT_RGBA;
        break;
      }
      default: break;
    }
  }
};

#if defined(__SSE2__)

// x, y and z of the four vectors at v (48 bytes).
inline void load_four(const vector* v, __m128* x, __m128* y, __m128* z) {
  const float* f = &v->x;
  const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);  // x0 y0 z0 x1 | y1 ...
  *x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  *y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                      _MM_SHUFFLE(2, 0, 2, 0));
  *z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
}

// (x, y, z) . r lane by lane, added in the order of the scalar dot product.
inline __m128 dot_four(__m128 x, __m128 y, __m128 z, const vector& r) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(r.x)), _mm_mul_ps(y, _mm_set1_ps(r.y))),
                    _mm_mul_ps(z, _mm_set1_ps(r.z)));
}

static_assert(offsetof(g3Point, codes) == 8 && offsetof(g3Point, flags) == 9 && offsetof(g3Point, view_pos) == 12 &&
                  offsetof(g3Point, world_pos) == 24 && offsetof(g3Point, r) == 52 && offsetof(g3Point, a) == 64,
              "the stores write codes and flags at 8, view and world position at 12, colour and alpha at 52");

// Rotates and lights the points of a gouraud draw four at a time, the same operations in the same
// order as g3_point_rotation::Rotate and point_light::apply lane by lane (so every value is bit for
// bit the one point at a time gives), and stores each point in four writes: codes with flags, view
// position with world x, world y and z, colour with alpha. The number of points done (a multiple
// of four; none under a custom clip plane); the caller does the rest.
int rotate_gouraud_four(const poly_submodel& sm, int count, const g3_point_rotation& rot, const point_light& light) {
  if (rot.custom_on) return 0;
  const __m128 ex = _mm_set1_ps(rot.eye.x), ey = _mm_set1_ps(rot.eye.y), ez = _mm_set1_ps(rot.eye.z);
  const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), far = _mm_set1_ps(rot.far_z);
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  const __m128 sr = _mm_set1_ps(light.r), sg = _mm_set1_ps(light.g), sb = _mm_set1_ps(light.b);
  const __m128 mr = _mm_set1_ps(light.mult_r), mg = _mm_set1_ps(light.mult_g), mb = _mm_set1_ps(light.mult_b);
  const auto bit = [](uint8_t b) { return _mm_castsi128_ps(_mm_set1_epi32(b)); };
  const __m128 right = bit(CC_OFF_RIGHT), top = bit(CC_OFF_TOP), left = bit(CC_OFF_LEFT), bottom = bit(CC_OFF_BOT);
  const __m128 behind = bit(CC_BEHIND), beyond = bit(CC_OFF_FAR);
  const __m128i flags = _mm_set1_epi32((PNT_ROTATED | PNT_RGBA) << 8);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 x, y, z;
    load_four(&sm.verts[i], &x, &y, &z);
    const __m128 dx = _mm_sub_ps(x, ex), dy = _mm_sub_ps(y, ey), dz = _mm_sub_ps(z, ez);
    __m128 vx = dot_four(dx, dy, dz, rot.view.rvec);
    __m128 vy = dot_four(dx, dy, dz, rot.view.uvec);
    __m128 vz = dot_four(dx, dy, dz, rot.view.fvec);
    const __m128 neg_z = _mm_xor_ps(vz, sign);
    const __m128 cc = _mm_or_ps(
        _mm_or_ps(_mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(vx, vz), right), _mm_and_ps(_mm_cmpgt_ps(vy, vz), top)),
                  _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(vx, neg_z), left), _mm_and_ps(_mm_cmplt_ps(vy, neg_z), bottom))),
        _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(vz, zero), behind), _mm_and_ps(_mm_cmpgt_ps(vz, far), beyond)));
    const __m128i codes = _mm_or_si128(_mm_castps_si128(cc), flags);

    __m128 nx, ny, nz;
    load_four(&sm.vertnorms[i], &nx, &ny, &nz);
    const __m128 l = _mm_mul_ps(_mm_sub_ps(one, dot_four(nx, ny, nz, light.dir)), half);
    __m128 r = _mm_mul_ps(l, sr), g = _mm_mul_ps(l, sg), b = _mm_mul_ps(l, sb);
    if (light.tint) r = _mm_mul_ps(r, mr), g = _mm_mul_ps(g, mg), b = _mm_mul_ps(b, mb);
    __m128 a = sm.alpha ? _mm_loadu_ps(&sm.alpha[i]) : one;

    __m128 wx = x;
    _MM_TRANSPOSE4_PS(vx, vy, vz, wx);
    _MM_TRANSPOSE4_PS(r, g, b, a);
    const __m128 yz01 = _mm_unpacklo_ps(y, z), yz23 = _mm_unpackhi_ps(y, z);
    const __m128 view[4] = {vx, vy, vz, wx}, colour[4] = {r, g, b, a};
    const uint16_t word[4] = {
        static_cast<uint16_t>(_mm_extract_epi16(codes, 0)), static_cast<uint16_t>(_mm_extract_epi16(codes, 2)),
        static_cast<uint16_t>(_mm_extract_epi16(codes, 4)), static_cast<uint16_t>(_mm_extract_epi16(codes, 6))};
    for (int j = 0; j < 4; j++) {
      auto* p = reinterpret_cast<char*>(&Model_points[i + j]);
      memcpy(p + offsetof(g3Point, codes), &word[j], 2);
      _mm_storeu_ps(reinterpret_cast<float*>(p + offsetof(g3Point, view_pos)), view[j]);
      auto* wyz = reinterpret_cast<__m64*>(p + offsetof(g3Point, world_pos) + 4);
      if (j & 1)
        _mm_storeh_pi(wyz, j < 2 ? yz01 : yz23);
      else
        _mm_storel_pi(wyz, j < 2 ? yz01 : yz23);
      _mm_storeu_ps(reinterpret_cast<float*>(p + offsetof(g3Point, r)), colour[j]);
    }
  }
  return i;
}

#endif

// Rotates the submodel's first `count` vertices into Model_points with their alpha and light;
// Jitter: each is first scaled about the submodel's origin by a random factor in the effect's
// deform range.
template <bool Jitter>
void rotate_points(const poly_submodel& sm, int count) {
  const g3_point_rotation rotation = g3_point_rotation::Current();
  const point_light light;
  const float range = Model_draw_state.effect.deform_range;
  const vector* verts = sm.verts;
  const vector* normals = sm.vertnorms;
  const float* alpha = sm.alpha;
  int i = 0;
#if defined(__SSE2__)
  if (!Jitter && light.mode == MODEL_LIGHT_GOURAUD) i = rotate_gouraud_four(sm, count, rotation, light);
#endif
  for (; i < count; i++) {
    vector pos = verts[i];
    if constexpr (Jitter) pos *= 1.0f + range * static_cast<float>(game_rand() % 1000 - 500) / 500.0f;
    g3Point& p = Model_points[i];
    rotation.Rotate(&p, pos);
    // Every corner carries its vertex alpha, so blended untextured faces fade by it too rather
    // than by whatever an earlier draw left in the point.
    p.a = alpha ? alpha[i] : 1.0f;
    light.apply(p, normals, i);
  }
}

// What listing a submodel's faces reads: the model, the submodel, its texture slots looked up
// (slots[texnum + 1] for texnum -1 up to listed - 1) and the custom-texture rule.
struct face_listing {
  const poly_model* pm;
  const poly_submodel* sm;
  const texture_slot* slots;
  int listed;
  bool custom_texture;
};

// Faces listed: in g_order, in the shared face list, see-through.
struct face_counts {
  int ordered, batched, transparent;
};

// Tests every face of the submodel against the eye (g_facing) and lists the facing ones: see-through
// faces in g_transparent_faces, opaque ones in the shared face list while State_limited is set,
// else in g_order. Plain (no face list, no lightmaps): the opaque faces in g_order join their runs
// as they are listed, in a loop that asks nothing else.
template <bool Plain>
face_counts list_faces(const face_listing& l, run_builder& runs) {
  const poly_submodel& sm = *l.sm;
  const int faces = std::min(sm.num_faces, MAX_MODEL_FACES);
  const vector eye = g_eye;
  // A local copy, so that the run being built stays in registers.
  run_builder building = runs;
  face_counts n = {0, 0, 0};
  for (int i = 0; i < faces; i++) {
    const poly_face& f = sm.faces[i];
    // A face without corners (the file allows it) has nothing to draw or to test.
    const float facing = f.nverts > 0 ? (eye - sm.verts[f.vertnums[0]]) * f.normal : -1.0f;
    g_facing[i] = facing;
    if (facing < 0) continue;
    const unsigned at = static_cast<unsigned>(f.texnum + 1);
    const texture_slot slot =
        at <= static_cast<unsigned>(l.listed) ? l.slots[at] : slot_of(l.pm, f.texnum, l.custom_texture);
    if (slot.transparent) {
      g_transparent_faces[n.transparent++] = static_cast<int16_t>(i);
    } else if (!Plain && State_limited) {
      Render_face_list[n.batched++] = {i, slot.texture >= 0 ? slot.texture : 0};
    } else {
      if (Plain) building.add(key_of(f, slot), drawn_corners(f));
      g_order[n.ordered++] = static_cast<int16_t>(i);
    }
  }
  runs = building;
  return n;
}

}  // namespace

bool Model_draw_face_by_face = false;

void RotateSubmodelPoints(poly_model* pm, int n) {
  const poly_submodel& sm = pm->submodel[n];
  const bool jitter = model_effect_on(MEF_DEFORM) || (sm.flags & SOF_JITTER);
  const int count = std::min(sm.nverts, MAX_MODEL_POINTS);
  if (jitter) {
    rotate_points<true>(sm, count);
  } else {
    rotate_points<false>(sm, count);
  }
}

void RenderSubmodelFaces(poly_model* pm, int n) {
  g3_GetViewPosition(&g_eye);
  if (n < 0 || n >= pm->n_models) Error("Got bad model number %d from polymodel %s!", n, pm->name);
  const model_draw_state& st = Model_draw_state;
  poly_submodel& sm = pm->submodel[n];
  const bool custom = (sm.flags & SOF_CUSTOM) != 0;
  if (custom) rend_SetZBias(-0.5f);

  // Opaque faces in face order (or sorted by texture when state changes are dear), see-through
  // faces after them in face order.
  const bool custom_texture = custom && model_effect_on(MEF_CUSTOM_TEXTURE);
  const bool lightmapped = st.lighting_mode == MODEL_LIGHT_LIGHTMAPPED;
  // The texture slots of the model's list looked up once, not once a face (a face naming a slot
  // past the list, which the reader refuses, is looked up on its own).
  texture_slot slots[MAX_MODEL_TEXTURES + 1];
  const int listed = std::clamp(pm->n_textures, 0, MAX_MODEL_TEXTURES);
  for (int j = -1; j < listed; j++) slots[j + 1] = slot_of(pm, j, custom_texture);
  const face_listing listing = {pm, &sm, slots, listed, custom_texture};
  // Opaque faces in face order join their runs as they are listed (but for lightmaps, whose keys
  // come after).
  run_builder runs;
  const face_counts counts =
      State_limited || lightmapped ? list_faces<false>(listing, runs) : list_faces<true>(listing, runs);
  const int faces = std::min(sm.num_faces, MAX_MODEL_FACES);
  const int transparent = counts.transparent, batched = counts.batched;
  int ordered = counts.ordered;
  const int keyed = lightmapped ? 0 : ordered;
  if (batched > 0) {
    SortRenderFaceList(batched);
    for (int k = batched - 1; k >= 0; k--) g_order[ordered++] = static_cast<int16_t>(Render_face_list[k].item);
  }
  for (int k = 0; k < transparent; k++) g_order[ordered++] = g_transparent_faces[k];
  if (Model_draw_face_by_face) {
    for (int k = 0; k < ordered; k++) RenderSubmodelFace(pm, n, g_order[k]);
  } else {
    key_faces(pm, n, keyed, ordered, custom_texture, runs);
    draw_face_runs(pm, n, runs.finish());
  }
  if (custom) rend_SetZBias(0);

  if (model_effect_on(MEF_SPECULAR | MEF_SPECULAR_TEX)) {
    const model_effect& e = st.effect;
    rend_SetOverlayType(0);
    rend_SetTextureType(0);
    rend_SetLighting(LS_NONE);
    rend_SetColorModel(CM_MONO);
    rend_SetAlphaType(12);
    rend_SetAlphaValue(255);
    rend_SetZBufferWriteMask(0);
    rend_SetFlatColor(static_cast<uint32_t>(model_pack_color(e.spec_r, e.spec_g, e.spec_b)));
    if (Model_draw_face_by_face) {
      for (int i = 0; i < faces; i++)
        if (g_facing[i] > 0 && specular_face(pm, sm.faces[i])) RenderSubmodelFaceSpecular(pm, n, i);
    } else {
      draw_pass(sm, faces, specular_face, pm, [pm, &sm](const poly_face& f) { return specular_corners(pm, sm, f); });
    }
    rend_SetZBufferWriteMask(1);
  }

  if (model_effect_on(MEF_FOG)) {
    const model_effect& e = st.effect;
    matrix view;
    g3_GetUnscaledMatrix(&view);
    g_fog.forward = view.fvec;
    g_fog.eye_depth = view.fvec * g_eye;
    g_fog.normal = st.fog_normal;
    g_fog.c = -(st.fog_normal * st.fog_point);
    g_fog.m = st.fog_normal * g_eye + g_fog.c;
    rend_SetOverlayType(0);
    rend_SetTextureType(0);
    rend_SetLighting(LS_NONE);
    rend_SetColorModel(CM_MONO);
    rend_SetAlphaType(4);
    rend_SetAlphaValue(255);
    rend_SetZBufferWriteMask(0);
    rend_SetPolygonOffset(1);
    rend_SetFlatColor(static_cast<uint32_t>(model_pack_color(e.fog_r, e.fog_g, e.fog_b)));
    if (Model_draw_face_by_face) {
      for (int i = 0; i < faces; i++)
        if (g_facing[i] > 0) RenderSubmodelFaceFog(pm, n, i);
    } else {
      draw_pass(sm, faces, every_face, pm, [&sm](const poly_face& f) { return fog_corners(sm, f); });
    }
    rend_SetPolygonOffset(0);
    rend_SetZBufferWriteMask(1);
  }
}

void RenderSubmodelFace(poly_model* pm, int n, int face) {
  const poly_submodel& sm = pm->submodel[n];
  const poly_face& f = sm.faces[face];
  const face_state s = state_of(pm, n, face);
  float su, sv;
  texture_scroll(s.texture, &su, &sv);
  const int count = face_corners(sm, f, s, su, sv);
  const int bitmap = set_face_state(s, f.color);
  rend_DrawPolygon3D(bitmap, g_corners, count, MAP_TYPE_BITMAP);
}

namespace {

int fog_corners(const poly_submodel& sm, const poly_face& f) {
  const model_draw_state& st = Model_draw_state;
  const float depth = st.effect.fog_depth;
  const int count = list_corners(f);
  for (int i = 0; i < count; i++) {
    const vector& p = sm.verts[f.vertnums[i]];
    float u;
    bool decided = false;
    float alpha = 0;
    if (st.effect.fog_mode == MODEL_FOG_FROM_VIEWER) {
      u = g_fog.forward * p - g_fog.eye_depth;
    } else {
      const float d = g_fog.normal * p + g_fog.c;
      const float denom = g_fog.m - d;
      if (denom == 0) {
        // The eye and the corner lie at the same distance from the plane: the view ray never
        // crosses it, so the corner is wholly fogged or not by its side of the plane.
        alpha = d < 0 ? 1.0f : 0.0f;
        decided = true;
        u = 0;
      } else {
        const float t = g_fog.m / denom;
        const vector x = g_eye + (p - g_eye) * t;
        u = g_fog.forward * p - g_fog.forward * x;
      }
    }
    if (!decided) {
      // A fog depth of 0 or less is a wall: any fog at all is full fog.
      alpha = depth > 0 ? u / depth : (u > 0 ? 1.0f : 0.0f);
      alpha = std::clamp(alpha, 0.0f, 1.0f);
    }
    g_corners[i]->flags |= PNT_RGBA;
    g_corners[i]->a = alpha;
  }
  return count;
}

int specular_corners(poly_model* pm, const poly_submodel& sm, const poly_face& f) {
  const model_draw_state& st = Model_draw_state;
  const model_effect& e = st.effect;
  const bool smooth =
      (e.flags & MEF_SPECULAR_TEX) && f.texnum >= 0 && (Textures[pm->textures[f.texnum]].flags & TXF_SMOOTH_SPECULAR);
  const vector light = st.spec_light_pos;
  const int count = list_corners(f);
  for (int i = 0; i < count; i++) {
    const int v = f.vertnums[i];
    const vector& pos = sm.verts[v];
    const vector& normal = smooth ? sm.vertnorms[v] : f.normal;
    const float to_eye = vm_DistanceApprox(&g_eye, &pos);
    const float from_light = vm_DistanceApprox(&pos, &light);
    const vector view = to_eye != 0 ? (g_eye - pos) / to_eye : vector{0, 0, 0};
    const vector incident = from_light != 0 ? (pos - light) / from_light : vector{0, 0, 0};
    const vector reflected = incident - normal * (2 * (incident * normal));
    float s = reflected * view;
    g3Point* p = g_corners[i];
    p->flags |= PNT_RGBA;
    p->a = 0;
    if (s >= 0) {
      s = std::min(s, 1.0f);
      if (s > 0) p->a = e.spec_intensity * Specular_tables[SPECULAR_TABLE_POW4][static_cast<int>(s * 4095)];
    }
  }
  return count;
}

}  // namespace

void RenderSubmodelFaceFog(poly_model* pm, int n, int face) {
  const poly_submodel& sm = pm->submodel[n];
  rend_DrawPolygon3D(0, g_corners, fog_corners(sm, sm.faces[face]), MAP_TYPE_BITMAP);
}

void RenderSubmodelFaceSpecular(poly_model* pm, int n, int face) {
  const poly_submodel& sm = pm->submodel[n];
  rend_DrawPolygon3D(0, g_corners, specular_corners(pm, sm, sm.faces[face]), MAP_TYPE_BITMAP);
}

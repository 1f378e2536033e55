// The drawing interface: the drawing-side renderer state (preferred state, alpha value and factor,
// wrap type, z bias, filtering, overlay) and the polygon paths through which the whole game draws
// bitmaps, font cells and 2D and 3D polygons. Every polygon is sent as one fan through the vertex
// ring (a 3D polygon and a 2D quad written straight into its mapped slot, the others staged in
// static buffers); state changes go through the back end's comparing setters.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "platform/log.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/render_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"
#include "render/rend_fan_local.h"

float Renderer_alpha_factor = 1.0f;
int32_t Overlay_map = -1;
uint8_t Overlay_type = 0;
rend_vertex Lightmap_vertices[REND_FAN_VERTICES];

namespace {

inline float channel(uint32_t color, int shift) { return ((color >> shift) & 0xff) / 255.0f; }

bool polygon_count_ok(int count) {
  if (count < 0 || count > REND_MAX_POLYGON_POINTS) {
    LOG_ERROR("Polygon of %d points refused (at most %d)", count, REND_MAX_POLYGON_POINTS);
    return false;
  }
  return true;
}

float vertex_alpha(const g3Point* p) {
  float a = opengl_BaseAlpha();
  if (OpenGL_state.alpha_type & ALPHA_TYPE_VERTEX_BIT) a *= p->a;
  return a;
}

void flat_color(float* rgb) {
  const uint32_t c = static_cast<uint32_t>(OpenGL_state.flat_color);
  rgb[0] = channel(c, 16);
  rgb[1] = channel(c, 8);
  rgb[2] = channel(c, 0);
}

// The point's light value (colour model mono) or its red, green and blue (RGB).
void point_light(float* rgb, const g3Point* p) {
  rgb[0] = p->r;
  if (OpenGL_state.color_model == CM_RGB) {
    rgb[1] = p->g;
    rgb[2] = p->b;
  } else {
    rgb[1] = rgb[2] = p->r;
  }
}

// The colour and alpha rules of a 3D polygon's vertices under the current render state: textured,
// the flat colour under flat lighting, the point's light under vertex light, white without
// lighting; untextured, the point's light under any lighting, else the flat colour. Alpha is the
// base alpha, times the point's own under vertex alpha.
class vertex_colouring {
 public:
  vertex_colouring() = default;
  explicit vertex_colouring(bool textured) {
    const int lighting = OpenGL_state.lighting;
    const bool lit = textured ? lighting != LS_NONE && lighting != LS_FLAT : lighting != LS_NONE;
    if (lit) {
      source_ = OpenGL_state.color_model == CM_RGB ? POINT_RGB : POINT_MONO;
    } else if (textured && lighting == LS_NONE) {
      rgb_[0] = rgb_[1] = rgb_[2] = 1;
    } else {
      flat_color(rgb_);
    }
    base_alpha_ = Renderer_alpha_factor * opengl_Shadow.alpha_multiplier;  // opengl_BaseAlpha
    vertex_alpha_ = (OpenGL_state.alpha_type & ALPHA_TYPE_VERTEX_BIT) != 0;
  }
  enum source { FIXED, POINT_MONO, POINT_RGB };
  source colour_source() const { return source_; }
  const float* fixed_rgb() const { return rgb_; }
  float base_alpha() const { return base_alpha_; }
  bool vertex_alpha() const { return vertex_alpha_; }
  // The colour and alpha of v from p, for a colouring whose source is S.
  template <source S>
  void apply(rend_vertex* v, const g3Point* p) const {
    if constexpr (S == FIXED) {
      v->r = rgb_[0], v->g = rgb_[1], v->b = rgb_[2];
    } else if constexpr (S == POINT_MONO) {
      v->r = v->g = v->b = p->r;
    } else {
      v->r = p->r, v->g = p->g, v->b = p->b;
    }
    v->a = vertex_alpha_ ? base_alpha_ * p->a : base_alpha_;
  }

 private:
  source source_ = FIXED;
  float rgb_[3] = {};  // set for the FIXED source only
  float base_alpha_ = 1;
  bool vertex_alpha_ = false;
};

// The vertices of a 3D polygon, coloured from source S: positions, colour and alpha, the bitmap's
// u, v when textured (else 0), and the second texture set zeroed. One loop per source, so that
// no vertex asks which rule applies.
template <vertex_colouring::source S>
void fill_polygon_vertices_plain(rend_vertex* out, g3Point** points, int count, const vertex_colouring& colouring,
                                 bool textured) {
  for (int i = 0; i < count; i++) {
    const g3Point* p = points[i];
    rend_vertex& v = out[i];
    v.x = p->world_pos.x;
    v.y = p->world_pos.y;
    v.z = p->world_pos.z;
    colouring.apply<S>(&v, p);
    v.u0 = textured ? p->u : 0;
    v.v0 = textured ? p->v : 0;
    v.s0 = 0;
    v.t0 = 1;
    v.u1 = v.v1 = v.s1 = v.t1 = 0;
  }
}

#if defined(__SSE2__)

// The same vertices in four 16-byte stores each. The loads keep clear of the fields callers write
// just before drawing (u, v and a, set corner by corner): a wide load over a narrow store that is
// still in flight waits for it, so x y z come with the view depth before them, r g b with the
// lightmap v before them, and u, v and a one at a time. Shuffles move them into place bit for bit,
// so the result equals the plain loop's exactly (the alpha is the same one multiplication).
static_assert(offsetof(g3Point, view_pos) + 8 == 20 && offsetof(g3Point, world_pos) == 24 &&
                  offsetof(g3Point, u) == 36 && offsetof(g3Point, v) == 40 && offsetof(g3Point, lightmap_v) == 48 &&
                  offsetof(g3Point, r) == 52 && offsetof(g3Point, a) == 64 && sizeof(g3Point) == 68,
              "the vector loads read (view z) x y z at 20 and (lightmap v) r g b at 48");
static_assert(offsetof(rend_vertex, g) == 16 && offsetof(rend_vertex, v0) == 32 && offsetof(rend_vertex, u1) == 44,
              "the vector stores write x y z r, g b a u0, v0 s0 t0 u1 and u1 v1 s1 t1");

template <vertex_colouring::source S, bool VertexAlpha, bool Textured>
void fill_vertices_sse(rend_vertex* out, g3Point** points, int count, const vertex_colouring& colouring) {
  __m128 fixed = _mm_setzero_ps();
  if constexpr (S == vertex_colouring::FIXED) {
    const float* rgb = colouring.fixed_rgb();
    fixed = _mm_setr_ps(0, rgb[0], rgb[1], rgb[2]);
  }
  const __m128 base = _mm_set_ss(colouring.base_alpha());
  const __m128 one_at_t0 = _mm_setr_ps(0, 0, 1, 0);
  const __m128 zero = _mm_setzero_ps();
  for (int i = 0; i < count; i++) {
    const auto* p = reinterpret_cast<const char*>(points[i]);
    auto* v = reinterpret_cast<float*>(&out[i]);
    const __m128 wxyz = _mm_loadu_ps(reinterpret_cast<const float*>(p + offsetof(g3Point, world_pos) - 4));
    __m128 lrgb = fixed;
    if constexpr (S != vertex_colouring::FIXED)
      lrgb = _mm_loadu_ps(reinterpret_cast<const float*>(p + offsetof(g3Point, lightmap_v)));
    __m128 alpha = base;  // in lane 0
    if constexpr (VertexAlpha)
      alpha = _mm_mul_ss(base, _mm_load_ss(reinterpret_cast<const float*>(p + offsetof(g3Point, a))));
    __m128 u = zero;
    if constexpr (Textured) u = _mm_load_ss(reinterpret_cast<const float*>(p + offsetof(g3Point, u)));
    const __m128 zzrr = _mm_shuffle_ps(wxyz, lrgb, _MM_SHUFFLE(1, 1, 3, 3));
    _mm_storeu_ps(v, _mm_shuffle_ps(wxyz, zzrr, _MM_SHUFFLE(2, 0, 2, 1)));  // x y z r
    const __m128 au = _mm_unpacklo_ps(alpha, u);
    if constexpr (S == vertex_colouring::POINT_MONO)
      _mm_storeu_ps(v + 4, _mm_shuffle_ps(lrgb, au, _MM_SHUFFLE(1, 0, 1, 1)));  // r r a u0
    else
      _mm_storeu_ps(v + 4, _mm_shuffle_ps(lrgb, au, _MM_SHUFFLE(1, 0, 3, 2)));  // g b a u0
    __m128 v0 = one_at_t0;
    if constexpr (Textured)
      v0 = _mm_or_ps(_mm_load_ss(reinterpret_cast<const float*>(p + offsetof(g3Point, v))), one_at_t0);
    _mm_storeu_ps(v + 8, v0);     // v0 0 1 0
    _mm_storeu_ps(v + 11, zero);  // u1 v1 s1 t1
  }
}

template <vertex_colouring::source S>
void fill_polygon_vertices(rend_vertex* out, g3Point** points, int count, const vertex_colouring& colouring,
                           bool textured) {
  if (colouring.vertex_alpha()) {
    if (textured)
      fill_vertices_sse<S, true, true>(out, points, count, colouring);
    else
      fill_vertices_sse<S, true, false>(out, points, count, colouring);
  } else {
    if (textured)
      fill_vertices_sse<S, false, true>(out, points, count, colouring);
    else
      fill_vertices_sse<S, false, false>(out, points, count, colouring);
  }
}

#else

template <vertex_colouring::source S>
void fill_polygon_vertices(rend_vertex* out, g3Point** points, int count, const vertex_colouring& colouring,
                           bool textured) {
  fill_polygon_vertices_plain<S>(out, points, count, colouring, textured);
}

#endif

// The polygon's vertices by its colour rule (read once per polygon, not per vertex).
inline void fill_vertices(rend_vertex* out, g3Point** points, int count, const vertex_colouring& colouring,
                          bool textured) {
  switch (colouring.colour_source()) {
    case vertex_colouring::FIXED:
      fill_polygon_vertices<vertex_colouring::FIXED>(out, points, count, colouring, textured);
      break;
    case vertex_colouring::POINT_MONO:
      fill_polygon_vertices<vertex_colouring::POINT_MONO>(out, points, count, colouring, textured);
      break;
    case vertex_colouring::POINT_RGB:
      fill_polygon_vertices<vertex_colouring::POINT_RGB>(out, points, count, colouring, textured);
      break;
  }
}

// Whether the overlay names a lightmap in use, so that a textured polygon is drawn lightmapped
// rather than reading a record that does not exist.
inline bool overlay_lightmap_in_use() {
  return Overlay_map >= 0 && Overlay_map < MAX_LIGHTMAPS && GameLightmaps[Overlay_map].ref_count > 0;
}

// Lightmapped 3D polygon: the bitmap on unit 0, the overlay lightmap on unit 1. Kept out of line so
// that the plain polygon's path stays short.
[[gnu::noinline]] void draw_lightmapped(int bitmap, g3Point** points, int count, int map_type) {
  const uint16_t lm = static_cast<uint16_t>(Overlay_map);
  const float square = static_cast<float>(std::max<int>(GameLightmaps[lm].square_size, 1));
  const float su = GameLightmaps[lm].width / square;
  const float sv = GameLightmaps[lm].height / square;
  for (int i = 0; i < count; i++) {
    const g3Point* p = points[i];
    float rgb[3];
    if (OpenGL_state.lighting == LS_NONE) {
      rgb[0] = rgb[1] = rgb[2] = 1;
    } else {
      point_light(rgb, p);
    }
    Lightmap_vertices[i] = {p->world_pos.x,
                            p->world_pos.y,
                            p->world_pos.z,
                            rgb[0],
                            rgb[1],
                            rgb[2],
                            vertex_alpha(p),
                            p->u,
                            p->v,
                            0,
                            1,
                            su * p->lightmap_u,
                            sv * p->lightmap_v,
                            0,
                            1};
  }
  opengl_SetupTexture(bitmap, map_type, 0);
  opengl_MakeBitmapCurrent(Overlay_map, MAP_TYPE_LIGHTMAP, 1);
  // A lightmap keeps the wrap of its first use; its filters are always linear.
  opengl_SetTextureWrap(lm, MAP_TYPE_LIGHTMAP, 1);
  opengl_SetTextureFilter(lm, MAP_TYPE_LIGHTMAP, 1);
  opengl_DrawTwoTextureFan(count);
}

}  // namespace

// ---- State ----

void rend_SetAlphaValue(int value) {
  OpenGL_state.alpha_value = value & 0xFF;
  opengl_UpdateAlphaMultiplier();
}

void rend_SetAlphaFactor(float factor) { Renderer_alpha_factor = factor >= 0 ? std::min(factor, 1.0f) : 0.0f; }

float rend_GetAlphaFactor() { return Renderer_alpha_factor; }

void rend_SetWrapType(int type) { OpenGL_state.wrap_type = type; }

void rend_SetZBias(float bias) {
  if (bias == g3_View.z_bias) return;
  g3_View.z_bias = bias;
  g3_BuildViewMatrix(&g3_View.eye, &g3_View.unscaled);
  g3_UpdateTransform();
  g3_TransformMode = G3_TRANSFORM_NOT_SET;
}

void rend_SetFiltering(uint8_t on) { OpenGL_state.filtering = on; }

void rend_SetOverlayMap(int32_t lightmap) { Overlay_map = lightmap; }

void rend_SetOverlayType(uint8_t type) { Overlay_type = type; }

int rend_GetClipWindowExtent(int* width, int* height) {
  *width = OpenGL_state.clip_x2 - OpenGL_state.clip_x1;
  *height = OpenGL_state.clip_y2 - OpenGL_state.clip_y1;
  return *height;
}

int rend_GetClipWindowRect(int* x, int* y, int* width, int* height) {
  *x = OpenGL_state.clip_x1;
  *y = OpenGL_state.clip_y1;
  *width = OpenGL_state.clip_x2 - OpenGL_state.clip_x1 + 1;
  *height = OpenGL_state.clip_y2 - OpenGL_state.clip_y1 + 1;
  return *height;
}

float rend_GetAspectRatio() {
  return static_cast<float>(OpenGL_state.screen_width * 3) / static_cast<float>(OpenGL_state.screen_height * 4);
}

int rend_SetPreferredState(const renderer_preferred_state* pref) {
  const float old_gamma = opengl_Backend.preferred_state.gamma;
  const uint8_t old_depth = opengl_Backend.preferred_state.bit_depth;
  opengl_Backend.preferred_state = *pref;
  if (!OpenGL_state.initted) return 1;
  LOG_DEBUG("Inside pref state!");
  if (pref->width == OpenGL_state.screen_width && pref->height == OpenGL_state.screen_height &&
      pref->bit_depth == old_depth) {
    if (pref->gamma != old_gamma) rend_SetGammaValue(pref->gamma);
    return 1;
  }
  return opengl_Reinit();
}

void rend_GetRenderState(render_state* out) { *out = OpenGL_state; }

void rend_GetStatistics(int32_t* out) {
  if (!OpenGL_state.initted) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  out[0] = opengl_Backend.statistics.polygons;
  out[1] = opengl_Backend.statistics.vertices;
  out[2] = opengl_Backend.statistics.texture_uploads;
}

// ---- Polygons ----

namespace {

// Vertices and polygons one mapped stretch of the ring takes at most; a batch asking for more is
// sent in stretches of this size.
constexpr int kBatchVertices = REND_RING_VERTICES / 2;
constexpr int kBatchPolygons = 8192;

struct polygon_batch {
  bool open = false;
  bool lightmapped = false;  // each polygon goes through the two-texture path on its own
  bool textured = false;
  int bitmap = 0, map_type = 0;
  int wanted = 0;  // vertices still announced by the caller
  vertex_colouring colouring;
  rend_vertex* out = nullptr;  // the mapped stretch (or the scratch area when unmapped)
  bool mapped = false;
  int first = 0;           // the stretch's first vertex in the ring
  int room = 0, used = 0;  // vertices of the stretch: taken, written
  int polygons = 0;
  GLint firsts[kBatchPolygons];
  GLsizei counts[kBatchPolygons];
};
// The open 3D batch (rend_BeginPolygonBatch) and the open run of 2D quads (rend_BeginQuadRun).
polygon_batch g_batch;
polygon_batch g_quad_run;
// Where the vertices of a stretch go when the ring cannot be mapped; nothing reads them.
std::vector<rend_vertex> g_batch_scratch;

// Maps a fresh stretch of the ring for the batch's next polygons.
void batch_map(polygon_batch& b, int vertices) {
  b.room = std::clamp(vertices, REND_FAN_VERTICES, kBatchVertices);
  rend_vertex* dst = opengl_MapRingSlot(b.room, &b.first);
  b.mapped = dst != nullptr;
  if (!dst) {
    if (g_batch_scratch.size() < static_cast<size_t>(b.room)) g_batch_scratch.resize(static_cast<size_t>(b.room));
    dst = g_batch_scratch.data();
  }
  b.out = dst;
  b.used = 0;
  b.polygons = 0;
}

// Unmaps the stretch and draws its polygons as fans in one call.
void batch_flush(polygon_batch& b) {
  if (b.mapped) glUnmapBuffer(GL_ARRAY_BUFFER);
  b.mapped = false;
  if (b.polygons > 0) {
    glMultiDrawArrays(GL_TRIANGLE_FAN, b.firsts, b.counts, b.polygons);
    opengl_Backend.frame_counts.polygons += b.polygons;
    opengl_Backend.frame_counts.vertices += b.used;
  }
  b.out = nullptr;
  b.room = b.used = b.polygons = 0;
}

// What a 2D quad's corner gives its vertex: the screen position within the clip window, texture
// coordinates, and the light and alpha of its point.
struct quad_corner {
  float sx, sy, u, v, r, g, b, a;
};

// Writes a 2D quad's four vertices under the current render state: the position in the clip
// window, the flat colour (flat lighting or untextured), the corner's light (other lighting) or
// white, the base alpha (times the corner's under vertex alpha), the texture coordinates, and the
// second texture set zeroed. Field by field into out, which may be the ring's mapped memory.
void write_quad_vertices(rend_vertex* out, const quad_corner* corners) {
  const bool flat = OpenGL_state.lighting == LS_FLAT || OpenGL_state.textured == TEXTURED_OFF;
  const bool lit = OpenGL_state.lighting != LS_NONE;
  const bool rgb_model = OpenGL_state.color_model == CM_RGB;
  const bool vertex_alpha = (OpenGL_state.alpha_type & ALPHA_TYPE_VERTEX_BIT) != 0;
  const float base_alpha = opengl_BaseAlpha();
  float flat_rgb[3];
  flat_color(flat_rgb);
  const float clip_x = static_cast<float>(OpenGL_state.clip_x1), clip_y = static_cast<float>(OpenGL_state.clip_y1);
  for (int i = 0; i < 4; i++) {
    const quad_corner& c = corners[i];
    float r = 1, g = 1, b = 1;
    if (flat) {
      r = flat_rgb[0], g = flat_rgb[1], b = flat_rgb[2];
    } else if (lit) {
      r = c.r;
      g = rgb_model ? c.g : c.r;
      b = rgb_model ? c.b : c.r;
    }
    rend_vertex& v = out[i];
    v.x = clip_x + c.sx;
    v.y = clip_y + c.sy;
    v.z = 0;
    v.r = r;
    v.g = g;
    v.b = b;
    v.a = vertex_alpha ? base_alpha * c.a : base_alpha;
    v.u0 = c.u;
    v.v0 = c.v;
    v.s0 = 0;
    v.t0 = 1;
    v.u1 = v.v1 = v.s1 = v.t1 = 0;
  }
}

// Whether a 2D quad of the bitmap would send nothing to OpenGL before its vertices: the 2D
// transforms sent, the overlay off, the bitmap set up on unit 0, unit 0 on and unit 1 off. Only
// then may it join the quads of an open run that wait for their draw.
bool quad_joins_run(int bitmap) {
  const bool units = OpenGL_state.textured != TEXTURED_OFF && (opengl_Pipeline->texture_enable_mask & 2u) == 0;
  return g3_TransformMode == G3_TRANSFORM_2D && !opengl_Shadow.overlay_enabled && units &&
         opengl_BitmapSetUpOnUnit0(bitmap, MAP_TYPE_BITMAP);
}

// The 2D quad of rend_DrawPolygon2D and the font cells: the bitmap on unit 0 and one fan of the
// corners' vertices. Outside a run the vertices go straight into the fan's mapped slot of the ring
// and are drawn at once; inside one (rend_BeginQuadRun) they follow the run's waiting quads in its
// mapped stretch, and a quad that needs OpenGL state sent first has the waiting ones drawn before.
void draw_quad_2d(int bitmap, const quad_corner* corners) {
  polygon_batch& run = g_quad_run;
  // A quad joining the waiting ones has nothing to set up: the setters below would send nothing.
  const bool joins = run.polygons > 0 && quad_joins_run(bitmap);
  if (!joins) {
    if (run.polygons > 0) batch_flush(run);
    g3_SetTransformMode(1);
    opengl_SetOverlayEnabled(false);
    if (!opengl_BitmapSetUpOnUnit0(bitmap, MAP_TYPE_BITMAP)) opengl_SetupTexture(bitmap, MAP_TYPE_BITMAP, 0);
  }
  if (!run.open) {
    const opengl_open_fan fan = opengl_BeginFan();
    write_quad_vertices(fan.vertices, corners);
    opengl_EndFan(fan, 4);
    return;
  }
  if (run.used + 4 > run.room || run.polygons == kBatchPolygons) {
    batch_flush(run);
    opengl_FanUnits();
    batch_map(run, std::max(run.wanted, 4));
  }
  write_quad_vertices(run.out + run.used, corners);
  run.firsts[run.polygons] = run.first + run.used;
  run.counts[run.polygons] = 4;
  run.polygons++;
  run.used += 4;
  run.wanted = std::max(run.wanted - 4, 0);
}

}  // namespace

void rend_DrawPolygon2D(int bitmap, g3Point** points) {
  quad_corner corners[4];
  for (int i = 0; i < 4; i++) {
    const g3Point* p = points[i];
    corners[i] = {p->sx, p->sy, p->u, p->v, p->r, p->g, p->b, p->a};
  }
  draw_quad_2d(bitmap, corners);
}

void rend_BeginQuadRun(int quads) {
  polygon_batch& run = g_quad_run;
  if (run.open) rend_EndQuadRun();
  run.open = true;
  run.wanted = 4 * std::clamp(quads, 0, kBatchVertices / 4);
  run.out = nullptr;
  run.room = run.used = run.polygons = 0;
}

void rend_FlushQuadRun() {
  if (g_quad_run.polygons > 0) batch_flush(g_quad_run);
}

namespace {
rend_2d_scale g_2d_scale;
}  // namespace

void rend_Set2DScale(const rend_2d_scale& scale) {
  if (scale == g_2d_scale) return;
  rend_FlushQuadRun();
  g_2d_scale = scale;
  // The next 2D drawing sends its projection anew.
  g3_TransformMode = G3_TRANSFORM_NOT_SET;
}

rend_2d_scale rend_Get2DScale() { return g_2d_scale; }

int rend_Scale2DX(const rend_2d_scale& scale, float x) {
  return static_cast<int>(std::lround(x * scale.factor + scale.x_offset));
}

int rend_Scale2DY(const rend_2d_scale& scale, float y) {
  return static_cast<int>(std::lround(y * scale.factor + scale.y_offset));
}

void rend_EndQuadRun() {
  polygon_batch& run = g_quad_run;
  if (!run.open) return;
  batch_flush(run);
  run.open = false;
}

void rend_DrawPolygon3D(int bitmap, g3Point** points, int count, int map_type) {
  if (static_cast<unsigned>(count) > static_cast<unsigned>(REND_MAX_POLYGON_POINTS)) [[unlikely]] {
    polygon_count_ok(count);  // logs the refusal
    return;
  }
  if (!g3_3DTransformsSent()) [[unlikely]]
    g3_SetTransformMode(0);
  const bool textured = OpenGL_state.textured != TEXTURED_OFF;
  if (textured & (Overlay_type != 0)) [[unlikely]] {
    if (overlay_lightmap_in_use()) {
      draw_lightmapped(bitmap, points, count, map_type);
      return;
    }
  }
  if (opengl_Shadow.overlay_enabled) [[unlikely]]
    opengl_SetOverlayEnabled(false);
  if (textured && !opengl_BitmapSetUpOnUnit0(bitmap, map_type)) [[unlikely]]
    opengl_SetupTexture(bitmap, map_type, 0);
  // The vertices go straight into the fan's place in the ring, their colour rules read once (after
  // the slot is mapped, which changes none of them, so that fewer values live across the calls).
  const opengl_open_fan fan = opengl_BeginFan();
  const vertex_colouring colouring(textured);
  fill_vertices(fan.vertices, points, count, colouring, textured);
  opengl_EndFan(fan, count);
}

// ---- Polygon batches ----

void rend_BeginPolygonBatch(int bitmap, int vertices, int map_type) {
  polygon_batch& b = g_batch;
  if (b.open) rend_EndPolygonBatch();
  b.open = true;
  b.bitmap = bitmap;
  b.map_type = map_type;
  b.wanted = std::max(vertices, 0);
  if (!g3_3DTransformsSent()) [[unlikely]]
    g3_SetTransformMode(0);
  b.textured = OpenGL_state.textured != TEXTURED_OFF;
  b.lightmapped = b.textured && Overlay_type != 0 && overlay_lightmap_in_use();
  if (b.lightmapped) return;
  if (opengl_Shadow.overlay_enabled) opengl_SetOverlayEnabled(false);
  if (b.textured && !opengl_BitmapSetUpOnUnit0(bitmap, map_type)) opengl_SetupTexture(bitmap, map_type, 0);
  opengl_FanUnits();
  b.colouring = vertex_colouring(b.textured);
  b.out = nullptr;
  b.room = b.used = b.polygons = 0;
}

void rend_AddPolygon3D(g3Point** points, int count) {
  polygon_batch& b = g_batch;
  if (!b.open) return;
  if (static_cast<unsigned>(count) > static_cast<unsigned>(REND_MAX_POLYGON_POINTS)) [[unlikely]] {
    polygon_count_ok(count);  // logs the refusal
    return;
  }
  if (b.lightmapped) {
    draw_lightmapped(b.bitmap, points, count, b.map_type);
    return;
  }
  if (b.used + count > b.room || b.polygons == kBatchPolygons) [[unlikely]] {
    batch_flush(b);
    batch_map(b, std::max(b.wanted, count));
  }
  fill_vertices(b.out + b.used, points, count, b.colouring, b.textured);
  b.firsts[b.polygons] = b.first + b.used;
  b.counts[b.polygons] = count;
  b.polygons++;
  b.used += count;
  b.wanted = std::max(b.wanted - count, 0);
}

void rend_EndPolygonBatch() {
  polygon_batch& b = g_batch;
  if (!b.open) return;
  batch_flush(b);
  b.open = false;
}

// ---- Bitmaps ----

// Four screen corners (x1, y1), (x2, y1), (x2, y2), (x1, y2) with texture coordinates (s0, t0) to
// (s1, t1), white, alpha 1.
void rend_ScreenQuad(g3Point* pts, g3Point** list, float x1, float y1, float x2, float y2, float s0, float t0, float s1,
                     float t1) {
  const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
  const float us[4] = {s0, s1, s1, s0}, vs[4] = {t0, t0, t1, t1};
  for (int i = 0; i < 4; i++) {
    pts[i] = {};
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].u = us[i];
    pts[i].v = vs[i];
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1;
    pts[i].flags = PNT_UV | PNT_RGBA | PNT_PROJECTED;
    list[i] = &pts[i];
  }
}

namespace {

// An unscaled bitmap at (x, y) of the clip window with a constant alpha.
void draw_bitmap_alpha(int bitmap, int x, int y, int alpha) {
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(std::clamp(alpha, 0, 255));
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetOverlayType(0);
  rend_SetFiltering(0);
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  const int w = bm_GetWidth(bitmap, 0), h = bm_GetHeight(bitmap, 0);
  g3Point pts[4];
  g3Point* list[4];
  rend_ScreenQuad(pts, list, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                  static_cast<float>(y + h), 0, 0, 1, 1);
  rend_DrawPolygon2D(bitmap, list);
  rend_SetFiltering(1);
}

}  // namespace

void rend_DrawBitmap(int bitmap, int x, int y) { draw_bitmap_alpha(bitmap, x, y, 255); }

void rend_DrawScaledBitmap(int x1, int y1, int x2, int y2, int bitmap, float s0, float t0, float s1, float t1,
                           int32_t color, const float* alphas) {
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  g3Point pts[4];
  g3Point* list[4];
  rend_ScreenQuad(pts, list, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                  static_cast<float>(y2), s0, t0, s1, t1);
  for (int i = 0; i < 4; i++) {
    if (color != -1) {
      pts[i].r = channel(static_cast<uint32_t>(color), 16);
      pts[i].g = channel(static_cast<uint32_t>(color), 8);
      pts[i].b = channel(static_cast<uint32_t>(color), 0);
    }
    pts[i].a = alphas ? alphas[i] : 1.0f;
  }
  rend_DrawPolygon2D(bitmap, list);
}

void rend_DrawFontCharacter(int bitmap, int x1, int y1, int x2, int y2, float u, float v, float du, float dv) {
  // The corners of rend_ScreenQuad with no colour of their own (text draws under flat lighting) and
  // alpha 1, handed to the 2D quad without points in between.
  const float left = static_cast<float>(x1), top = static_cast<float>(y1), right = static_cast<float>(x2),
              bottom = static_cast<float>(y2);
  const float u1 = u + du, v1 = v + dv;
  const quad_corner corners[4] = {{left, top, u, v, 0, 0, 0, 1},
                                  {right, top, u1, v, 0, 0, 0, 1},
                                  {right, bottom, u1, v1, 0, 0, 0, 1},
                                  {left, bottom, u, v1, 0, 0, 0, 1}};
  draw_quad_2d(bitmap, corners);
}

void rend_DrawChunkedBitmap(const chunked_bitmap* chunk, int x, int y, int alpha) {
  if (!chunk->pieces || chunk->pieces_across <= 0 || chunk->pieces_down <= 0) return;
  const int pw = bm_GetWidth(chunk->pieces[0], 0), ph = bm_GetHeight(chunk->pieces[0], 0);
  if (OpenGL_state.zbuffer) rend_SetZBufferState(0);
  for (int row = 0; row < chunk->pieces_down; row++) {
    for (int col = 0; col < chunk->pieces_across; col++) {
      draw_bitmap_alpha(chunk->pieces[row * chunk->pieces_across + col], x + col * pw, y + row * ph, alpha);
    }
  }
  rend_SetZBufferState(1);
}

void rend_DrawScaledChunkedBitmap(const chunked_bitmap* chunk, int x, int y, int width, int height, int alpha) {
  if (!chunk->pieces || chunk->pieces_across <= 0 || chunk->pieces_down <= 0 || chunk->width <= 0 || chunk->height <= 0)
    return;
  const int pw = bm_GetWidth(chunk->pieces[0], 0), ph = bm_GetHeight(chunk->pieces[0], 0);
  const int sw = static_cast<int>(static_cast<float>(width) / chunk->width * pw);
  const int sh = static_cast<int>(static_cast<float>(height) / chunk->height * ph);
  if (sw <= 0 || sh <= 0) return;

  rend_SetOverlayType(0);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetZBufferState(0);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(alpha);
  rend_SetWrapType(WT_WRAP);

  const int win_w = OpenGL_state.clip_x2 - OpenGL_state.clip_x1;
  const int win_h = OpenGL_state.clip_y2 - OpenGL_state.clip_y1;
  for (int row = 0; row < chunk->pieces_down; row++) {
    const int py = y + row * sh;
    const int dh = py + sh > win_h ? win_h - py : sh;
    for (int col = 0; col < chunk->pieces_across; col++) {
      const int px = x + col * sw;
      const int dw = px + sw > win_w ? win_w - px : sw;
      // A piece wholly past the window's edge is not drawn (a negative size would mirror it back).
      if (dw <= 0 || dh <= 0) continue;
      g3Point pts[4];
      g3Point* list[4];
      rend_ScreenQuad(pts, list, static_cast<float>(px), static_cast<float>(py), static_cast<float>(px + dw),
                      static_cast<float>(py + dh), 0, 0, static_cast<float>(dw) / sw, static_cast<float>(dh) / sh);
      if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
      rend_DrawPolygon2D(chunk->pieces[row * chunk->pieces_across + col], list);
    }
  }
  rend_SetZBufferState(1);
}

void rend_DrawFlatRect(int x1, int y1, int x2, int y2, uint32_t color, int alpha) {
  rend_SetTextureType(0);
  rend_SetLighting(LS_FLAT);
  rend_SetFlatColor(color);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(alpha);
  g3Point pts[4]{};
  g3Point* list[4];
  const float xs[4] = {float(x1), float(x2), float(x2), float(x1)};
  const float ys[4] = {float(y1), float(y1), float(y2), float(y2)};
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].flags = PNT_PROJECTED;
    pts[i].a = 1.0f;
    list[i] = &pts[i];
  }
  rend_DrawPolygon2D(0, list);
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
}

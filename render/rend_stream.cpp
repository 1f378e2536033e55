// Vertex streaming and the primitives built on it. Every primitive is built on the CPU, appended
// to the shader program's vertex buffer used as a ring, and drawn at once; a batch that no longer
// fits orphans the buffer (a fresh allocation) so the CPU never waits for the GPU. Triangle fans
// from the polygon paths, lines and pixels live here.
#include <algorithm>
#include <cstring>

#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"

namespace {

inline float channel(uint32_t color, int shift) { return ((color >> shift) & 0xff) / 255.0f; }

// The fan staging area: only a fan's own vertices are filled and copied to the ring.
rend_vertex g_fan_vertices[REND_FAN_VERTICES];

void set_flat_color(rend_vertex* v) {
  const uint32_t c = static_cast<uint32_t>(OpenGL_state.flat_color);
  v->r = channel(c, 16);
  v->g = channel(c, 8);
  v->b = channel(c, 0);
}

// Colour of the line and point conversions: vertex light from the point, else the flat colour.
void set_point_color(rend_vertex* v, const g3Point* p) {
  if (OpenGL_state.lighting == LS_VERTEX) {
    v->r = p->r;
    if (OpenGL_state.color_model == CM_RGB) {
      v->g = p->g;
      v->b = p->b;
    } else {
      v->g = v->b = p->r;
    }
  } else {
    set_flat_color(v);
  }
  v->a = opengl_BaseAlpha();
  if (OpenGL_state.alpha_type & ALPHA_TYPE_VERTEX_BIT) v->a *= p->a;
}

void draw_fan_from(int first, int count) {
  glDrawArrays(GL_TRIANGLE_FAN, first, count);
  opengl_Backend.frame_counts.polygons++;
  opengl_Backend.frame_counts.vertices += count;
}

}  // namespace

float opengl_BaseAlpha() { return Renderer_alpha_factor * opengl_Shadow.alpha_multiplier; }

int opengl_StreamVertices(const rend_vertex* vertices, int count) { return opengl_StreamSlot(vertices, count, count); }

namespace {

// Takes slot vertices of the ring (binding it, and orphaning it when the slot would reach its
// end), maps them and moves the ring on; *first is the slot's first vertex. The mapped memory,
// or null when the map fails.
rend_vertex* map_ring_slot(int slot, int* first) {
  shader_vertex_buffer& ring = opengl_Pipeline->program.vertex_buffer();
  glBindBuffer(GL_ARRAY_BUFFER, ring.vbo);
  // A batch that would end exactly at the buffer's end also starts a fresh buffer.
  if (ring.position + slot >= static_cast<uint64_t>(REND_RING_VERTICES)) {
    glBufferData(GL_ARRAY_BUFFER, SHADER_VERTEX_BUFFER_BYTES, nullptr, GL_STREAM_DRAW);
    ring.position = 0;
  }
  void* dst = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(ring.position * SHADER_VERTEX_STRIDE),
                               static_cast<GLsizeiptr>(slot) * SHADER_VERTEX_STRIDE,
                               GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  *first = static_cast<int>(ring.position);
  ring.position += static_cast<uint64_t>(slot);
  return static_cast<rend_vertex*>(dst);
}

}  // namespace

int opengl_StreamSlot(const rend_vertex* vertices, int count, int slot) {
  int first = 0;
  if (rend_vertex* dst = map_ring_slot(slot, &first)) {
    // Only the vertices drawn are written; the rest of the slot is never read.
    std::copy_n(vertices, count, dst);
    glUnmapBuffer(GL_ARRAY_BUFFER);
  }
  return first;
}

void opengl_DrawFan(const fan_vertex* vertices, int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  for (int i = 0; i < count; i++) {
    memcpy(&g_fan_vertices[i], &vertices[i], sizeof(fan_vertex));
    g_fan_vertices[i].u1 = g_fan_vertices[i].v1 = g_fan_vertices[i].s1 = g_fan_vertices[i].t1 = 0;
  }
  opengl_DrawStagedFan(count);
}

namespace {

// The units a fan draws with: unit 0 off while the textured byte is 0 (it stays off afterwards:
// switched on again it would tint later untextured lines and points with whatever texture was
// bound last); unit 1 switched off when it is on. The mask mirrors the program's uniform, so a fan
// after another fan sends nothing for it.
void fan_units() {
  if (OpenGL_state.textured == TEXTURED_OFF) opengl_Pipeline->SetTextureEnabled(0, false);
  if (opengl_Pipeline->texture_enable_mask & 2u) opengl_Pipeline->SetTextureEnabled(1, false);
  opengl_Shadow.overlay_enabled = 0;
}

// The fan begun by opengl_BeginFan: its first vertex in the ring, and whether its slot is mapped.
int g_open_fan_first = 0;
bool g_open_fan_mapped = false;

}  // namespace

void opengl_DrawStagedFan(int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  fan_units();
  const int first = opengl_StreamSlot(g_fan_vertices, count, REND_FAN_VERTICES);
  draw_fan_from(first, count);
}

rend_vertex* opengl_BeginFan() {
  fan_units();
  rend_vertex* dst = map_ring_slot(REND_FAN_VERTICES, &g_open_fan_first);
  g_open_fan_mapped = dst != nullptr;
  // A slot that cannot be mapped takes the vertices in the staging area, where nothing reads them.
  return dst ? dst : g_fan_vertices;
}

void opengl_EndFan(int count) {
  if (g_open_fan_mapped) glUnmapBuffer(GL_ARRAY_BUFFER);
  g_open_fan_mapped = false;
  draw_fan_from(g_open_fan_first, std::clamp(count, 0, REND_FAN_VERTICES));
}

void opengl_DrawTwoTextureFan(int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  const int first = opengl_StreamVertices(Lightmap_vertices, count);
  opengl_SetOverlayEnabled(true);
  draw_fan_from(first, count);
}

void opengl_ScreenVertex(rend_vertex* out, const g3Point* p) {
  *out = {};
  out->x = OpenGL_state.clip_x1 + p->sx;
  out->y = OpenGL_state.clip_y1 + p->sy;
  out->z = -std::clamp(1.0f - 1.0f / (g3_View.z_bias + p->view_pos.z), 0.0f, 1.0f);
  set_point_color(out, p);
}

void opengl_DrawPolygonPoints(g3Point** points, int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  opengl_SetOverlayEnabled(false);
  fan_vertex verts[REND_FAN_VERTICES];
  for (int i = 0; i < count; i++) {
    rend_vertex v = {};
    set_point_color(&v, points[i]);
    verts[i] = {points[i]->world_pos.x, points[i]->world_pos.y, points[i]->world_pos.z, v.r, v.g, v.b, v.a, 0, 0, 0, 0};
  }
  opengl_DrawFan(verts, count);
}

void rend_DrawLine(int x1, int y1, int x2, int y2) {
  g3_SetTransformMode(1);
  const int8_t alpha_type = OpenGL_state.alpha_type;
  const int lighting = OpenGL_state.lighting;
  const int texture_type = OpenGL_state.texture_type;
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
  rend_SetLighting(LS_NONE);
  rend_SetTextureType(0);

  rend_vertex v[2] = {};
  v[0].x = static_cast<float>(x1 + OpenGL_state.clip_x1);
  v[0].y = static_cast<float>(y1 + OpenGL_state.clip_y1);
  v[1].x = static_cast<float>(x2 + OpenGL_state.clip_x1);
  v[1].y = static_cast<float>(y2 + OpenGL_state.clip_y1);
  set_flat_color(&v[0]);
  set_flat_color(&v[1]);
  glDrawArrays(GL_LINES, opengl_StreamVertices(v, 2), 2);

  rend_SetAlphaType(alpha_type);
  rend_SetLighting(lighting);
  rend_SetTextureType(texture_type);
}

void rend_DrawShadedLine(const g3Point* p0, const g3Point* p1) {
  g3_SetTransformMode(1);
  rend_vertex v[2];
  opengl_ScreenVertex(&v[0], p0);
  opengl_ScreenVertex(&v[1], p1);
  glDrawArrays(GL_LINES, opengl_StreamVertices(v, 2), 2);
}

void rend_SetPixel(uint32_t color, int x, int y) {
  g3_SetTransformMode(1);
  rend_vertex v = {};
  // At the pixel's centre: a point on the corner between four pixels may light any of them.
  v.x = static_cast<float>(x) + 0.5f;
  v.y = static_cast<float>(y) + 0.5f;
  v.r = channel(color, 16);
  v.g = channel(color, 8);
  v.b = channel(color, 0);
  v.a = 1;
  glDrawArrays(GL_POINTS, opengl_StreamVertices(&v, 1), 1);
}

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
#include "render/rend_fan_local.h"

namespace {

inline float channel(uint32_t color, int shift) { return ((color >> shift) & 0xff) / 255.0f; }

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

}  // namespace

float opengl_BaseAlpha() { return Renderer_alpha_factor * opengl_Shadow.alpha_multiplier; }

int opengl_StreamVertices(const rend_vertex* vertices, int count) { return opengl_StreamSlot(vertices, count, count); }

rend_vertex opengl_FanVertices[REND_FAN_VERTICES];

void opengl_OrphanRing() {
  glBufferData(GL_ARRAY_BUFFER, SHADER_VERTEX_BUFFER_BYTES, nullptr, GL_STREAM_DRAW);
  opengl_Pipeline->program.vertex_buffer().position = 0;
}

void opengl_SwitchFanUnitsOff(bool unit0, bool unit1) {
  if (unit0) opengl_Pipeline->SetTextureEnabled(0, false);
  if (unit1) opengl_Pipeline->SetTextureEnabled(1, false);
}

int opengl_StreamSlot(const rend_vertex* vertices, int count, int slot) {
  int first = 0;
  if (rend_vertex* dst = opengl_MapRingSlot(slot, &first)) {
    // Only the vertices drawn are written; the rest of the slot is never read.
    std::copy_n(vertices, count, dst);
    glUnmapBuffer(GL_ARRAY_BUFFER);
  }
  return first;
}

void opengl_DrawFan(const fan_vertex* vertices, int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  for (int i = 0; i < count; i++) {
    memcpy(&opengl_FanVertices[i], &vertices[i], sizeof(fan_vertex));
    opengl_FanVertices[i].u1 = opengl_FanVertices[i].v1 = opengl_FanVertices[i].s1 = opengl_FanVertices[i].t1 = 0;
  }
  opengl_DrawStagedFan(count);
}

void opengl_DrawStagedFan(int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  opengl_FanUnits();
  const int first = opengl_StreamSlot(opengl_FanVertices, count, REND_FAN_VERTICES);
  opengl_DrawFanFrom(first, count);
}

void opengl_DrawTwoTextureFan(int count) {
  count = std::clamp(count, 0, REND_FAN_VERTICES);
  const int first = opengl_StreamVertices(Lightmap_vertices, count);
  opengl_SetOverlayEnabled(true);
  opengl_DrawFanFrom(first, count);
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

// The captures of tests/support/gl_capture.h: each polygon read back from the mapped ring range
// with the render state of its draw.
#include "tests/support/gl_capture.h"

#include <utility>

#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/polymodel.h"
#include "render/render_local.h"
#include "tests/support/gl_fake.h"

namespace ks_test {

std::vector<drawn_polygon> Captured_polygons;
bool Captured_depth_writes = true;
bool Captured_polygon_offset = false;

namespace {

std::vector<uint8_t> g_batch;

GLintptr g_batch_offset = 0;  // of the mapped range in the ring, in bytes
void (*g_on_polygon)(const drawn_polygon&) = nullptr;

// The captures note their calls in the fake as its own recorders do.
void note(gl_call call) { GlFake::current()->record(std::move(call)); }

void* capture_map(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  note(Call("glMapBufferRange", {double(target), double(offset), double(length), double(access)}));
  g_batch.assign(static_cast<size_t>(length), 0);
  g_batch_offset = offset;
  return g_batch.data();
}

void capture_depth_mask(GLboolean on) {
  note(Call("glDepthMask", {double(on)}));
  Captured_depth_writes = on != 0;
}
void capture_enable(GLenum cap) {
  note(Call("glEnable", {double(cap)}));
  if (cap == GL_POLYGON_OFFSET_FILL) Captured_polygon_offset = true;
}
void capture_disable(GLenum cap) {
  note(Call("glDisable", {double(cap)}));
  if (cap == GL_POLYGON_OFFSET_FILL) Captured_polygon_offset = false;
}

// One polygon of the mapped range, from its first vertex in the ring.
void capture_polygon(GLint first, GLsizei count) {
  drawn_polygon d;
  d.alpha_type = OpenGL_state.alpha_type;
  d.alpha_value = OpenGL_state.alpha_value;
  d.z_bias = g3_View.z_bias;
  d.texture_type = OpenGL_state.texture_type;
  d.lighting = OpenGL_state.lighting;
  d.color_model = OpenGL_state.color_model;
  d.flat_color = static_cast<uint32_t>(OpenGL_state.flat_color);
  d.depth_writes = Captured_depth_writes;
  d.polygon_offset = Captured_polygon_offset;
  d.overlay_type = Overlay_type;
  d.overlay_map = Overlay_map;
  d.frame_pos = Instance_frame()->pos;
  const GLint mapped_first = static_cast<GLint>(g_batch_offset / static_cast<GLintptr>(sizeof(rend_vertex)));
  const rend_vertex* v = reinterpret_cast<const rend_vertex*>(g_batch.data()) + (first - mapped_first);
  const g3_matrix4& m = g3_View.view4;
  for (int i = 0; i < count; i++) {
    d.vertices.push_back(v[i]);
    const float p[4] = {v[i].x, v[i].y, v[i].z, 1};
    vector out;
    float* o = &out.x;
    for (int j = 0; j < 3; j++) o[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + p[3] * m.m[3][j];
    d.view.push_back(out);
  }
  Captured_polygons.push_back(std::move(d));
  if (g_on_polygon) g_on_polygon(Captured_polygons.back());
}

void capture_draw(GLenum mode, GLint first, GLsizei count) {
  note(Call("glDrawArrays", {double(mode), double(first), double(count)}));
  capture_polygon(first, count);
}

// A batch splits into its polygons, each noted with the state of the batch.
void capture_multi_draw(GLenum mode, const GLint* first, const GLsizei* count, GLsizei draws) {
  gl_call call = Call("glMultiDrawArrays", {double(mode), double(draws)});
  for (GLsizei i = 0; i < draws; i++) {
    call.args.push_back(first[i]);
    call.args.push_back(count[i]);
    capture_polygon(first[i], count[i]);
  }
  note(std::move(call));
}

}  // namespace

void InstallPolygonCapture(void (*on_polygon)(const drawn_polygon&)) {
  g_on_polygon = on_polygon;
  glMapBufferRange.ptr = capture_map;
  glDrawArrays.ptr = capture_draw;
  glMultiDrawArrays.ptr = capture_multi_draw;
  glDepthMask.ptr = capture_depth_mask;
  glEnable.ptr = capture_enable;
  glDisable.ptr = capture_disable;
  Captured_polygons.clear();
  Captured_depth_writes = true;
  Captured_polygon_offset = false;
}

}  // namespace ks_test

// The counting OpenGL stubs and the headless renderer over them; see gl_counting.h.
#include "tests/support/gl_counting.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "files/bitmap.h"
#include "render/g3.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"
#include "render/render_local.h"
#include "render/renderer.h"
#include "tests/support/draw_state.h"

namespace ks_test {

namespace {

// Zeroed at each start once the set-up is done, so the calls that build the pipeline are not in
// it.
counting_gl_stats g_stats;
// One counter serves every kind of object. It starts at 1 because OpenGL keeps 0 for no object,
// and it is never reset, so names from an earlier start are not handed out again.
GLuint g_next_name = 1;
// The vertex ring as the stubs keep it, and the byte range mapped last.
std::vector<uint8_t> g_ring(static_cast<size_t>(SHADER_VERTEX_BUFFER_BYTES));
// In bytes from the start of g_ring, the end exclusive. Unmapping leaves them alone, because draws
// read the range after it is unmapped.
size_t g_mapped_begin = 0, g_mapped_end = 0;
std::vector<counted_draw>* g_draws = nullptr;
bool g_depth_writes = true;

#define KS_COUNTING_INDEX(name, signature) idx_##name,
enum : size_t { KS_GL_ENTRY_POINTS(KS_COUNTING_INDEX) kEntryCount };
#undef KS_COUNTING_INDEX

template <size_t I, typename F>
struct counter;
template <size_t I, typename R, typename... A>
struct counter<I, R(A...)> {
  static R call(A...) {
    g_stats.calls++;
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

void names(GLsizei n, GLuint* out) {
  g_stats.calls++;
  for (GLsizei i = 0; i < n; i++) out[i] = g_next_name++;
}
GLuint create_program() {
  g_stats.calls++;
  return g_next_name++;
}
GLuint create_shader(GLenum) {
  g_stats.calls++;
  return g_next_name++;
}
// Answers 1 to every query, so compiling and linking both look successful.
void status_ok(GLuint, GLenum, GLint* out) {
  g_stats.calls++;
  *out = 1;
}
void empty_log(GLuint, GLsizei size, GLsizei* length, GLchar* out) {
  g_stats.calls++;
  if (size > 0) out[0] = '\0';
  if (length) *length = 0;
}
// The remainder keeps the answer within 0 to 63, never the -1 that means a missing uniform: a
// counter of 65 gives 1.
GLint uniform_location(GLuint, const GLchar*) {
  g_stats.calls++;
  return static_cast<GLint>(g_next_name++ % 64);
}
const GLubyte* get_string(GLenum) {
  g_stats.calls++;
  return reinterpret_cast<const GLubyte*>("counting");
}
void get_integer(GLenum, GLint* out) {
  g_stats.calls++;
  *out = 0;
}
GLenum framebuffer_complete(GLenum) {
  g_stats.calls++;
  return 0x8CD5;  // GL_FRAMEBUFFER_COMPLETE
}
// A range that does not fit the ring empties the recorded range as well as returning null, so a
// later draw with vertices counts as outside the ring instead of passing against an old range.
void* map_range(GLenum, GLintptr offset, GLsizeiptr length, GLbitfield) {
  g_stats.calls++;
  if (offset < 0 || length < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > g_ring.size()) {
    g_mapped_begin = g_mapped_end = 0;
    return nullptr;
  }
  g_mapped_begin = static_cast<size_t>(offset);
  g_mapped_end = g_mapped_begin + static_cast<size_t>(length);
  return g_ring.data() + offset;
}
GLboolean unmap(GLenum) {
  g_stats.calls++;
  return GL_TRUE;
}
// Vertices are counted before the range check, so a rejected draw still adds to them. Its data is
// never read, and it leaves no entry in g_draws.
void draw_arrays(GLenum, GLint first, GLsizei count) {
  g_stats.calls++;
  g_stats.draws++;
  if (count <= 0) return;
  g_stats.vertices += count;
  const size_t begin = static_cast<size_t>(first) * sizeof(rend_vertex);
  const size_t end = begin + static_cast<size_t>(count) * sizeof(rend_vertex);
  if (first < 0 || begin < g_mapped_begin || end > g_mapped_end) {
    g_stats.outside_ring++;
    return;
  }
  const rend_vertex* v = reinterpret_cast<const rend_vertex*>(g_ring.data() + begin);
  if (g_draws) {
    const g3_matrix4& m = g3_View.view4;
    float z = 0;
    // Only the z column of the view transform is needed. With an identity matrix, vertices at z 2,
    // 4 and 6 sum to 12 and give a mean depth of 4.
    for (GLsizei i = 0; i < count; i++) z += v[i].x * m.m[0][2] + v[i].y * m.m[1][2] + v[i].z * m.m[2][2] + m.m[3][2];
    g_draws->push_back({OpenGL_state.alpha_type, OpenGL_state.alpha_value, OpenGL_state.texture_type,
                        OpenGL_state.lighting, OpenGL_state.color_model, Overlay_type, Overlay_map, g_depth_writes,
                        count, v[0].r, v[0].u0, v[0].v0, z / static_cast<float>(count)});
  }
  for (GLsizei i = 0; i < count; i++) {
    // Walks the vertex as a plain run of floats from x, so it relies on rend_vertex starting with
    // x and holding nothing but floats. The break counts a vertex once, however many of its fields
    // are bad.
    const float* f = &v[i].x;
    for (size_t k = 0; k < sizeof(rend_vertex) / sizeof(float); k++)
      if (!std::isfinite(f[k])) {
        g_stats.non_finite++;
        break;
      }
  }
}

void depth_mask(GLboolean on) {
  g_stats.calls++;
  g_depth_writes = on != 0;
}

// The entry points as they were before the stubs were aimed, and whether they are aimed now.
struct saved_entry_points {
#define KS_COUNTING_SAVED(name, signature) gl_entry<signature>::pointer name##_;
  KS_GL_ENTRY_POINTS(KS_COUNTING_SAVED)
#undef KS_COUNTING_SAVED
};
saved_entry_points g_saved;
bool g_aimed = false;

// Saves every pointer, aims all of them at the generic counters, then replaces those whose answers
// matter. A second run while aimed would save the stubs as the originals, which g_aimed prevents.
void AimAtStubs() {
#define KS_COUNTING_SAVE(name, signature) g_saved.name##_ = name.ptr;
  KS_GL_ENTRY_POINTS(KS_COUNTING_SAVE)
#undef KS_COUNTING_SAVE
#define KS_COUNTING_AIM(name, signature) name.ptr = &counter<idx_##name, signature>::call;
  KS_GL_ENTRY_POINTS(KS_COUNTING_AIM)
#undef KS_COUNTING_AIM
  glGenTextures.ptr = names;
  glGenBuffers.ptr = names;
  glGenVertexArrays.ptr = names;
  glGenFramebuffers.ptr = names;
  glGenRenderbuffers.ptr = names;
  glCreateProgram.ptr = create_program;
  glCreateShader.ptr = create_shader;
  glGetShaderiv.ptr = status_ok;
  glGetProgramiv.ptr = status_ok;
  glGetShaderInfoLog.ptr = empty_log;
  glGetProgramInfoLog.ptr = empty_log;
  glGetUniformLocation.ptr = uniform_location;
  glGetString.ptr = get_string;
  glGetIntegerv.ptr = get_integer;
  glCheckFramebufferStatus.ptr = framebuffer_complete;
  glMapBufferRange.ptr = map_range;
  glUnmapBuffer.ptr = unmap;
  glDrawArrays.ptr = draw_arrays;
  glDepthMask.ptr = depth_mask;
}

void StartView() {
  g3_ResetInstanceStack();
  const vector eye = {0, 0, 0};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 1);
}

}  // namespace

void StartCountingRenderer() {
  if (!g_aimed) {
    // A renderer on the driver gives its context and objects back through the real entry points.
    if (OpenGL_state.initted) rend_Close();
    AimAtStubs();
    g_aimed = true;
    static const bool bitmaps_ready = [] {
      bm_InitBitmaps();
      return true;
    }();
    (void)bitmaps_ready;
    // Runs after the aiming, so that whatever the set-up creates gets its names from the stubs.
    ks_test::ResetDrawingState(640, 480);
  }
  g_stats = {};
  StartView();
}

void StopCountingRenderer() {
  if (!g_aimed) return;
  // Must come before the pointers are restored: the names being released came from the stubs and
  // mean nothing to a real driver.
  ks_test::ReleaseDrawingState();
#define KS_COUNTING_RESTORE(name, signature) name.ptr = g_saved.name##_;
  KS_GL_ENTRY_POINTS(KS_COUNTING_RESTORE)
#undef KS_COUNTING_RESTORE
  g_aimed = false;
}

// Only the pointer is kept, and neither starting nor stopping clears it. The vector must outlive
// the recording or be detached with null.
void RecordCountedDraws(std::vector<counted_draw>* out) { g_draws = out; }

// A reference to the live counts, so copy them to compare before and after.
const counting_gl_stats& CountingGlStats() { return g_stats; }

int CountingInstanceDepth() { return g3_InstanceDepth(); }

}  // namespace ks_test

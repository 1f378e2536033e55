// The 3D point pipeline on the CPU: the view frame and its matrices, rotation of points into the
// pre-scaled view space (so the frustum tests are x and y against z), clip codes, projection, and
// the instance stack that nests object frames. Nothing here calls OpenGL.
#include <cfloat>
#include <cmath>

#include "platform/log.h"
#include "render/g3_local.h"
#include "render/render_local.h"

g3_view_state g3_View = [] {
  g3_view_state v{};
  vm_SetIdentity(&v.unscaled);
  vm_SetIdentity(&v.view);
  v.scale = {1, 1, 1};
  v.zoom = 1;
  v.far_z = FLT_MAX;
  return v;
}();

float g3_AspectOverride = 0;
int g3_TransformMode = G3_TRANSFORM_NOT_SET;
bool g3_TransformsCurrent = false;
g3_viewport_rect g3_SentViewport = {};
g3_clip_fields g3_SentClip = {};

namespace {

g3_instance_frame g_instance_stack[G3_MAX_INSTANCE_DEPTH];
int g_instance_depth = 0;
int g_instance_overflow = 0;  // refused pushes whose pops are still to come

inline vector rotate(const matrix& m, const vector& v) { return {v * m.rvec, v * m.uvec, v * m.fvec}; }

// Each row R of m becomes (R . o.rvec, R . o.uvec, R . o.fvec): m times the transpose of o.
inline matrix times_transpose(const matrix& m, const matrix& o) {
  return {rotate(o, m.rvec), rotate(o, m.uvec), rotate(o, m.fvec)};
}

g3_matrix4 multiply(const g3_matrix4& a, const g3_matrix4& b) {
  g3_matrix4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// An extent that divides counts as at least 1, so an empty window gives finite matrices.
inline float divisor(int extent) { return extent >= 1 ? static_cast<float>(extent) : 1.0f; }

inline float usable_zoom(float zoom) { return zoom > 0 && std::isfinite(zoom) ? zoom : 1.0f; }

// How much wider than it is drawn a pixel shows: the picture is presented at its own shape, so 1
// whatever the screen's size; with the override, the screen's width over its height as the display
// shows it (a display that stretches the picture to its own shape).
float aspect_of(const g3_frame_window& w) {
  if (g3_AspectOverride == 0) return 1;
  return static_cast<float>(w.screen_width) / divisor(w.screen_height) / g3_AspectOverride;
}

// A view framed as a whole 4:3 screen takes the factors a 4:3 window on a 4:3 screen gives (a = 1),
// whatever its window and screen: both the projection's and the point pipeline's, which otherwise
// part on any other shape (the one multiplies by the aspect, the other divides by it).
constexpr float FOUR_THREE = 4.0f / 3.0f;

}  // namespace

void g3_SetViewportMatrix(const g3_frame_window& w) {
  g3_TransformsCurrent = false;
  g3_matrix4& v = g3_View.viewport;
  v = {};
  v.m[0][0] = (w.x2 - w.x1 + 1) * 0.5f;
  v.m[1][1] = -((w.y2 - w.y1 + 1) * 0.5f);
  v.m[2][2] = 1;
  v.m[3][0] = w.x1 + v.m[0][0];
  v.m[3][1] = w.y1 + (w.y2 - w.y1 + 1) * 0.5f;
  v.m[3][3] = 1;
}

void g3_SetProjectionMatrix(const g3_frame_window& w, float zoom, bool four_three) {
  g3_TransformsCurrent = false;
  g3_matrix4& p = g3_View.projection;
  const float a = aspect_of(w);
  p = {};
  p.m[0][0] = 1 / zoom;
  // The same vertical scale as the point pipeline's (its matrix scale below), so that what is drawn
  // lies where its projected points say.
  p.m[1][1] = (four_three ? FOUR_THREE : static_cast<float>(w.x2 - w.x1) / (a * divisor(w.y2 - w.y1))) * (1 / zoom);
  p.m[2][2] = 1;
  p.m[2][3] = 1;
  p.m[3][2] = -1;
}

void g3_BuildViewMatrix(const vector* eye, const matrix* m) {
  g3_TransformsCurrent = false;
  g3_matrix4& v = g3_View.view4;
  v.m[0][0] = m->rvec.x, v.m[0][1] = m->uvec.x, v.m[0][2] = m->fvec.x, v.m[0][3] = 0;
  v.m[1][0] = m->rvec.y, v.m[1][1] = m->uvec.y, v.m[1][2] = m->fvec.y, v.m[1][3] = 0;
  v.m[2][0] = m->rvec.z, v.m[2][1] = m->uvec.z, v.m[2][2] = m->fvec.z, v.m[2][3] = 0;
  v.m[3][0] = -(*eye * m->rvec);
  v.m[3][1] = -(*eye * m->uvec);
  v.m[3][2] = -(*eye * m->fvec) + g3_View.z_bias;
  v.m[3][3] = 1;
}

void g3_MultiplyTransform(const g3_matrix4* a, const g3_matrix4* b) { g3_View.transform = multiply(*a, *b); }

void g3_UpdateTransform() {
  g3_MultiplyTransform(&g3_View.view4, &g3_View.projection);
  g3_MultiplyTransform(&g3_View.transform, &g3_View.viewport);
}

void g3_StartFrameInWindow(const vector* eye, const matrix* orientation, float zoom, const g3_frame_window& w,
                           bool four_three) {
  zoom = usable_zoom(zoom);
  g3_SetViewportMatrix(w);
  g3_SetProjectionMatrix(w, zoom, four_three);
  g3_BuildViewMatrix(eye, orientation);
  g3_UpdateTransform();

  g3_View.window_width = w.x2 - w.x1;
  g3_View.window_height = w.y2 - w.y1;
  g3_View.half_width = g3_View.window_width * 0.5f;
  g3_View.half_height = g3_View.window_height * 0.5f;

  const float s = four_three
                      ? 3.0f / 4.0f
                      : (static_cast<float>(g3_View.window_height) * aspect_of(w)) / divisor(g3_View.window_width);
  vector scale = {1, 1, 1};
  if (s > 0) {
    scale.y = 1 / s;
  } else {
    scale.x = s;
  }
  if (zoom > 1) {
    scale.x *= 1 / zoom;
    scale.y *= 1 / zoom;
    scale.z = 1;
  } else {
    scale.z = zoom;
  }
  g3_View.scale = scale;

  g3_View.eye = *eye;
  g3_View.unscaled = *orientation;
  g3_View.view = {orientation->rvec * scale.x, orientation->uvec * scale.y, orientation->fvec * scale.z};
  g3_View.zoom = zoom;

  g3_InitTempPoints();
  g3_View.far_z = FLT_MAX;
}

void g3_EmptyEntry1() {}
void g3_EmptyEntry2() {}

void g3_GetViewPosition(vector* out) { *out = g3_View.eye; }
void g3_GetViewMatrix(matrix* out) { *out = g3_View.view; }
void g3_GetUnscaledMatrix(matrix* out) { *out = g3_View.unscaled; }
void g3_GetMatrixScale(vector* out) { *out = g3_View.scale; }
void g3_SetFarClipZ(float z) { g3_View.far_z = z; }
float g3_GetFarClipZ() { return g3_View.far_z; }

void g3_SetCustomClipPlane(uint8_t on, const vector* point, const vector* normal) {
  g3_View.custom_on = on != 0;
  if (!on) return;
  g3_View.custom_point = rotate(g3_View.view, *point - g3_View.eye);
  g3_View.custom_normal = rotate(g3_View.unscaled, *normal);
  vm_Normalize(&g3_View.custom_normal);
}

uint8_t g3_CodePoint(g3Point* p) {
  const vector& v = p->view_pos;
  uint8_t cc = g3_FrustumCodes(v, g3_View.far_z);
  if (g3_View.custom_on) {
    const vector& c = g3_View.custom_point;
    const vector& n = g3_View.custom_normal;
    const vector& s = g3_View.scale;
    const float d = ((v.x - c.x) / s.x) * n.x + ((v.y - c.y) / s.y) * n.y + ((v.z - c.z) / s.z) * n.z;
    // A small tolerance keeps points lying on the plane inside it.
    if (d < -0.005f) cc |= CC_OFF_CUSTOM;
  }
  p->codes = cc;
  return cc;
}

uint8_t g3_RotatePoint(g3Point* p, const vector* pos) { return g3_point_rotation::Current().Rotate(p, *pos); }

void g3_ProjectPoint(g3Point* p) {
  if ((p->flags & PNT_PROJECTED) || (p->codes & CC_BEHIND)) return;
  const float hw = g3_View.half_width, hh = g3_View.half_height;
  p->sx = hw + hw * p->view_pos.x / p->view_pos.z;
  p->sy = hh - hh * p->view_pos.y / p->view_pos.z;
  p->flags |= PNT_PROJECTED;
}

void g3_ProjectPointIfVisible(void*, g3Point* p) { g3_ProjectPoint(p); }

uint8_t g3_AddDeltaVec(g3Point* dest, const g3Point* src, const vector* delta) {
  dest->view_pos = src->view_pos + *delta;
  dest->flags = 0;
  return g3_CodePoint(dest);
}

vector* g3_RotateDeltaVec(vector* out, const vector* delta) {
  *out = rotate(g3_View.view, *delta);
  return out;
}

vector* g3_RotateDeltaX(vector* out, float d) {
  const matrix& m = g3_View.view;
  *out = {m.rvec.x * d, m.uvec.x * d, m.fvec.x * d};
  return out;
}

vector* g3_RotateDeltaY(vector* out, float d) {
  const matrix& m = g3_View.view;
  *out = {m.rvec.y * d, m.uvec.y * d, m.fvec.y * d};
  return out;
}

vector* g3_RotateDeltaZ(vector* out, float d) {
  const matrix& m = g3_View.view;
  *out = {m.rvec.z * d, m.uvec.z * d, m.fvec.z * d};
  return out;
}

float g3_CalcPointDepth(const vector* pos) { return (*pos - g3_View.eye) * g3_View.view.fvec; }

void g3_ScreenToWorldDirection(vector* out, short x, short y) {
  const g3_view_state& v = g3_View;
  vector d = {((x - v.half_width) / v.half_width) * v.scale.z / v.scale.x,
              -((y - v.half_height) / v.half_height) * v.scale.z / v.scale.y, 1};
  vm_Normalize(&d);
  *out = v.unscaled.rvec * d.x + v.unscaled.uvec * d.y + v.unscaled.fvec * d.z;
}

bool g3_CheckNormalFacing(const vector* point, const vector* normal) { return (g3_View.eye - *point) * *normal > 0; }

void g3_PushInstanceMatrix(const vector* pos, const matrix* orient) {
  if (g_instance_depth >= G3_MAX_INSTANCE_DEPTH) {
    g_instance_overflow++;
    LOG_ERROR("Instance stack full (%d frames): push refused", G3_MAX_INSTANCE_DEPTH);
    return;
  }
  g_instance_stack[g_instance_depth++] = {g3_View.view, g3_View.unscaled, g3_View.eye, g3_View.view4};

  g3_View.eye = rotate(*orient, g3_View.eye - *pos);
  g3_View.view = times_transpose(g3_View.view, *orient);
  g3_View.unscaled = times_transpose(g3_View.unscaled, *orient);
  g3_BuildViewMatrix(&g3_View.eye, &g3_View.unscaled);
  g3_UpdateTransform();
}

void g3_PushInstanceAngles(const vector* pos, const euler_angles* angles) {
  matrix orient;
  if (angles) {
    vm_MatrixFromAngles(&orient, angles->p, angles->h, angles->b);
  } else {
    vm_SetIdentity(&orient);
  }
  g3_PushInstanceMatrix(pos, &orient);
}

void g3_PopInstance() {
  if (g_instance_overflow > 0) {
    // The matching push was refused: nothing to restore.
    g_instance_overflow--;
    return;
  }
  if (g_instance_depth == 0) {
    LOG_ERROR("Instance stack empty: pop ignored");
    return;
  }
  const g3_instance_frame& f = g_instance_stack[--g_instance_depth];
  g3_View.view = f.view;
  g3_View.unscaled = f.unscaled;
  g3_View.eye = f.eye;
  g3_View.view4 = f.view4;
  g3_TransformsCurrent = false;
  g3_UpdateTransform();
}

int g3_InstanceDepth() { return g_instance_depth; }
int g3_InstanceOverflow() { return g_instance_overflow; }

void g3_ResetInstanceStack() {
  g_instance_depth = 0;
  g_instance_overflow = 0;
}

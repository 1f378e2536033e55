// The view's services to the object code: whether a sphere can be seen in the current view, and
// the test watcher of the HUD messages (view/hud_messages.cpp shows them).
#include "view/view_objects.h"

#include <cmath>

#include "common/game_time.h"
#include "render/g3.h"
#include "view/screen_mode.h"

namespace {

view_object_calls g_test_calls{};

}  // namespace

void ViewObjectsInstallTestCalls(const view_object_calls* calls) {
  g_test_calls = calls ? *calls : view_object_calls{};
}

void (*ViewObjectsMessageWatcher())(const char* text) { return g_test_calls.hud_message; }

void (*ViewObjectsShakeWatcher())(float magnitude, const vector* direction) { return g_test_calls.cockpit_shake; }

namespace {

// The outward normals of the four view-cone planes in view axes, for the field of view they were
// built for, and the viewer frame copied once per rendered frame.
struct sphere_view_cache {
  float fov = -1;
  vector left, right, bottom, top;
  int32_t frame = -1;
  vector eye;
  matrix orient;
};
sphere_view_cache g_cone;

void build_cone_planes() {
  g_cone.fov = Render_FOV;
  // Degrees to the 16-bit angle scale with 182 units to the degree.
  const angle half = static_cast<angle>(static_cast<int>(Render_FOV * 0.5f * 182));
  matrix m;
  vm_MatrixFromAngles(&m, 0, half, 0);
  const float c = m.rvec.x, s = std::fabs(m.fvec.x);
  g_cone.right = {c, 0, -s};
  g_cone.left = {-c, 0, -s};
  g_cone.top = {0, c, -s};
  g_cone.bottom = {0, -c, -s};
}

}  // namespace

void InvalidateSphereViewFrame() { g_cone.frame = -1; }

bool IsSphereInView(const vector* centre, float radius, float* depth) {
  if (depth) *depth = 0;
  if (!centre) return false;
  if (g_test_calls.sphere_in_view) g_test_calls.sphere_in_view(centre, radius);
  g3Point p = {};
  const uint8_t codes = g3_RotatePoint(&p, centre);
  const float z = p.view_pos.z;
  if (depth) *depth = z;
  if (codes == 0) return true;
  if (z < -radius || z > radius + g3_GetFarClipZ()) return false;
  if (Render_FOV != g_cone.fov) build_cone_planes();
  if (g_cone.frame == -1 || g_cone.frame != Frame_count) {
    g_cone.frame = Frame_count;
    g3_GetViewPosition(&g_cone.eye);
    g3_GetUnscaledMatrix(&g_cone.orient);
  }
  const vector rel = *centre - g_cone.eye;
  const vector v = {vm_Dot(&rel, &g_cone.orient.rvec), vm_Dot(&rel, &g_cone.orient.uvec),
                    vm_Dot(&rel, &g_cone.orient.fvec)};
  const struct {
    uint8_t bit;
    const vector* normal;
  } planes[] = {{CC_OFF_LEFT, &g_cone.left},
                {CC_OFF_RIGHT, &g_cone.right},
                {CC_OFF_BOT, &g_cone.bottom},
                {CC_OFF_TOP, &g_cone.top}};
  for (const auto& plane : planes)
    if ((codes & plane.bit) && vm_Dot(&v, plane.normal) > radius) return false;
  return true;
}

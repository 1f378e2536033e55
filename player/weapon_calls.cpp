// Stand-ins of the neighbours the weapon code calls before they are built.
#include "player/weapon_calls.h"

#include "objects/object.h"

namespace {

weapon_outside_calls g_test_calls{};

}  // namespace

void WeaponOutsideCallsInstallTestCalls(const weapon_outside_calls* calls) {
  g_test_calls = calls ? *calls : weapon_outside_calls{};
}

void WeaponCollideObjects(object* shot, object* hit, const vector* point, const vector* normal) {
  if (g_test_calls.collide_objects) g_test_calls.collide_objects(shot, hit, point, normal);
}

void WeaponCollideWall(object* shot, int room, int face, const vector* point, const vector* normal) {
  if (g_test_calls.collide_wall) g_test_calls.collide_wall(shot, room, face, point, normal);
}

bool WeaponCreateVisEffect(const weapon_vis_effect* effect) {
  return effect && g_test_calls.vis_effect ? g_test_calls.vis_effect(effect) : false;
}

int WeaponCreateSmallView(int window, uint32_t handle, int flags, float zoom, int label) {
  return g_test_calls.small_view ? g_test_calls.small_view(window, handle, flags, zoom, label) : -1;
}

bool WeaponMissileViewReserved() {
  return g_test_calls.missile_view_reserved ? g_test_calls.missile_view_reserved() : false;
}

uint32_t WeaponMissileViewObject() {
  return g_test_calls.missile_view_object ? g_test_calls.missile_view_object() : OBJECT_HANDLE_NONE;
}

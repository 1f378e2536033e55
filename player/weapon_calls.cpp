// The neighbours the weapon code calls: the collision responses of a beam's hits, the small views of
// the guided missile and the missile camera, and the visual effects of shots made in the effect pool.
#include "player/weapon_calls.h"

#include "common/game_time.h"
#include "common/settings.h"
#include "files/stringtable.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "physics/collide.h"
#include "view/view_objects.h"

namespace {

weapon_outside_calls g_test_calls{};

}  // namespace

void WeaponOutsideCallsInstallTestCalls(const weapon_outside_calls* calls) {
  g_test_calls = calls ? *calls : weapon_outside_calls{};
}

void WeaponCollideObjects(object* shot, object* hit, const vector* point, const vector* normal) {
  if (g_test_calls.collide_objects) {
    g_test_calls.collide_objects(shot, hit, point, normal);
    return;
  }
  // The beam reports its own hits: they count for every weapon, the built-in beam included.
  const uint8_t saved = Collide_direct_report;
  Collide_direct_report = 1;
  collide_object_with_object(shot, hit, point, normal, nullptr);
  Collide_direct_report = saved;
}

void WeaponCollideWall(object* shot, int room, int face, const vector* point, const vector* normal) {
  if (g_test_calls.collide_wall) {
    g_test_calls.collide_wall(shot, room, face, point, normal);
    return;
  }
  collide_object_with_wall(shot, 0, room, face, point, normal, 0);
}

bool WeaponCreateVisEffect(const weapon_vis_effect* effect) {
  if (!effect || effect->id < 0 || effect->id > 255) return false;
  if (g_test_calls.vis_effect) return g_test_calls.vis_effect(effect);
  vector pos = effect->pos;
  const int n = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(effect->id), effect->room, &pos);
  if (n < 0 || n >= Max_vis_effects) return false;
  vis_effect& vis = Vis_effects[n];
  if (effect->size > 0) vis.size = effect->size;
  if (effect->life > 0) vis.life_time = vis.life_left = effect->life;
  if (effect->age > 0) {
    vis.life_left -= effect->age;
    vis.creation_time = Game_time - effect->age;
  }
  if (effect->has_end) vis.end_pos = effect->end;
  if (effect->velocity.x != 0 || effect->velocity.y != 0 || effect->velocity.z != 0) {
    vis.velocity = effect->velocity;
    vis.movement_type = 1;
    vis.mass = effect->mass;
    vis.drag = effect->drag;
    vis.phys_flags = effect->phys_flags;
  }
  if (effect->image >= 0) vis.custom_handle = static_cast<int16_t>(effect->image);
  if (effect->color) vis.lighting_color = effect->color;
  if (effect->width) vis.width = effect->width;
  vis.flags |= static_cast<uint16_t>(effect->flags);
  return true;
}

int WeaponCreateSmallView(int window, uint32_t handle, int flags, float zoom, int label) {
  // A negative "MissileView" is the player's Off: no window follows the missile, which is then
  // flown from the main view.
  if (window < 0) window = Missile_view_slot >= 0 ? Missile_view_slot : Game_settings.missile_view;
  if (window < 0) return -1;
  return CreateSmallView(window, static_cast<int>(handle), flags, 0, zoom, -1,
                         label >= 0 ? GetTableString(label) : nullptr);
}

bool WeaponMissileViewReserved() { return Missile_view_slot >= 0; }

uint32_t WeaponMissileViewObject() {
  const int handle = WeaponMissileViewReserved() ? GetSmallViewObject(Missile_view_slot) : -1;
  return handle == -1 ? OBJECT_HANDLE_NONE : static_cast<uint32_t>(handle);
}

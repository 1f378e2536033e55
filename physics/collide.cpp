// The collision responses: the stand-ins until the responses are built.
#include "physics/collide.h"

#include "objects/object.h"

namespace {

physics_collide_calls g_test_calls{};

}  // namespace

void PhysicsCollideInstallTestCalls(const physics_collide_calls* calls) {
  g_test_calls = calls ? *calls : physics_collide_calls{};
}

bool collide_object_with_wall(object* obj, float hit_speed, int hit_room, int hit_face, const vector* face_point,
                              const vector* wall_normal, float hit_dot) {
  if (g_test_calls.wall) return g_test_calls.wall(obj, hit_speed, hit_room, hit_face, face_point, wall_normal, hit_dot);
  return true;
}

void collide_bounce_off_wall(object* obj, const vector* contact, const vector* normal) {
  if (g_test_calls.bounce) {
    g_test_calls.bounce(obj, contact, normal);
    return;
  }
  if (!obj || !normal) return;
  if (obj->movement_type != MT_PHYSICS && obj->movement_type != MT_WALKING) return;
  phys_state& p = obj->phys;
  if (p.mass == 0 || (p.phys_flags & (PF_PERSISTENT | PF_LOCK_MASK))) return;
  // The linear half of the rigid bounce: the closing speed along the normal comes back scaled by
  // the restitution.
  const float closing = p.velocity * *normal;
  p.velocity += *normal * (-(1.0f + p.restitution) * closing);
}

void collide_object_with_object(object* a, object* b, const vector* point, const vector* normal,
                                const fvi_result* result) {
  if (g_test_calls.objects) g_test_calls.objects(a, b, point, normal, result);
}

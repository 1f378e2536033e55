// The collision responses the simulations hand their hits to: what a wall does to an object, the
// bounce of a rigid object off a wall, and the pair response of two objects. Until the responses
// are built, the wall answers "respond by moving", the bounce reflects the velocity by the
// restitution without spin, and the pair response does nothing; tests record the calls through
// PhysicsCollideInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;
struct fvi_result;

// What the wall (room face, or terrain cell with bit 31) does to the object hit at hit_speed; false
// only when the object passes on without a movement response.
bool collide_object_with_wall(object* obj, float hit_speed, int hit_room, int hit_face, const vector* face_point,
                              const vector* wall_normal, float hit_dot);
// Bounces a rigid object off a wall at the contact point with the unit normal: velocity (and,
// once built, the spin) change.
void collide_bounce_off_wall(object* obj, const vector* contact, const vector* normal);
// Reports and resolves the meeting of mover a with b at the point, normal from b toward a (not
// changed by the call).
void collide_object_with_object(object* a, object* b, const vector* point, const vector* normal,
                                const fvi_result* result);

// Texture coordinates (u, v) of a point on a room face. A room that is not in use, a face out of
// range or one with fewer than three vertices gives 0, 0; a face whose first three vertices are
// (nearly) collinear gives the coordinates of its second vertex.
void ComputeFacePointUV(float* u, float* v, const vector* point, int roomnum, int facenum);

// The calls above as a record, for tests.
struct physics_collide_calls {
  bool (*wall)(object* obj, float hit_speed, int hit_room, int hit_face, const vector* face_point,
               const vector* wall_normal, float hit_dot);
  void (*bounce)(object* obj, const vector* contact, const vector* normal);
  void (*objects)(object* a, object* b, const vector* point, const vector* normal, const fvi_result* result);
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer is
// the answer. A null record puts the stand-ins back. The program never installs one.
void PhysicsCollideInstallTestCalls(const physics_collide_calls* calls);

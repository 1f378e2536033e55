// What the weapon code asks of neighbours that are not built yet: the push of a ship's recoil, the
// collision responses of a beam's instant hit, the visual effects of a shot (muzzle flash, the
// trail of the mass driver) and the missile camera's small views. Until they are built each does
// nothing; tests record the calls through WeaponOutsideCallsInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// The collision response of a beam hitting an object at a point with a normal.
void WeaponCollideObjects(object* shot, object* hit, const vector* point, const vector* normal);
// The collision response of a beam hitting a wall face at its stop point.
void WeaponCollideWall(object* shot, int room, int face, const vector* point, const vector* normal);
// One visual effect a shot makes.
struct weapon_vis_effect {
  int id;            // fireball kind
  int room;          // room (or cell) of pos
  vector pos;        // where it starts
  vector velocity;   // how it moves
  vector end;        // far end of a line effect
  bool has_end;      // the effect is a line to end
  float life, size;  // seconds, units
  int image;         // texture of a line effect, -1 the kind's own
  uint16_t color;    // 15-bit colour of a line effect, 0 none
  uint32_t flags;    // visual-effect flags added
};
// Creates a visual effect; true when it was created.
bool WeaponCreateVisEffect(const weapon_vis_effect* effect);
// Shows an object's view in a small-view window; the window or -1.
int WeaponCreateSmallView(int window, uint32_t handle, int flags, float zoom, int label);
// Whether the missile camera's small view is reserved, and the object it shows (-1 none).
bool WeaponMissileViewReserved();
uint32_t WeaponMissileViewObject();

// The calls above as a record, for tests.
struct weapon_outside_calls {
  void (*collide_objects)(object* shot, object* hit, const vector* point, const vector* normal);
  void (*collide_wall)(object* shot, int room, int face, const vector* point, const vector* normal);
  bool (*vis_effect)(const weapon_vis_effect* effect);
  int (*small_view)(int window, uint32_t handle, int flags, float zoom, int label);
  bool (*missile_view_reserved)();
  uint32_t (*missile_view_object)();
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer is
// the answer. A null record puts the stand-ins back. The program never installs one.
void WeaponOutsideCallsInstallTestCalls(const weapon_outside_calls* calls);

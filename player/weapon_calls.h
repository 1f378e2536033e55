// What the weapon code asks of its neighbours: the collision responses of a beam's instant hit
// (physics/collide.h), the small views of the guided missile and the missile camera (view/), and the
// visual effects of a shot (muzzle flash, mass driver trail, smoke, explosions), made in the effect
// pool. Tests record the collisions and effects through WeaponOutsideCallsInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// The collision response of a beam hitting an object at a point with a normal (reported directly,
// so the built-in beam's hits count).
void WeaponCollideObjects(object* shot, object* hit, const vector* point, const vector* normal);
// The collision response of a beam hitting a wall face at its stop point (speed and cosine 0).
void WeaponCollideWall(object* shot, int room, int face, const vector* point, const vector* normal);
// One visual effect a shot makes.
struct weapon_vis_effect {
  int id;               // fireball kind
  int room;             // room (or cell) of pos
  vector pos;           // where it starts
  vector velocity;      // how it moves
  vector end;           // far end of a line effect
  bool has_end;         // the effect is a line to end
  float life, size;     // seconds, units
  int image;            // texture of a line effect, -1 the kind's own
  uint16_t color;       // 15-bit colour of a line effect, 0 none
  uint32_t flags;       // visual-effect flags added
  uint8_t width;        // width of a line effect
  float mass, drag;     // effect physics of a moving effect
  uint32_t phys_flags;  // PF_ bits of a moving effect
  float age;            // seconds the effect has already lived (taken off its life left and creation time)
};
// Creates a visual effect in the effect pool (VisEffectCreate) and gives it the record's values: a
// life or size of 0 or less keeps the kind's own, a velocity makes it move; true when it was created
// (false when the pool is full or nobody looked at the room lately).
bool WeaponCreateVisEffect(const weapon_vis_effect* effect);
// Shows an object's view in a small-view window (negative: the missile camera's window when one is
// reserved, else the "MissileView" setting's; a negative setting, Off, opens none) with a
// string-table label (-1 none); the window or -1.
int WeaponCreateSmallView(int window, uint32_t handle, int flags, float zoom, int label);
// Whether a small view is reserved for the missile camera, and the object it shows (-1 none).
bool WeaponMissileViewReserved();
uint32_t WeaponMissileViewObject();

// The calls above as a record, for tests.
struct weapon_outside_calls {
  void (*collide_objects)(object* shot, object* hit, const vector* point, const vector* normal);
  void (*collide_wall)(object* shot, int room, int face, const vector* point, const vector* normal);
  bool (*vis_effect)(const weapon_vis_effect* effect);
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer is
// the answer. A null record puts the stand-ins back. The program never installs one.
void WeaponOutsideCallsInstallTestCalls(const weapon_outside_calls* calls);

// The object system's debris, death-explosion and electrical-bolt steps that the per-object frame
// and the death code call: debris, splinter and dying control, the death explosion with its sound,
// fireball and delayed blast rings, and electrical bolts. The splinter step and the bolts are built
// (objects/splinter.cpp, objects/bolts.cpp); until the rest is built each does nothing, and tests
// record those calls through ObjectEffectCallsInstallTestCalls. The fireball control step is in
// objects/fireball.h, damage in objects/damage.h, blasts in objects/shockwave.h.
#pragma once

#include <cstdint>

#include "objects/vis_effect.h"
#include "platform/vecmat.h"

struct object;

// Player damage type of burning.
constexpr int DAMAGE_NONE = 0;
// Generic damage kind of burning.
constexpr int GD_BURNING = 3;

// Control steps of CT_DEBRIS, CT_SPLINTER and of CT_DYING / CT_DYING_AI objects.
void DebrisDoFrame(object* obj);
// A splinter's frame (objects/splinter.cpp): past its life it vanishes with chance 1/2 a frame;
// splinters in slots that are multiples of 8 smoke three frames in four.
void SplinterDoFrame(object* obj);
void DyingObjectDoFrame(object* obj);
// count electrical bolts crackling over an object's model (objects/bolts.cpp): each joins two
// random vertices of a random submodel; an object without a model makes none.
void CreateElectricalBolts(object* obj, int count);
// The death explosion of a dying object with a damage value and its death flags.
void DoDeathExplosion(object* obj, float damage, uint32_t death_flags);
// The explosion sound of a dying object, played now.
void PlayDeathSound(object* obj);
// A fireball of the given scale at a dying object.
void CreateDeathFireball(object* obj, float scale);
// What a delayed blast ring needs of the object that died (the object itself may be gone by then).
struct blast_ring_info {
  vector pos;
  float size;
  int32_t room;
};
// Timed-event callback of a delayed blast ring; data is a blast_ring_info.
void BlastRingEvent(int eventnum, void* data);

// The calls above as a record, for tests.
struct object_effect_calls {
  void (*control)(const char* which, object* obj);  // the debris and dying control steps
  void (*death_explosion)(object* obj, float damage, uint32_t death_flags);
  // "death sound", "death fireball" (the object) and "blast ring" (null object, the ring's info).
  void (*death_effect)(const char* which, object* obj, const blast_ring_info* ring);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void ObjectEffectCallsInstallTestCalls(const object_effect_calls* calls);

// The object system's debris, death-explosion and electrical-bolt steps that the per-object frame
// and the death code call: debris, splinter and dying control, the death explosion with its sound,
// fireball and delayed blast rings, and electrical bolts. The debris and dying steps and the death
// explosion are built (objects/debris.cpp, objects/death_explosion.cpp); until the splinter frame
// and the bolts are built they do nothing and tests record them through
// ObjectEffectCallsInstallTestCalls. The fireball control step is in objects/fireball.h, damage in
// objects/damage.h, blasts in objects/shockwave.h.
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
void SplinterDoFrame(object* obj);
void DyingObjectDoFrame(object* obj);
// count electrical bolts crackling over an object's model.
void CreateElectricalBolts(object* obj, int count);
// The death explosion of a dying object: debris thrown at debris_speed, by its death flags.
void DoDeathExplosion(object* obj, float debris_speed, uint32_t death_flags);
// The explosion sound of a dying object, played now (one game_rand draw for a default sound, made
// also without sound).
void PlayDeathSound(object* obj);
// A fireball visual effect of the given scale at a dying object; its index or -1.
int CreateDeathFireball(object* obj, float scale);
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
  void (*control)(const char* which, object* obj);  // "splinter"
  void (*bolts)(object* obj, int count);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void ObjectEffectCallsInstallTestCalls(const object_effect_calls* calls);

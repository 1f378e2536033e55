// The object system's debris, splinter and dying control steps, electrical bolts and the death
// explosion with its sound, fireball and delayed blast rings, as the per-object frame and the death
// code call them (objects/debris.cpp, objects/splinter.cpp, objects/death_explosion.cpp,
// objects/blast_ring.cpp, objects/bolts.cpp). The fireball control step is in objects/fireball.h,
// damage in objects/damage.h, blasts in objects/shockwave.h.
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

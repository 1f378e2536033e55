// Death explosions: the dying frame's sparks, smoke and fire, the explosion by the death flags
// (blast rings, shake, shockwave, sound, spew, fireballs, debris and splinters, the object's end),
// the delayed fireballs and the white flash as timed events, and the dead bodies some robots leave.
// DoDeathExplosion, DyingObjectDoFrame, PlayDeathSound, CreateDeathFireball and BlastRingEvent are
// declared in objects/effect_calls.h; blast rings and the gravity well in objects/fireball.h.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// The data of a delayed fireball event, copied by the event queue (28 bytes).
struct delayed_fireball {
  vector pos;
  int32_t id;    // fireball id
  int32_t room;  // room, or terrain cell with bit 31 set
  float size;
  float rise_speed;  // units per second upwards; 0 stays in place
};
static_assert(sizeof(delayed_fireball) == 28);

// The data of a screen-flash event (16 bytes): colour and amount, 0..1 each.
struct screen_flash {
  float red, green, blue, amount;
};
static_assert(sizeof(screen_flash) == 16);

// The fireball scale of the death flags' size bits: 0.5, 1.0 with DF_FIREBALL_MEDIUM, 1.6 with
// DF_FIREBALL_LARGE (also when both are set).
float DeathFireballScale(uint32_t death_flags);
// A burst of delayed fireballs (timed events) with sparks around a dying object.
void CreateFireballBurst(object* obj, float scale);
// The dead body a few robot kinds leave, standing on the robot's ground point.
void CreateDeadBody(object* obj);
// Timed-event callbacks: data is a delayed_fireball or a screen_flash.
void DelayedFireballEvent(int eventnum, void* data);
void DoScreenFlashEvent(int eventnum, void* data);
// Fireball ids chosen by size or at random (game_rand).
int PickExplosionForSize(float size);
int PickSmallExplosion();
int PickDyingExplosion();
int PickBuildingExplosion();

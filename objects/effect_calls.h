// The object system's debris, death and damage steps that the per-object frame calls: debris,
// splinter and dying control, the concussive blast, a weapon's shockwave, damage, electrical
// bolts, the view shake, the death explosion and napalm burning. Until that code is built each does nothing
// (damage is refused); tests record the calls through ObjectEffectCallsInstallTestCalls. The
// fireball control step is in objects/fireball.h, the visual effects in objects/vis_effect.h.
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
// Pushes and damages what stands around a blast object; attacker is credited, player damage scaled.
void DoConcussiveForce(object* blast, uint32_t attacker, float player_scale);
// Damage to a player ship or to a generic object; true when it was taken or handed on.
bool ApplyDamageToPlayer(object* obj, object* source, int damage_type, float amount, int from_server = 0,
                         int weapon_id = 255, bool play_sound = true);
bool ApplyDamageToGeneric(object* obj, object* source, int damage_type, float amount, int from_server = 0,
                          int weapon_id = 255);
// The blast of an exploding weapon object from its own blast values (a shockwave object or an
// immediate concussive force), credited to the parent handle.
void CreateShockwaveObject(object* weapon_obj, uint32_t parent_handle);
// count electrical bolts crackling over an object's model.
void CreateElectricalBolts(object* obj, int count);
// Adds to the view shake; returns the amount.
float AddToShakeMagnitude(float amount);
// The death explosion of a dying object after delay, with its death flags.
void DoDeathExplosion(object* obj, float delay, uint32_t death_flags);
// Sets an object burning from a napalm weapon; the attacker may be null.
void SetNapalmBurn(object* obj, object* attacker, int weapon);

// The calls above as a record, for tests.
struct object_effect_calls {
  void (*control)(const char* which, object* obj);  // the three control steps
  void (*concussive_force)(object* blast, uint32_t attacker, float player_scale);
  bool (*damage_player)(object* obj, object* source, int damage_type, float amount);
  bool (*damage_generic)(object* obj, object* source, int damage_type, float amount);
  void (*bolts)(object* obj, int count);
  void (*shake)(float amount);
  void (*death_explosion)(object* obj, float delay, uint32_t death_flags);
  void (*shockwave)(object* weapon_obj, uint32_t parent_handle);
  void (*napalm_burn)(object* obj, object* attacker, int weapon);
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer is
// the answer. A null record puts the stand-ins back. The program never installs one.
void ObjectEffectCallsInstallTestCalls(const object_effect_calls* calls);

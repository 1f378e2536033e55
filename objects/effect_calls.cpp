// The debris, death and damage steps of the object frame: the stand-ins until they are built.
#include "objects/effect_calls.h"

namespace {

object_effect_calls g_test_calls{};

void control(const char* which, object* obj) {
  if (g_test_calls.control) g_test_calls.control(which, obj);
}

}  // namespace

void ObjectEffectCallsInstallTestCalls(const object_effect_calls* calls) {
  g_test_calls = calls ? *calls : object_effect_calls{};
}

void DebrisDoFrame(object* obj) { control("debris", obj); }
void SplinterDoFrame(object* obj) { control("splinter", obj); }
void DyingObjectDoFrame(object* obj) { control("dying", obj); }

void DoConcussiveForce(object* blast, uint32_t attacker, float player_scale) {
  if (g_test_calls.concussive_force) g_test_calls.concussive_force(blast, attacker, player_scale);
}

bool ApplyDamageToPlayer(object* obj, object* source, int damage_type, float amount, int, int, bool) {
  return g_test_calls.damage_player ? g_test_calls.damage_player(obj, source, damage_type, amount) : false;
}

bool ApplyDamageToGeneric(object* obj, object* source, int damage_type, float amount, int, int) {
  return g_test_calls.damage_generic ? g_test_calls.damage_generic(obj, source, damage_type, amount) : false;
}

void CreateShockwaveObject(object* weapon_obj, uint32_t parent_handle) {
  if (g_test_calls.shockwave) g_test_calls.shockwave(weapon_obj, parent_handle);
}

void CreateElectricalBolts(object* obj, int count) {
  if (g_test_calls.bolts) g_test_calls.bolts(obj, count);
}

float AddToShakeMagnitude(float amount) {
  if (g_test_calls.shake) g_test_calls.shake(amount);
  return amount;
}

void DoDeathExplosion(object* obj, float delay, uint32_t death_flags) {
  if (g_test_calls.death_explosion) g_test_calls.death_explosion(obj, delay, death_flags);
}

void SetNapalmBurn(object* obj, object* attacker, int weapon) {
  if (g_test_calls.napalm_burn) g_test_calls.napalm_burn(obj, attacker, weapon);
}

// The debris, death-explosion and bolt steps of the object frame: the stand-ins until they are built.
#include "objects/effect_calls.h"

namespace {

// Value-initialised, so every hook starts null and the steps below do nothing until a table is
// installed.
object_effect_calls g_test_calls{};

void control(const char* which, object* obj) {
  if (g_test_calls.control) g_test_calls.control(which, obj);
}

void death_effect(const char* which, object* obj, const blast_ring_info* ring) {
  if (g_test_calls.death_effect) g_test_calls.death_effect(which, obj, ring);
}

}  // namespace

// The table is copied, so the caller's may go away afterwards. Passing null clears all hooks
// again.
void ObjectEffectCallsInstallTestCalls(const object_effect_calls* calls) {
  g_test_calls = calls ? *calls : object_effect_calls{};
}

void DebrisDoFrame(object* obj) { control("debris", obj); }
void DyingObjectDoFrame(object* obj) { control("dying", obj); }

void DoDeathExplosion(object* obj, float damage, uint32_t death_flags) {
  if (g_test_calls.death_explosion) g_test_calls.death_explosion(obj, damage, death_flags);
}

void PlayDeathSound(object* obj) { death_effect("death sound", obj, nullptr); }
void CreateDeathFireball(object* obj, float) { death_effect("death fireball", obj, nullptr); }
// The event has only its data, so the hook gets a null object and must read the place from the
// ring record.
void BlastRingEvent(int, void* data) { death_effect("blast ring", nullptr, static_cast<const blast_ring_info*>(data)); }

// The splinter and bolt steps of the object frame: the stand-ins until they are built.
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

void SplinterDoFrame(object* obj) { control("splinter", obj); }

void CreateElectricalBolts(object* obj, int count) {
  if (g_test_calls.bolts) g_test_calls.bolts(obj, count);
}

// The movement simulations: the stand-ins until the simulations are built.
#include "physics/physics_sim.h"

namespace {

physics_sim_calls g_test_calls{};

}  // namespace

void PhysicsSimInstallTestCalls(const physics_sim_calls* calls) { g_test_calls = calls ? *calls : physics_sim_calls{}; }

void do_physics_sim(object* obj) {
  if (g_test_calls.physics) g_test_calls.physics(obj);
}

void do_walking_sim(object* obj) {
  if (g_test_calls.walking) g_test_calls.walking(obj);
}

void DoPhysLinkedFrame(object* obj) {
  if (g_test_calls.linked) g_test_calls.linked(obj);
}

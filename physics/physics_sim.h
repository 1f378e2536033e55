// The movement simulations the object frame runs: the flying simulation, the walking simulation
// and the linked frame of an object fixed to another. Until they are built each moves nothing;
// tests record the calls through PhysicsSimInstallTestCalls.
#pragma once

struct object;

// Moves an MT_PHYSICS object for one frame (position, attached children, crossed trigger faces).
void do_physics_sim(object* obj);
// Moves an MT_WALKING object for one frame.
void do_walking_sim(object* obj);
// Keeps an MT_OBJ_LINKED object at its place on the object it is fixed to.
void DoPhysLinkedFrame(object* obj);

// The calls above as a record, for tests.
struct physics_sim_calls {
  void (*physics)(object* obj);
  void (*walking)(object* obj);
  void (*linked)(object* obj);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void PhysicsSimInstallTestCalls(const physics_sim_calls* calls);

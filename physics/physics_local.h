// Helpers the simulations of this folder share: the small-value limit of the integration and the
// safe conversions of computed angles.
#pragma once

#include "platform/fix.h"
#include "platform/vecmat.h"

struct object;

// Mass, drag or rotational drag below this counts as none (the ballistic formulas apply).
constexpr float PHYS_EPSILON = 2.220446049250313e-16f;

// A computed angle truncated through a 32-bit integer and wrapped to 16 bits; a non-finite value
// gives 0 (a negative or huge float never reaches the unsigned angle directly).
angle AngleFromWrapped(double v);
angle AngleFromFloat(float v);
// True when all three components are finite.
bool IsFiniteVector(const vector& v);
// The linked frame itself (DoPhysLinkedFrame without the test hook).
void PhysLinkedFrame(object* obj);

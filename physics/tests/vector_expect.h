// Closeness of two vectors for the physics tests, component by component.
#pragma once

#include <gtest/gtest.h>

#include "platform/vecmat.h"

inline void ExpectNear(const vector& v, const vector& w, float tol = 1e-3f) {
  EXPECT_NEAR(v.x, w.x, tol);
  EXPECT_NEAR(v.y, w.y, tol);
  EXPECT_NEAR(v.z, w.z, tol);
}

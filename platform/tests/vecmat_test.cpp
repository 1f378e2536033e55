// Vector and matrix math: exact results of the vector operations, the approximate length rule,
// polygon centres and bounding spheres (with degenerate inputs), matrix products, orientations
// built from angles and from axes, their orthonormality, and the round trip angles -> matrix ->
// angles.
#include "platform/vecmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/gamerand.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string str(const vector& v) {
  char text[96];
  snprintf(text, sizeof text, "(%f, %f, %f)", v.x, v.y, v.z);
  return text;
}

::testing::AssertionResult Near(const vector& got, const vector& want, float tol = 1e-5f) {
  if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol && std::fabs(got.z - want.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << str(got) << " is not " << str(want);
}

::testing::AssertionResult Near(const matrix& got, const matrix& want, float tol = 1e-5f) {
  for (auto row : {&matrix::rvec, &matrix::uvec, &matrix::fvec}) {
    if (!Near(got.*row, want.*row, tol))
      return ::testing::AssertionFailure() << "rows " << str(got.rvec) << str(got.uvec) << str(got.fvec) << " are not "
                                           << str(want.rvec) << str(want.uvec) << str(want.fvec);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Orthonormal(const matrix& m, float tol = 1e-5f) {
  const float checks[] = {m.rvec * m.rvec - 1, m.uvec * m.uvec - 1, m.fvec * m.fvec - 1,         m.rvec * m.uvec,
                          m.uvec * m.fvec,     m.fvec * m.rvec,     vm_MatrixDeterminant(&m) - 1};
  for (float c : checks) {
    if (!(std::fabs(c) <= tol))
      return ::testing::AssertionFailure()
             << "not a right-handed orthonormal frame: " << str(m.rvec) << str(m.uvec) << str(m.fvec);
  }
  return ::testing::AssertionSuccess();
}

int angle_diff(angle a, angle b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

class VecMat : public ::testing::Test {
 protected:
  void SetUp() override { angle_InitTables(); }
};

TEST_F(VecMat, VectorOperationsAndAliasing) {
  const vector a = {1, 2, 3}, b = {-4, 5, 0.5f};
  vector d;
  vm_SumVectors(&d, &a, &b);
  EXPECT_TRUE(Near(d, {-3, 7, 3.5f}));
  vm_SubtractVectors(&d, &a, &b);
  EXPECT_TRUE(Near(d, {5, -3, 2.5f}));
  vm_Scale(&d, &a, -2);
  EXPECT_TRUE(Near(d, {-2, -4, -6}));
  vm_AddScaled(&d, &a, &b, 2);
  EXPECT_TRUE(Near(d, {-7, 12, 4}));
  vm_DivideVector(&d, &a, 4);
  EXPECT_TRUE(Near(d, {0.25f, 0.5f, 0.75f}));
  d = {3, 6, 9};
  vm_DivideByCount(&d, 3);
  EXPECT_TRUE(Near(d, {1, 2, 3}));
  EXPECT_EQ(vm_Dot(&a, &b), 7.5f);
  EXPECT_EQ(a * b, 7.5f);
  EXPECT_EQ(vm_Dot3(1, 2, 3, b), 7.5f);

  // Right-handed cross product, the same through the function and the operator.
  const vector x = {1, 0, 0}, y = {0, 1, 0};
  vm_Cross(&d, &x, &y);
  EXPECT_TRUE(Near(d, {0, 0, 1}));
  vm_Cross(&d, &a, &b);
  EXPECT_TRUE(Near(d, a ^ b));
  EXPECT_TRUE(Near(a ^ b, {2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4}));

  // A destination may be one of the operands.
  vector s = a;
  vm_SumVectors(&s, &s, &s);
  EXPECT_TRUE(Near(s, {2, 4, 6}));
  s = a;
  vm_AddScaled(&s, &b, &s, 1);
  EXPECT_TRUE(Near(s, a + b));

  vector v = {3, 4, 12};
  EXPECT_EQ(vm_Length(&v), 13.0f);
  const vector o = {1, 1, 1}, p = {4, 5, 13};
  EXPECT_EQ(vm_Distance(&p, &o), 13.0f);
  EXPECT_TRUE(Near(-v, {-3, -4, -12}));
  v += o;
  v -= a;
  v *= 2;
  v /= 4;
  EXPECT_TRUE(Near(v, {1.5f, 1.5f, 5}));
}

TEST_F(VecMat, NormalizeAndApproximateLength) {
  vector v = {3, 4, 0};
  EXPECT_EQ(vm_Normalize(&v), 5.0f);
  EXPECT_TRUE(Near(v, {0.6f, 0.8f, 0}));

  // Degenerate vectors: the exact form leaves (1, 0, 0), the approximate form leaves zero.
  for (vector bad : {vector{0, 0, 0}, vector{kNaN, 0, 0}, vector{1, kNaN, 2}}) {
    vector n = bad;
    EXPECT_EQ(vm_Normalize(&n), 0.0f) << str(bad);
    EXPECT_TRUE(Near(n, {1, 0, 0})) << str(bad);
  }
  vector z = {0, 0, 0};
  EXPECT_EQ(vm_NormalizeApprox(&z), 0.0f);
  EXPECT_TRUE(Near(z, {0, 0, 0}));

  // max + 3/8 mid + 3/16 min, whatever the order and signs of the components.
  struct Case {
    vector v;
    float expected;
  };
  const Case cases[] = {
      {{3, 4, 0}, 5.125f},    {{-4, 0, 3}, 5.125f}, {{0, -3, -4}, 5.125f}, {{1, 2, 3}, 3.9375f}, {{3, 1, 2}, 3.9375f},
      {{-2, -3, 1}, 3.9375f}, {{0, 0, 0}, 0.0f},    {{0, 0, -7}, 7.0f},    {{5, 5, 5}, 7.8125f},
  };
  for (const Case& c : cases) EXPECT_EQ(vm_LengthApprox(&c.v), c.expected) << str(c.v);

  const vector a = {4, 5, 6}, b = {1, 1, 6};
  EXPECT_EQ(vm_DistanceApprox(&a, &b), 5.125f);
  v = {3, 4, 0};
  EXPECT_EQ(vm_NormalizeApprox(&v), 5.125f);
  EXPECT_TRUE(Near(v, {3 / 5.125f, 4 / 5.125f, 0}));

  vector d;
  EXPECT_EQ(vm_DirectionTo(&d, &a, &b), 5.0f);
  EXPECT_TRUE(Near(d, {0.6f, 0.8f, 0}));
  EXPECT_EQ(vm_DirectionTo(&d, &a, &a), 0.0f);
  EXPECT_TRUE(Near(d, {1, 0, 0}));
  EXPECT_EQ(vm_DirectionToApprox(&d, &a, &b), 5.125f);
  EXPECT_TRUE(Near(d, {3 / 5.125f, 4 / 5.125f, 0}));
  EXPECT_EQ(vm_DirectionToApprox(&d, &a, &a), 0.0f);
  EXPECT_TRUE(Near(d, {0, 0, 0}));
}

TEST_F(VecMat, TrianglesPlanesSlopesAndRandomVectors) {
  const vector p0 = {0, 0, 0}, p1 = {2, 0, 0}, p2 = {0, 2, 0};
  vector n;
  vm_TrianglePerp(&n, &p0, &p1, &p2);
  EXPECT_TRUE(Near(n, {0, 0, 4}));
  EXPECT_EQ(vm_TriangleNormal(&n, &p0, &p1, &p2), 4.0f);  // twice the area of 2
  EXPECT_TRUE(Near(n, {0, 0, 1}));
  EXPECT_EQ(vm_TriangleNormal(&n, &p0, &p1, &p1), 0.0f);  // degenerate: (1, 0, 0)
  EXPECT_TRUE(Near(n, {1, 0, 0}));

  const vector up = {0, 1, 0}, on = {5, 2, -3}, point = {1, -1.5f, 7};
  EXPECT_EQ(vm_PlaneDistance(&point, &up, &on), -3.5f);

  EXPECT_EQ(vm_Slope(0, 0, 2, 4), 0.5f);
  EXPECT_EQ(vm_Slope(1, 3, 5, 3), 0.0f);

  // Three draws of the shared generator, each minus 0x3FFF; the fourth draw continues after them.
  game_srand(1);
  int r1 = game_rand(), r2 = game_rand(), r3 = game_rand(), r4 = game_rand();
  EXPECT_EQ(r1, 41);
  game_srand(1);
  vector v;
  vm_RandomVector(&v);
  EXPECT_TRUE(Near(v, {float(r1 - 0x3FFF), float(r2 - 0x3FFF), float(r3 - 0x3FFF)}));
  EXPECT_EQ(v.x, -16342.0f);
  EXPECT_EQ(game_rand(), r4);
}

TEST_F(VecMat, PolygonCentroid) {
  struct Case {
    const char* name;
    std::vector<vector> points;
    vector centre;
    float area;
  };
  const Case cases[] = {
      {"triangle", {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {1, 1, 0}, 4.5f},
      {"square", {{0, 0, 5}, {2, 0, 5}, {2, 2, 5}, {0, 2, 5}}, {1, 1, 5}, 4.0f},
      // Weighted by area: not the mean of the corners (1.5, 1).
      {"trapezoid", {{0, 0, 0}, {4, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {14.0f / 9, 8.0f / 9, 0}, 6.0f},
      // No area: the mean of the points, area 0.
      {"one point", {{1, 2, 3}}, {1, 2, 3}, 0.0f},
      {"two points", {{0, 0, 0}, {2, 4, 6}}, {1, 2, 3}, 0.0f},
      {"collinear", {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}, {2, 0, 0}, 0.0f},
      {"all equal", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, {7, 7, 7}, 0.0f},
  };
  for (const Case& c : cases) {
    vector centre;
    EXPECT_FLOAT_EQ(vm_PolygonCentroid(&centre, c.points.data(), int(c.points.size())), c.area) << c.name;
    EXPECT_TRUE(Near(centre, c.centre)) << c.name;
  }

  // No points at all: nothing is read.
  vector centre = {9, 9, 9};
  EXPECT_EQ(vm_PolygonCentroid(&centre, nullptr, 0), 0.0f);
  EXPECT_TRUE(Near(centre, {0, 0, 0}));
  centre = {9, 9, 9};
  EXPECT_EQ(vm_PolygonCentroidApprox(&centre, nullptr, 0), 0.0f);
  EXPECT_TRUE(Near(centre, {0, 0, 0}));
}

TEST_F(VecMat, PolygonCentroidApproxUsesApproximateAreas) {
  // Perpendiculars along one axis: the approximate length is exact.
  const vector tri[] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
  vector centre;
  EXPECT_EQ(vm_PolygonCentroidApprox(&centre, tri, 3), 4.5f);
  EXPECT_TRUE(Near(centre, {1, 1, 0}));
  // A tilted triangle: perpendicular (0, -3, 4), approximate length 5.125, area 2.5625.
  const vector tilted[] = {{0, 0, 0}, {1, 0, 0}, {1, 4, 3}};
  EXPECT_EQ(vm_PolygonCentroidApprox(&centre, tilted, 3), 2.5625f);
  EXPECT_TRUE(Near(centre, {2.0f / 3, 4.0f / 3, 1}));
  EXPECT_FLOAT_EQ(vm_PolygonCentroid(&centre, tilted, 3), 2.5f);
  const vector line[] = {{0, 0, 0}, {2, 2, 2}, {4, 4, 4}};
  EXPECT_EQ(vm_PolygonCentroidApprox(&centre, line, 3), 0.0f);
  EXPECT_TRUE(Near(centre, {2, 2, 2}));
}

TEST_F(VecMat, BoundingSphere) {
  struct Case {
    const char* name;
    std::vector<vector> points;
    vector centre;
    float radius;
  };
  const Case cases[] = {
      {"one point", {{1, 2, 3}}, {1, 2, 3}, 0.0f},
      {"two points", {{-1, 0, 0}, {3, 0, 0}}, {1, 0, 0}, 2.0f},
      {"third point inside", {{-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}}, {0, 0, 0}, 1.0f},
      // The x pair starts the sphere; the third point pulls it by a quarter and widens it to 1.25.
      {"second pass grows", {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1.5f}}, {0, 0, 0.25f}, 1.25f},
      // The y pair is the farthest apart.
      {"y pair", {{0, -5, 0}, {1, 0, 0}, {0, 5, 0}}, {0, 0, 0}, 5.0f},
  };
  for (const Case& c : cases) {
    vector centre;
    EXPECT_FLOAT_EQ(vm_BoundingSphere(&centre, c.points.data(), int(c.points.size())), c.radius) << c.name;
    EXPECT_TRUE(Near(centre, c.centre)) << c.name;
  }

  // Every point of a random cloud lies inside.
  game_srand(7);
  std::vector<vector> cloud(200);
  for (vector& p : cloud) vm_RandomVector(&p);
  vector centre;
  float radius = vm_BoundingSphere(&centre, cloud.data(), int(cloud.size()));
  for (const vector& p : cloud) EXPECT_LE(vm_Distance(&p, &centre), radius * 1.0001f);

  centre = {9, 9, 9};
  EXPECT_EQ(vm_BoundingSphere(&centre, nullptr, 0), 0.0f);
  EXPECT_TRUE(Near(centre, {0, 0, 0}));
}

TEST_F(VecMat, MatrixBasicsAndProducts) {
  matrix m;
  vm_ZeroMatrix(&m);
  EXPECT_TRUE(Near(m, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  vm_SetIdentity(&m);
  EXPECT_EQ(vm_MatrixDeterminant(&m), 1.0f);
  vm_SetNegIdentity(&m);
  EXPECT_TRUE(Near(m, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}));
  EXPECT_EQ(vm_MatrixDeterminant(&m), -1.0f);

  const matrix a = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  const matrix b = {{2, 0, 1}, {1, 3, 0}, {0, 1, 1}};
  EXPECT_EQ(vm_MatrixDeterminant(&a), -3.0f);
  m = a;
  vm_TransposeInPlace(&m);
  EXPECT_TRUE(Near(m, {{1, 4, 7}, {2, 5, 8}, {3, 6, 10}}));

  // dst(i, j) = sum b(i, k) a(k, j).
  const matrix ab = {{9, 12, 16}, {13, 17, 21}, {11, 13, 16}};
  vm_MultiplyMatrices(&m, &a, &b);
  EXPECT_TRUE(Near(m, ab));
  EXPECT_TRUE(Near(a * b, ab));
  m = a;
  m *= b;
  EXPECT_TRUE(Near(m, ab));
  m = a;
  vm_MultiplyMatrices(&m, &m, &b);
  EXPECT_TRUE(Near(m, ab));
  // dst(i, j) = sum b(k, i) a(k, j).
  vm_MultiplyByTransposed(&m, &a, &b);
  EXPECT_TRUE(Near(m, {{6, 9, 12}, {19, 23, 28}, {8, 10, 13}}));

  const vector v = {1, 2, 3};
  vector r;
  vm_RotateVector(&r, &v, &a);
  EXPECT_TRUE(Near(r, {14, 32, 53}));
  vm_UnrotateVector(&r, &v, &a);
  EXPECT_TRUE(Near(r, {30, 36, 45}));

  // For an orthonormal frame, unrotating undoes rotating, also in place.
  vm_MatrixFromAngles(&m, 0x1234, 0x9876, 0x4321);
  r = v;
  vm_RotateVector(&r, &r, &m);
  vm_UnrotateVector(&r, &r, &m);
  EXPECT_TRUE(Near(r, v, 1e-3f));
}

TEST_F(VecMat, MatrixFromAnglesAtQuadrants) {
  struct Case {
    const char* name;
    angle p, h, b;
    matrix expected;
  };
  const Case cases[] = {
      {"none", 0, 0, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"heading quarter", 0, 0x4000, 0, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"heading half", 0, 0x8000, 0, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
      {"pitch quarter (down)", 0x4000, 0, 0, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"pitch three quarters (up)", 0xC000, 0, 0, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
      {"bank quarter", 0, 0, 0x4000, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    matrix m;
    vm_MatrixFromAngles(&m, c.p, c.h, c.b);
    EXPECT_TRUE(Near(m, c.expected, 1e-6f)) << c.name;
  }
  matrix m;
  vm_MatrixFromAngles(&m, 0, 0, 0);
  EXPECT_EQ(m.rvec.x, 1.0f);
  EXPECT_EQ(m.uvec.y, 1.0f);
  EXPECT_EQ(m.fvec.z, 1.0f);

  // The same as the sine and cosine form with the table values.
  float sp, cp, sh, ch, sb, cb;
  vm_AngleSinCos(0x1111, &sp, &cp);
  vm_AngleSinCos(0x2222, &sh, &ch);
  vm_AngleSinCos(0x3333, &sb, &cb);
  EXPECT_EQ(sp, angle_Sin(0x1111));
  EXPECT_EQ(cp, angle_Cos(0x1111));
  vm_AngleSinCos(0x1111, nullptr, nullptr);
  matrix a, b;
  vm_MatrixFromAngles(&a, 0x1111, 0x2222, 0x3333);
  vm_MatrixFromSinCos(&b, sp, cp, sb, cb, sh, ch);
  EXPECT_TRUE(Near(a, b, 0));
}

TEST_F(VecMat, AnglesMatrixRoundTripAndOrthonormality) {
  int worst[3] = {0, 0, 0};
  for (int p = -0x3C00; p <= 0x3C00; p += 0x180) {
    for (int h = 0; h < 0x10000; h += 0x0777) {
      for (int b = 0; b < 0x10000; b += 0x0999) {
        matrix m;
        vm_MatrixFromAngles(&m, static_cast<angle>(p), static_cast<angle>(h), static_cast<angle>(b));
        // Table sines and cosines are off by up to 7.5e-5, so sin^2 + cos^2 is not quite 1.
        ASSERT_TRUE(Orthonormal(m, 6e-4f)) << p << " " << h << " " << b;
        euler_angles e;
        ASSERT_EQ(vm_AnglesFromMatrix(&e, &m), &e);
        worst[0] = std::max(worst[0], std::abs(angle_diff(e.p, static_cast<angle>(p))));
        worst[1] = std::max(worst[1], std::abs(angle_diff(e.h, static_cast<angle>(h))));
        worst[2] = std::max(worst[2], std::abs(angle_diff(e.b, static_cast<angle>(b))));
      }
    }
  }
  EXPECT_LE(worst[0], 3);
  EXPECT_LE(worst[1], 3);
  EXPECT_LE(worst[2], 3);
}

TEST_F(VecMat, AnglesFromSpecialAndDegenerateMatrices) {
  struct Case {
    const char* name;
    matrix m;
    euler_angles expected;
  };
  const Case cases[] = {
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}},
      {"straight up", {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {0xC000, 0, 0}},
      {"straight down", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {0x4000, 0, 0}},
      // Straight up, turned a quarter: heading from the right vector, bank 0.
      {"straight up, heading quarter", {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {0xC000, 0x4000, 0}},
      // Not orientations: defined angles, nothing divides by zero.
      {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0x4000, 0, 0}},
      {"NaN", {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    euler_angles e;
    vm_AnglesFromMatrix(&e, &c.m);
    EXPECT_EQ(e.p, c.expected.p) << c.name;
    EXPECT_EQ(e.h, c.expected.h) << c.name;
    EXPECT_EQ(e.b, c.expected.b) << c.name;
  }
}

TEST_F(VecMat, MatrixFromForward) {
  const matrix untouched = {{2, 3, 4}, {5, 6, 7}, {8, 9, 10}};
  struct Case {
    const char* name;
    vector f;
    matrix expected;
  };
  const Case cases[] = {
      {"along z", {0, 0, 5}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"along x", {2, 0, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"straight up", {0, 1, 0}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
      {"straight down", {0, -3, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      // Zero and NaN forward vectors change only fvec.
      {"zero", {0, 0, 0}, {untouched.rvec, untouched.uvec, {1, 0, 0}}},
      {"NaN", {kNaN, 1, 0}, {untouched.rvec, untouched.uvec, {1, 0, 0}}},
  };
  for (const Case& c : cases) {
    matrix m = untouched;
    vm_MatrixFromForward(&m, &c.f);
    EXPECT_TRUE(Near(m, c.expected)) << c.name;
  }

  // With guides: the up or right vector is honoured as far as it is perpendicular.
  const vector f = {1, 1, 0}, up = {0, 0, 1}, right = {0, 0, -1};
  matrix m;
  vm_MatrixFromForward(&m, &f, &up);
  EXPECT_TRUE(Orthonormal(m));
  EXPECT_TRUE(Near(m.uvec, {0, 0, 1}));
  EXPECT_TRUE(Near(m.fvec, {0.70710677f, 0.70710677f, 0}));
  vm_MatrixFromForward(&m, &f, nullptr, &right);
  EXPECT_TRUE(Orthonormal(m));
  EXPECT_TRUE(Near(m.rvec, {0, 0, -1}));
  // An up vector parallel to forward, or a zero one, falls back to no guide at all.
  matrix plain;
  vm_MatrixFromForward(&plain, &f);
  const vector parallel = {-2, -2, 0}, zero = {0, 0, 0};
  vm_MatrixFromForward(&m, &f, &parallel);
  EXPECT_TRUE(Near(m, plain));
  vm_MatrixFromForward(&m, &f, &zero);
  EXPECT_TRUE(Near(m, plain));
  vm_MatrixFromForward(&m, &f, nullptr, &parallel);
  EXPECT_TRUE(Near(m, plain));
  // A guide may be a row of the matrix being built.
  m = {{0, 0, 0}, {0, 0, 1}, {1, 1, 0}};
  vm_MatrixFromForward(&m, &m.fvec, &m.uvec);
  EXPECT_TRUE(Near(m.uvec, {0, 0, 1}));
  EXPECT_TRUE(Orthonormal(m));

  // Random directions and guides always give right-handed orthonormal frames.
  game_srand(3);
  for (int i = 0; i < 500; i++) {
    vector fwd, guide;
    vm_RandomVector(&fwd);
    vm_RandomVector(&guide);
    vm_MatrixFromForward(&m, &fwd, i % 3 == 0 ? &guide : nullptr, i % 3 == 1 ? &guide : nullptr);
    ASSERT_TRUE(Orthonormal(m)) << str(fwd) << str(guide);
    vector unit = fwd;
    vm_Normalize(&unit);
    ASSERT_TRUE(Near(m.fvec, unit));
  }
}

TEST_F(VecMat, MatrixFromAnyAxis) {
  const matrix identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const vector up = {0, 1, 0}, right = {1, 0, 0}, fwd = {0, 0, 1};
  matrix m;
  vm_MatrixFromAnyAxis(&m, nullptr, &up);
  EXPECT_TRUE(Near(m, identity));
  vm_MatrixFromAnyAxis(&m, nullptr, nullptr, &right);
  EXPECT_TRUE(Near(m, identity));
  vm_MatrixFromAnyAxis(&m, &fwd);
  EXPECT_TRUE(Near(m, identity));

  const vector tilted_up = {0, 1, 1}, guide_right = {1, 0, 0};
  vm_MatrixFromAnyAxis(&m, nullptr, &tilted_up, &guide_right);
  EXPECT_TRUE(Orthonormal(m));
  EXPECT_TRUE(Near(m.uvec, {0, 0.70710677f, 0.70710677f}));
  EXPECT_TRUE(Near(m.rvec, {1, 0, 0}));
  const vector some_right = {1, 0, 1};
  vm_MatrixFromAnyAxis(&m, nullptr, nullptr, &some_right);
  EXPECT_TRUE(Orthonormal(m));
  EXPECT_TRUE(Near(m.rvec, {0.70710677f, 0, 0.70710677f}));

  // A zero axis changes only its own row, to (1, 0, 0); no axis at all changes nothing.
  const matrix before = {{2, 3, 4}, {5, 6, 7}, {8, 9, 10}};
  const vector zero = {0, 0, 0};
  m = before;
  vm_MatrixFromAnyAxis(&m, nullptr, &zero);
  EXPECT_TRUE(Near(m, {before.rvec, {1, 0, 0}, before.fvec}));
  m = before;
  vm_MatrixFromAnyAxis(&m, nullptr, nullptr, &zero);
  EXPECT_TRUE(Near(m, {{1, 0, 0}, before.uvec, before.fvec}));
  m = before;
  vm_MatrixFromAnyAxis(&m, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Near(m, before));
}

TEST_F(VecMat, Reorthogonalize) {
  // A skewed frame comes back orthonormal with fvec's direction kept.
  matrix m = {{1, 0.1f, 0}, {0.2f, 1, 0.1f}, {0, 0.3f, 2}};
  vm_Reorthogonalize(&m);
  EXPECT_TRUE(Orthonormal(m));
  vector f = {0, 0.3f, 2};
  vm_Normalize(&f);
  EXPECT_TRUE(Near(m.fvec, f));

  // Zero fvec: fvec becomes (1, 0, 0), the rest stays.
  m = {{2, 3, 4}, {5, 6, 7}, {0, 0, 0}};
  vm_Reorthogonalize(&m);
  EXPECT_TRUE(Near(m, {{2, 3, 4}, {5, 6, 7}, {1, 0, 0}}));
  // uvec parallel to fvec: rebuilt from fvec alone.
  m = {{9, 9, 9}, {0, 0, 2}, {0, 0, 1}};
  vm_Reorthogonalize(&m);
  EXPECT_TRUE(Near(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
}

TEST_F(VecMat, MatrixFromForwardBank) {
  game_srand(11);
  for (int i = 0; i < 200; i++) {
    // Pitch up to 7/8 of a quarter turn either way: straight up or down, bank and heading turn alike.
    angle p = static_cast<angle>((game_rand() - 0x3FFF) * 7 / 8);
    angle h = static_cast<angle>(game_rand() * 2), b = static_cast<angle>(game_rand() * 2);
    matrix from_angles;
    vm_MatrixFromAngles(&from_angles, p, h, b);
    vector f = from_angles.fvec;
    vm_Normalize(&f);
    matrix m;
    vm_MatrixFromForwardBank(&m, &f, b);
    ASSERT_TRUE(Near(m.fvec, f)) << p << " " << h << " " << b;
    ASSERT_TRUE(Orthonormal(m, 6e-4f)) << p << " " << h << " " << b;
    euler_angles e;
    vm_AnglesFromMatrix(&e, &m);
    ASSERT_LE(std::abs(angle_diff(e.b, b)), 3) << p << " " << h << " " << b;
  }
  // Bank 0 matches the plain forward construction.
  vector f = {3, -1, 2};
  vm_Normalize(&f);
  matrix a, b;
  vm_MatrixFromForwardBank(&a, &f, 0);
  vm_MatrixFromForward(&b, &f);
  EXPECT_TRUE(Near(a, b));

  // Straight up, and a "unit" vector one rounding step too long: no NaN.
  for (vector v : {vector{0, 1, 0}, vector{0, 1.0000001f, 0}, vector{0, -1.0000001f, 0}}) {
    vm_MatrixFromForwardBank(&a, &v, 0x1000);
    EXPECT_TRUE(Orthonormal(a)) << str(v);
  }
}

TEST_F(VecMat, AngleBetween) {
  const vector x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1}, minus_z = {0, 0, -1};
  const vector x2 = {2, 0, 0}, minus_x = {-3, 0, 0}, y5 = {0, 5, 0}, zero = {0, 0, 0}, nan = {kNaN, 0, 0};
  struct Case {
    const char* name;
    const vector *a, *b, *ref;
    angle expected;
  };
  const Case cases[] = {
      {"same", &x, &x2, nullptr, 0},
      {"opposite", &x, &minus_x, nullptr, 0x8000},
      {"perpendicular", &x2, &y5, nullptr, 0x4000},
      {"perpendicular, positive turn", &x, &y, &z, 0x4000},
      {"perpendicular, negative turn", &x, &y, &minus_z, 0xC000},
      {"opposite, reference", &x, &minus_x, &minus_z, 0x8000},
      // Degenerate vectors normalise to (1, 0, 0).
      {"zero", &zero, &x, nullptr, 0},
      {"NaN", &nan, &y, nullptr, 0x4000},
  };
  for (const Case& c : cases) EXPECT_EQ(vm_AngleBetween(c.a, c.b, c.ref), c.expected) << c.name;

  // Nearly parallel: the dot product falls in the flat last interval of the arc-cosine table.
  const vector almost = {1, 0.01f, 0};
  EXPECT_EQ(vm_AngleBetween(&x, &almost), angle_AcosTable[255]);

  EXPECT_EQ(vm_AngleBetweenNormals(&x, &y, &minus_z), 0xC000);
  // Not unit length: the dot product is 4, out of the arc-cosine's range, and gives its limit.
  EXPECT_EQ(vm_AngleBetweenNormals(&x2, &x2), 0);
  EXPECT_EQ(vm_AngleBetweenNormals(&x2, &minus_x), 0x8000);
}

}  // namespace

// Fixed-point angle tables: exact values at table points and quadrant boundaries, interpolation
// between entries, the flat last interval of the arc tables, the limits and NaN of the arc
// functions, and the quadrants of the arc tangent.
#include "platform/fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Signed difference of two angles, wrapped to -0x8000 .. 0x7FFF.
int angle_diff(angle a, angle b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

class AngleTables : public ::testing::Test {
 protected:
  void SetUp() override { angle_InitTables(); }
};

TEST_F(AngleTables, SineAndCosineAtQuadrantBoundaries) {
  // sin(half turn) of the float pi is not 0 but -8.742278e-08; the table keeps that value.
  const float sin_half_turn = -8.742278e-08f;
  struct Case {
    angle a;
    float sin, cos;
  };
  const Case cases[] = {
      {0x0000, 0.0f, 1.0f},
      {0x4000, 1.0f, sin_half_turn},
      {0x8000, sin_half_turn, -1.0f},
      {0xC000, -1.0f, 1.7484555e-07f},  // entry 256: sin(one turn) of the float pi
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(angle_Sin(c.a), c.sin) << std::hex << c.a;
    EXPECT_FLOAT_EQ(angle_Cos(c.a), c.cos) << std::hex << c.a;
  }
  EXPECT_EQ(angle_Sin(0), 0.0f);
  EXPECT_EQ(angle_Sin(0x4000), 1.0f);
  EXPECT_EQ(angle_Cos(0), 1.0f);
  EXPECT_EQ(angle_Cos(0x4000), angle_SinTable[128]);
  EXPECT_NE(angle_Cos(0x4000), 0.0f);
  EXPECT_FLOAT_EQ(angle_Sin(0x2000), 0.70710677f);
  EXPECT_FLOAT_EQ(angle_Cos(0x2000), 0.70710677f);
}

TEST_F(AngleTables, SineInterpolatesLinearlyBetweenEntries) {
  // Halfway between entries 0 and 1: half of entry 1, not the true sine (0.0122715).
  EXPECT_EQ(angle_Sin(0x0080), angle_SinTable[1] / 2);
  // The last angle reads entries 255 and 256 and lands just below 0.
  EXPECT_LT(angle_Sin(0xFFFF), 0.0f);
  EXPECT_NEAR(angle_Sin(0xFFFF), -std::sin(2 * M_PI / 65536), 2e-6);
  // Over every angle the interpolation stays within its bound, (2 pi / 256)^2 / 8.
  double worst = 0;
  for (int a = 0; a < 0x10000; a++) {
    double t = a * 2 * M_PI / 65536;
    worst = std::max(worst, std::fabs(angle_Sin(static_cast<angle>(a)) - std::sin(t)));
    worst = std::max(worst, std::fabs(angle_Cos(static_cast<angle>(a)) - std::cos(t)));
  }
  EXPECT_LT(worst, 8e-5);
}

TEST_F(AngleTables, ArcTablesHoldTruncatedAnglesAndAFlatLastInterval) {
  EXPECT_EQ(angle_AsinTable[0], 0);
  EXPECT_EQ(angle_AcosTable[0], 0x4000);
  EXPECT_EQ(angle_AsinTable[128], 5461);   // asin(0.5) = 1/12 turn = 5461.33
  EXPECT_EQ(angle_AcosTable[128], 10922);  // acos(0.5) = 1/6 turn = 10922.67
  EXPECT_EQ(angle_AsinTable[256], angle_AsinTable[255]);
  EXPECT_EQ(angle_AcosTable[256], angle_AcosTable[255]);
  EXPECT_EQ(angle_AcosTable[255], 922);
}

TEST_F(AngleTables, ArcSineAndArcCosine) {
  struct Case {
    float x;
    angle asin, acos;
  };
  const Case cases[] = {
      {0.0f, 0, 0x4000},
      {-0.0f, 0, 0x4000},
      {0.5f, 5461, 10922},
      {-0.5f, static_cast<angle>(0x10000 - 5461), 0x8000 - 10922},
      // Past the last table entry: the flat interval, not a value approaching the limit.
      {0.9999f, 15461, 922},
      {-0.9999f, static_cast<angle>(0x10000 - 15461), 0x8000 - 922},
      // The limits.
      {1.0f, 0x4000, 0},
      {-1.0f, 0xC000, 0x8000},
      // Out of range, however far: the limit angle, with no conversion of the huge value to int.
      {1.0000001f, 0x4000, 0},
      {2.0f, 0x4000, 0},
      {-3.5f, 0xC000, 0x8000},
      {1e30f, 0x4000, 0},
      {-1e30f, 0xC000, 0x8000},
      {kInf, 0x4000, 0},
      {-kInf, 0xC000, 0x8000},
      // Not a number: 0.
      {kNaN, 0, 0},
      {-kNaN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(angle_Asin(c.x), c.asin) << c.x;
    EXPECT_EQ(angle_Acos(c.x), c.acos) << c.x;
  }
  // The largest float below 1 still uses the table.
  EXPECT_EQ(angle_Acos(std::nextafter(1.0f, 0.0f)), 922);
}

TEST_F(AngleTables, ArcTangentQuadrants) {
  struct Case {
    float c, s;
    angle expected;
  };
  const Case cases[] = {
      {0, 0, 0},          {1, 0, 0},          {0, 1, 0x4000},  {-1, 0, 0x8000}, {0, -1, 0xC000}, {1, 1, 0x2000},
      {-1, 1, 0x6000},    {-1, -1, 0xA000},   {1, -1, 0xE000}, {5, 0, 0},       {kInf, 0, 0},    {0, kInf, 0x4000},
      {-kInf, 0, 0x8000}, {0, -kInf, 0xC000}, {kNaN, 1, 0},    {1, kNaN, 0},    {kNaN, kNaN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(angle_Atan2(c.c, c.s), c.expected) << c.c << ", " << c.s;

  // Every angle comes back from its own cosine and sine within two units.
  int worst = 0;
  for (int a = 0; a < 0x10000; a++) {
    angle r = angle_Atan2(angle_Cos(static_cast<angle>(a)), angle_Sin(static_cast<angle>(a)));
    worst = std::max(worst, std::abs(angle_diff(r, static_cast<angle>(a))));
  }
  EXPECT_LE(worst, 2);
}

}  // namespace

// The polygon and line clipper with exact coordinates: polygons against the side, far and custom
// planes, attribute interpolation, the temporary-point pool and its misuse reports, the two limits
// (101st output point, 101st temporary point), lines, and a two-plane clip in which the first
// list's temporary point 0 must not be reused before the pass looks at it again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "render/g3_local.h"

namespace {

constexpr g3_frame_window kSquare = {0, 480, 0, 480, 640, 480};

// A point given straight in view space, coded as the pipeline codes it.
g3Point at(float x, float y, float z, uint8_t flags = 0) {
  g3Point p{};
  p.view_pos = {x, y, z};
  p.flags = flags;
  g3_CodePoint(&p);
  return p;
}

g3_codes codes_of(g3Point** pts, int n) {
  g3_codes cc = {0, 0xFF};
  for (int i = 0; i < n; i++) {
    cc.cc_or |= pts[i]->codes;
    cc.cc_and &= pts[i]->codes;
  }
  return cc;
}

std::string str(const vector& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
  return text;
}

::testing::AssertionResult Is(const g3Point* p, const vector& want, float tol = 1e-5f) {
  const vector& v = p->view_pos;
  if (std::fabs(v.x - want.x) <= tol && std::fabs(v.y - want.y) <= tol && std::fabs(v.z - want.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << str(v) << " is not " << str(want);
}

class Clip : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    g3_SetCustomClipPlane(0, nullptr, nullptr);
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrameInWindow(&eye, &m, 1, kSquare);  // scale (1, 1, 1): view = world
  }
  void TearDown() override { g3_SetCustomClipPlane(0, nullptr, nullptr); }
};

TEST_F(Clip, NothingCrossedReturnsTheCallersList) {
  g3Point a = at(0, 0, 10), b = at(5, 0, 10), c = at(0, 5, 10);
  g3Point* list[] = {&a, &b, &c};
  int n = 3;
  g3_codes cc = codes_of(list, n);
  EXPECT_EQ(g3_ClipPolygon(list, &n, &cc), list);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
  // Behind alone is never clipped for itself.
  cc = {CC_BEHIND, 0};
  EXPECT_EQ(g3_ClipPolygon(list, &n, &cc), list);
}

TEST_F(Clip, TriangleBeyondTheFarPlaneBecomesAQuad) {
  g3_SetFarClipZ(100);
  g3Point a = at(0, 0, 50, PNT_UV | PNT_L), b = at(10, 0, 150, PNT_UV | PNT_L), c = at(-10, 0, 50, PNT_UV | PNT_L);
  a.u = 0, a.v = 0, a.r = 1;
  b.u = 1, b.v = 2, b.r = 0;
  c.u = 0, c.v = 1, c.r = 1;
  ASSERT_EQ(b.codes, CC_OFF_FAR);
  g3Point* list[] = {&a, &b, &c};
  int n = 3;
  g3_codes cc = codes_of(list, n);
  g3Point** out = g3_ClipPolygon(list, &n, &cc);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0], &a);
  EXPECT_TRUE(Is(out[1], {5, 0, 100}, 0));
  EXPECT_TRUE(Is(out[2], {0, 0, 100}, 0));
  EXPECT_EQ(out[3], &c);
  EXPECT_EQ(out[1]->flags, PNT_TEMP | PNT_UV | PNT_L);
  EXPECT_FLOAT_EQ(out[1]->u, 0.5f);
  EXPECT_FLOAT_EQ(out[1]->v, 1);
  EXPECT_FLOAT_EQ(out[1]->r, 0.5f);
  EXPECT_FLOAT_EQ(out[2]->v, 1.5f);  // from c (v 1) halfway to b (v 2)
  EXPECT_EQ(cc.cc_or, 0);
  EXPECT_EQ(cc.cc_and, 0);
  EXPECT_EQ(list[1], &b) << "the caller's list is not written";
  EXPECT_EQ(g3_TempPointsInUse(), 2);
  g3_FreeTempPoints(out, n);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
  EXPECT_EQ(out[1]->flags & PNT_TEMP, 0);
}

// Each side plane: the new points lie exactly on the plane (z = -x on the left, z = x on the right,
// likewise with y), and only the attributes the inside point carries are interpolated.
TEST_F(Clip, SidePlanesPutNewPointsExactlyOnThePlane) {
  struct Case {
    const char* what;
    g3Point in1, in2, out;
    vector want1, want2;
  };
  const Case cases[] = {
      {"left", at(0, 0, 10), at(0, 5, 10), at(-30, 0, 10), {-10, 0, 10}, {-10, 10.0f / 3, 10}},
      {"right", at(0, 0, 10), at(0, 5, 10), at(30, 0, 10), {10, 0, 10}, {10, 10.0f / 3, 10}},
      {"bottom", at(0, 0, 10), at(5, 0, 10), at(0, -30, 10), {0, -10, 10}, {10.0f / 3, -10, 10}},
      {"top", at(0, 0, 10), at(5, 0, 10), at(0, 30, 10), {0, 10, 10}, {10.0f / 3, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g3Point in1 = c.in1, in2 = c.in2, out = c.out;
    g3Point* list[] = {&in1, &out, &in2};
    int n = 3;
    g3_codes cc = codes_of(list, n);
    g3Point** r = g3_ClipPolygon(list, &n, &cc);
    ASSERT_EQ(n, 4);
    EXPECT_TRUE(Is(r[1], c.want1));
    EXPECT_TRUE(Is(r[2], c.want2));
    const bool x_plane = c.want1.x != 0;
    const float k = x_plane ? r[1]->view_pos.x : r[1]->view_pos.y;
    EXPECT_EQ(r[1]->view_pos.z, k < 0 ? -k : k) << "z taken from the clipped coordinate";
    EXPECT_EQ(r[1]->flags, PNT_TEMP) << "no u/v flag from points without u/v";
    EXPECT_EQ(r[1]->codes, 0);
    g3_FreeTempPoints(r, n);
  }
}

TEST_F(Clip, AllAttributesFollowTheInsidePointsFlags) {
  g3Point in = at(0, 0, 10, PNT_UV | PNT_LMUV | PNT_RGBA), out = at(40, 0, 10);
  in.u = 1, in.v = 2, in.lightmap_u = 0.25f, in.lightmap_v = 0.5f, in.r = 1, in.g = 0.5f, in.b = 0, in.a = 1;
  out.u = 3, out.v = 4, out.lightmap_u = 0.75f, out.lightmap_v = 1, out.r = 0, out.g = 1, out.b = 1, out.a = 0;
  g3Point* n = g3_ClipEdge(CC_OFF_RIGHT, &in, &out);  // t = 0.25
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->flags, PNT_TEMP | PNT_UV | PNT_LMUV | PNT_RGBA);
  EXPECT_TRUE(Is(n, {10, 0, 10}));
  EXPECT_FLOAT_EQ(n->u, 1.5f);
  EXPECT_FLOAT_EQ(n->v, 2.5f);
  EXPECT_FLOAT_EQ(n->lightmap_u, 0.375f);
  EXPECT_FLOAT_EQ(n->lightmap_v, 0.625f);
  EXPECT_FLOAT_EQ(n->r, 0.75f);
  EXPECT_FLOAT_EQ(n->g, 0.625f);
  EXPECT_FLOAT_EQ(n->b, 0.25f);
  EXPECT_FLOAT_EQ(n->a, 0.75f);
  FreeTempPoint(n);
}

TEST_F(Clip, CustomPlane) {
  // The plane z = 20 with normal +z: everything nearer than 20 is cut away.
  const vector point = {0, 0, 20}, normal = {0, 0, 1};
  g3_SetCustomClipPlane(1, &point, &normal);
  g3Point a = at(0, 0, 10), b = at(0, 0, 30), c = at(5, 0, 30);
  ASSERT_EQ(a.codes, CC_OFF_CUSTOM);
  g3Point* list[] = {&a, &b, &c};
  int n = 3;
  g3_codes cc = codes_of(list, n);
  g3Point** r = g3_ClipPolygon(list, &n, &cc);
  ASSERT_EQ(n, 4);
  EXPECT_TRUE(Is(r[0], {2.5f, 0, 20}));  // on the edge c -> a (a's previous point is c)
  EXPECT_TRUE(Is(r[1], {0, 0, 20}));     // on the edge b -> a
  EXPECT_EQ(r[2], &b);
  EXPECT_EQ(r[3], &c);
  EXPECT_EQ(cc.cc_or, 0);
  g3_FreeTempPoints(r, n);
}

TEST_F(Clip, WhollyOffOnePlaneStopsWithCountZero) {
  g3Point a = at(-30, 0, 10), b = at(-20, 40, 10), c = at(-60, 0, 50);
  g3Point* list[] = {&a, &b, &c};
  int n = 3;
  g3_codes cc = codes_of(list, n);
  ASSERT_EQ(cc.cc_and, CC_OFF_LEFT);
  ASSERT_NE(cc.cc_or & CC_OFF_TOP, 0);
  g3_ClipPolygon(list, &n, &cc);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cc.cc_and, 0xFF);
  EXPECT_EQ(cc.cc_or, 0);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
}

// Two planes in turn (left, then bottom). After the left pass the list starts with a temporary
// point that lies below the bottom plane; the bottom pass frees it and then needs a new point
// before it looks at point 0 again as the last point's neighbour. Reusing point 0's record for
// that new point would add a duplicate of it.
TEST_F(Clip, TemporaryPointZeroIsNotReusedWithinAPass) {
  g3Point p0 = at(-20, -20, 10), p1 = at(0, 10, 10), p2 = at(10, -20, 10), p3 = at(0, -30, 10);
  g3Point* list[] = {&p0, &p1, &p2, &p3};
  int n = 4;
  g3_codes cc = codes_of(list, n);
  ASSERT_EQ(cc.cc_or, CC_OFF_LEFT | CC_OFF_BOT);
  g3Point** r = g3_ClipPolygon(list, &n, &cc);
  ASSERT_EQ(n, 4);
  EXPECT_TRUE(Is(r[0], {-10, -10, 10}));
  EXPECT_TRUE(Is(r[1], {-10, -5, 10}));
  EXPECT_EQ(r[2], &p1);
  EXPECT_TRUE(Is(r[3], {20.0f / 3, -10, 10}, 1e-5f));
  EXPECT_EQ(cc.cc_or, 0);
  EXPECT_EQ(g3_TempPointsInUse(), 3);
  g3_FreeTempPoints(r, n);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
}

TEST_F(Clip, PoolReportsLeftoversAndDoubleFrees) {
  g3Point* t = g3_GetTempPoint();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->flags, PNT_TEMP);
  EXPECT_EQ(g3_TempPointsInUse(), 1);

  g3Point a = at(0, 0, 10), b = at(5, 0, 10), c = at(0, 5, 10);
  g3Point* list[] = {&a, &b, &c};
  int n = 3;
  g3_codes cc = codes_of(list, n);
  ::testing::internal::CaptureStdout();
  g3_ClipPolygon(list, &n, &cc);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("clipper: leftover temp point"), std::string::npos) << log;
  EXPECT_EQ(g3_TempPointsInUse(), 0);

  // A point freed with none in use is reported and only loses its flag: the pool keeps handing
  // out 100 distinct points.
  t->flags |= PNT_TEMP;
  ::testing::internal::CaptureStdout();
  FreeTempPoint(t);
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("clipper: no temp points to free"), std::string::npos) << log;
  EXPECT_EQ(t->flags & PNT_TEMP, 0);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
  std::set<g3Point*> seen;
  for (int i = 0; i < G3_MAX_TEMP_POINTS; i++) seen.insert(g3_GetTempPoint());
  EXPECT_EQ(seen.size(), static_cast<size_t>(G3_MAX_TEMP_POINTS));
  EXPECT_EQ(seen.count(nullptr), 0u);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(g3_GetTempPoint(), nullptr) << "no 101st temporary point";
  ::testing::internal::GetCapturedStdout();
  g3_InitTempPoints();
}

// A 100-point polygon with one point off the right plane would need 101 points: it is dropped.
TEST_F(Clip, HundredAndFirstOutputPointDropsThePolygon) {
  std::vector<g3Point> pts(100);
  std::vector<g3Point*> list(100);
  for (int i = 0; i < 100; i++) {
    const float a = static_cast<float>(i) * 6.2831853f / 100;
    pts[i] = at(8 * std::cos(a), 8 * std::sin(a), 10);
    list[i] = &pts[i];
  }
  pts[0] = at(30, 0, 10);
  int n = 100;
  g3_codes cc = codes_of(list.data(), n);
  ASSERT_EQ(cc.cc_or, CC_OFF_RIGHT);
  ::testing::internal::CaptureStdout();
  g3_ClipPolygon(list.data(), &n, &cc);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("dropped"), std::string::npos) << log;
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cc.cc_and, 0xFF);
  EXPECT_EQ(g3_TempPointsInUse(), 0) << "the dropped polygon's temporary points are back in the pool";

  // With 99 points the same cut fits exactly.
  n = 99;
  cc = codes_of(list.data(), n);
  g3Point** r = g3_ClipPolygon(list.data(), &n, &cc);
  EXPECT_EQ(n, 100);
  g3_FreeTempPoints(r, n);
}

TEST_F(Clip, Lines) {
  // One plane: the outside end is replaced.
  g3Point a = at(0, 0, 10), b = at(20, 0, 10);
  g3Point *p0 = &a, *p1 = &b;
  ASSERT_TRUE(g3_ClipLine(&p0, &p1, a.codes | b.codes));
  EXPECT_EQ(p0, &a);
  EXPECT_TRUE(Is(p1, {10, 0, 10}));
  EXPECT_EQ(g3_TempPointsInUse(), 1);
  FreeTempPoint(p1);

  // The outside end first: the ends are swapped so the inside one stays.
  p0 = &b, p1 = &a;
  ASSERT_TRUE(g3_ClipLine(&p0, &p1, a.codes | b.codes));
  EXPECT_EQ(p0, &a);
  EXPECT_TRUE(Is(p1, {10, 0, 10}));
  FreeTempPoint(p1);

  // Both ends outside, on three planes between them: each plane is cut in turn and the replaced
  // temporary point freed.
  g3Point c = at(-30, 0, 10), d = at(20, 15, 10);
  p0 = &c, p1 = &d;
  ASSERT_TRUE(g3_ClipLine(&p0, &p1, c.codes | d.codes));
  EXPECT_TRUE(Is(p0, {-10, 6, 10}));
  EXPECT_TRUE(Is(p1, {10.0f / 3, 10, 10}, 1e-5f));
  EXPECT_EQ(p0->codes | p1->codes, 0);
  EXPECT_EQ(g3_TempPointsInUse(), 2);
  FreeTempPoint(p0);
  FreeTempPoint(p1);

  // Ends outside different planes, line wholly outside: once the cut ends share a plane the line
  // is refused, rather than cut again outside-to-outside into a stray segment.
  g3Point e = at(10, 30, 10);
  p0 = &c, p1 = &e;
  EXPECT_FALSE(g3_ClipLine(&p0, &p1, c.codes | e.codes));
  EXPECT_EQ(g3_TempPointsInUse(), 0);

  // With the pool used up the line is refused, not clipped with a null point.
  for (int i = 0; i < G3_MAX_TEMP_POINTS; i++) g3_GetTempPoint();
  p0 = &a, p1 = &b;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(g3_ClipLine(&p0, &p1, a.codes | b.codes));
  ::testing::internal::GetCapturedStdout();
  g3_InitTempPoints();
}

}  // namespace

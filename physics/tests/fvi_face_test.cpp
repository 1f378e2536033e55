// The movement query's geometric tests: sphere against plane, edge mask, sphere against edge and
// corner, segment against sphere, sphere against face, and the sphere-triangle time of impact
// checked against a quadratic-solve oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "physics/fvi_local.h"

namespace {

void expect_vec(const vector& v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

struct PlaneCase {
  const char* what;
  vector start, end;
  float r;
  bool hit;
  vector contact, plane_pt;
};

TEST(FviPlane, TableOfMovementsAgainstThePlaneZ0) {
  const PlaneCase cases[] = {
      {"ray on the plane moving away", {0, 0, 0}, {0, 0, 5}, 0, false, {}, {}},
      {"ray on the plane moving in stops at once", {0, 0, 0}, {0, 0, -5}, 0, true, {0, 0, 0}, {0, 0, 0}},
      {"ray through the plane", {1, 2, 10}, {1, 2, -10}, 0, true, {1, 2, 0}, {1, 2, 0}},
      {"oblique ray", {0, 0, 10}, {10, 0, -10}, 0, true, {5, 0, 0}, {5, 0, 0}},
      {"sphere through the plane", {0, 0, 10}, {0, 0, -10}, 2, true, {0, 0, 2}, {0, 0, 0}},
      {"sphere already overlapping, moving in", {3, 0, 1}, {3, 0, -4}, 2, true, {3, 0, 1}, {3, 0, 0}},
      {"sphere already overlapping, moving away", {3, 0, 1}, {3, 0, 6}, 2, false, {}, {}},
      {"start behind the plane", {0, 0, -1}, {0, 0, -5}, 0, false, {}, {}},
      {"sphere stops short", {0, 0, 10}, {0, 0, 3}, 2, false, {}, {}},
      {"sphere ends exactly touching", {0, 0, 10}, {0, 0, 2}, 2, false, {}, {}},
      {"parallel movement", {0, 0, 5}, {10, 0, 5}, 2, false, {}, {}},
  };
  const vector ref{0, 0, 0}, n{0, 0, 1};
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(c.what);
    vector contact{99, 99, 99}, pp{99, 99, 99};
    int hit = fvi_SpherePlaneHit(&contact, &pp, &ref, &n, &c.start, &c.end, c.r);
    ASSERT_EQ(hit, c.hit ? 1 : 0);
    if (!c.hit) continue;
    expect_vec(contact, c.contact.x, c.contact.y, c.contact.z);
    expect_vec(pp, c.plane_pt.x, c.plane_pt.y, c.plane_pt.z);
  }
}

// The square (0..10)^2 laid into a plane: axis a carries the square's first coordinate, axis b
// its second, and the normal points along the third axis with the given sign (the winding keeps
// the normal by the right-hand rule).
struct Square {
  vector v[4];
  vector n;
  const vector* p[4];
};

vector place(int a, int b, float u, float w, float h) {
  float c[3] = {h, h, h};
  c[a] = u;
  c[b] = w;
  return {c[0], c[1], c[2]};
}

Square make_square(int a, int b, int normal_axis, float sign) {
  Square s;
  const float uv[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int k = 0; k < 4; k++) s.v[k] = place(a, b, uv[k][0], uv[k][1], 0);
  vector e1 = s.v[1] - s.v[0], e2 = s.v[2] - s.v[1];
  vector cr = e1 ^ e2;
  float want[3] = {0, 0, 0};
  want[normal_axis] = sign;
  vector nwant{want[0], want[1], want[2]};
  if (cr * nwant < 0) std::swap(s.v[1], s.v[3]);
  s.n = nwant;
  for (int k = 0; k < 4; k++) s.p[k] = &s.v[k];
  return s;
}

TEST(FviEdgeMask, TableOfPointsAroundASquareInEveryPlaneAndWinding) {
  struct Case {
    float u, w;
    bool inside;
  };
  const Case pts[] = {{5, 5, true},   {5, 0, true},    {0, 0, true},    {5, -1, false},
                      {11, 5, false}, {11, 11, false}, {-1, -1, false}, {5, 10.5f, false}};
  const int planes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& pl : planes) {
    for (float sign : {1.0f, -1.0f}) {
      Square s = make_square(pl[0], pl[1], pl[2], sign);
      for (const Case& c : pts) {
        SCOPED_TRACE(testing::Message() << "normal axis " << pl[2] << " sign " << sign << " point " << c.u << ","
                                        << c.w);
        vector p = place(pl[0], pl[1], c.u, c.w, 0);
        uint32_t mask = fvi_PointEdgeMask(&p, &s.n, 4, s.p);
        EXPECT_EQ(mask == 0, c.inside);
        for (int k = 0; k < 4; k++) EXPECT_EQ(((mask >> k) & 1) != 0, fvi_PointOutsideEdge(&p, &s.n, 4, s.p, k));
      }
    }
  }
}

TEST(FviEdgeMask, OneSideOutsideSetsExactlyThatEdge) {
  Square s = make_square(0, 1, 2, 1);
  vector below{5, -1, 0};
  uint32_t m = fvi_PointEdgeMask(&below, &s.n, 4, s.p);
  EXPECT_EQ(__builtin_popcount(m), 1);
  int k = __builtin_ctz(m);
  // The edge it names runs along y = 0.
  EXPECT_FLOAT_EQ(s.p[k]->y, 0);
  EXPECT_FLOAT_EQ(s.p[(k + 1) % 4]->y, 0);
}

TEST(FviEdgeMask, FacesOfMoreThan32EdgesFoldTheMaskButTestEveryEdgeDirectly) {
  constexpr int N = 40;
  vector v[N];
  const vector* p[N];
  for (int k = 0; k < N; k++) {
    float a = 2 * static_cast<float>(M_PI) * k / N;
    v[k] = {10 * std::cos(a), 10 * std::sin(a), 0};
    p[k] = &v[k];
  }
  vector n{0, 0, 1};
  // Just outside edge 35 (between vertices 35 and 36).
  float a = 2 * static_cast<float>(M_PI) * 35.5f / N;
  vector out{10.5f * std::cos(a), 10.5f * std::sin(a), 0};
  uint32_t m = fvi_PointEdgeMask(&out, &n, N, p);
  EXPECT_NE(m & (1u << 3), 0u) << "edge 35 folds onto bit 3";
  EXPECT_TRUE(fvi_PointOutsideEdge(&out, &n, N, p, 35));
  EXPECT_FALSE(fvi_PointOutsideEdge(&out, &n, N, p, 3));

  // A sphere grazing edge 35 from the front is stopped by that edge, not by edge 3.
  vector start = out * 1.1f + vector{0, 0, 5}, end = out * 1.1f + vector{0, 0, -5};
  vector cc, fp, nrm;
  float d;
  ASSERT_EQ(fvi_SphereFaceHit(&cc, &fp, &d, &nrm, &start, &end, &n, p, N, 2.0f), 1);
  EXPECT_LT(vm_Distance(&fp, &out), 1.5f);
}

TEST(FviEdge, TableOfSpheresAgainstTheEdgeAlongX) {
  const vector a{0, 0, 0}, b{10, 0, 0};
  struct Case {
    const char* what;
    vector start, end;
    float r;
    bool hit;
    float dist;
    vector contact, face_pt, normal;
  };
  const float s3 = std::sqrt(3.0f);
  const Case cases[] = {
      {"straight onto the middle", {5, 5, 0}, {5, -5, 0}, 1, true, 4, {5, 1, 0}, {5, 0, 0}, {0, 1, 0}},
      {"oblique onto the middle",
       {5, 5, 5},
       {5, -5, -5},
       1,
       true,
       5 * std::sqrt(2.0f) - 1,
       {5, 0.70711f, 0.70711f},
       {5, 0, 0},
       {0, 0.70711f, 0.70711f}},
      {"passes beside", {5, 5, 2}, {5, -5, 2}, 1, false, 0, {}, {}, {}},
      {"already touching, moving toward", {5, 0.5f, 0}, {5, -5, 0}, 1, true, 0, {5, 0.5f, 0}, {5, -0.5f, 0}, {0, 1, 0}},
      {"already touching, moving away", {5, 0.5f, 0}, {5, 5, 0}, 1, false, 0, {}, {}, {}},
      {"beside the end: the corner stops it",
       {11, 5, 0},
       {11, -5, 0},
       2,
       true,
       5 - s3,
       {11, s3, 0},
       {10, 0, 0},
       {0.5f, s3 / 2, 0}},
      {"beyond the corner's reach", {13, 5, 0}, {13, -5, 0}, 2, false, 0, {}, {}, {}},
      {"stops before touching", {5, 5, 0}, {5, 2, 0}, 1, false, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vector fp, cc, n;
    float d = -1;
    int hit = fvi_SphereEdgeHit(&fp, &cc, &d, &n, &c.start, &c.end, c.r, &a, &b);
    ASSERT_EQ(hit, c.hit ? 1 : 0);
    if (!c.hit) continue;
    EXPECT_NEAR(d, c.dist, 1e-3);
    expect_vec(cc, c.contact.x, c.contact.y, c.contact.z, 1e-3f);
    expect_vec(fp, c.face_pt.x, c.face_pt.y, c.face_pt.z, 1e-3f);
    expect_vec(n, c.normal.x, c.normal.y, c.normal.z, 1e-3f);
  }
}

TEST(FviSegmentSphere, TableOfPointsAgainstASphereAtTheOrigin) {
  const vector centre{0, 0, 0};
  struct Case {
    const char* what;
    vector start, end;
    bool hit;
    float dist;
  };
  const Case cases[] = {
      {"straight through", {-10, 0, 0}, {10, 0, 0}, true, 8},
      {"off centre", {-10, 1, 0}, {10, 1, 0}, true, 10 - std::sqrt(3.0f)},
      {"moving away", {5, 0, 0}, {10, 0, 0}, false, 0},
      {"start inside, moving in", {1, 0, 0}, {-10, 0, 0}, true, 0},
      {"passes beside", {-10, 3, 0}, {10, 3, 0}, false, 0},
      {"stops short", {-10, 0, 0}, {-3, 0, 0}, false, 0},
      {"ends exactly touching the surface", {-10, 0, 0}, {-2, 0, 0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vector cc;
    float d = -1;
    int hit = fvi_SegmentSphereHit(&cc, &d, &c.start, &c.end, &centre, 2);
    ASSERT_EQ(hit, c.hit ? 1 : 0);
    if (!c.hit) continue;
    EXPECT_NEAR(d, c.dist, 1e-4);
    vector expect = c.start + (c.end - c.start) * (c.dist / vm_Distance(&c.end, &c.start));
    expect_vec(cc, expect.x, expect.y, expect.z);
  }
}

TEST(FviFace, RaysAndSpheresAgainstASquareFacingUp) {
  Square s = make_square(0, 1, 2, 1);
  struct Case {
    const char* what;
    vector start, end;
    float r;
    bool hit;
    vector contact, normal;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {"ray through the middle", {5, 5, 10}, {5, 5, -10}, 0, true, {5, 5, 0}, {0, 0, 1}},
      {"ray beside the face", {12, 5, 10}, {12, 5, -10}, 0, false, {}, {}},
      {"ray from behind", {5, 5, -10}, {5, 5, 10}, 0, false, {}, {}},
      {"sphere onto the middle", {5, 5, 10}, {5, 5, -10}, 1, true, {5, 5, 1}, {0, 0, 1}},
      {"sphere beside the edge x = 10",
       {10.5f, 5, 10},
       {10.5f, 5, -10},
       1,
       true,
       {10.5f, 5, std::sqrt(0.75f)},
       {0.5f, 0, std::sqrt(0.75f)}},
      {"sphere beside the corner", {10 + h, 10 + h, 10}, {10 + h, 10 + h, -10}, 1.2f, true, {}, {}},
      {"sphere too far beside", {11.5f, 5, 10}, {11.5f, 5, -10}, 1, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vector cc, fp, n;
    float d;
    int hit = fvi_SphereFaceHit(&cc, &fp, &d, &n, &c.start, &c.end, &s.n, s.p, 4, c.r);
    ASSERT_EQ(hit, c.hit ? 1 : 0);
    if (!c.hit) continue;
    EXPECT_NEAR(d, vm_Distance(&cc, &c.start), 1e-3);
    // The normal points from the touched point toward the sphere's centre, at the radius.
    EXPECT_NEAR(vm_Length(&n), 1, 1e-4);
    vector back = cc - n * c.r;
    EXPECT_NEAR(vm_Distance(&back, &fp), 0, 1e-3);
    if (c.contact.x != 0 || c.contact.y != 0 || c.contact.z != 0) {
      expect_vec(cc, c.contact.x, c.contact.y, c.contact.z, 1e-3f);
      expect_vec(n, c.normal.x, c.normal.y, c.normal.z, 1e-3f);
    }
  }
}

// ---- Time of impact of a sphere against a triangle, worked out another way ----

struct dvec {
  double x, y, z;
};
dvec D(const vector& v) { return {v.x, v.y, v.z}; }
dvec operator-(dvec a, dvec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
dvec operator+(dvec a, dvec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
dvec operator*(dvec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(dvec a, dvec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
dvec cross(dvec a, dvec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Smallest root in [0, 1] of a t^2 + b t + c = 0, or -1.
double first_root(double a, double b, double c) {
  if (std::fabs(a) < 1e-18) {
    if (std::fabs(b) < 1e-18) return -1;
    double t = -c / b;
    return t >= 0 && t <= 1 ? t : -1;
  }
  double disc = b * b - 4 * a * c;
  if (disc < 0) return -1;
  double q = std::sqrt(disc);
  double t1 = (-b - q) / (2 * a), t2 = (-b + q) / (2 * a);
  if (t1 > t2) std::swap(t1, t2);
  if (t1 >= 0 && t1 <= 1) return t1;
  return -1;
}

// The first time in [0, 1] at which the sphere moving from s to e touches the solid triangle:
// the face (a linear equation on the offset plane), each edge (a quadratic in the distance to the
// edge's line, kept when the touch lies within the edge) and each corner (a quadratic in the
// distance to the corner). -1 when it never touches.
double oracle_toi(dvec s, dvec e, const dvec tri[3], double r) {
  dvec d = e - s;
  dvec n = cross(tri[1] - tri[0], tri[2] - tri[0]);
  n = n * (1 / std::sqrt(dot(n, n)));
  double best = -1;
  auto take = [&](double t) {
    if (t >= 0 && t <= 1 && (best < 0 || t < best)) best = t;
  };
  double dn = dot(d, n);
  if (std::fabs(dn) > 1e-15) {
    double t = (r - dot(s - tri[0], n)) / dn;
    if (t >= 0 && t <= 1) {
      dvec c = s + d * t - n * r;
      bool inside = true;
      for (int k = 0; k < 3; k++) {
        dvec ek = tri[(k + 1) % 3] - tri[k];
        if (dot(cross(ek, c - tri[k]), n) < 0) inside = false;
      }
      if (inside) take(t);
    }
  }
  for (int k = 0; k < 3; k++) {
    dvec a = tri[k], u = tri[(k + 1) % 3] - tri[k];
    double l = std::sqrt(dot(u, u));
    u = u * (1 / l);
    dvec w0 = s - a;
    dvec dp = d - u * dot(d, u), wp = w0 - u * dot(w0, u);
    double t = first_root(dot(dp, dp), 2 * dot(wp, dp), dot(wp, wp) - r * r);
    if (t >= 0) {
      double along = dot(s + d * t - a, u);
      if (along >= 0 && along <= l) take(t);
    }
    dvec wv = s - tri[k];
    take(first_root(dot(d, d), 2 * dot(wv, d), dot(wv, wv) - r * r));
  }
  return best;
}

TEST(FviFace, SphereTriangleTimeOfImpactAgreesWithAQuadraticSolveOracle) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> coord(-10, 10), rad(0.2f, 3), side(-4, 4);
  int hits = 0, checked = 0;
  while (checked < 1000) {
    vector v[3] = {{coord(rng), coord(rng), 0}, {coord(rng), coord(rng), 0}, {coord(rng), coord(rng), 0}};
    vector n;
    if (vm_TriangleNormal(&n, &v[0], &v[1], &v[2]) < 1e-3f) continue;
    vector e1 = v[1] - v[0], e2 = v[2] - v[0];
    vector cr = e1 ^ e2;
    if (vm_Length(&cr) < 20) continue;  // skip slivers
    n = cr / vm_Length(&cr);
    float r = rad(rng);
    // The sphere starts well in front of the plane and ends well behind it, so it passes the
    // plane in every case and the only question is where and when it first touches.
    vector start = vector{side(rng) * 3, side(rng) * 3, 0} + n * (r + 1 + std::fabs(side(rng)));
    vector end = vector{side(rng) * 3, side(rng) * 3, 0} - n * (r + 1 + std::fabs(side(rng)));
    const vector* p[3] = {&v[0], &v[1], &v[2]};
    dvec tri[3] = {D(v[0]), D(v[1]), D(v[2])};
    double t = oracle_toi(D(start), D(end), tri, r);
    vector cc, fp, nrm;
    float d;
    int hit = fvi_SphereFaceHit(&cc, &fp, &d, &nrm, &start, &end, &n, p, 3, r);
    float len = vm_Distance(&end, &start);
    SCOPED_TRACE(testing::Message() << "case " << checked);
    ASSERT_EQ(hit == 1, t >= 0) << "oracle t " << t;
    checked++;
    if (!hit) continue;
    hits++;
    EXPECT_NEAR(d, t * len, 2e-3 * (1 + len));
    // The contact centre lies on the movement at that distance.
    vector expect = start + (end - start) * static_cast<float>(t);
    EXPECT_NEAR(vm_Distance(&cc, &expect), 0, 2e-3 * (1 + len));
  }
  // The cases are a mix of face, edge and corner hits and misses.
  EXPECT_GT(hits, 200);
  EXPECT_LT(hits, 950);
}

}  // namespace

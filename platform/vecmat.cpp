// Vector and matrix operations. Every function works on caller-owned values, allocates nothing and
// never fails; results are computed into locals first so a destination may alias an operand.
#include "platform/vecmat.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gamerand.h"

namespace {

// Picks a coordinate by index so that vm_MultiplyByTransposed can read a column across the three
// rows; an index other than 0 or 1 gives z.
inline float component(const vector& v, int j) { return j == 0 ? v.x : (j == 1 ? v.y : v.z); }

// half the length of (pi - p0) x (pi+1 - pi), exact or approximate.
inline float fan_area(const vector& p0, const vector& p1, const vector& p2, bool approx) {
  vector perp = (p1 - p0) ^ (p2 - p1);
  return (approx ? vm_LengthApprox(&perp) : vm_Length(&perp)) / 2;
}

// Cuts the polygon into a fan of triangles around points[0] and averages their centroids by area.
// The corners (0,0), (2,0), (2,2), (0,2) give two triangles of area 2 with centroids (4/3, 2/3)
// and (2/3, 4/3), so the centre is (1, 1) and the result 4. Areas are lengths without a sign and
// cannot cancel, so the outline should be convex.
float polygon_centroid(vector* centre, const vector* points, int n, bool approx) {
  *centre = {0, 0, 0};
  if (n <= 0) return 0;
  float area = 0;
  for (int i = 1; i < n - 1; i++) area += fan_area(points[0], points[i], points[i + 1], approx);
  if (area == 0) {
    // Fewer than three points, or all on one line: nothing to weight by, so take the plain mean.
    vector sum = {0, 0, 0};
    for (int i = 0; i < n; i++) sum += points[i];
    *centre = sum / static_cast<float>(n);
    return 0;
  }
  vector c = {0, 0, 0};
  for (int i = 1; i < n - 1; i++) {
    // The areas are worked out again with the same approx setting as in the sum, so the weights
    // add up to 1 apart from rounding.
    float weight = fan_area(points[0], points[i], points[i + 1], approx) / area;
    c += weight * ((points[0] + points[i] + points[i + 1]) / 3.0f);
  }
  *centre = c;
  return area;
}

}  // namespace

void vm_SumVectors(vector* dst, const vector* a, const vector* b) { *dst = *a + *b; }

void vm_SubtractVectors(vector* dst, const vector* a, const vector* b) { *dst = *a - *b; }

void vm_Scale(vector* dst, const vector* v, float k) { *dst = *v * k; }

void vm_AddScaled(vector* dst, const vector* a, const vector* b, float k) { *dst = *a + *b * k; }

void vm_DivideVector(vector* dst, const vector* v, float k) { *dst = *v / k; }

// n must not be 0: the division has no guard here.
void vm_DivideByCount(vector* v, int n) { *v = *v / static_cast<float>(n); }

float vm_Dot(const vector* a, const vector* b) { return *a * *b; }

void vm_Cross(vector* dst, const vector* a, const vector* b) {
  dst->x = a->y * b->z - a->z * b->y;
  dst->y = a->z * b->x - a->x * b->z;
  dst->z = a->x * b->y - a->y * b->x;
}

float vm_Length(const vector* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

float vm_Distance(const vector* a, const vector* b) {
  vector d = *a - *b;
  return vm_Length(&d);
}

// Returns the length from before the scaling. A result of 0 tells the caller that v had no
// direction and now holds the stand-by x axis; the matrix builders below test for it.
float vm_Normalize(vector* v) {
  float m = vm_Length(v);
  if (m > 0) {
    v->x /= m;
    v->y /= m;
    v->z /= m;
    return m;
  }
  // Zero or NaN length: any unit vector beats a NaN spreading through the caller's state.
  *v = {1, 0, 0};
  return 0;
}

// Estimates the length without a square root as the largest component plus 3/8 of the middle one
// and 3/16 of the smallest. For (3, 4, 0), t is 0.75 and the result 4 + 0.75 + 0.375 = 5.125,
// where the exact length is 5.
float vm_LengthApprox(const vector* v) {
  float a = std::fabs(v->x), b = std::fabs(v->y), c = std::fabs(v->z);
  // Sorted with min and max rather than branches, which random directions mispredict.
  float lo_ab = std::min(a, b), hi_ab = std::max(a, b);
  float hi = std::max(hi_ab, c);
  // The middle of three: for 1, 5, 3 the pair gives 1 and 5, min(5, 3) is 3 and max(1, 3) is 3.
  float mid = std::max(lo_ab, std::min(hi_ab, c));
  float lo = std::min(lo_ab, c);
  float t = lo * 0.125f + mid * 0.25f;
  return hi + t + t * 0.5f;
}

float vm_DistanceApprox(const vector* a, const vector* b) {
  vector d = *a - *b;
  return vm_LengthApprox(&d);
}

// Divides by the estimate, so the result is only near unit length. Unlike vm_Normalize, a zero
// vector stays zero instead of becoming the x axis.
float vm_NormalizeApprox(vector* v) {
  float m = vm_LengthApprox(v);
  if (m == 0) return 0;
  *v = *v / m;
  return m;
}

// Points from b towards a and returns their distance. Coinciding points give 0 and the x axis from
// vm_Normalize.
float vm_DirectionTo(vector* dst, const vector* a, const vector* b) {
  *dst = *a - *b;
  return vm_Normalize(dst);
}

float vm_DirectionToApprox(vector* dst, const vector* a, const vector* b) {
  *dst = *a - *b;
  return vm_NormalizeApprox(dst);
}

void vm_TrianglePerp(vector* dst, const vector* p0, const vector* p1, const vector* p2) {
  *dst = (*p1 - *p0) ^ (*p2 - *p1);
}

// Returns the perpendicular's length before scaling, which is twice the triangle's area. A
// triangle with no area gives 0 and the x axis as its normal.
float vm_TriangleNormal(vector* dst, const vector* p0, const vector* p1, const vector* p2) {
  vm_TrianglePerp(dst, p0, p1, p2);
  return vm_Normalize(dst);
}

// Signed: positive on the side the normal points to. It is a true distance only when normal has
// unit length.
float vm_PlaneDistance(const vector* point, const vector* normal, const vector* plane_point) {
  return (*point - *plane_point) * *normal;
}

// Change of the first coordinate over change of the second, from (a, b) to (c, d): (1, 2) to (7,
// 5) gives 6 / 3 = 2. Equal second coordinates give 0 instead of a division by zero.
float vm_Slope(float a, float b, float c, float d) {
  if (d == b) return 0;
  return (c - a) / (d - b);
}

// Three separate statements fix the order of the draws as x, y, z, so the same generator state
// gives the same vector. The result is not normalized.
void vm_RandomVector(vector* v) {
  v->x = static_cast<float>(game_rand() - 0x3FFF);
  v->y = static_cast<float>(game_rand() - 0x3FFF);
  v->z = static_cast<float>(game_rand() - 0x3FFF);
}

float vm_PolygonCentroid(vector* centre, const vector* points, int n) {
  return polygon_centroid(centre, points, n, false);
}

float vm_PolygonCentroidApprox(vector* centre, const vector* points, int n) {
  return polygon_centroid(centre, points, n, true);
}

// Starts from a sphere across the widest of the three axis-extreme pairs, then grows it over each
// point left outside. The result covers the points up to rounding but need not be the smallest
// such sphere.
float vm_BoundingSphere(vector* centre, const vector* points, int n) {
  if (n <= 0) {
    *centre = {0, 0, 0};
    return 0;
  }
  int min_x = 0, max_x = 0, min_y = 0, max_y = 0, min_z = 0, max_z = 0;
  for (int i = 1; i < n; i++) {
    const vector& p = points[i];
    if (p.x < points[min_x].x) min_x = i;
    if (p.x > points[max_x].x) max_x = i;
    if (p.y < points[min_y].y) min_y = i;
    if (p.y > points[max_y].y) max_y = i;
    if (p.z < points[min_z].z) min_z = i;
    if (p.z > points[max_z].z) max_z = i;
  }
  float dx = vm_Distance(&points[max_x], &points[min_x]);
  float dy = vm_Distance(&points[max_y], &points[min_y]);
  float dz = vm_Distance(&points[max_z], &points[min_z]);
  int lo = min_z, hi = max_z;
  float span = dz;
  if (dx > dy && dx > dz)
    lo = min_x, hi = max_x, span = dx;
  else if (dy > dz)
    lo = min_y, hi = max_y, span = dy;

  vector c = (points[lo] + points[hi]) * 0.5f;
  float radius = span / 2;
  for (int i = 0; i < n; i++) {
    float d = vm_Distance(&points[i], &c);
    if (d > radius) {
      // The new sphere touches the point and the old sphere's far side. With radius 2 and a point
      // at distance 4, the radius becomes 3 and the centre moves 1 towards the point. d is above a
      // radius of at least 0, so it can be divided by.
      float new_radius = (d + radius) / 2;
      vector dir = (points[i] - c) / d;
      c += dir * (d - new_radius);
      radius = new_radius;
    }
  }
  *centre = c;
  return radius;
}

void vm_ZeroMatrix(matrix* m) { *m = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}; }

void vm_SetIdentity(matrix* m) { *m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }

void vm_SetNegIdentity(matrix* m) { *m = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}; }

// Swaps the three pairs across the diagonal. For a matrix with perpendicular unit rows the
// transpose is also the inverse.
void vm_TransposeInPlace(matrix* m) {
  std::swap(m->rvec.y, m->uvec.x);
  std::swap(m->rvec.z, m->fvec.x);
  std::swap(m->uvec.z, m->fvec.y);
}

// Dots v with each row, giving its coordinates along the right, up and forward vectors.
void vm_RotateVector(vector* dst, const vector* v, const matrix* m) {
  vector s = *v;
  *dst = {s * m->rvec, s * m->uvec, s * m->fvec};
}

// Adds up the rows scaled by v's components, so (0, 0, 1) gives fvec. This undoes vm_RotateVector
// only while the rows are perpendicular and of unit length.
void vm_UnrotateVector(vector* dst, const vector* v, const matrix* m) {
  vector s = *v;
  vector r;
  r.x = s.x * m->rvec.x + s.y * m->uvec.x + s.z * m->fvec.x;
  r.y = s.x * m->rvec.y + s.y * m->uvec.y + s.z * m->fvec.y;
  r.z = s.x * m->rvec.z + s.y * m->uvec.z + s.z * m->fvec.z;
  *dst = r;
}

// Each row of b is unrotated through a, so unrotating through the result equals unrotating through
// b and then a. Swapping the operands changes the result.
void vm_MultiplyMatrices(matrix* dst, const matrix* a, const matrix* b) {
  matrix r;
  vm_UnrotateVector(&r.rvec, &b->rvec, a);
  vm_UnrotateVector(&r.uvec, &b->uvec, a);
  vm_UnrotateVector(&r.fvec, &b->fvec, a);
  *dst = r;
}

void vm_MultiplyByTransposed(matrix* dst, const matrix* a, const matrix* b) {
  matrix r;
  vector* rows[3] = {&r.rvec, &r.uvec, &r.fvec};
  for (int i = 0; i < 3; i++) {
    // Row i of b transposed, unrotated through a.
    vector col = {component(b->rvec, i), component(b->uvec, i), component(b->fvec, i)};
    vm_UnrotateVector(rows[i], &col, a);
  }
  *dst = r;
}

// Expanded along rvec: 1 for a pure rotation and -1 for a mirrored frame such as the one
// vm_SetNegIdentity makes.
float vm_MatrixDeterminant(const matrix* m) {
  const vector &r = m->rvec, &u = m->uvec, &f = m->fvec;
  return r.x * (u.y * f.z - u.z * f.y) - r.y * (u.x * f.z - u.z * f.x) + r.z * (u.x * f.y - u.y * f.x);
}

// Zero angles (sines 0, cosines 1) give the identity. fvec.y is -sinp, so positive pitch tips
// forward downwards; vm_MatrixFromForwardBank and vm_AnglesFromMatrix read the rows back by these
// same formulas and must change with them.
void vm_MatrixFromSinCos(matrix* m, float sinp, float cosp, float sinb, float cosb, float sinh, float cosh) {
  float sbsh = sinb * sinh, cbch = cosb * cosh, cbsh = cosb * sinh, sbch = sinb * cosh;
  m->rvec = {sinp * sbsh + cbch, sinb * cosp, sinp * sbch - cbsh};
  m->uvec = {sinp * cbsh - sbch, cosb * cosp, sinp * cbch + sbsh};
  m->fvec = {sinh * cosp, -sinp, cosh * cosp};
}

void vm_MatrixFromAngles(matrix* m, angle p, angle h, angle b) {
  vm_MatrixFromSinCos(m, angle_Sin(p), angle_Cos(p), angle_Sin(b), angle_Cos(b), angle_Sin(h), angle_Cos(h));
}

// Recovers pitch and heading from a unit forward vector: (0.48, -0.6, 0.64) gives sp 0.6, cp 0.8,
// sh 0.6 and ch 0.8.
void vm_MatrixFromForwardBank(matrix* m, const vector* forward, angle bank) {
  float sp = -forward->y;
  // A forward vector a rounding step longer than unit would give the root of a negative number.
  float cp2 = 1 - forward->y * forward->y;
  if (cp2 < 0) cp2 = 0;
  float cp = std::sqrt(cp2);
  // A vertical forward has no heading of its own, so heading 0 is kept.
  float sh = 0, ch = 1;
  if (cp != 0) {
    sh = forward->x / cp;
    ch = forward->z / cp;
  }
  vm_MatrixFromSinCos(m, sp, cp, angle_Sin(bank), angle_Cos(bank), sh, ch);
}

// Forward sets the direction exactly; the guide only settles the turn about it. When up is given,
// right is ignored, even if up proves unusable. A zero forward leaves fvec as the x axis and the
// other two rows as they were.
void vm_MatrixFromForward(matrix* m, const vector* forward, const vector* up, const vector* right) {
  // Copies, because a guide may be a row of m itself.
  vector f = *forward;
  vector u = up ? *up : vector{0, 0, 0};
  vector r = right ? *right : vector{0, 0, 0};

  m->fvec = f;
  if (vm_Normalize(&m->fvec) == 0) return;

  if (up) {
    m->uvec = u;
    if (vm_Normalize(&m->uvec) != 0) {
      m->rvec = m->uvec ^ m->fvec;
      // A guide parallel to forward has a zero cross product and falls through to the levelled
      // case below.
      if (vm_Normalize(&m->rvec) != 0) {
        // The guide need not be perpendicular to forward, so its row is rebuilt from the other
        // two. They are perpendicular unit vectors, so the product needs no normalizing.
        m->uvec = m->fvec ^ m->rvec;
        return;
      }
    }
  } else if (right) {
    m->rvec = r;
    if (vm_Normalize(&m->rvec) != 0) {
      m->uvec = m->fvec ^ m->rvec;
      if (vm_Normalize(&m->uvec) != 0) {
        m->rvec = m->uvec ^ m->fvec;
        return;
      }
    }
  }

  // No usable guide: level the right vector in the horizontal plane.
  if (m->fvec.x == 0 && m->fvec.z == 0) {
    m->rvec = {1, 0, 0};
    // Matches fvec ^ rvec: forward (0, 1, 0) and right (1, 0, 0) give up (0, 0, -1).
    m->uvec = m->fvec.y > 0 ? vector{0, 0, -1} : vector{0, 0, 1};
  } else {
    m->rvec = {m->fvec.z, 0, -m->fvec.x};
    vm_Normalize(&m->rvec);
    m->uvec = m->fvec ^ m->rvec;
  }
}

// Uses the first axis given, in the order forward, up, right; with none, m is unchanged.
void vm_MatrixFromAnyAxis(matrix* m, const vector* forward, const vector* up, const vector* right) {
  if (forward) {
    vm_MatrixFromForward(m, forward, up, right);
    return;
  }
  // The helper matrix starts as m's rows in its own order, so the rows a zero axis leaves alone
  // come back unchanged, as they do for a zero forward vector.
  matrix t;
  if (up) {
    t.rvec = m->rvec;
    // With up playing the forward part, the helper's own up row is minus the real forward, which
    // keeps the frame from being mirrored. An up of (0, 1, 0) alone gives t.uvec (0, 0, -1) and so
    // the identity.
    t.uvec = -m->fvec;
    t.fvec = m->uvec;
    vm_MatrixFromForward(&t, up, nullptr, right);
    m->rvec = t.rvec;
    m->uvec = t.fvec;
    m->fvec = -t.uvec;
  } else if (right) {
    t.rvec = -m->fvec;
    t.uvec = m->uvec;
    t.fvec = m->rvec;
    vm_MatrixFromForward(&t, right, nullptr, nullptr);
    m->rvec = t.fvec;
    m->uvec = t.uvec;
    m->fvec = -t.rvec;
  }
}

// Keeps the direction of fvec and turns the other rows to fit, with uvec as the guide for the turn
// about it. If uvec is zero or parallel to fvec, the frame is rebuilt from forward alone.
void vm_Reorthogonalize(matrix* m) {
  if (vm_Normalize(&m->fvec) == 0) return;
  m->rvec = m->uvec ^ m->fvec;
  if (vm_Normalize(&m->rvec) == 0) {
    vm_MatrixFromForward(m, &m->fvec);
    return;
  }
  m->uvec = m->fvec ^ m->rvec;
}

// Inverts vm_MatrixFromSinCos. The angle_Atan2 calls pass the cosine part first and the sine part
// second.
euler_angles* vm_AnglesFromMatrix(euler_angles* out, const matrix* m) {
  if (std::fabs(static_cast<double>(m->fvec.x)) < 1e-5 && std::fabs(static_cast<double>(m->fvec.z)) < 1e-5) {
    // Straight up or down: heading and bank turn about the same axis, so bank is taken as 0.
    out->p = m->fvec.y > 0 ? 0xC000 : 0x4000;
    out->b = 0;
    // With bank 0, rvec is (cosh, 0, -sinh), which holds the whole heading.
    out->h = angle_Atan2(m->rvec.x, -m->rvec.z);
    return out;
  }
  out->h = angle_Atan2(m->fvec.z, m->fvec.x);
  float sh = angle_Sin(out->h), ch = angle_Cos(out->h);
  // Divides by the larger of the two, which is at least about 0.7, to keep the quotient away from
  // a near-zero divisor.
  float cp = std::fabs(sh) > std::fabs(ch) ? m->fvec.x / sh : m->fvec.z / ch;
  out->p = angle_Atan2(cp, -m->fvec.y);
  // cp is 0 only for a matrix that is not an orientation; bank has no meaning then.
  out->b = cp != 0 ? angle_Atan2(m->uvec.y / cp, m->rvec.y / cp) : 0;
  return out;
}

void vm_AngleSinCos(angle a, float* sinv, float* cosv) {
  if (sinv) *sinv = angle_Sin(a);
  if (cosv) *cosv = angle_Cos(a);
}

// Takes unit vectors. Without a reference the order of a and b does not matter; with one, the
// angle runs over the full turn, counted from a to b about reference.
angle vm_AngleBetweenNormals(const vector* a, const vector* b, const vector* reference) {
  angle t = angle_Acos(*a * *b);
  // A quarter turn the other way, t = 0x4000, becomes 0xC000. The mask turns 0x10000 into 0.
  if (reference && (*a ^ *b) * *reference < 0) return static_cast<angle>((0x10000 - t) & 0xFFFF);
  return t;
}

// Normalizes copies, so the inputs stay as they are; a zero vector counts as the x axis.
angle vm_AngleBetween(const vector* a, const vector* b, const vector* reference) {
  vector na = *a, nb = *b;
  vm_Normalize(&na);
  vm_Normalize(&nb);
  return vm_AngleBetweenNormals(&na, &nb, reference);
}

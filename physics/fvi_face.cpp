// The geometric tests of the movement query: a moving sphere (or ray) against a plane, a convex
// face with its edges and corners, an edge, and a sphere. Every walk (rooms, terrain, models)
// reuses them; none touches the per-query state.
#include <cmath>
#include <functional>

#include "physics/fvi_local.h"

namespace {

// Finds where a sphere moving from start to end first touches a flat polygon, in two stages. The
// plane test gives the centre's stopping position and the touched plane point; the edge mask then
// tells whether that point lies within the outline, and if not, the edge and corner tests take
// over. Contacts are positions of the sphere's centre, face points are on the touched surface, and
// plane normals must have unit length because heights along them are compared with the radius.
// Outputs are written only on a hit.
float axis(const vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// The two projection axes of the edge test for a face normal.
void edge_axes(const vector* n, int* i, int* j) {
  // Dropping the normal's largest component gives the projection with the least flattening; ties
  // prefer z, then y.
  float ax = std::fabs(n->x), ay = std::fabs(n->y), az = std::fabs(n->z);
  int big;
  if (az >= ax && az >= ay)
    big = 2;
  else if (ay >= ax)
    big = 1;
  else
    big = 0;
  float comp = axis(*n, big);
  static const int pos[3][2] = {{2, 1}, {0, 2}, {1, 0}};
  // Swapping the axes with the normal's sign keeps the inside of a face on the positive side. For
  // normal (0,0,1) and edge (0,0) to (1,0), the point (0.5,2) gives c = 2, inside, and (0.5,-2)
  // gives -2, outside.
  if (comp > 0) {
    *i = pos[big][0];
    *j = pos[big][1];
  } else {
    *i = pos[big][1];
    *j = pos[big][0];
  }
}

bool outside_edge(const vector* pt, int i, int j, const vector& a, const vector& b) {
  float c =
      (axis(b, j) - axis(a, j)) * (axis(*pt, i) - axis(a, i)) - (axis(b, i) - axis(a, i)) * (axis(*pt, j) - axis(a, j));
  // A point exactly on the edge line gives 0 and counts as inside.
  return c < 0;
}

}  // namespace

// Takes the vertex with the lowest address, so the result does not depend on where the face's list
// starts. std::less orders pointers even into different arrays, where plain < guarantees nothing.
// At least one vertex is required.
const vector* fvi_ReferenceVertex(const vector* const* verts, int nv) {
  const vector* ref = verts[0];
  for (int k = 1; k < nv; k++) {
    if (std::less<const vector*>()(verts[k], ref)) ref = verts[k];
  }
  return ref;
}

int fvi_SpherePlaneHit(vector* contact, vector* plane_pt, const vector* ref, const vector* n, const vector* start,
                       const vector* end, float r) {
  // d0 is the start's height above the plane and e the change in height over the movement. With r
  // = 1, d0 = 5 and e = -8, the contact lies at fraction (5 - 1) / 8 = 0.5, at height 1.
  float d0 = (*start - *ref) * *n;
  float e = (*end - *start) * *n;
  // Moving parallel or away never hits, even when the sphere already overlaps the plane.
  if (e >= 0) return 0;
  if (d0 < 0) return 0;
  // Already touching: the centre stays put, and the plane point is dropped by d0 rather than r so
  // that it lies in the plane.
  if (d0 < r) {
    *contact = *start;
    *plane_pt = *start - *n * d0;
    return 1;
  }
  if (d0 + e >= r) return 0;
  // Dividing by so small a height change would be unstable, so the contact is found by lifting the
  // end point to height r.
  if (std::fabs(e) <= 1e-11f) {
    float d1 = (*end - *ref) * *n;
    if (r <= d1) return 0;
    *contact = *end + *n * (r - d1);
  } else {
    *contact = *start + (*end - *start) * ((d0 - r) / -e);
  }
  *plane_pt = *contact - *n * r;
  return 1;
}

uint32_t fvi_PointEdgeMask(const vector* pt, const vector* n, int nv, const vector* const* verts) {
  int i, j;
  edge_axes(n, &i, &j);
  uint32_t mask = 0;
  for (int k = 0; k < nv; k++) {
    const vector& a = *verts[k];
    const vector& b = *verts[k + 1 < nv ? k + 1 : 0];
    // Edge 32 shares bit 0 with edge 0. A zero mask still means inside every edge, but beyond 32
    // edges a set bit no longer names one edge.
    if (outside_edge(pt, i, j, a, b)) mask |= 1u << (k & 31);
  }
  return mask;
}

bool fvi_PointOutsideEdge(const vector* pt, const vector* n, int nv, const vector* const* verts, int k) {
  int i, j;
  edge_axes(n, &i, &j);
  return outside_edge(pt, i, j, *verts[k], *verts[k + 1 < nv ? k + 1 : 0]);
}

int fvi_SegmentSphereHit(vector* contact, float* dist, const vector* start, const vector* end, const vector* centre,
                         float r) {
  vector to_c = *centre - *start;
  vector move = *end - *start;
  // Also rejects a movement of zero length, before it would be normalized.
  if (to_c * move <= 0) return 0;
  vector m = move;
  float len = vm_Normalize(&m);
  float t = to_c * m;
  if (t < 0 || t >= len + r) return 0;
  if (vm_Length(&to_c) < r) {
    *contact = *start;
    *dist = 0;
    return 1;
  }
  vector closest = *start + m * t - *centre;
  float q = vm_Length(&closest);
  if (q >= r) return 0;
  // Steps back from the closest approach by half the chord: t = 10, r = 5 and q = 3 give entry 6.
  // A movement of length 5.5 passes the earlier range check but is rejected here.
  float entry = t - std::sqrt(r * r - q * q);
  if (entry > len) return 0;
  *contact = *start + m * entry;
  *dist = entry;
  return 1;
}

int fvi_SphereEdgeHit(vector* face_pt, vector* contact, float* dist, vector* normal, const vector* start,
                      const vector* end, float r, const vector* a, const vector* b) {
  vector move = *end - *start;
  vector m = move;
  float len = vm_Normalize(&m);
  vector u = *b - *a;
  float elen = vm_Normalize(&u);

  // Already touching the edge's segment: moving toward it stops at once, moving away passes.
  if (elen > 0) {
    // s is the start's position along the edge; starts beyond either end are left to the corner
    // tests below.
    float s = (*start - *a) * u;
    if (s >= 0 && s <= elen) {
      vector w = *start - (*a + u * s);
      if (vm_Length(&w) < r) {
        // A centre exactly on the edge makes w zero, so it passes as well.
        if (w * move >= 0) return 0;
        vm_Normalize(&w);
        *normal = w;
        *contact = *start;
        *face_pt = *start - w * r;
        *dist = 0;
        return 1;
      }
    }
  }
  if (len <= 0) return 0;

  // Candidates in order of preference on equal distances: far crossing, near crossing, a, b.
  struct candidate {
    bool ok;
    float dist;
    vector contact, face_pt;
  } cand[4] = {};

  if (elen > 0) {
    // Viewed along the edge, the problem becomes a point moving in a plane against a circle of
    // radius r.
    matrix f;
    vm_MatrixFromForward(&f, &u);
    vector rs = *start - *a, re = *end - *a;
    float sx = rs * f.rvec, sy = rs * f.uvec;
    float dx = re * f.rvec - sx, dy = re * f.uvec - sy;
    float qa = dx * dx + dy * dy;
    // Zero means the movement runs parallel to the edge, where only the end corners can stop it.
    if (qa > 0) {
      float qb = 2 * (sx * dx + sy * dy);
      float qc = sx * sx + sy * sy - r * r;
      float tmin = -qb / (2 * qa);
      float nx = sx + dx * tmin, ny = sy + dy * tmin;
      if (nx * nx + ny * ny < r * r) {
        float disc = qb * qb - 4 * qa * qc;
        // The closest approach is already within r, so a negative value can only be rounding.
        if (disc < 0) disc = 0;
        float root = std::sqrt(disc);
        // For sx = 5, dx = -10, r = 1 and no sideways part, the crossings are t = 0.6 and 0.4; the
        // nearer one puts the centre 1 from the edge.
        float ts[2] = {(-qb + root) / (2 * qa), (-qb - root) / (2 * qa)};
        for (int c = 0; c < 2; c++) {
          float t = ts[c];
          if (t < 0 || t > 1) continue;
          vector p = *start + move * t;
          float along = (p - *a) * u;
          if (along < 0 || along > elen) continue;
          cand[c] = {true, t * len, p, *a + u * along};
        }
      }
    }
  }
  const vector* ends[2] = {a, b};
  for (int c = 0; c < 2; c++) {
    vector cc;
    float d;
    if (!fvi_SegmentSphereHit(&cc, &d, start, end, ends[c], r)) continue;
    vector toward = *ends[c] - cc;
    vm_Normalize(&toward);
    cand[2 + c] = {true, d, cc, cc + toward * r};
  }
  int best = -1;
  for (int c = 0; c < 4; c++) {
    // The strict comparison lets the earlier slot win a tie.
    if (cand[c].ok && (best < 0 || cand[c].dist < cand[best].dist)) best = c;
  }
  if (best < 0) return 0;
  *contact = cand[best].contact;
  *face_pt = cand[best].face_pt;
  *dist = cand[best].dist;
  vector nrm = *contact - *face_pt;
  vm_Normalize(&nrm);
  *normal = nrm;
  return 1;
}

int fvi_SphereFaceHitAtContact(vector* contact, vector* face_pt, float* dist, vector* normal, const vector* start,
                               const vector* end, const vector* n, const vector* const* verts, int nv, float r,
                               const vector* plane_contact, const vector* plane_pt) {
  uint32_t mask = fvi_PointEdgeMask(plane_pt, n, nv, verts);
  // A convex face cannot be touched before its plane, so a plane point inside the outline is
  // already the first contact.
  if (mask == 0) {
    *contact = *plane_contact;
    *face_pt = *plane_pt;
    *dist = vm_Distance(plane_contact, start);
    *normal = *n;
    return 1;
  }
  if (r == 0) return 0;
  // Each edge the plane point lies outside of is tried, the movement ending at the nearest contact
  // found so far. Faces of more than 32 edges ask each edge directly instead of the folded mask.
  vector cur_end = *end;
  int hit = 0;
  for (int k = 0; k < nv; k++) {
    bool outside = nv <= 32 ? ((mask >> k) & 1) != 0 : fvi_PointOutsideEdge(plane_pt, n, nv, verts, k);
    if (!outside) continue;
    vector fp, cc, nrm;
    float d;
    if (fvi_SphereEdgeHit(&fp, &cc, &d, &nrm, start, &cur_end, r, verts[k], verts[k + 1 < nv ? k + 1 : 0])) {
      hit = 1;
      // After a contact at distance 0 no movement is left, so the remaining edges report nothing.
      cur_end = cc;
      *contact = cc;
      *face_pt = fp;
      *dist = d;
      *normal = nrm;
    }
  }
  return hit;
}

int fvi_SphereFaceHit(vector* contact, vector* face_pt, float* dist, vector* normal, const vector* start,
                      const vector* end, const vector* n, const vector* const* verts, int nv, float r) {
  if (nv < 3) return 0;
  vector pc, pp;
  // A sphere that never reaches the plane cannot reach the edges either, so a miss here ends the
  // test.
  if (!fvi_SpherePlaneHit(&pc, &pp, fvi_ReferenceVertex(verts, nv), n, start, end, r)) return 0;
  return fvi_SphereFaceHitAtContact(contact, face_pt, dist, normal, start, end, n, verts, nv, r, &pc, &pp);
}

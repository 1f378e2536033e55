// The point-in-room test: a long ray from the point meets the room's faces; when the nearest face
// it meets is met from its front, the point is inside. A ray that only grazes faces from behind
// is tried again along a diagonal. The room that holds a point is the first that passes it.
#include "physics/fvi_local.h"

namespace {

constexpr float RAY_LENGTH = 10000000.0f;

enum ray_verdict { RAY_NONE, RAY_FRONT, RAY_BACK };

// The nearest face the ray from p to end meets: front hits win ties, back hits must be nearer.
ray_verdict cast_in_room(const room* rp, const vector& p, const vector& end) {
  vector bmin, bmax;
  fvi_SegmentBox(p, end, &bmin, &bmax);
  uint8_t mask = fvi_SideMask(rp, bmin, bmax);
  ray_verdict best = RAY_NONE;
  float nearest = 0;
  for (int s = 0; s < rp->num_sectors; s++) {
    if (rp->sector_codes[s] & ~mask) continue;
    if (!fvi_BoxesOverlap(rp->sector_min[s], rp->sector_max[s], bmin, bmax)) continue;
    for (int i = 0; i < rp->sector_num_faces[s]; i++) {
      int fn = rp->sector_faces[s][i];
      if (fn < 0 || fn >= rp->num_faces) continue;
      const face* fp = &rp->faces[fn];
      if (fp->flags & FF_NOT_IN_ROOM_TEST) continue;
      if (!fvi_BoxesOverlap(fp->box_min, fp->box_max, bmin, bmax)) continue;
      int nv = fp->num_verts;
      const vector* verts[FVI_MAX_FACE_VERTS];
      if (nv < 3 || !fvi_FaceVerts(rp, fp, verts)) continue;
      const vector* ref = fvi_ReferenceVertex(verts, nv);
      vector cc, pp;
      if (fvi_SpherePlaneHit(&cc, &pp, ref, &fp->normal, &p, &end, 0) &&
          fvi_PointEdgeMask(&pp, &fp->normal, nv, verts) == 0) {
        float d = vm_Distance(&cc, &p);
        if (best == RAY_NONE || d <= nearest) {
          best = RAY_FRONT;
          nearest = d;
        }
        continue;
      }
      const vector* rev[FVI_MAX_FACE_VERTS];
      for (int k = 0; k < nv; k++) rev[k] = verts[nv - 1 - k];
      vector back = -fp->normal;
      if (fvi_SpherePlaneHit(&cc, &pp, ref, &back, &p, &end, 0) && fvi_PointEdgeMask(&pp, &back, nv, rev) == 0) {
        float d = vm_Distance(&cc, &p);
        if (best == RAY_NONE || d < nearest) {
          best = RAY_BACK;
          nearest = d;
        }
      }
    }
  }
  return best;
}

}  // namespace

bool fvi_IsPointInRoom(const vector* point, int roomnum, bool diagonal_only) {
  if (!point || roomnum < 0 || roomnum >= MAX_ROOMS) return false;
  const room* rp = &Room_table[roomnum];
  if (!rp->used || (rp->flags & RF_EXTERNAL)) return false;
  if (!diagonal_only && cast_in_room(rp, *point, *point + vector{RAY_LENGTH, 0, 0}) == RAY_FRONT) return true;
  return cast_in_room(rp, *point, *point + vector{-RAY_LENGTH, -RAY_LENGTH, -RAY_LENGTH}) == RAY_FRONT;
}

int FindPointRoom(const vector* pnt) {
  if (!pnt) return -1;
  for (int i = 0; i <= Highest_room_index && i < MAX_ROOMS; i++) {
    const room& r = Room_table[i];
    if (r.used && !(r.flags & RF_EXTERNAL) && fvi_IsPointInRoom(pnt, i)) return i;
  }
  return -1;
}

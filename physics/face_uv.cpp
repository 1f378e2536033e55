// Texture coordinates of a point on a room face, for what a weapon hit leaves on a surface and for
// glass shards. The solver is the room code's; only the answer for degenerate faces differs.
#include <cmath>

#include "physics/collide.h"
#include "world/room.h"

namespace {

// Divisors smaller than this come from (nearly) collinear vertices and would blow the answer up.
constexpr float MIN_FACE_UV_PIVOT = 1e-6f;

}  // namespace

void ComputeFacePointUV(float* u, float* v, const vector* point, int roomnum, int facenum) {
  *u = *v = 0;
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return;
  const room& r = Room_table[roomnum];
  if (facenum < 0 || facenum >= r.num_faces || r.faces[facenum].num_verts < 3) return;
  if (RoomFacePointSolve(u, v, point, &r, facenum, MIN_FACE_UV_PIVOT)) return;
  *u = r.faces[facenum].uvls[1].u;
  *v = r.faces[facenum].uvls[1].v;
}

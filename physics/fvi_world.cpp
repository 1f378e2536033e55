// The movement query and the face edge test in the form the world calls them, and their
// installation with the neighbourhood lists into the world's record of collision queries.
#include "physics/fvi_list.h"
#include "physics/fvi_local.h"
#include "world/world_fvi.h"

int fvi_WorldFindIntersection(const world_ray_query* query) {
  if (!query) return HK_NONE;
  fvi_request req{};
  req.p0 = &query->p0;
  req.p1 = &query->p1;
  req.start_room = query->start_room;
  req.radius = query->radius;
  req.this_object = -1;
  req.flags = static_cast<uint32_t>(query->flags);
  fvi_result res;
  return fvi_FindIntersection(&req, &res);
}

uint32_t fvi_WorldPointEdgeMask(const vector* point, const vector* normal, int nverts, const vector* verts) {
  if (!point || !normal || !verts || nverts < 1 || nverts > FVI_MAX_FACE_VERTS) return 0xffffffffu;
  const vector* corners[FVI_MAX_FACE_VERTS];
  for (int k = 0; k < nverts; k++) corners[k] = &verts[k];
  return fvi_PointEdgeMask(point, normal, nverts, corners);
}

void fvi_InstallWorldQueries() {
  const world_collision_queries queries{fvi_WorldFindIntersection, fvi_WorldPointEdgeMask, fvi_ListFacesNearPoint,
                                        fvi_ListCellsNearPoint, fvi_ListObjectsNearPoint};
  WorldInstallCollisionQueries(&queries);
}

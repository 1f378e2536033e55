// The world's record of the collision queries, holding the stand-ins until the collision code
// installs its own: no ray hits anything and no point is inside a face.
#include "world/world_fvi.h"

namespace {

int NoHit(const world_ray_query*) { return 0; }
uint32_t OutsideEveryEdge(const vector*, const vector*, int, const vector*) { return 0xffffffffu; }

}  // namespace

world_collision_queries World_collision_queries{NoHit, OutsideEveryEdge};

void WorldInstallCollisionQueries(const world_collision_queries* queries) {
  World_collision_queries.find_intersection =
      queries && queries->find_intersection ? queries->find_intersection : NoHit;
  World_collision_queries.point_edge_mask =
      queries && queries->point_edge_mask ? queries->point_edge_mask : OutsideEveryEdge;
}

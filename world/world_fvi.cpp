// Default collision hooks of the world: no ray hits anything and no point is inside a face until
// the collision code installs its queries.
#include "world/world_fvi.h"

namespace {

int NoHit(const world_ray_query*) { return 0; }
uint32_t OutsideEveryEdge(const vector*, const vector*, int, const vector*) { return 0xffffffffu; }

}  // namespace

int (*World_find_intersection)(const world_ray_query* query) = NoHit;
uint32_t (*World_point_edge_mask)(const vector* point, const vector* normal, int nverts,
                                  const vector* verts) = OutsideEveryEdge;

void WorldResetCollisionHooks() {
  World_find_intersection = NoHit;
  World_point_edge_mask = OutsideEveryEdge;
}

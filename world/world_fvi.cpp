// The world's record of the collision queries, holding the stand-ins until the collision code
// installs its own: no ray hits anything, no point is inside a face and nothing is near a point.
#include "world/world_fvi.h"

namespace {

int NoHit(const world_ray_query*) { return 0; }
uint32_t OutsideEveryEdge(const vector*, const vector*, int, const vector*) { return 0xffffffffu; }
int NoFaces(int, const vector*, float, fvi_face_room*, int) { return 0; }
int NoCells(int, const vector*, float, int32_t*, int) { return 0; }
int NoObjects(const vector*, int, float, int16_t*, int, int, int, int, int) { return 0; }

}  // namespace

world_collision_queries World_collision_queries{NoHit, OutsideEveryEdge, NoFaces, NoCells, NoObjects};

void WorldInstallCollisionQueries(const world_collision_queries* queries) {
  World_collision_queries.find_intersection =
      queries && queries->find_intersection ? queries->find_intersection : NoHit;
  World_collision_queries.point_edge_mask =
      queries && queries->point_edge_mask ? queries->point_edge_mask : OutsideEveryEdge;
  World_collision_queries.list_faces_near_point =
      queries && queries->list_faces_near_point ? queries->list_faces_near_point : NoFaces;
  World_collision_queries.list_cells_near_point =
      queries && queries->list_cells_near_point ? queries->list_cells_near_point : NoCells;
  World_collision_queries.list_objects_near_point =
      queries && queries->list_objects_near_point ? queries->list_objects_near_point : NoObjects;
}

// The collision code's ray query and polygon edge test as the world calls them. The collision code
// sits above the world, so the world reaches it through one record of function pointers that the
// collision code's start-up installs; until then a ray hits nothing and no point lies inside a face.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// A ray or sphere cast from p0 to p1, starting in start_room, with the collision code's flags.
struct world_ray_query {
  vector p0, p1;
  int32_t start_room;
  float radius;
  int32_t flags;
};

// The queries the world asks of the collision code.
struct world_collision_queries {
  // The hit type of the cast (0: nothing hit).
  int (*find_intersection)(const world_ray_query* query);
  // Bit mask of the polygon's edges the point lies outside of (0: inside), projected along the
  // normal's largest axis.
  uint32_t (*point_edge_mask)(const vector* point, const vector* normal, int nverts, const vector* verts);
};

// The installed queries; members are never null. Changed only through WorldInstallCollisionQueries.
extern world_collision_queries World_collision_queries;
// Installs the queries (copied); a null record or member puts that query's stand-in back (no hit;
// outside every edge).
void WorldInstallCollisionQueries(const world_collision_queries* queries);

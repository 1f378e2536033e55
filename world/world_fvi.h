// The collision code's ray query and polygon edge test as the world calls them. The world reaches
// them through these two hooks so that it builds and runs before the collision code is linked in:
// until someone installs the real queries, a ray hits nothing and no point lies inside a face.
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

// The hit type of the cast (0: nothing hit). Never null; the default reports no hit.
extern int (*World_find_intersection)(const world_ray_query* query);
// Bit mask of the polygon's edges the point lies outside of (0: inside), projected along the
// normal's largest axis. Never null; the default answers "outside every edge".
extern uint32_t (*World_point_edge_mask)(const vector* point, const vector* normal, int nverts, const vector* verts);
// Puts back the defaults (for tests that installed their own).
void WorldResetCollisionHooks();

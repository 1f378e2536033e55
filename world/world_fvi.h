// The collision code's ray query, polygon edge test and neighbourhood lists as the world calls them.
// The collision code sits above the world, so the world reaches it through one record of function
// pointers that the collision code's start-up installs; until then a ray hits nothing, no point
// lies inside a face and nothing lies near a point.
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

// A face of a room: one entry of the face lists near a point and of the collision code's list of
// crossed trigger faces.
struct fvi_face_room {
  uint16_t face;
  uint16_t room;
};

// The queries the world asks of the collision code.
struct world_collision_queries {
  // The hit type of the cast (0: nothing hit).
  int (*find_intersection)(const world_ray_query* query);
  // Bit mask of the polygon's edges the point lies outside of (0: inside), projected along the
  // normal's largest axis.
  uint32_t (*point_edge_mask)(const vector* point, const vector* normal, int nverts, const vector* verts);
  // The faces, terrain cells and objects near a point, for lighting: the collision code's
  // fvi_ListFacesNearPoint, fvi_ListCellsNearPoint and fvi_ListObjectsNearPoint (physics/fvi_list.h),
  // each answering how many it listed.
  int (*list_faces_near_point)(int start_room, const vector* pt, float rad, fvi_face_room* list, int max);
  int (*list_cells_near_point)(int cell, const vector* pt, float rad, int32_t* list, int max);
  int (*list_objects_near_point)(const vector* pt, int room, float rad, int16_t* list, int max, int door_lit_only,
                                 int players_and_ai_only, int all_types, int closed_doors_stop);
};

// The installed queries; members are never null. Changed only through WorldInstallCollisionQueries.
extern world_collision_queries World_collision_queries;
// Installs the queries (copied); a null record or member puts that query's stand-in back (no hit;
// outside every edge; nothing listed).
void WorldInstallCollisionQueries(const world_collision_queries* queries);

// Near-point queries: the room faces, terrain cells and objects within a radius of a point. This
// is a plain search (portal walk over whole rooms, cell square, all object slots) that stands in
// until the collision code builds its sector-based queries under the same names.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// One listed face: its number and its room.
struct fvi_face_room {
  uint16_t face_index;
  uint16_t room_index;
};

// Faces whose boxes reach the box around pt (pt - rad .. pt + rad), walking portals breadth first
// from start_room (at most 20 rooms). list may be null (count only). Returns the count, at most max.
int fvi_ListFacesNearPoint(int start_room, const vector* pt, float rad, fvi_face_room* list, int max);
// Cells within trunc(rad / 16 + 1) of cell whose corners reach pt.y - rad; returns the count.
int fvi_ListCellsNearPoint(int cell, const vector* pt, float rad, int32_t* list, int max);
// Objects (in use, any type) whose boxes reach the box around pt; room is the start room or a
// terrain cell with bit 31 (unused by this search). The four switches are accepted for the
// callers' sake; only all_types = 1 is searched. Returns the count.
int fvi_ListObjectsNearPoint(const vector* pt, int room, float rad, int16_t* list, int max, int door_lit_only,
                             int players_and_ai_only, int all_types, int closed_doors_stop);

// Neighbourhood queries: the room faces, terrain cells and objects near a point, for lighting,
// the AI and game modules. They share the movement query's per-query state (the query box and the
// visited rooms), so none of them may run inside a movement query.
#pragma once

#include <cstdint>

#include "physics/fvi.h"
#include "platform/vecmat.h"

// Faces of the rooms reached from start_room (breadth first through the portals of listed faces,
// at most 20 rooms) whose boxes meet the box pt - rad .. pt + rad, chosen through the rooms' face
// sectors; sets face flag 0x1000 on each. list may be null (the faces are only counted). Returns
// the count, at most max with a list; 0 for a bad room or max below 1.
int fvi_ListFacesNearPoint(int start_room, const vector* pt, float rad, fvi_face_room* list, int max);
// Cells within trunc(rad / 16 + 1) of cell (a cell number without bit 31) with a corner at least as
// high as pt.y - rad, row by row; returns the count (at most max; 0 for a bad cell, max below 1 or
// a null list).
int fvi_ListCellsNearPoint(int cell, const vector* pt, float rad, int32_t* list, int max);
// Objects whose boxes meet the box pt - rad .. pt + rad, searched from room (or terrain cell with
// bit 31): through portals whose faces meet the box (at most 20 rooms), or over the square of cells
// and the big objects. Filters: door_lit_only (lighting type 2; room objects too on the terrain),
// players_and_ai_only, all_types (else only types a ray can hit), closed_doors_stop (closed doors
// and blocked or drawn portals end the search). Returns the count (0 for a bad room or cell, max
// below 1 or a null list).
int fvi_ListObjectsNearPoint(const vector* pt, int room, float rad, int16_t* list, int max, int door_lit_only,
                             int players_and_ai_only, int all_types, int closed_doors_stop);

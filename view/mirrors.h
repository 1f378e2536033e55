// Mirrors of the mine renderer: for every room with a mirror face, the faces that share the
// mirror's texture and so are drawn as part of the mirror; and the mirror pass, which draws the
// world reflected in each mirror on screen before the rooms are drawn.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// Tables of one reflection; additions beyond are dropped and logged once per view.
constexpr int MAX_MIRROR_WALK_ROOMS = 400;  // rooms the reflected walk reaches
constexpr int MAX_MIRROR_VERTICES = 10000;  // reflected vertices of one room
constexpr int MAX_MIRROR_DRAWS = 2000;      // objects and effects of one reflected room

// For every used room with a mirror face, lists the faces sharing the mirror's texture
// (num_mirror_faces, mirror_faces, replacing any earlier list); logs "Consolidating mine mirrors!".
void ConsolidateMineMirrors();

// Set while the mirror pass draws a reflection; the face passes and the facing test read it.
extern bool In_mirror_view;
// The room whose mirror is being drawn while In_mirror_view is set.
extern int Mirror_room;
// Rooms whose mirror the walk found in view this frame, in order; the mirror pass consumes them.
extern int16_t Mirror_rooms[];
extern int Num_mirror_rooms;
// The mirror pass, run by RenderMine after the walk: for each listed room whose mirror (a face
// with a TXF_MIRROR texture) is on screen, walks and draws the rooms seen in it through reflected
// geometry with their objects and effects (the viewer's ship included), then clears the depth
// buffer and draws every room's mirror faces over the reflections. Nothing with "MirrorSurfaces"
// off.
void RenderMirrors();

// The plane the reflections use: the mirror face's normal n through point (h = -(n . point)).
// RenderMirrors sets it for each mirror it draws.
void SetMirrorPlane(const vector* normal, const vector* point);
// p - 2 (n . p + h) n.
void ReflectInMirror(vector* out, const vector* p);
// d - 2 (d . n) n.
void ReflectMirrorDirection(vector* out, const vector* d);
// The rooms the last reflected walk of the last view reached (none when it drew no mirror), the
// mirror room first, in the order it reached them (they are drawn from the last to the first).
int GetMirrorWalkRoomCount();
const int16_t* GetMirrorWalkRooms();

// Mirror lists of the mine renderer: for every room with a mirror face, the faces that share the
// mirror's texture and so are drawn as part of the mirror.
#pragma once

#include <cstdint>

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
// The mirror pass, run by RenderMine after the walk: draws nothing until mirrors are drawn.
void RenderMirrors();

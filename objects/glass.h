// Breakable glass: a drawn portal face (a window between two rooms) becomes an open portal and its
// pieces fly off as shard objects, cut as a fan around the hit point.
#pragma once

#include "platform/vecmat.h"

// Breaks the window face of a room. Room and face may come from packets and scripts: nothing
// happens unless the room is in use, the face exists, it is the opening of a portal whose
// connection is valid and the portal's face is drawn. Without a hit point the face's centre is
// used; without a direction the reverse of the face's normal.
void BreakGlassFace(int roomnum, int facenum, const vector* hit_point = nullptr, const vector* direction = nullptr);

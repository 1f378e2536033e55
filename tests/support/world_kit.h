// Rooms built in code for tests and benchmarks (free of the test framework): a box, a box with a
// detached quad inside, two boxes joined by a portal, a door room and an L-shaped room, made through the world
// API (InitRoom, InitRoomFace, ComputeFaceNormal), plus the general builder they share.
#pragma once

#include <vector>

#include "platform/vecmat.h"

namespace ks_test {

// One face of a room built in code: its vertex loop (indices into the room's vertices, going
// round the face either way) and the direction the face looks (into the room for walls). The
// builder winds the loop so that the computed normal points along `facing`.
struct KitFace {
  std::vector<int> verts;
  vector facing;
};

// One portal of a room built in code: the face that is the opening and the other side.
struct KitPortal {
  int face;
  int connect_room;
  int connect_portal;
  int flags = 0;  // PF_ bits
};

// Makes Room_table[roomnum] from the vertices, faces and portals: texture 0, uvs from the face's
// projection (u, v = the two projected coordinates / 20), normals computed, each portal's face
// pointing back at it. False when the world API refuses a count or a normal is degenerate.
bool BuildKitRoom(int roomnum, const std::vector<vector>& verts, const std::vector<KitFace>& faces,
                  const std::vector<KitPortal>& portals = {});

// Box faces of MakeBoxRoom, MakeBoxWithQuad and MakeTwoRoomsWithPortal, in face-number order.
enum KitBoxFace { KIT_BOX_MIN_X = 0, KIT_BOX_MAX_X, KIT_BOX_MIN_Y, KIT_BOX_MAX_Y, KIT_BOX_MIN_Z, KIT_BOX_MAX_Z };

// An axis-aligned box from min to max: 8 vertices (bit 0 of the index picks max x, bit 1 max y,
// bit 2 max z) and 6 inward-facing quads numbered as KitBoxFace.
bool MakeBoxRoom(int roomnum, vector min, vector max);
// The box of MakeBoxRoom plus face 6: a detached single quad across the middle of the box
// (z = the middle, x and y over the middle half), facing -z, with vertices 8..11.
bool MakeBoxWithQuad(int roomnum, vector min, vector max);
// Room a: box (0,0,0)-(20,20,20); room b: box (20,0,0)-(40,20,20). Face KIT_BOX_MAX_X of a and
// KIT_BOX_MIN_X of b are the shared opening, portal 0 of each (flags 0: an open, undrawn portal).
bool MakeTwoRoomsWithPortal(int a, int b);
// An L-shaped room, 20 high (y 0..20), whose floor is the square (0..40, 0..40) in x and z without
// the quarter x > 20, z > 20. Floor and ceiling are split into two convex faces each (faces 0-1
// floor, 2-3 ceiling), then six walls (4..9): x = 0, z = 0, x = 40, z = 20 (x 20..40),
// x = 20 (z 20..40), z = 40.
bool MakeLRoom(int roomnum);
// The box of MakeBoxRoom with portals on its faces (KitPortal::face is a KitBoxFace): the whole
// box face is the opening.
bool MakeBoxRoomWithPortals(int roomnum, vector min, vector max, const std::vector<KitPortal>& portals);
// A box whose floor (y = min.y) is split into nx by nz quads sharing their corners: faces
// 0 .. nx*nz-1 are the floor cells (x fastest), then min x, max x, ceiling, min z, max z walls.
bool MakeGridFloorRoom(int roomnum, vector min, vector max, int nx, int nz);
// Room a: box (0,0,0)-(20,20,20); door room d (RF_DOOR): box (20,0,0)-(24,20,20). Face
// KIT_BOX_MAX_X of a and KIT_BOX_MIN_X of d are the opening (portal 0 of each). The door panel is
// faces 6 (facing -x) and 7 (facing +x), back to back across the whole opening at x = panel_x
// (22, the middle of the door room; a value below 20 shows a panel swung into room a).
bool MakeDoorRoom(int a, int d, float panel_x = 22);
// Builds the face boxes and face sectors of every room made (as a level load does), forgetting the
// checksums an earlier build stored, so identical rooms of an earlier test are not skipped.
void BuildKitBoxes();
// A side x side grid of 20-unit boxes in x and z (at most 20 x 20): room x + side * z spans
// (20x, 0, 20z) to (20x + 20, 20, 20z + 20) and is joined to each neighbour by a whole wall,
// its portals in the order min x, max x, min z, max z of those that exist.
bool MakeRoomGrid(int side);
// Eight 20-unit boxes in a ring round a solid middle, the cells of a 3 x 3 grid without its centre:
// room n is cell n of (0,0), (1,0), (2,0), (2,1), (2,2), (1,2), (0,2), (0,1) (x, z), each joined to
// its two ring neighbours through whole walls (portals in the order of those neighbours' numbers).
// A line between rooms across the middle hits walls.
bool MakeRoomRing();
// The centre of ring room n (y = 10).
vector RingRoomCentre(int room);
// Frees every room and empties the table (InitRooms), ready for the next test.
void ClearKitRooms();

}  // namespace ks_test

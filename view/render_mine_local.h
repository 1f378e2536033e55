// What the mine renderer's files share: the view state of the current RenderMine call, the
// per-room tables of the walk, the per-room lists of the face pass and the once-per-view logging
// of full tables.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "view/render_mine.h"
#include "world/room.h"

struct texture;

// Copied by RenderMine from the 3D pipeline and its arguments.
struct mine_view_state {
  vector eye;
  matrix orient;
  int width = 0, height = 0;
  int viewer_room = -1;
  int terrain_excluded = 0;
  int terrain_seen = 0;
  int terrain_window[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
};
extern mine_view_state Mine_view;

// RenderMine's first steps: reads "-NoRenderWindows" once, copies the view from the 3D pipeline
// and the clip window, and resets the terrain window.
void StartMineView(int roomnum, int terrain_excluded);
// The walk of RenderMine from the start room: resets the per-room tables, marks the start room,
// and walks its portals, filling the visible-room list and the face and object bits.
void BuildVisibleRoomList(int start);

// The tables of one view whose overflow is logged once per view.
enum mine_table : int {
  MT_VISIBLE_ROOMS,
  MT_OUTSIDE_ROOMS,
  MT_PORTAL_POINTS,
  MT_ROTATED_POINTS,
  MT_VERTEX_CODES,
  MT_POSTRENDER,
  MT_SORT_LIST,
  MT_ROOM_LISTS,
  MT_WALK_BUDGET,
  MT_MIRROR_TABLES,
  MT_GLOWS,
  MT_SPECULAR_VERTICES,
  MT_COUNT
};
// Logs "what" the first time a table overflows in this view.
void NoteTableFull(mine_table table, const char* what);
// Forgets the overflows noted so far (a new view).
void ResetTableNotes();

// The room's vertices are rotated into Room_rotated_points (once per view); false when they do
// not fit, and the room is then not drawn.
bool EnsureRoomRotated(int roomnum);
// Sets FF_FACING_AWAY on the faces that look away from the eye, once per rendered frame per room.
void RoomFacingBits(int roomnum);
// The face pass of one room (also drawn in a reflection by the mirror pass).
void RenderRoomFaces(int roomnum);
// Draws and empties the room's specular and fog face lists gathered while its faces were drawn.
void DrawRoomSpecularAndFogLists(int roomnum);

// The room's lists, filled by the face pass and emptied by RenderRoom.
struct room_face_lists {
  int16_t specular[MAX_SPECULAR_FACES];
  int num_specular = 0, num_specular_drawn = 0;
  int16_t fog[MAX_ROOM_LIST_FACES];
  int num_fog = 0;
  int16_t scorch[MAX_ROOM_LIST_FACES];
  int num_scorch = 0;
  int16_t glow_rooms[MAX_GLOW_CANDIDATES], glow_faces[MAX_GLOW_CANDIDATES];
  int num_glows = 0;
};
extern room_face_lists Room_lists;

// The room's face at facenum when both exist, else null.
face* RoomFace(int roomnum, int facenum);
// True for a room number of the table that holds a room.
bool RoomInUse(int roomnum);
// The texture record of a face's texture number, or null when it is not a used texture.
const texture* FaceTexture(int texnum);
// The "-NoRenderWindows" switch, read on the first RenderMine.
extern bool No_render_windows;
// The drawing state of scorch marks: decals over their face, unlit, pulled towards the eye and
// writing no depth.
void SetScorchMarkDrawState();

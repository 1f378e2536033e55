// The mine renderer: the portal walk that finds the rooms, faces and objects one view can see,
// the room and face passes that draw them, and the post-render list that draws translucent faces,
// objects and visual effects from far to near after the rooms. Every table is per view, of a
// fixed size, and overwritten by the next view. Main thread only.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "view/view_objects.h"

struct g3Point;

// Table sizes of one view; additions beyond are dropped and logged once per view.
constexpr int MAX_VISIBLE_ROOMS = 100;             // rooms the walk reaches
constexpr int MAX_OUTSIDE_VIEW_ROOMS = 100;        // outside rooms considered through outside portals
constexpr int MAX_PORTAL_POINTS = 320;             // scratch points of one portal polygon
constexpr int MAX_ROTATED_POINTS = 65536;          // rotated room vertices of one view
constexpr int MAX_ROOM_VERTEX_CODES = 10000;       // vertices of one room that get window codes
constexpr int MAX_POSTRENDERS = 3000;              // entries of the post-render list
constexpr int MAX_FOGGED_ROOMS = 8;                // fog rooms entered through a portal in one world view
constexpr int MAX_ROOM_LIST_FACES = 3000;          // fog and scorch lists of one room
constexpr int MAX_SPECULAR_FACES = 2500;           // specular list of one room
constexpr int MAX_GLOW_CANDIDATES = 100;           // glowing faces of one room
constexpr int DEFAULT_PORTAL_WALK_BUDGET = 50000;  // TraverseRoomPortals calls of one view (a guard)

// Face flags owned by the mine renderer and its passes.
constexpr uint16_t FF_SPECULAR_HIDDEN = 0x20;  // smooth specular only, not drawn
constexpr uint16_t FF_NEEDS_CLIP = 0x200;      // set by RenderFace (see there)
constexpr uint16_t FF_VISIBLE = 0x400;         // marked visible in this view
constexpr uint16_t FF_FACING_AWAY = 0x4000;    // faces away from the eye in this view
constexpr uint16_t FF_SCORCHED = 0x8000;       // carries scorch marks
// Room flags read or set by the mine renderer.
constexpr uint32_t RF_MIRROR_VISIBLE = 0x10000;  // the room's mirror is in view this frame
constexpr uint32_t RF_ALWAYS_CLIP = 0x20000;     // RenderFace always sets FF_NEEDS_CLIP
// Texture flags the face passes read beside the named ones of files/texture.h.
constexpr uint32_t TXF_SPECULAR_MASK = 0x1c;  // any of these: a specular texture

// A screen window in pixels of the clip window (x right, y down); empty when left > right or
// top > bottom.
struct screen_window {
  float left, top, right, bottom;
};

// ---- The walk and the view ----

// Draws the mine from room for the current 3D view; the second argument is not read; with
// terrain_excluded 1 portals that lead outside are not followed and the terrain is not drawn.
void RenderMine(int roomnum, int unused, int terrain_excluded);
// Makes the next view compute every room's facing bits again.
void ClearRoomRotatedFrames();
// Clears the colour buffer to black with alpha 0, and the depth buffer.
void ClearMineScreen();
// The rooms the last walk reached, in the order it first reached them.
int GetVisibleRoomCount();
const int16_t* GetVisibleRooms();
// TraverseRoomPortals calls of the last view, and the budget of one view (at least 1): a guard
// against a mine whose windows multiply, far above what a level needs (3,650 calls for the corner
// view of a 20 x 20 grid of rooms).
int GetPortalWalkCalls();
void SetPortalWalkBudget(int calls);
// Whether the face overlaps the window by the window codes the walk computed for its room.
bool RenderFaceOverlapsWindow(int roomnum, int facenum, const screen_window& window);
// The shared buffer of rotated room vertices and the count in use; vertex v of a prepared room
// is point Room_first_point[room] + v (-1 while the room is not rotated in this view).
extern g3Point Room_rotated_points[MAX_ROTATED_POINTS];
extern int Num_room_rotated_points;
extern int32_t Room_first_point[];
// Set by the frame renderer while it draws the main view (glows are collected only then).
extern bool Rendering_main_view;
// Set by the cheat input: draws the face outlines of every reached room.
extern uint8_t Render_debug_outlines;

// Fog rooms entered through a portal in this world view, with the nearest such portal face.
struct fogged_room {
  int16_t roomnum;
  int16_t facenum;
  float distance;
};
extern fogged_room Fogged_rooms[MAX_FOGGED_ROOMS];
extern int Num_fogged_rooms;
// Records the eye's distance to the plane of the portal's face for a fog room entered through it.
void CheckFogPortalExtents(int roomnum, int portalnum);

// ---- Room and face passes ----

// Draws one reached room: its faces, then the glow, scorch, specular and fog passes.
void RenderRoom(int roomnum);
// Draws one face of a rotated room (opaque now or queued by its caller).
void RenderFace(int roomnum, int facenum);
// The alpha type of a face for rend_SetAlphaType: 9 for additive textures, else 1 for a
// see-through texture plus 2 for transparent pixels (not with a missing or 4444 bitmap); 0 opaque.
int GetFaceAlphaKind(const struct face* fp, int bitmap);
// Sets Room_light_pulse for the room at the current game time (may set the game random state).
void ComputeRoomPulse(int roomnum);
extern float Room_light_pulse;
// Light colour at pos from the room's lighting grid times the room's pulse; 1, 1, 1 without a grid.
void GetRoomLightingAt(const vector* pos, int roomnum, float* r, float* g, float* b);

// ---- The post-render list ----

constexpr uint8_t PRT_OBJECT = 0;
constexpr uint8_t PRT_VISEFFECT = 1;
constexpr uint8_t PRT_ROOM_FACE = 2;
// One entry: kind, index (object, effect or face), the face's room, and the view depth.
struct postrender_entry {
  uint8_t kind;
  int16_t index;
  int16_t roomnum;
  float depth;
};
extern postrender_entry Postrender_list[MAX_POSTRENDERS];
extern int Num_postrenders;
// Appends an entry; false (and logged once per view) when the list is full.
bool AddPostRender(uint8_t kind, int index, int roomnum, float depth);
// Appends the room's objects in view (and beam weapons) and its visual effects in view (not dead)
// to the post-render list.
void QueueRoomObjects(int roomnum);
// Sorts the list ascending by depth, then draws it from the last entry to the first and empties it.
void DrawPostRenderList(int viewer_room);
// Orders the first Num_postrenders entries by depth, ascending (not stable).
void SortPostRenderList();
// Draws one face outside the room pass, with its own room's pulse.
void DrawRoomFaceNow(int roomnum, int facenum, bool depth_writes_off);

// ---- Passes drawn by later parts of the view (no-ops until they are built) ----

// Level start: empties the light-glow table.
void ResetLightGlows();
// Level start: empties the scorch-mark list.
void ResetScorches();
// Tests the room's glow candidates and draws the glows after the post-render list.
void CollectRoomGlows(int roomnum);
void DrawLightGlows();
// Once a frame before the views: clears the seen bit of every active glow.
void ClearLightGlowSeenBits();
// Once a frame after the present: fades the glows in or out by whether they were seen.
void FadeLightGlows();
// Draws the scorch marks of a face. AddScorchMark, which the weapon hits call, is declared in
// view/view_objects.h.
void DrawScorchMarks(int roomnum, int facenum);
// Fog state of the fog room being drawn, set by SetupRoomFog: mode FOG_FROM_EYE (the eye is in the
// room: fog grows with view depth from the eye), FOG_FROM_PORTAL (the eye looks in through the
// nearest portal face of the room, whose plane the fog starts at) or FOG_NONE; the plane's normal,
// a point of it, its constant (-(normal . point)) and the eye's signed distance to it.
constexpr int FOG_NONE = -1;
constexpr int FOG_FROM_PORTAL = 0;
constexpr int FOG_FROM_EYE = 1;
struct room_fog_state {
  int mode;
  int roomnum;  // the room the state was set for, -1 none
  vector plane_normal;
  vector plane_point;
  float plane_const;
  float eye_distance;
};
extern room_fog_state Room_fog;
// Sets Room_fog for a fog room seen from the viewer room (nothing for a room without fog; FOG_NONE
// with "DetailFog" off or when no portal of this view entered the room).
void SetupRoomFog(int roomnum, const vector* eye, const matrix* orient, int viewer_room);
// The specular and fog list passes of a room.
void RenderSpecularFaces(int roomnum);
void RenderFogFaces(int roomnum);

// The pass hooks above as a record, for tests: each call also goes to the member when it is not
// null. A null record removes them. The program never installs one.
struct render_pass_calls {
  void (*draw_scorch_marks)(int roomnum, int facenum);
  void (*draw_light_glows)();
  void (*add_scorch_mark)(int roomnum, int facenum, const vector* pos, int bitmap, float size);
};
void RenderPassInstallTestCalls(const render_pass_calls* calls);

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

// ---- Light glows ----

constexpr int MAX_LIGHT_GLOWS = 100;
constexpr uint8_t GLOW_ACTIVE = 1;
constexpr uint8_t GLOW_SEEN = 2;  // seen with a clear line of sight this frame
// The rays that test a glow's line of sight: objects (robots and players as spheres), no
// transients, no end room.
constexpr uint32_t GLOW_RAY_FLAGS = 0x00D04001;
// A corona at a glowing face: size twice the root of the face's area, at its centroid moved 0.25
// along its normal; fade 0..1.
struct light_glow {
  int16_t roomnum, facenum;
  float size;
  vector pos;
  float fade;
  uint8_t flags;  // GLOW_
};
extern light_glow Light_glows[MAX_LIGHT_GLOWS];
extern int Num_light_glows;
// Level start: empties the light-glow table.
void ResetLightGlows();
// Tests the room's glow candidates (gathered by its face pass) for distance and line of sight.
void CollectRoomGlows(int roomnum);
// Marks the glow of the face seen, or starts one (fade 0) in a free slot; a full table adds nothing.
void AddLightGlow(int roomnum, int facenum, const vector* pos, float size);
// Draws every active glow (after the post-render list).
void DrawLightGlows();
// The alpha value 0..255 a glow is drawn with, 0 when it is not drawn (turned away or too near).
int LightGlowAlpha(int index);
// Once a frame before the views: clears the seen bit of every active glow.
void ClearLightGlowSeenBits();
// Once a frame after the present: fades the glows in or out by 4 x frame time by whether they were
// seen; a glow faded out is freed.
void FadeLightGlows();

// ---- Scorch marks ----

constexpr int MAX_SCORCH_MARKS = 500;
constexpr int MAX_SCORCH_TEXTURES = 12;
constexpr int SCORCH_CROWDING_LIMIT = 30;  // marks of a face, counted by size
// One mark in the ring: key face + room x 65536, centre, slot in the scorch texture list, the
// right and up axes x 127 and the size x 16.
struct scorch_mark {
  int32_t key;
  vector pos;
  uint8_t texture_slot;
  int8_t right[3], up[3];
  uint8_t size;
};
extern scorch_mark Scorch_marks[MAX_SCORCH_MARKS];
// The oldest and newest records, both -1 when the ring is empty.
extern int Scorch_oldest, Scorch_newest;
// Textures the marks use, appended on first use and kept for the program's life.
extern int Scorch_textures[MAX_SCORCH_TEXTURES];
extern int Num_scorch_textures;
// Level start: empties the ring (face flags go with the level's faces).
void ResetScorches();
// The half side a record of the ring is drawn at in the current view: its size to view depth 170,
// shrinking linearly to 0 at 200, and 0 beyond (and for an empty ring).
float ScorchMarkDrawnSize(int index);
// Draws the scorch marks of a face. AddScorchMark, which the weapon hits call, is declared in
// view/view_objects.h.
void DrawScorchMarks(int roomnum, int facenum);

// ---- Specular highlights and fog ----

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
// The room's specular list (gathered by its face pass): highlights from the face's lights (the sun
// in an outside room) added over faces with a lightmap and a 4-4-4-4 bitmap; smooth-specular faces
// share one colour per room vertex, and hidden ones only lend theirs (and lose FF_SPECULAR_HIDDEN).
// Nothing with "Specmapping" off, as the list stays empty.
void RenderSpecularFaces(int roomnum);
// The room's fog list: each face again in the room's fog colour with RoomFogAlpha x the room's
// pulse per vertex. Nothing with "DetailFog" off, as the list stays empty.
void RenderFogFaces(int roomnum);

// The fog alpha of a vertex of the room Room_fog was set for, seen from eye looking along forward,
// before the room's pulse: the depth of fog in front of it over the room's fog depth, 0..1 (1 for a
// fog depth of 0 or less; 0 with FOG_NONE).
float RoomFogAlpha(const vector* vertex, const vector* eye, const vector* forward);
// The flag of a mirror texture (the same bit as a blended texture's: a mirror is drawn over its
// reflection).
constexpr uint32_t TXF_MIRROR = 0x400000;

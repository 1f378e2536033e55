// The movement and ray query: fvi_FindIntersection casts a point or a sphere from p0 to p1 starting
// in a room (or terrain cell) and reports the first wall, terrain or object hit, the stopping
// point and the end room. Also the point-in-room test and the crossed trigger-face list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"
#include "world/world_fvi.h"

// ---- Query flags (fvi_request::flags) ----
constexpr uint32_t FVIQ_OBJECTS = 0x1;                     // test objects (else only room objects)
constexpr uint32_t FVIQ_BACKFACES_OUTSIDE = 0x2;           // external rooms: retry faces from behind
constexpr uint32_t FVIQ_SKIP_POWERUPS = 0x8;               // powerups are not hit
constexpr uint32_t FVIQ_BACKFACES_INSIDE = 0x10;           // other rooms: retry faces from behind
constexpr uint32_t FVIQ_NO_PORTALS = 0x20;                 // never leave the start room
constexpr uint32_t FVIQ_RECORD_TRIGGER_FACES = 0x40;       // append crossed trigger faces to the list
constexpr uint32_t FVIQ_RESET_TRIGGER_FACES = 0x80;        // empty the list first
constexpr uint32_t FVIQ_SKIP_MOVING_OBJECTS = 0x100;       // physics and walking objects are not hit
constexpr uint32_t FVIQ_ONLY_DOOR_LIT_OBJECTS = 0x200;     // only door-lit objects and room objects
constexpr uint32_t FVIQ_ONLY_PLAYERS = 0x400;              // only players and room objects
constexpr uint32_t FVIQ_PORTALS_ONLY = 0x800;              // walk portals only, test no face
constexpr uint32_t FVIQ_CEILING = 0x1000;                  // test the level's terrain ceiling
constexpr uint32_t FVIQ_ONLY_DOORS = 0x2000;               // only doors and room objects
constexpr uint32_t FVIQ_NO_END_ROOM = 0x4000;              // leave end_room at -1
constexpr uint32_t FVIQ_ROOM_OBJECTS_AS_SPHERES = 0x8000;  // rays test room objects as spheres
constexpr uint32_t FVIQ_KEEP_EQUAL_HITS = 0x10000;         // an equally near hit is kept as a second
constexpr uint32_t FVIQ_SKIP_ROOM_OBJECTS = 0x80000;       // room objects are not hit
constexpr uint32_t FVIQ_SKIP_TRANSIENTS = 0x100000;        // fireballs, shards, weapons, shockwaves
constexpr uint32_t FVIQ_SKIP_TERRAIN = 0x200000;           // terrain triangles are not tested
constexpr uint32_t FVIQ_PLAYERS_AS_SPHERES = 0x400000;     // players tested as spheres
constexpr uint32_t FVIQ_ROBOTS_AS_SPHERES = 0x800000;      // robots tested as spheres
constexpr uint32_t FVIQ_SEE_THROUGH_PORTALS = 0x2000000;   // see-through portal faces pass the movement

// ---- Hit kinds (fvi_result::hit_kind) ----
constexpr int HK_NONE = 0;
constexpr int HK_FACE = 1;             // a room face hit from its front
constexpr int HK_OBJECT = 2;           // an object's sphere
constexpr int HK_TERRAIN = 3;          // a terrain triangle
constexpr int HK_OUTSIDE_TERRAIN = 5;  // left the terrain grid, or ended outside every room and cell
constexpr int HK_FACE_BACK = 6;        // a room face hit from behind (back-face flags only)
constexpr int HK_MODEL_FACE = 7;       // a face of another object's polygon model
constexpr int HK_CEILING = 8;          // the level's terrain ceiling

// What a caller asks: filled on the caller's stack, only read by the query. Game modules share
// this layout byte for byte.
struct fvi_request {
  const vector* p0;            // start point
  const vector* p1;            // end point
  int32_t start_room;          // room, or terrain cell with bit 31 set; -1: nothing is done
  float radius;                // sphere radius; exactly 0 makes the query a ray
  int16_t this_object;         // the moving object (never hit by its own query), -1 none
  uint8_t unused_26[6];        //
  const int32_t* ignore_list;  // objects not to hit, ended by -1; null for none
  uint32_t flags;              // FVIQ_ bits
  uint8_t caller_data[56];     // never read; carried along when the query copies a request
};
static_assert(offsetof(fvi_request, p1) == 8 && offsetof(fvi_request, start_room) == 16 &&
                  offsetof(fvi_request, radius) == 20 && offsetof(fvi_request, this_object) == 24 &&
                  offsetof(fvi_request, ignore_list) == 32 && offsetof(fvi_request, flags) == 40 &&
                  offsetof(fvi_request, caller_data) == 44 && sizeof(fvi_request) == 104,
              "game modules pass requests by address in this layout");

// What the query reports. Bytes it never writes (unused_108, module_data) keep what the caller
// put there.
struct fvi_result {
  vector hit_point;       // where the sphere's centre (or the ray) stops; p1 when nothing is hit
  int32_t end_room;       // room (or cell with bit 31) holding hit_point; -1 unknown or off the grid
  float hit_distance;     // |hit_point - p0|; the movement's length + 1e-7 when nothing is hit
  int32_t num_hits;       // 0 to 2
  int32_t hit_kind[2];    // HK_ per hit; hit_kind[0] is the query's return value
  vector face_point[2];   // the touched point of the surface
  int32_t hit_room[2];    // room of the face hit; cell with bit 31 for terrain; 0 for the ceiling
  int32_t hit_face[2];    // face in its room, triangle of a cell, face of a submodel; 0 ceiling
  vector hit_normal[2];   // unit surface normal at the hit, toward the mover
  int32_t hit_object[2];  // object hit (the room object for faces of its room), -1 otherwise
  int32_t hit_submodel;   // submodel of a model-face hit; -1 otherwise
  uint8_t unused_108[4];  // never written
  int32_t cleared_word;   // 0 after every query; not otherwise written
  uint8_t module_data[468];
  vector hit_local_fvec;   // a weapon hitting a model: its forward axis in the submodel's frame
  vector hit_local_uvec;   // its up axis there
  vector hit_local_point;  // the touching point there
};
static_assert(offsetof(fvi_result, end_room) == 12 && offsetof(fvi_result, hit_distance) == 16 &&
                  offsetof(fvi_result, num_hits) == 20 && offsetof(fvi_result, hit_kind) == 24 &&
                  offsetof(fvi_result, face_point) == 32 && offsetof(fvi_result, hit_room) == 56 &&
                  offsetof(fvi_result, hit_face) == 64 && offsetof(fvi_result, hit_normal) == 72 &&
                  offsetof(fvi_result, hit_object) == 96 && offsetof(fvi_result, hit_submodel) == 104 &&
                  offsetof(fvi_result, cleared_word) == 112 && offsetof(fvi_result, module_data) == 116 &&
                  offsetof(fvi_result, hit_local_fvec) == 584 && offsetof(fvi_result, hit_local_uvec) == 596 &&
                  offsetof(fvi_result, hit_local_point) == 608 && sizeof(fvi_result) == 620,
              "game modules read results by address in this layout");

// The entries of the crossed trigger-face list are fvi_face_room (world/world_fvi.h).
constexpr int MAX_FVI_CROSSED_FACES = 200;

// Trigger faces crossed by the recent movements (FVIQ_RECORD_TRIGGER_FACES appends, and
// FVIQ_RESET_TRIGGER_FACES empties it); the object frame fires their triggers. Entries beyond 200
// are dropped.
extern fvi_face_room Fvi_crossed_faces[MAX_FVI_CROSSED_FACES];
extern int32_t Fvi_num_crossed_faces;
// Queries run, and queries that started in a room; the game frame sets both to 0 each frame.
extern int32_t Fvi_num_calls;
extern int32_t Fvi_num_room_calls;
// When set (off by default) and debug records are admitted, every query is logged.
extern bool Fvi_track_queries;

// Casts the request's point or sphere and fills *res; returns hit_kind[0] (0 when nothing is hit).
// nested is 0 for every caller. A start room of -1, or a bad request (room out of range or
// unused, cell off the grid, null or non-finite points or radius, null result), returns 0 and
// leaves *res untouched; bad requests are logged once. Never allocates memory. Main thread only,
// never from inside another query.
int fvi_FindIntersection(const fvi_request* req, fvi_result* res, int nested = 0);

// True when the point lies inside the room (a used room that is not external), judged by which
// side of the faces a ray from the point meets first; diagonal_only skips the first (+x) ray.
bool fvi_IsPointInRoom(const vector* point, int roomnum, bool diagonal_only = false);
// The first used inside room (not RF_EXTERNAL), in room order, that holds the point by
// fvi_IsPointInRoom; -1 when none.
int FindPointRoom(const vector* pnt);

// ---- The world's collision queries (world/world_fvi.h) ----

// The world's ray or sphere cast as a movement query (no moving object, nothing ignored); returns
// its hit kind.
int fvi_WorldFindIntersection(const world_ray_query* query);
// The edge mask of fvi's face test for a polygon given as nverts vertices (1 to 256; any other
// count answers "outside every edge").
uint32_t fvi_WorldPointEdgeMask(const vector* point, const vector* normal, int nverts, const vector* verts);
// Installs the two functions above and the neighbourhood lists (physics/fvi_list.h) into the
// world's record of collision queries; the program's start-up calls it before any level is read.
void fvi_InstallWorldQueries();

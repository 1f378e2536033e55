// Internals of the movement query shared by the physics folder's fvi_*.cpp files: the per-query
// state, the visited sets, the geometric face tests every walk reuses, the terrain walk and the
// object and model tests.
#pragma once

#include <algorithm>
#include <cstdint>

#include "physics/fvi.h"
#include "platform/vecmat.h"
#include "world/room.h"
#include "world/terrain.h"

struct object;
struct poly_model;

// Face kind bits (fvi_GetFaceKind).
constexpr int FVI_KIND_SOLID = 0x1;        // a solid, opaque face
constexpr int FVI_KIND_TRANSPARENT = 0x2;  // a solid face whose bitmap has transparent pixels
constexpr int FVI_KIND_PORTAL = 0x4;       // a portal face
constexpr int FVI_KIND_TRIGGER = 0x8;      // a trigger face

// Faces of more vertices than this are not expected; the tests still handle any count up to 255.
constexpr int FVI_MAX_FACE_VERTS = 256;
// The per-query nearest distance starts this much beyond the movement's length.
constexpr float FVI_DISTANCE_SLACK = 1e-7f;

// The state of the query in progress (one for the program; nested queries save and restore the
// request and result around themselves).
struct fvi_query_state {
  const fvi_request* req;   // current request
  fvi_result* res;          // current result
  object* mover;            // the moving object, null for none
  bool is_ray;              // radius exactly 0
  bool point_mover;         // the mover collides with walls as a point
  bool model_mover;         // the mover has a polygon model: walls see the wall sphere
  vector delta;             // p1 - p0
  float nearest;            // nearest hit distance so far
  vector box_min, box_max;  // the query box
  float wall_rad;           // wall sphere: radius, offset, offset start and end
  vector wall_offset, wall_p0, wall_p1;
  float obj_rad;  // object sphere: radius, offset, offset start and end
  vector obj_offset, obj_p0, obj_p1;
  bool terrain_handoff;  // the walk may still hand over to the terrain
};
extern fvi_query_state Fvi_query;

// Visited sets, empty between queries. Rooms: a bit per room number 0..407 and the visit order.
constexpr int FVI_ROOM_BITS = 408;
extern uint8_t Fvi_visited_room_bits[FVI_ROOM_BITS / 8];
extern int16_t Fvi_visited_rooms[MAX_ROOMS];
extern int32_t Fvi_num_visited_rooms;
// Terrain cells whose triangles were tested, and cells whose objects were tested.
extern uint8_t Fvi_cell_tri_bits[TERRAIN_CELL_COUNT / 8];
extern int32_t Fvi_cell_tri_list[TERRAIN_CELL_COUNT];
extern int32_t Fvi_num_cell_tris;
extern uint8_t Fvi_cell_obj_bits[TERRAIN_CELL_COUNT / 8];
extern int32_t Fvi_cell_obj_list[TERRAIN_CELL_COUNT];
extern int32_t Fvi_num_cell_objs;

// ---- Geometric tests (fvi_face.cpp) ----

// Sphere of radius r moving from start to end against the plane through plane_pt with unit
// normal n, approached from its front: 1 with the contact centre and the touched plane point.
int fvi_SpherePlaneHit(vector* contact, vector* plane_pt, const vector* ref, const vector* n, const vector* start,
                       const vector* end, float r);
// Bit k set when the point (on the face's plane) lies outside edge k (vertex k to k+1, the last
// closing to vertex 0); bit k is edge k modulo 32. 0 = inside every edge.
uint32_t fvi_PointEdgeMask(const vector* pt, const vector* n, int nv, const vector* const* verts);
// True when the point lies outside edge k of the face (any k, no 32-edge limit).
bool fvi_PointOutsideEdge(const vector* pt, const vector* n, int nv, const vector* const* verts, int k);
// Sphere moving start->end against the edge a->b: 1 with the touched point, contact centre,
// distance from start and unit normal (from the touched point toward the centre).
int fvi_SphereEdgeHit(vector* face_pt, vector* contact, float* dist, vector* normal, const vector* start,
                      const vector* end, float r, const vector* a, const vector* b);
// Point moving start->end against the sphere (centre, r): 1 with the entry point and distance.
int fvi_SegmentSphereHit(vector* contact, float* dist, const vector* start, const vector* end, const vector* centre,
                         float r);
// Sphere (or ray, r = 0) moving start->end against a convex face: 1 with contact centre, touched
// face point, distance from start and unit normal.
int fvi_SphereFaceHit(vector* contact, vector* face_pt, float* dist, vector* normal, const vector* start,
                      const vector* end, const vector* n, const vector* const* verts, int nv, float r);
// The part of fvi_SphereFaceHit after the plane was met at contact / plane_pt.
int fvi_SphereFaceHitAtContact(vector* contact, vector* face_pt, float* dist, vector* normal, const vector* start,
                               const vector* end, const vector* n, const vector* const* verts, int nv, float r,
                               const vector* plane_contact, const vector* plane_pt);
// The face's reference vertex: the one that comes first in memory (lowest vertex index).
const vector* fvi_ReferenceVertex(const vector* const* verts, int nv);

// ---- Boxes and faces (fvi_room.cpp) ----

// Sets the query box from p0 to the current hit_point for the current request.
void fvi_ComputeQueryBox();
// For rays: false only when the ray from start along the movement delta surely misses the box.
bool fvi_RayHitsBox(const vector* bmin, const vector* bmax, const vector* start);
// Box overlap; touching boxes overlap.
inline bool fvi_BoxesOverlap(const vector& amin, const vector& amax, const vector& bmin, const vector& bmax) {
  return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
         amax.z >= bmin.z;
}
// The box of the segment a-b.
inline void fvi_SegmentBox(const vector& a, const vector& b, vector* bmin, vector* bmax) {
  *bmin = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  *bmax = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}
// The face's box against the query box.
bool fvi_FaceInQueryBox(const face* fp);
// Side mask of a box against the room's central box: bit 0 when min.x <= lo.x, bits 1, 2 for y and
// z; bit 3 when max.x >= hi.x, bits 4, 5 for y and z. A sector is reachable when its code has no
// bit outside this mask.
uint8_t fvi_SideMask(const room* rp, const vector& bmin, const vector& bmax);
// FVI_KIND_ bits of a face (0: skipped).
int fvi_GetFaceKind(const room* rp, int facenum);
// See-through bits of a portal face; 0 means it blocks.
int fvi_PortalSeeThroughBits(const room* rp, int facenum);
// Walks room roomnum for the current query; returns hit_kind[0].
int fvi_RoomWalk(int roomnum, int entry_portal, int room_object);
// The front test of a wall face for the current query's wall sphere (a point for point movers, the
// offset wall sphere over the whole movement for model movers, else the request's sphere up to the
// current hit_point); true with the stopping point, touched point, distance and normal.
bool fvi_WallFaceHit(const vector* n, const vector* const* verts, int nv, vector* stop, vector* face_pt, float* dist,
                     vector* normal);
// Records a candidate hit by the shared rule; false when it was not recorded.
bool fvi_RecordHit(float dist, const vector& stop, int kind, const vector& face_pt, const vector& normal, int hit_room,
                   int hit_face, int hit_object);
// Appends (face, room) to the crossed trigger-face list while it has room.
void fvi_AppendCrossedFace(int facenum, int roomnum);
// Gathers the addresses of a face's vertices; false when an index lies outside the room.
bool fvi_FaceVerts(const room* rp, const face* fp, const vector** out);
// Marks the room visited and appends it to the visit list.
void fvi_MarkRoomVisited(int roomnum);
inline bool fvi_RoomVisited(int roomnum) { return (Fvi_visited_room_bits[roomnum >> 3] >> (roomnum & 7)) & 1; }
// Clears the three visited sets through their lists.
void fvi_ClearSets();
// The terrain cell room number under a point, -1 off the grid.
int fvi_CellRoomUnder(const vector& p);

// ---- Terrain (fvi_terrain.cpp) ----

// True when the movement spans more than 320 units along x or z.
bool fvi_IsLongTerrainMove(const fvi_request* req);
// A long terrain movement run as pieces of 320 units, each a nested query; fills *res (hit_distance
// from the caller's p0) and returns hit_kind[0].
int fvi_SegmentedTerrainQuery(const fvi_request* req, fvi_result* res);
// Walks the terrain grid for the current query (cells along the movement in a band as wide as the
// sphere, then the big objects); clears the handoff permission; returns hit_kind[0].
int fvi_TerrainWalk();
// Tests one cell's objects (once per query) and, with test_triangles, its two triangles; with
// expand also the square of cells around it.
void fvi_TerrainCell(int cell, bool expand, bool test_triangles);
// Whether the level has a terrain ceiling.
bool fvi_LevelHasCeiling();
// Tests the level's terrain ceiling for the current query; returns hit_kind[0].
int fvi_CeilingHit();
// The corners of triangle tri (0 or 1) of cell (x, z) in order, and its unit normal. Corners
// beyond the grid lie at (x + 1) * 16 or (z + 1) * 16 with height 0.
void fvi_TerrainTriangle(int cell, int tri, vector corners[3], vector* normal);

// ---- Objects (fvi_objects.cpp) ----

// Tests one object against the current query by the flags, the pair rules and its collision code.
void check_hit_obj(int objnum);
// Tests the objects of the visited rooms, in visit order, once the faces have been tested.
void fvi_TestRoomObjects();
// The sphere-against-sphere test of one object alone; true when it recorded a hit.
bool fvi_ObjectSphereHit(int objnum);
// The current request's sphere against the object's posed model (the moving object is the one the
// object test set); true when a hit was recorded.
bool fvi_CollideObjectModel(int objnum);
// The model test's steps: pose the model and walk its root submodels; walk one submodel and its
// children; test one submodel's faces in its frame.
void fvi_CollidePolyModel(const vector* pos, const matrix* orient, int model, const float* times, uint32_t mask);
void fvi_CollideSubmodelTree(const poly_model* pm, int submodel, uint32_t mask);
void CollideSubmodelFacesUnsorted(const poly_model* pm, int submodel);
// The frame stack of the model test (30 entries): a push moves the movement points and the weapon
// axes into the child frame and composes the instance frame; false when the stack is full.
bool fvi_PushSubmodelFrame(const vector* offset, const matrix* orient);
bool fvi_PushSubmodelAngles(const vector* offset, const euler_angles* angles);
void fvi_PopSubmodelFrame();
// The submodel-local query box (the movement's box grown by the radius), and a box test against it.
void fvi_SubmodelQueryBox(vector* bmin, vector* bmax);
bool fvi_InSubmodelQueryBox(const vector& qmin, const vector& qmax, const vector& bmin, const vector& bmax);
// Distance along the movement of the last model-face hit.
float fvi_hit_param();

// The mine's binary space partition: a tree of splitting planes taken from the faces of the inside
// rooms (and of lightmapped objects in them) with leaves of open and solid space. Read from the
// level file's BSP chunk, freed at level end; the builder and the segment query run on request.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct CFILE;

// A node of the builder's doubly linked pointer list; the list does not own its items.
struct list_node {
  void* item;
  list_node* next;
  list_node* prev;  // null for the head
};

// Node types (bsp_node::type).
constexpr uint8_t BSP_NODE = 0;        // inner node with a splitting plane
constexpr uint8_t BSP_EMPTY_LEAF = 1;  // open space
constexpr uint8_t BSP_SOLID_LEAF = 2;  // solid space

// A point whose plane value lies within this of 0 is on the plane.
constexpr float BSP_PLANE_EPSILON = 0.00005f;
// Results of ClassifyBSPPoint and ClassifyBSPPolygon.
constexpr int BSP_IN_FRONT = 1;
constexpr int BSP_BEHIND = 2;
constexpr int BSP_ON_PLANE = 3;
constexpr int BSP_SPANNING = 4;
constexpr int BSP_COINCIDENT = 5;
// Largest polygon SplitBSPPolygon takes; segment-query stack entries at most.
constexpr int MAX_BSP_SPLIT_VERTS = 256;
constexpr int MAX_BSP_RAY_STACK = 1000;
// The splitter choice looks at this many candidates at most.
constexpr int MAX_BSP_SPLITTER_CANDIDATES = 300;
// bsp_node::subnum of a room face.
constexpr uint8_t BSP_ROOM_FACE = 255;

// A polygon of the builder; owns its vertex array.
struct bsp_polygon {
  vector* verts;
  int32_t num_verts;
  vector normal;
  float d;         // plane: dot(normal, p) + d = 0
  uint8_t used;    // 1 once it served as a splitter
  int16_t room;    // room number, or the object's slot for an object face
  int16_t face;    // face number
  uint8_t subnum;  // submodel of an object face; BSP_ROOM_FACE for a room face
};

// A node of the tree; children are owned by their parent.
struct bsp_node {
  uint8_t type;  // BSP_NODE, BSP_EMPTY_LEAF or BSP_SOLID_LEAF
  vector normal;
  float d;
  int16_t face;
  int16_t room;
  uint8_t subnum;
  bsp_node* front;  // dot + d >= 0 side
  bsp_node* back;
  list_node* polys;  // polygons kept with the node (none for built and read trees)
  int32_t num_polys;
};

// The tree of the current level and the builder's polygon list (empty outside a build).
struct bsp_tree {
  list_node* polys;
  bsp_node* root;
};

extern bsp_tree Mine_BSP;
// A tree exists and DestroyBSPTree must free it.
extern bool BSP_tree_built;
// GetBSPChecksum of the mine the tree was built for; -1 at start and after a single-room build.
extern int32_t BSP_checksum;
// Empty leaves counted by the last build.
extern int32_t Num_convex_subspaces;
// Lets the builders run; off, and nothing in the game turns it on.
extern bool Use_BSP;

// Called by the level reader before ReadBSPChunk: frees an existing tree (else makes sure one is
// freed at exit) and marks a tree as built.
void InitBSPTreeForRead();
// Reads one subtree (preorder: a type byte, 1 or 2 a leaf; any other an inner node with plane,
// room, face and submodel, then front and back subtrees) into *place. False (logged, *place null,
// nothing leaked) when the data ends inside the tree.
bool ReadBSPChunk(CFILE* file, bsp_node** place);
// Writes a subtree in the layout ReadBSPChunk reads (a null node as an empty leaf); a failed write
// raises the file layer's error.
void WriteBSPChunk(CFILE* file, const bsp_node* node);
// Frees the whole tree when one is built ("Destroying bsptree!").
void DestroyBSPTree();
// Frees a node, its subtrees and its polygons; null does nothing.
void FreeBSPNode(bsp_node* node);
// A zeroed node (inner, no children), or null when memory runs out.
bsp_node* NewBSPNode();
// Float sum of the inside rooms' and lightmapped objects' vertices, times 10003, truncated.
int32_t GetBSPChecksum();
// Builds the tree of the mine when Use_BSP is on and the checksum changed.
void BuildBSPTree();
// Builds a tree of one room (and the objects in it) when Use_BSP is on.
void BuildSingleBSPTree(int roomnum);
// Builds node and its subtrees from the polygon list without recursion. Takes the polygons: each
// is freed by the time it returns (a split one at its split), and the list is left empty. 1 on
// success, 0 on failure.
int BuildBSPNode(bsp_node* node, list_node** polys);
// The unused polygon whose plane divides the list most evenly (the first of equals; a perfect
// balance at once), or null. A polygon with a non-finite vertex, normal or distance is never
// chosen and counts as in front of every plane.
bsp_polygon* SelectBSPSplitter(list_node** polys);
// A polygon record with room for nverts vertices; null (logged) when memory runs out.
bsp_polygon* NewPolygon(int roomnum, int facenum, int nverts);
// Frees the polygon and its vertices; null does nothing.
void FreeBSPPolygon(bsp_polygon* poly);
// d = -dot(normal, first vertex).
void SetBSPPlaneDistance(bsp_polygon* poly);
// BSP_IN_FRONT, BSP_BEHIND or BSP_ON_PLANE for a point against the plane (normal, d).
int ClassifyBSPPoint(const vector* normal, float d, const vector* point);
// BSP_IN_FRONT, BSP_BEHIND, BSP_SPANNING or BSP_COINCIDENT for a polygon against the plane.
int ClassifyBSPPolygon(const vector* normal, float d, const bsp_polygon* poly);
// Splits a polygon by the plane into a front and a back piece (new polygons with its plane and
// tags). 1 on success; 0 (pieces null) for more than MAX_BSP_SPLIT_VERTS vertices or no memory.
int SplitBSPPolygon(const vector* normal, float d, const bsp_polygon* poly, bsp_polygon** front, bsp_polygon** back);
// Whether every coordinate of the point lies within the box, bounds included.
bool PointInBox(const vector* point, const vector* min, const vector* max);
// Whether a point on the node's plane lies inside the face that gave the plane.
bool PointInBSPNodeFace(const vector* point, const bsp_node* node);
// Whether the segment a..b hits a face of the tree below start.
bool BSPRayHitsFace(const vector* a, const vector* b, const bsp_node* start);

// Pointer list. A list is its head pointer (null when empty).
// A node with null fields, or null (logged) when memory runs out.
list_node* NewListNode();
// Appends the item at the tail; 0 when the list already holds it (or no memory), else 1.
int AddListItem(list_node** list, void* item);
// Unlinks and frees the first node holding the item; 0 (warning) when absent.
int RemoveListItem(list_node** list, void* item);
// Frees every node (not the items); the list is empty afterwards.
void DestroyList(list_node** list);
// The number of nodes.
int CountListItems(list_node* const* list);
// The item at that position from 0; null beyond the end.
void* GetListItem(list_node* const* list, int position);
// The position of the item, -1 when absent.
int GetListItemIndex(list_node* const* list, const void* item);

// The AI's paths: the pool of dynamic paths the path builder fills, the AI path record that joins
// up to five pieces (dynamic paths or stretches of designer paths), walking its nodes, following
// it frame by frame, and building a new one from one place to another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/ai_record.h"
#include "platform/vecmat.h"

struct object;

constexpr int MAX_DYNAMIC_PATHS = 50;           // slots of the pool
constexpr int MAX_NODES_PER_DYNAMIC_PATH = 50;  // nodes a slot holds

// One slot of the pool. The saved game stores the pool byte for byte.
struct dynamic_path {
  vector pos[MAX_NODES_PER_DYNAMIC_PATH];
  int32_t room[MAX_NODES_PER_DYNAMIC_PATH];  // room, terrain cell (bit 31) or a region's BOA index
  uint16_t num_nodes;                        // written when the path is complete or full
  uint16_t use_count;                        // 0 free, 1 held by an AI path
  int32_t owner;                             // handle of the holder, -1 when free
};
static_assert(sizeof(dynamic_path) == 808 && offsetof(dynamic_path, room) == 600 &&
                  offsetof(dynamic_path, num_nodes) == 800 && offsetof(dynamic_path, use_count) == 802 &&
                  offsetof(dynamic_path, owner) == 804,
              "the saved game stores the pool");

extern dynamic_path AI_dynamic_paths[MAX_DYNAMIC_PATHS];

// Piece types of ai_path::path_type.
constexpr uint8_t AIP_GAME_PATH = 0;
constexpr uint8_t AIP_DYNAMIC_PATH = 1;

// ---- Pool ----

// Frees every slot (no nodes, use count 0, owner -1). The level reset calls it through
// FreeAllRoomNodes; the saved-game reader may call it before it reads the pool in.
void AIDynamicPathsReset();
// Takes the first free slot for owner (reclaiming on the way a held slot whose owner no longer
// lives); false, with "Out of dynamic paths", when none is left.
bool AIPathGetDPathSlot(uint32_t owner, int* slot);
// Gives back one use of the slot; at no uses the slot is free. Nothing for a slot out of range.
void AIPathReleaseDPath(int slot);

// ---- The AI path record ----

// Empties the record without releasing anything (no pieces, no owning goal).
void AIPathInit(ai_path* path);
// Releases every joined dynamic path, then empties the record.
void AIPathFree(ai_path* path);
// Joins a new dynamic path for owner; false when five pieces are joined or the pool is exhausted.
bool AIPathAddDPath(ai_path* path, uint32_t owner);
// Joins the stretch first..last of a game path; false when five pieces are joined, the path is
// not in use or its number does not fit the record (256 and up), or the nodes lie outside it.
bool AIPathAddStaticPath(ai_path* path, int game_path, int first, int last);
// Appends a node to the dynamic path being written: *slot and *count are the current slot and its
// node count, advanced here (a full slot joins a new dynamic path). False when it cannot continue:
// no piece joined yet, five pieces full or the pool exhausted.
bool AIPathAddNode(ai_path* path, int* slot, int* count, const vector* pos, int room, uint32_t owner);
// Puts the object on the game path first..last at node `current`, owned by the goal; false when
// the path cannot be joined (the AI path is then empty).
bool AIPathSetAsStaticPath(object* obj, ai_goal* goal, int game_path, int first, int last, int current);

// ---- Nodes ----

bool AIPathGetCurNodePos(const ai_path* path, vector* pos);
// The position and room (room, terrain cell or region) of node n of joined piece i; false for a
// piece or node that does not exist.
bool AIPathGetNode(const ai_path* path, int piece, int node, vector* pos, int* room);
// One node on (back); false, without moving, at the last (first) piece's end.
bool AIPathNextNode(ai_path* path);
bool AIPathPrevNode(ai_path* path);
bool AIPathAtStart(const ai_path* path);
bool AIPathAtEnd(const ai_path* path);
void AIPathMoveToStart(ai_path* path);
void AIPathMoveToEnd(ai_path* path);
// The position of the node after (before) the current one without moving; false when none.
bool AIPathPeekNextNodePos(const ai_path* path, vector* pos);
bool AIPathPeekPrevNodePos(const ai_path* path, vector* pos);

// ---- Following ----

// The unit direction towards the current node into *dir, advancing past the nodes the object has
// reached and running the goal's end mode at the end of travel. *flag is what the arrival step
// reported (0 unless it ran). Call only while the AI path has pieces.
void AIPathFollow(object* obj, vector* dir, bool* flag);
// The end of the path for a goal that ends with it: a go-to-object goal whose target moved gets a
// new path to it, any other current goal is complete.
void AIPathEndReached(object* obj);

// ---- Building ----

// Gives the AI a new path owned by the goal, from start room and position to end room and
// position: a straight line when a ray of the object's radius is clear (or only the target object
// number target_objnum, -1 for none, is in the way), else the rooms of the connectivity table's
// way, else the rooms of a route search, crossed through the level's node graphs when they are
// usable, else through portal and room path points; the end position is always the last node.
// The previous path is freed in every case; false leaves the AI without a path.
bool AIPathAllocPath(object* obj, ai_record* ai, ai_goal* goal, int start_room, const vector* start_pos, int end_room,
                     const vector* end_pos, uint32_t owner, int target_objnum);

// ---- Terrain cell marks ----

constexpr int AI_MAX_TERRAIN_MARKED = 200;  // cells the marked list holds

// One bit per terrain cell (x + 256 z), and the cells marked since the last clear (bit 31 set).
extern uint8_t AI_terrain_marks[8193];
extern int32_t AI_terrain_marked[AI_MAX_TERRAIN_MARKED];
extern int32_t AI_terrain_marked_count;

// What a marking found: the highest and the lowest ground height of the marked cells.
struct ai_terrain_heights {
  float highest;
  float lowest;
};

// Clears every mark and empties the list.
void AITerrainMarksReset();
// Clears the marks of the listed cells and empties the list; a full list clears every mark.
void AITerrainMarksClear();
// Marks the cells from p0's cell to p1's, each widened by radius, and gathers their heights. p1
// is pulled back onto the grid first. False when the start or a step lies off the grid.
bool AITerrainMarkSegment(ai_terrain_heights* heights, const vector* p0, vector* p1, float radius);
// Marks one cell (and with spread its square neighbourhood) for the marking in progress.
void AITerrainMarkCell(int cell, bool spread);

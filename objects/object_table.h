// The object table's operations: handing out and taking back slots, creating objects with their
// per-type defaults, linking them into the object list of their room or terrain cell, moving them,
// their bounding boxes, the big-object list, the short position history, and deletion (at once,
// or at the end of the frame for objects marked OF_DEAD).
#pragma once

#include <cstdint>

#include "objects/object.h"
#include "world/object_geometry.h"
#include "world/room.h"

// When set, creation and deletion write debug log lines.
extern bool Object_debug_log;

// ---- Slots ----

// Start-up, once: builds the collision table, InitObjects, empties every room's object and
// effect lists, and registers FreeAllObjects to run at exit.
void InitObjectSystem();
// Every slot free (type OBJ_NONE, handle = slot number, room -1), the free list rebuilt so that
// slot 0 goes first, no highest index, the big-object list empty, the position history reset.
void InitObjects();
// Rebuilds the free list and Highest_object_index from the slots' types (after a level or saved
// game filled the table directly).
void ResetFreeObjects();
// A free slot, or -1 when all are in use. From 1498 slots in use on, marks debris and then weapons
// dead so that slots come free at the end of the frame.
int ObjAllocate();
// Gives a slot back (its position-history record too) and lowers Highest_object_index past the
// free slots below it. A slot out of range is ignored.
void ObjFree(int objnum);
// Marks debris, then weapons, OF_DEAD until ten slots are free or dying; returns how many it
// marked.
int FreeObjectSlots();

// ---- Creation ----

// Creates an object in a room (or terrain cell with bit 31), or at the terrain position under pos
// when room is negative. The new slot, or -1 when the table is full, the position is off the
// terrain grid or the type-specific set-up refuses the object.
int ObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient = nullptr,
              uint32_t parent = OBJECT_HANDLE_NONE);
// Clears the record and gives it its common and type-specific defaults; 1 when the type-specific
// part accepted the object, 0 otherwise.
int ObjInit(object* obj, uint8_t type, uint16_t id, uint32_t handle, const vector* pos, float creation_time,
            uint32_t parent = OBJECT_HANDLE_NONE);
// The per-type defaults (the record-driven kinds through their records); 1 accepted, 0 refused.
int ObjInitTypeSpecific(object* obj, bool reinit);
// Creates player 0's ship at a room's centre and makes it the player and viewer object; the slot
// or -1.
int ObjCreatePlayerInRoom(int room);

// ---- Rooms, cells, position ----

// Links an object at the head of a room's or cell's list (and into the big-object list when it
// is big and in a mine room).
void ObjLink(int objnum, int room);
// Takes an object out of its list (and the big-object list); nothing when it is not linked.
void ObjUnlink(int objnum);
// ObjUnlink, then ObjLink into the new room.
void ObjRelink(int objnum, int room);
// Stamps of the mine rooms' object lists, for caches of a room's objects of some types (the
// movement query keeps one of each room's doors and players): ObjLink and ObjUnlink step the
// room's stamp, and InitObjects and every type change of a linked object (ObjTypeChanged) step the
// epoch. A cache built under the same stamp and epoch still holds every object of its types.
extern uint32_t Room_object_list_stamps[MAX_ROOMS];
extern uint32_t Object_list_epoch;
// To be called when a linked object's type changes (ghosting, a script, death).
inline void ObjTypeChanged() { Object_list_epoch++; }
// Objects linked into each mine room's list and into the terrain cells' lists (ObjLink and
// ObjUnlink count them, InitObjects zeroes them); a search may skip a room whose count is 0.
extern int32_t Room_object_counts[MAX_ROOMS];
extern int32_t Terrain_object_count;
// Moves an object: position, box, orientation when given; on a room change the room-change event,
// the level goals, the relink, the game module and the room-change mark. A room number that names
// no room (400 or more) or no cell of the grid only moves the object.
void ObjSetPos(object* obj, const vector* pos, int room, const matrix* orient = nullptr);
// ObjSetOrient and ObjSetAABB: world/object_geometry.h.

// ---- Deletion ----

// Deletes an object at once (a client's attempt on a server object is refused and logged).
void ObjDelete(int objnum);
// End of frame: deletes every live object marked OF_DEAD after telling its owners.
void ObjDeleteDead();
// Deletes the transient objects (fireballs, shards, debris, shockwaves, splinters, weapons not
// kept across levels, dying objects) when the player leaves a level.
void ClearTransientObjects();
// Deletes every object (level end, level load, exit).
void FreeAllObjects();

// ---- Position history: three samples for robots, weapons and debris ----

constexpr int MAX_POSITION_HISTORIES = 750;
constexpr float POSITION_HISTORY_INTERVAL = 1.0f / 60.0f;
struct position_history {
  vector pos[3];
};
extern position_history Pos_history_pool[MAX_POSITION_HISTORIES];
// Free record numbers: entries Pos_history_free_count.. are taken, the top one goes next.
extern int16_t Pos_history_free[MAX_POSITION_HISTORIES];
extern int32_t Pos_history_free_count;
// Per object slot, its record or -1.
extern int16_t Obj_pos_history[MAX_OBJECTS];
// Game time of each sample, the newest sample, and the game time of the last sampling.
extern float Pos_history_times[3];
extern int32_t Pos_history_latest;
extern float Pos_history_last_sample_time;

// No object has a record; all records free; latest 0; sample times 0, -0.1, -0.2.
void ResetPositionHistory();
// Gives a robot, weapon or debris object a record filled with its position (none when the pool
// is empty or for other types).
void ObjAssignPositionHistory(object* obj);
// Returns an object's record to the pool.
void ObjFreePositionHistory(object* obj);
// Reset, then a record for every live object that should have one (after a saved game is read).
void ObjReinitPositionHistory();
// Called at the start of the object pass: whether a sample is due (1/60 s since the last, or the
// game time went backwards); when it is, the newest sample steps back (2, 1, 0, 2 ...) and takes
// the game time.
bool ObjStartPositionHistorySample();
// Writes an object's position into its record's newest sample (nothing without a record).
void ObjRecordPositionHistory(const object* obj);

// ---- Queries ----

// The first live object of a type, or null.
object* ObjFindFirstOfType(int type);
// Live objects of a type, or of a type and id.
int ObjCountType(int type);
int ObjCountTypeID(int type, int id);

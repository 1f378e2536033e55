// The script functions that look at the world (rays, gun and ground points, objects near a point or
// of a type), read and edit game paths and weapon batteries, steer matcens and drive the level's
// goals. Modules reach them through the table of game functions; the records they fill are the
// module ABI's (scripting/script_api.h).
#pragma once

#include <cstdint>

#include "scripting/script_api.h"

// ---- World queries ----

// Casts a ray or sphere from start to end with the fvi flags; mover -1 is no moving object, any
// other handle must be live ("Invalid object passed to RayCast", 0, result untouched). The ignore
// list installed by osipf_ObjValue opcode 28 is honoured (live entries only, at most 99). Fills
// result (hit_object only for an object hit) and answers the fate.
int32_t osipf_RayCast(uint32_t mover, msafe_vector* start, msafe_vector* end, int32_t start_room, float radius,
                      int32_t flags, ScriptRayResult* result);
// World position and direction of a gun point of a live object; a dead handle zeroes both and
// answers false. Either output may be null.
bool osipf_GetGunPos(uint32_t handle, int32_t gun, msafe_vector* pos, msafe_vector* dir);
// World position and normal of a ground point, as osipf_GetGunPos.
bool osipf_GetGroundPos(uint32_t handle, int32_t ground, msafe_vector* pos, msafe_vector* normal);
// Handles of the objects near a point (not dead, drawn), at most maximum (held to the object
// table's size); 0 for a maximum below 1 or a null argument.
int32_t osipf_GetNearbyObjects(msafe_vector* centre, int32_t room, float distance, int32_t* list, int32_t maximum,
                               uint8_t door_lit_only, uint8_t players_and_ai_only, uint8_t all_types,
                               uint8_t closed_doors_stop);
// Handles of the objects of a type (id -1 any, parent 0xFFFFFFFF any), never the caller, in another
// room than the caller's with skip_same_room; at most maximum. -1 for a dead caller, 0 for a
// maximum below 1.
int32_t osipf_ObjMakeListOfType(uint32_t handle, int32_t type, int32_t id, uint8_t skip_same_room, uint32_t parent,
                                int32_t maximum, int32_t* list);

// ---- Game paths ----

// A game path's node fields by selector (PATH_VALUE_ bits) into or out of a ScriptPathNode, its
// node count (int) or name (string), or the number of paths (int). op 0 set, 1 get.
void osipf_PathValue(int32_t path, int32_t node, uint8_t op, int32_t selector, void* value);
// A node's position, room and orientation (each output may be null); false for a bad path or node.
bool osipf_PathGetInformation(int32_t path, int32_t node, msafe_vector* pos, int32_t* room, msafe_matrix* orient);

// ---- Weapon batteries ----

// One value of an object's weapon battery (its live state or its kind's or ship's definition) by
// opcode (0 the fire-animation frame ... 14 the model's battery count). The object must be
// AI-controlled, a player ship or an observer. Batteries outside 0-20 (or the model's, where the
// live state or a building's battery is meant) and guns outside 0-7 are ignored.
void osipf_ObjWBValue(uint32_t handle, int8_t battery, uint8_t op, uint8_t opcode, void* value, int8_t gun);

// ---- Matcens ----

// One setting of a present matcen by opcode (0 attachment kind ... 21 a slot's maximum count).
void osipf_MatcenValue(int32_t matcen, uint8_t op, uint8_t opcode, void* value, uint8_t index);
void osipf_MatcenReset(int32_t matcen);
// Copies every setting of the source into the destination, which keeps its name and its own list
// of produced objects alive (resized to the copied limit), then resets it.
void osipf_MatcenCopy(int32_t destination, int32_t source);
// A new matcen named by the first 31 characters; its index, or -1 when 60 exist.
int32_t osipf_MatcenCreate(const char* name);
// The matcen of a name, case ignored: cut to 31 characters (FindId) or as passed (FindMatcenName).
int32_t osipf_MatcenFindId(const char* name);
int32_t osipf_FindMatcenName(const char* name);

// ---- Level goals ----

// One value of the level's goals by opcode (0 the global flags ... 16 an item's further byte).
void osipf_LGoalValue(uint8_t op, uint8_t opcode, void* value, int32_t goal, int32_t item);
// The first goal whose name (its first 199 characters) matches, case ignored; -1 none.
int32_t osipf_FindLevelGoalName(const char* name);

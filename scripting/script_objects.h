// The script functions that read and change objects, rooms and players, create, kill, ghost, burn
// and attach objects, look things up by name, play sounds, show HUD messages and read the game's
// state. Modules reach them through the table of game functions; game code that places objects the
// way a script would (the dead bodies of dying robots) calls osipf_ObjCreate directly.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// ---- Value functions ----
// op: 0 set, 1 get, 2 set bits, 3 clear bits (where an opcode allows them); anything else does
// nothing. A get writes exactly the opcode's width. A null value does nothing (but opcode 28).

// An object's value by opcode (0 shields ... 28 the ray-cast ignore list). A handle that names no
// live object does nothing, but a get of opcode 1 stores 255.
void osipf_ObjValue(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index);
// A room's value by opcode (0 flags ... 16 damage). A room outside 0..Highest_room_index or not in
// use logs "RoomValue: Illegal Room Passed" (opcode 2 stores a 0 byte instead); a face, portal or
// path-point index outside the room's is ignored silently.
void osipf_RoomValue(int32_t room, uint8_t op, uint8_t opcode, void* value, int32_t index);
// A player's value by opcode (0 energy ... 15 strip). The handle must name a live player ship,
// ghost player or observer, else "Player Value: Illegal Object Passed" (but opcode 15 with -1).
void osipf_PlayerValue(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index);

// The ray-cast ignore list opcode 28 installs: handles ending with -1 (at most
// SCRIPT_IGNORE_LIST_SIZE entries, the -1 included), or null when none is in force.
constexpr int SCRIPT_IGNORE_LIST_SIZE = 100;
const uint32_t* ScriptRayIgnoreList();

// ---- Objects ----

// Creates an object of type and id in room at pos (orientation and velocity may be null) with the
// parent handle: made, velocity set, sent to the clients on a server, scripts bound (AI-init and
// created events), the kind's creation sound played. The new handle, or 0xFFFFFFFF for id 0xFFFF,
// a mine room that is not in use, a failed creation, or while a demo plays (its records bring them).
uint32_t osipf_ObjCreate(uint8_t type, int16_t id, int32_t room, vector* pos, matrix* orient, uint32_t parent,
                         vector* velocity);
// Game time since the object was made; 0 and a logged error for a dead handle.
float osipf_ObjectGetTimeLived(uint32_t handle);
// Kills a ship (KillPlayer) or a robot, powerup, clutter, building or door (KillObject; death flags
// -1 the kind's default, else the flags after a delay between the two bounds). Guidebots (kinds 0
// and 2) and other types are spared; a dead victim does nothing, a dead killer counts as none.
void osipf_ObjKill(uint32_t victim, uint32_t killer, float damage, int32_t death_flags, float min_delay,
                   float max_delay);
// Ghosts (nonzero) or unghosts an object; the single player's guidebot takes its kind for the ship.
void osipf_ObjGhost(uint32_t handle, uint8_t ghost);
// Sets an object on fire for time seconds at damage a second (time 0 or less puts it out).
void osipf_ObjBurning(uint32_t handle, float time, float damage_per_sec);
// Whether the object has an effect record sharing a bit with mask.
bool osipf_ObjIsEffect(uint32_t handle, int32_t mask);

// ---- Attaching (objects with a polygon model) ----

uint32_t osipf_GetAttachParent(uint32_t handle);
int32_t osipf_GetNumAttachSlots(uint32_t handle);
uint32_t osipf_GetAttachChildHandle(uint32_t handle, uint8_t point);
bool osipf_AttachObjectAP(uint32_t parent, uint8_t parent_point, uint32_t child, int32_t child_point, uint8_t aligned);
bool osipf_AttachObjectRad(uint32_t parent, uint8_t parent_point, uint32_t child, float fraction);
bool osipf_UnattachFromParent(uint32_t handle);
void osipf_UnattachChild(uint32_t parent, uint8_t point);
bool osipf_UnattachChildren(uint32_t handle);

// ---- Lookups by name (case ignored; -1 when nothing matches, 255 for the type) ----

int32_t osipf_ObjectFindID(const char* name);
int32_t osipf_ObjectFindType(const char* name);
int32_t osipf_WeaponFindID(const char* name);
int32_t osipf_SoundFindID(const char* name);
int32_t osipf_PathFindID(const char* name);
int32_t osipf_FindTextureName(const char* name);
int32_t osipf_FindRoomName(const char* name);
int32_t osipf_FindTriggerName(const char* name);
uint32_t osipf_FindObjectName(const char* name);
uint32_t osipf_FindDoorName(const char* name);

// ---- Rooms and triggers ----

// 0 invalid, 1 a terrain cell, 2 a mine room in use.
uint8_t osipf_IsRoomValid(int32_t room);
int32_t osipf_GetTriggerRoom(int32_t trigger);
int32_t osipf_GetTriggerFace(int32_t trigger);

// ---- Sounds and messages ----

// Loads a sound's data; an unknown name logs "Sound %s was not found. Unable to touch.".
void osipf_SoundTouch(const char* name);
// A 2D sound for one player's ship (or every player for -1); the sound handle.
int32_t osipf_Play2dSound(uint32_t listener, int32_t sound, float volume);
// A sound at an object at full volume; the sound handle.
int32_t osipf_Play3dSound(uint32_t source, int32_t sound);
// A green HUD message (the text is shown as it stands, never read as a format): to the player whose
// ship the handle names, else to every player.
void osipf_AddHudMessage(uint32_t handle, const char* text);

// ---- Game state ----

float osipf_GameTime();
float osipf_FrameTime();
// Mission flag n (1-32) of the current mission; any other n is ignored (Get answers 0).
void osipf_MissionFlagSet(int32_t n, uint8_t set);
int32_t osipf_MissionFlagGet(int32_t n);
void osipf_SetShipPermission(const char* ship_name, uint8_t allowed);
bool osipf_IsShipAllowed(const char* ship_name);
int32_t osipf_GameGetDiffLevel();
int32_t osipf_GetLanguage();
void osipf_NullFunction();
void NullDebugPrintf(const char* text);

// Doorways: the moving state of a door room (position 0 closed .. 1 open), its locks and keys, the
// list of at most 30 doorways in motion that the game frame advances, their sounds and the door
// object's animation frame that follows the position.
#pragma once

#include <cstdint>

#include "world/door_table.h"

struct object;

// Doorway states (doorway::state).
constexpr uint8_t DWS_STOPPED = 0;
constexpr uint8_t DWS_OPENING = 1;
constexpr uint8_t DWS_CLOSING = 2;
constexpr uint8_t DWS_WAITING = 3;       // open, counting down before closing
constexpr uint8_t DWS_OPENING_AUTO = 4;  // opening, then waiting and closing by itself

// Doorway flags (doorway::flags).
constexpr uint8_t DWF_DESTROYED = 0x1;  // blown open: stays open, DoorwayOpenByHandle ignores it
constexpr uint8_t DWF_AUTOCLOSE = 0x2;  // an opened door closes by itself after the wait time
constexpr uint8_t DWF_LOCKED = 0x4;     // nobody may open it
constexpr uint8_t DWF_KEY_ANY = 0x8;    // one of keys_needed is enough instead of all

// Doorways in motion at most.
constexpr int MAX_ACTIVE_DOORWAYS = 30;

// The moving state of a door room; owned by the room (room::doorway, a mem_Alloc block).
struct doorway {
  int32_t door;         // index into Doors
  uint8_t state;        // DWS_
  uint8_t flags;        // DWF_
  uint8_t keys_needed;  // key bits the opener must hold; 0 = no key needed
  int8_t active_index;  // position in Active_doorways, -1 when not on it
  float position;       // 0 closed .. 1 open
  float target;         // position moved to; while waiting, the seconds left before closing
  int32_t sound;        // handle of the door sound playing, -1 none
};

// Room numbers of the doorways in motion, in the order they started; Num_active_doorways of them.
extern int32_t Active_doorways[MAX_ACTIVE_DOORWAYS];
extern int32_t Num_active_doorways;
// The keys every robot (OBJ_ROBOT, or OBJ_BUILDING with an AI record) is taken to hold.
extern int32_t Robot_keys;

// Makes the room a door room (RF_DOOR) with a new doorway of that door kind: stopped, auto-close,
// no keys, closed, silent. False for a room that is not in use or a door kind out of range; a
// doorway the room already had is replaced.
bool DoorwayAttach(int roomnum, int door_index);
// The doorway of the room the door object stands in; null for an invalid handle, an object on the
// terrain or a room without a doorway.
doorway* GetDoorwayByHandle(uint32_t door_handle);
// Starts opening a stopped or closing doorway (auto-closing when DWF_AUTOCLOSE); plays the open
// sound and tells the door's script. Locks and keys are the caller's to check.
void DoorwayOpenByHandle(uint32_t door_handle);
// Moves the doorway towards position p (nothing but the target changes when p is the position).
void DoorwayMoveToPosition(uint32_t door_handle, float p);
// Stops the doorway where it stands, silences it and takes it off the active list.
void DoorwayStopByHandle(uint32_t door_handle);
// What a killed door does to its doorway: destroyed, fully open, stopped, off the list.
void DoorwayDestroy(object* door_obj);
// Sets or clears DWF_LOCKED.
void DoorwayLockByHandle(uint32_t door_handle, bool lock);
// Whether the doorway is locked (false without one).
bool DoorwayLockedByHandle(uint32_t door_handle);
bool DoorwayLocked(int roomnum);
// The doorway's state (DWS_STOPPED without one).
int DoorwayStateByHandle(uint32_t door_handle);
// The doorway's position (0 without one).
float DoorwayPositionByHandle(uint32_t door_handle);
float DoorwayPosition(int roomnum);
// Whether the opener (a weapon counts as the object that fired it) may open the door: never when
// locked; always when no key is needed; else by the opener's keys (a player's key byte, Robot_keys
// for robots), all of keys_needed or, with DWF_KEY_ANY, one of them.
bool DoorwayCanOpen(uint32_t door_handle, uint32_t opener_handle);
// The first OBJ_DOOR object of the room's object list, or null.
object* FindRoomDoorObject(int roomnum);
// Puts the room's door object's animation frame where the doorway's position says.
void DoorwaySyncDoorFrame(int roomnum);
// Stops the door object's current sound and starts the open or close sound at the point of the
// movement it has reached.
void DoorwayPlaySound(object* door_obj);
// Appends the room's doorway to the active list unless it is on it. A full list refuses (warning)
// and the caller moves the doorway straight to its target.
bool AddActiveDoorway(int roomnum);
// Takes entry i off the active list; later entries move down.
void RemoveActiveDoorway(int index);
// Advances every doorway on the active list by the frame time (once per game frame).
void UpdateActiveDoorways();
// Level start: every moving doorway goes to its target (a waiting one stays open) and stops; the
// active list empties.
void DoorwayStopAll();
// Rebuilds the active list from the doorways that are not stopped, in room order.
void DoorwayRebuildActiveList();

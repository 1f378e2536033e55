// Doorways: the moving state of a door room (position 0 closed .. 1 open), its locks and keys, the
// list of at most 30 doorways in motion and the door object's animation frame that follows the
// position. The door objects open, move and stop them with their sounds and scripts, and advance
// the list each game frame (objects/doorway_motion.h).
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

// The doorway of a used room (null for a room number outside the table, an unused room or a room
// without a doorway).
doorway* RoomDoorway(int roomnum);
// The mine room the door object stands in, -1 for an invalid handle or an object not in a mine room.
int DoorRoom(uint32_t door_handle);
// The door kind of a doorway, null when its number lies outside the door table.
const door* DoorKind(const doorway* dw);
// Makes the room a door room (RF_DOOR) with a new doorway of that door kind: stopped, auto-close,
// no keys, closed, silent. False for a room that is not in use or a door kind out of range; a
// doorway the room already had is replaced.
bool DoorwayAttach(int roomnum, int door_index);
// The doorway of the room the door object stands in; null for an invalid handle, an object on the
// terrain or a room without a doorway.
doorway* GetDoorwayByHandle(uint32_t door_handle);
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
// The first OBJ_DOOR object of the room's object list, or null.
object* FindRoomDoorObject(int roomnum);
// Puts the room's door object's animation frame where the doorway's position says.
void DoorwaySyncDoorFrame(int roomnum);
// Appends the room's doorway to the active list unless it is on it. A full list refuses (warning)
// and the caller moves the doorway straight to its target.
bool AddActiveDoorway(int roomnum);
// Takes entry i off the active list; later entries move down.
void RemoveActiveDoorway(int index);
// Rebuilds the active list from the doorways that are not stopped, in room order.
void DoorwayRebuildActiveList();

// Doorways: attaching a door to a room, locking and destroying it, its state and position, the
// active list of moving doorways and the door model's frame that follows the position. Opening,
// moving and stopping doors with their sounds and scripts, and who may open them, are the door
// objects' (objects/doorway_motion.cpp).
#include "world/doorway.h"

#include "objects/object.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "render/polymodel.h"
#include "world/room.h"

// Holds the state of door rooms and the list of those in motion. A door object's handle leads
// through DoorRoom to its room and from there to the doorway the room owns; when a link is
// missing, the ByHandle functions return a default or do nothing. Active_doorways and the
// active_index of a listed doorway point at each other, and AddActiveDoorway and
// RemoveActiveDoorway change both sides together. Changing state or position here does not move
// the model: DoorwaySyncDoorFrame has to be called afterwards.
int32_t Active_doorways[MAX_ACTIVE_DOORWAYS];
int32_t Num_active_doorways = 0;
int32_t Robot_keys = 0;

namespace {

// The frame that position 1 maps to: frame_max for a timed model, max_keys otherwise. Without a
// valid model it is 0, which holds the door object at frame 0.
float ModelFrameCount(const door* kind) {
  if (!kind || kind->model_handle < 0 || kind->model_handle >= MAX_POLY_MODELS) return 0;
  const poly_model& pm = Poly_models[kind->model_handle];
  return static_cast<float>((pm.flags & PMF_TIMED) ? pm.frame_max : pm.max_keys);
}

}  // namespace

doorway* RoomDoorway(int roomnum) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return nullptr;
  return Room_table[roomnum].doorway;
}

int DoorRoom(uint32_t door_handle) {
  object* obj = ObjGet(door_handle);
  if (!obj || obj->room < 0 || ROOMNUM_OUTSIDE(obj->room)) return -1;
  return obj->room;
}

const door* DoorKind(const doorway* dw) {
  if (dw->door < 0 || dw->door >= MAX_DOORS) return nullptr;
  return &Doors[dw->door];
}

bool DoorwayAttach(int roomnum, int door_index) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return false;
  if (door_index < 0 || door_index >= MAX_DOORS) return false;
  room& r = Room_table[roomnum];
  if (r.doorway) {
    // The old doorway must leave the active list before its block is freed, because
    // RemoveActiveDoorway still reaches it through the room to write its active_index.
    for (int i = 0; i < Num_active_doorways; i++)
      if (Active_doorways[i] == roomnum) {
        RemoveActiveDoorway(i);
        break;
      }
    mem_Free(r.doorway);
  }
  r.doorway = static_cast<doorway*>(mem_Alloc(sizeof(doorway)));
  *r.doorway = doorway{door_index, DWS_STOPPED, DWF_AUTOCLOSE, 0, -1, 0.0f, 0.0f, -1};
  r.flags |= RF_DOOR;
  return true;
}

doorway* GetDoorwayByHandle(uint32_t door_handle) { return RoomDoorway(DoorRoom(door_handle)); }

// Leaves target, sound and the locked flag as they were. The stopped state also keeps
// DoorwayRebuildActiveList from listing the doorway again.
void DoorwayDestroy(object* door_obj) {
  if (!door_obj) return;
  doorway* dw = GetDoorwayByHandle(door_obj->handle);
  if (!dw) return;
  dw->flags |= DWF_DESTROYED;
  dw->position = 1.0f;
  dw->state = DWS_STOPPED;
  if (dw->active_index != -1) RemoveActiveDoorway(dw->active_index);
}

void DoorwayLockByHandle(uint32_t door_handle, bool lock) {
  doorway* dw = GetDoorwayByHandle(door_handle);
  if (!dw) return;
  if (lock)
    dw->flags |= DWF_LOCKED;
  else
    dw->flags &= static_cast<uint8_t>(~DWF_LOCKED);
}

bool DoorwayLockedByHandle(uint32_t door_handle) {
  const doorway* dw = GetDoorwayByHandle(door_handle);
  return dw && (dw->flags & DWF_LOCKED);
}

bool DoorwayLocked(int roomnum) {
  const doorway* dw = RoomDoorway(roomnum);
  return dw && (dw->flags & DWF_LOCKED);
}

int DoorwayStateByHandle(uint32_t door_handle) {
  const doorway* dw = GetDoorwayByHandle(door_handle);
  return dw ? dw->state : DWS_STOPPED;
}

float DoorwayPositionByHandle(uint32_t door_handle) {
  const doorway* dw = GetDoorwayByHandle(door_handle);
  return dw ? dw->position : 0.0f;
}

float DoorwayPosition(int roomnum) {
  const doorway* dw = RoomDoorway(roomnum);
  return dw ? dw->position : 0.0f;
}

object* FindRoomDoorObject(int roomnum) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return nullptr;
  // Counting the steps ends the walk after MAX_OBJECTS links should the list loop back on itself.
  int steps = 0;
  for (int i = Room_table[roomnum].objects; i >= 0 && i < MAX_OBJECTS && steps < MAX_OBJECTS;
       i = Objects[i].next, steps++)
    if (Objects[i].type == OBJ_DOOR) return &Objects[i];
  return nullptr;
}

void DoorwaySyncDoorFrame(int roomnum) {
  const doorway* dw = RoomDoorway(roomnum);
  object* door_obj = FindRoomDoorObject(roomnum);
  if (!dw || !door_obj) return;
  // With 20 frames, position 0.25 gives frame 5.
  door_obj->anim_frame = ModelFrameCount(DoorKind(dw)) * dw->position;
}

bool AddActiveDoorway(int roomnum) {
  doorway* dw = RoomDoorway(roomnum);
  if (!dw) return false;
  // A doorway already on the list counts as success and keeps its place.
  if (dw->active_index != -1) return true;
  if (Num_active_doorways >= MAX_ACTIVE_DOORWAYS) {
    LOG_WARNING("More than %d doorways in motion; room %d goes straight to its position", MAX_ACTIVE_DOORWAYS, roomnum);
    return false;
  }
  dw->active_index = static_cast<int8_t>(Num_active_doorways);
  Active_doorways[Num_active_doorways++] = roomnum;
  LOG_DEBUG("ActiveDoorways = %d", Num_active_doorways);
  return true;
}

void RemoveActiveDoorway(int index) {
  if (index < 0 || index >= Num_active_doorways) return;
  if (doorway* dw = RoomDoorway(Active_doorways[index])) dw->active_index = -1;
  // Closes the gap without changing the order and renumbers the entries that move. The entry after
  // index lands on index, so a forward loop that removes as it goes must look at the same index
  // again.
  for (int i = index; i < Num_active_doorways - 1; i++) {
    Active_doorways[i] = Active_doorways[i + 1];
    if (doorway* dw = RoomDoorway(Active_doorways[i])) dw->active_index = static_cast<int8_t>(i);
  }
  Num_active_doorways--;
  LOG_DEBUG("ActiveDoorways = %d", Num_active_doorways);
}

void DoorwayRebuildActiveList() {
  Num_active_doorways = 0;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    if (!Room_table[r].used || !(Room_table[r].flags & RF_DOOR)) continue;
    doorway* dw = Room_table[r].doorway;
    if (!dw) continue;
    // A stale index other than -1 would make AddActiveDoorway report success without listing the
    // doorway.
    dw->active_index = -1;
    if (dw->state != DWS_STOPPED) AddActiveDoorway(r);
  }
}

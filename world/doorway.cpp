// Doorways: attaching a door to a room, opening, moving, stopping, locking and destroying it, who
// may open it, the active list of moving doorways and the per-frame update that moves them, plays
// their sounds and keeps the door model's frame in step with the position.
#include "world/doorway.h"

#include "common/game_time.h"
#include "objects/object.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "scripting/script_events.h"
#include "gamesound/hlsound.h"
#include "world/room.h"

int32_t Active_doorways[MAX_ACTIVE_DOORWAYS];
int32_t Num_active_doorways = 0;
int32_t Robot_keys = 0;

namespace {

constexpr int DOOR_SOUND_PRIORITY = 3;

doorway* RoomDoorway(int roomnum) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return nullptr;
  return Room_table[roomnum].doorway;
}

// The door object's room, or -1 for an invalid handle or an object not in a mine room.
int DoorRoom(uint32_t door_handle) {
  object* obj = ObjGet(door_handle);
  if (!obj || obj->room < 0 || ROOMNUM_OUTSIDE(obj->room)) return -1;
  return obj->room;
}

const door* DoorKind(const doorway* dw) {
  if (dw->door < 0 || dw->door >= MAX_DOORS) return nullptr;
  return &Doors[dw->door];
}

void StopDoorSound(doorway* dw) {
  if (dw->sound != -1) Sound_system.StopSoundImmediate(dw->sound);
  dw->sound = -1;
}

void TellDoorScript(object* door_obj, int event) {
  if (!door_obj) return;
  ScriptEventInfo info{};
  Daravu_SendObjectEvent(door_obj, event, &info);
}

// Puts the doorway on the active list; a full list moves it straight to its target instead.
void StartMoving(int roomnum, doorway* dw) {
  if (AddActiveDoorway(roomnum)) return;
  dw->position = dw->target;
  dw->state = DWS_STOPPED;
  DoorwaySyncDoorFrame(roomnum);
}

float ModelFrameCount(const door* kind) {
  if (!kind || kind->model_handle < 0 || kind->model_handle >= MAX_POLY_MODELS) return 0;
  const poly_model& pm = Poly_models[kind->model_handle];
  return static_cast<float>((pm.flags & PMF_TIMED) ? pm.frame_max : pm.max_keys);
}

// The player or robot whose keys an opener carries: a weapon stands for the object that fired it.
object* KeyHolder(object* opener) {
  for (int steps = 0; opener && opener->type == OBJ_WEAPON && steps < MAX_OBJECTS; steps++) {
    object* parent = ObjGet(opener->parent);
    if (!parent) break;
    opener = parent;
  }
  return opener;
}

// Whether the room's object list holds nothing but its door object.
bool OnlyTheDoorInRoom(int roomnum, const object* door_obj) {
  const int first = Room_table[roomnum].objects;
  if (first < 0 || first >= MAX_OBJECTS || &Objects[first] != door_obj) return false;
  return door_obj->next == -1;
}

}  // namespace

bool DoorwayAttach(int roomnum, int door_index) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return false;
  if (door_index < 0 || door_index >= MAX_DOORS) return false;
  room& r = Room_table[roomnum];
  if (r.doorway) {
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

void DoorwayOpenByHandle(uint32_t door_handle) {
  const int roomnum = DoorRoom(door_handle);
  doorway* dw = RoomDoorway(roomnum);
  if (!dw || (dw->flags & DWF_DESTROYED)) return;
  if (dw->state == DWS_OPENING || dw->state == DWS_WAITING || dw->state == DWS_OPENING_AUTO) return;
  dw->target = 1.0f;
  dw->state = (dw->flags & DWF_AUTOCLOSE) ? DWS_OPENING_AUTO : DWS_OPENING;
  object* door_obj = ObjGet(door_handle);
  StartMoving(roomnum, dw);
  if (dw->state != DWS_STOPPED) DoorwayPlaySound(door_obj);
  TellDoorScript(door_obj, SEV_DOOR_ACTIVATED);
}

void DoorwayMoveToPosition(uint32_t door_handle, float p) {
  const int roomnum = DoorRoom(door_handle);
  doorway* dw = RoomDoorway(roomnum);
  if (!dw) return;
  dw->target = p;
  if (p == dw->position) return;
  dw->state = p > dw->position ? DWS_OPENING : DWS_CLOSING;
  StartMoving(roomnum, dw);
  if (dw->state != DWS_STOPPED) DoorwayPlaySound(ObjGet(door_handle));
}

void DoorwayStopByHandle(uint32_t door_handle) {
  doorway* dw = GetDoorwayByHandle(door_handle);
  if (!dw) return;
  dw->target = dw->position;
  dw->state = DWS_STOPPED;
  StopDoorSound(dw);
  if (dw->active_index != -1) RemoveActiveDoorway(dw->active_index);
}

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

bool DoorwayCanOpen(uint32_t door_handle, uint32_t opener_handle) {
  const doorway* dw = GetDoorwayByHandle(door_handle);
  if (!dw || (dw->flags & DWF_LOCKED)) return false;
  if (dw->keys_needed == 0) return true;
  object* opener = KeyHolder(ObjGet(opener_handle));
  if (!opener) return false;
  int keys;
  if (opener->type == OBJ_PLAYER) {
    if (opener->id >= MAX_PLAYERS) return false;
    keys = Players[opener->id].keys;
  } else if (opener->type == OBJ_ROBOT || (opener->type == OBJ_BUILDING && opener->ai)) {
    keys = Robot_keys;
  } else {
    return false;
  }
  if (dw->flags & DWF_KEY_ANY) return (keys & dw->keys_needed) != 0;
  return (keys & dw->keys_needed) == dw->keys_needed;
}

object* FindRoomDoorObject(int roomnum) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return nullptr;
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
  door_obj->anim_frame = ModelFrameCount(DoorKind(dw)) * dw->position;
}

void DoorwayPlaySound(object* door_obj) {
  if (!door_obj) return;
  doorway* dw = GetDoorwayByHandle(door_obj->handle);
  if (!dw) return;
  StopDoorSound(dw);
  const door* kind = DoorKind(dw);
  if (!kind) return;
  int sound;
  float offset;
  if (dw->state == DWS_OPENING || dw->state == DWS_OPENING_AUTO) {
    sound = kind->open_sound;
    offset = kind->open_time * dw->position;
  } else {
    sound = kind->close_sound;
    offset = (1.0f - dw->position) * kind->close_time;
  }
  if (sound == -1) return;
  dw->sound = Sound_system.Play3dSoundAtObject(sound, DOOR_SOUND_PRIORITY, door_obj, 1.0f, 0, offset);
}

bool AddActiveDoorway(int roomnum) {
  doorway* dw = RoomDoorway(roomnum);
  if (!dw) return false;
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
  for (int i = index; i < Num_active_doorways - 1; i++) {
    Active_doorways[i] = Active_doorways[i + 1];
    if (doorway* dw = RoomDoorway(Active_doorways[i])) dw->active_index = static_cast<int8_t>(i);
  }
  Num_active_doorways--;
  LOG_DEBUG("ActiveDoorways = %d", Num_active_doorways);
}

void UpdateActiveDoorways() {
  // Each doorway listed when the call starts moves once, even when earlier ones leave the list.
  int32_t rooms[MAX_ACTIVE_DOORWAYS];
  const int count = Num_active_doorways;
  for (int i = 0; i < count; i++) rooms[i] = Active_doorways[i];
  const float dt = Frametime;
  for (int i = 0; i < count; i++) {
    const int roomnum = rooms[i];
    doorway* dw = RoomDoorway(roomnum);
    if (!dw) continue;
    const door* kind = DoorKind(dw);
    object* door_obj = FindRoomDoorObject(roomnum);
    switch (dw->state) {
      case DWS_OPENING:
      case DWS_OPENING_AUTO:
        // A time of 0 or less reaches the target at once.
        if (kind && kind->open_time > 0)
          dw->position += dt / kind->open_time;
        else
          dw->position = dw->target;
        if (dw->position >= dw->target) {
          dw->position = dw->target;
          if (dw->state == DWS_OPENING_AUTO) {
            dw->state = DWS_WAITING;
            dw->target = kind ? kind->wait_time : 0.0f;
          } else {
            dw->state = DWS_STOPPED;
            if (dw->active_index != -1) RemoveActiveDoorway(dw->active_index);
          }
        }
        break;
      case DWS_WAITING:
        dw->target -= dt;
        if (dw->target <= 0) {
          // Without a door object the room counts as empty: the door closes.
          if (!door_obj || OnlyTheDoorInRoom(roomnum, door_obj)) {
            dw->target = 0;
            dw->state = DWS_CLOSING;
            DoorwayPlaySound(door_obj);
          }
        }
        break;
      case DWS_CLOSING:
        if (kind && kind->close_time > 0)
          dw->position -= dt / kind->close_time;
        else
          dw->position = dw->target;
        if (dw->position <= dw->target) {
          dw->position = dw->target;
          dw->state = DWS_STOPPED;
          if (dw->active_index != -1) RemoveActiveDoorway(dw->active_index);
          TellDoorScript(door_obj, SEV_DOOR_CLOSED);
        }
        break;
      default: break;
    }
    DoorwaySyncDoorFrame(roomnum);
  }
}

void DoorwayStopAll() {
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    if (!Room_table[r].used || !(Room_table[r].flags & RF_DOOR)) continue;
    doorway* dw = Room_table[r].doorway;
    if (!dw || dw->state == DWS_STOPPED) continue;
    // A waiting doorway's target holds seconds, not a position: it stays open.
    dw->position = dw->state == DWS_WAITING ? 1.0f : dw->target;
    dw->target = dw->position;
    dw->active_index = -1;
    dw->state = DWS_STOPPED;
    StopDoorSound(dw);
    DoorwaySyncDoorFrame(r);
  }
  Num_active_doorways = 0;
}

void DoorwayRebuildActiveList() {
  Num_active_doorways = 0;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    if (!Room_table[r].used || !(Room_table[r].flags & RF_DOOR)) continue;
    doorway* dw = Room_table[r].doorway;
    if (!dw) continue;
    dw->active_index = -1;
    if (dw->state != DWS_STOPPED) AddActiveDoorway(r);
  }
}

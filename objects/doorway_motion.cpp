// Doors in motion: opening, moving and stopping doorways, their sounds and the door scripts' events,
// the per-frame update of the active list, and the keys a door asks of its opener.
#include "objects/doorway_motion.h"

#include "common/game_time.h"
#include "objects/object.h"
#include "player/player.h"
#include "scripting/script_events.h"
#include "gamesound/hlsound.h"
#include "world/room.h"

namespace {

constexpr int DOOR_SOUND_PRIORITY = 3;

// A sound of -1 means none is playing. Clearing it after the stop keeps a later call from stopping
// the same handle twice.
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
  // Callers set target and state before this call, because a full list overwrites the state with
  // DWS_STOPPED. They test for that afterwards.
  if (AddActiveDoorway(roomnum)) return;
  dw->position = dw->target;
  dw->state = DWS_STOPPED;
  DoorwaySyncDoorFrame(roomnum);
}

// The player or robot whose keys an opener carries: a weapon stands for the object that fired it.
object* KeyHolder(object* opener) {
  // A weapon may itself have a weapon as parent, so the chain is followed upwards. The step limit
  // ends the walk if parents form a loop. When a parent no longer exists the weapon itself is
  // returned, and DoorwayCanOpen refuses it wherever a key is needed.
  for (int steps = 0; opener && opener->type == OBJ_WEAPON && steps < MAX_OBJECTS; steps++) {
    object* parent = ObjGet(opener->parent);
    if (!parent) break;
    opener = parent;
  }
  return opener;
}

// Whether the room's object list holds nothing but its door object.
bool OnlyTheDoorInRoom(int roomnum, const object* door_obj) {
  // The door has to be both the head of the room's list and its last entry, so one other object in
  // either place makes this false.
  const int first = Room_table[roomnum].objects;
  if (first < 0 || first >= MAX_OBJECTS || &Objects[first] != door_obj) return false;
  return door_obj->next == -1;
}

}  // namespace

void DoorwayOpenByHandle(uint32_t door_handle) {
  const int roomnum = DoorRoom(door_handle);
  doorway* dw = RoomDoorway(roomnum);
  if (!dw || (dw->flags & DWF_DESTROYED)) return;
  // A waiting doorway keeps its target here, which is then the remaining wait in seconds. A
  // closing one passes through and reverses from the position it has reached.
  if (dw->state == DWS_OPENING || dw->state == DWS_WAITING || dw->state == DWS_OPENING_AUTO) return;
  dw->target = 1.0f;
  dw->state = (dw->flags & DWF_AUTOCLOSE) ? DWS_OPENING_AUTO : DWS_OPENING;
  object* door_obj = ObjGet(door_handle);
  StartMoving(roomnum, dw);
  // DWS_STOPPED here means the doorway has already jumped to its target, so there is no movement
  // to play a sound for. The script event below is sent either way.
  if (dw->state != DWS_STOPPED) DoorwayPlaySound(door_obj);
  TellDoorScript(door_obj, SEV_DOOR_ACTIVATED);
}

void DoorwayMoveToPosition(uint32_t door_handle, float p) {
  const int roomnum = DoorRoom(door_handle);
  doorway* dw = RoomDoorway(roomnum);
  if (!dw) return;
  dw->target = p;
  if (p == dw->position) return;
  // From position 0.3, p = 0.8 opens and p = 0.1 closes. Plain DWS_OPENING is used even with
  // DWF_AUTOCLOSE, so the doorway stops at p instead of waiting and closing again.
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

bool DoorwayCanOpen(uint32_t door_handle, uint32_t opener_handle) {
  const doorway* dw = GetDoorwayByHandle(door_handle);
  if (!dw || (dw->flags & DWF_LOCKED)) return false;
  if (dw->keys_needed == 0) return true;
  object* opener = KeyHolder(ObjGet(opener_handle));
  if (!opener) return false;
  int keys;
  if (opener->type == OBJ_PLAYER) {
    // The id indexes Players, so it is checked first.
    if (opener->id >= MAX_PLAYERS) return false;
    keys = Players[opener->id].keys;
  } else if (opener->type == OBJ_ROBOT || (opener->type == OBJ_BUILDING && opener->ai)) {
    // Robots have no keys of their own: all share Robot_keys, as do buildings that have an ai.
    keys = Robot_keys;
  } else {
    return false;
  }
  // With keys_needed 6 and keys 2, the any test gives 2 and passes, while the all test compares 2
  // with 6 and fails.
  if (dw->flags & DWF_KEY_ANY) return (keys & dw->keys_needed) != 0;
  return (keys & dw->keys_needed) == dw->keys_needed;
}

void DoorwayPlaySound(object* door_obj) {
  if (!door_obj) return;
  doorway* dw = GetDoorwayByHandle(door_obj->handle);
  if (!dw) return;
  // The old sound ends before the kind is looked up, so a reversing door goes quiet even when it
  // has no new sound to start.
  StopDoorSound(dw);
  const door* kind = DoorKind(dw);
  if (!kind) return;
  int sound;
  float offset;
  if (dw->state == DWS_OPENING || dw->state == DWS_OPENING_AUTO) {
    sound = kind->open_sound;
    // The offset is the time already travelled: at position 0.25 with both times 2 seconds,
    // opening starts 0.5 seconds in and closing 1.5 seconds in.
    offset = kind->open_time * dw->position;
  } else {
    sound = kind->close_sound;
    offset = (1.0f - dw->position) * kind->close_time;
  }
  if (sound == -1) return;
  dw->sound = Sound_system.Play3dSoundAtObject(sound, DOOR_SOUND_PRIORITY, door_obj, 1.0f, 0, offset);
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
      // Position runs from 0 closed to 1 open, and open_time is the seconds for that full span: a
      // frame of 0.05 with open_time 2 adds 0.025.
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
            // From here target is a countdown in seconds, not a position. The doorway stays on the
            // active list so that the countdown keeps running.
            dw->target = kind ? kind->wait_time : 0.0f;
          } else {
            dw->state = DWS_STOPPED;
            if (dw->active_index != -1) RemoveActiveDoorway(dw->active_index);
          }
        }
        break;
      case DWS_WAITING:
        dw->target -= dt;
        // While something else is in the room target stays at or below 0, so this test repeats
        // each frame and the door closes on the first frame the room is clear.
        if (dw->target <= 0) {
          // Without a door object the room counts as empty: the door closes.
          if (!door_obj || OnlyTheDoorInRoom(roomnum, door_obj)) {
            // Target becomes a position again before the closing case reads it.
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
          // Sent whenever a closing movement reaches its target, also a partial one such as 0.8 to
          // 0.4. The doorway is already stopped and off the list when the script hears of it.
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
    // The indices are cleared one by one and the count is zeroed after the loop, so the list isn't
    // reshuffled for each doorway.
    dw->active_index = -1;
    dw->state = DWS_STOPPED;
    StopDoorSound(dw);
    DoorwaySyncDoorFrame(r);
  }
  Num_active_doorways = 0;
}

bool BOAIsDoorBlocking(object* obj, int roomnum) {
  if (roomnum < 0 || roomnum > Highest_room_index || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return false;
  const room& r = Room_table[roomnum];
  if (!(r.flags & RF_DOOR) || !r.doorway) return false;
  if (obj) {
    object* door = FindRoomDoorObject(roomnum);
    if (!door) return false;
    // A door the object can open never blocks it, even fully closed. Otherwise it blocks below
    // position 0.5, and exactly 0.5 lets it through.
    if (DoorwayCanOpen(door->handle, obj->handle)) return false;
    return r.doorway->position < 0.5f;
  }
  // Without an object there are no keys to test, so a door that only needs a key does not count as
  // blocking.
  return (r.doorway->flags & DWF_LOCKED) && r.doorway->position < 0.5f;
}

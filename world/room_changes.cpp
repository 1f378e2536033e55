// Timed fog and wind changes of rooms, stepped once per rendered frame by game time.
#include "world/room_changes.h"

#include "common/game_time.h"
#include "world/room.h"

// Fades a room's fog or wind linearly from its present value to a target by game time.
// StartRoomChange records the start value and target in a slot of the shared table;
// StepRoomChanges writes the value in between to the room and frees the slot once the target is
// reached.
room_change Room_changes[MAX_ROOM_CHANGES];

void ResetRoomChanges() {
  for (room_change& c : Room_changes) c.used = 0;
}

int AllocRoomChange() {
  for (int i = 0; i < MAX_ROOM_CHANGES; i++) {
    if (!Room_changes[i].used) {
      Room_changes[i] = room_change{};
      Room_changes[i].used = 1;
      return i;
    }
  }
  return -1;
}

int StartRoomChange(int roomnum, bool fog, const vector& target, float end_depth, float duration) {
  if (roomnum < 0 || roomnum > Highest_room_index || !Room_table[roomnum].used) return -1;
  int slot = -1;
  for (int i = 0; i < MAX_ROOM_CHANGES && slot < 0; i++) {
    const room_change& c = Room_changes[i];
    // A running change of the same kind gives up its slot, and the new fade starts from the value
    // the room has reached by now, so there is no jump.
    if (c.used && c.room == roomnum && (c.fog != 0) == fog) slot = i;
  }
  if (slot < 0) slot = AllocRoomChange();
  if (slot < 0) return -1;
  room& r = Room_table[roomnum];
  room_change& c = Room_changes[slot];
  c.room = roomnum;
  c.fog = fog ? 1 : 0;
  c.end = target;
  c.start_time = Game_time;
  c.duration = duration;
  r.changed |= RCF_CHANGING;
  if (fog) {
    c.start_depth = r.fog_depth;
    c.start = vector{r.fog_color[0], r.fog_color[1], r.fog_color[2]};
    c.end_depth = end_depth;
  } else {
    c.start = r.wind;
  }
  return slot;
}

void StepRoomChanges() {
  for (room_change& c : Room_changes) {
    if (!c.used) continue;
    // A room freed under a running change (a new level without the reset) ends the change.
    if (c.room < 0 || c.room >= MAX_ROOMS || !Room_table[c.room].used) {
      c.used = 0;
      continue;
    }
    // With a duration of 4 seconds, 1 second after the start gives 0.25. A duration of zero or
    // less skips the division and reaches the target on the first step.
    float f = c.duration > 0 ? (Game_time - c.start_time) / c.duration : 1.0f;
    if (f > 1) f = 1;
    room& r = Room_table[c.room];
    // Raised again on each step because the end of the room's other kind of change clears it.
    r.changed |= RCF_CHANGING;
    vector now = c.start + (c.end - c.start) * f;
    if (c.fog) {
      r.flags |= RF_FOG;
      r.fog_color[0] = now.x;
      r.fog_color[1] = now.y;
      r.fog_color[2] = now.z;
      r.fog_depth = c.start_depth + (c.end_depth - c.start_depth) * f;
    } else {
      r.wind = now;
    }
    if (f >= 1) {
      c.used = 0;
      r.changed = static_cast<uint8_t>((r.changed | (c.fog ? RCF_FOG : RCF_WIND)) & ~RCF_CHANGING);
    }
  }
}

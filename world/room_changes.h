// Timed room changes: fog (colour and depth) or wind of a room fading to new values over a number
// of seconds, kept in a fixed table and stepped once per rendered frame.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

constexpr int MAX_ROOM_CHANGES = 100;  // slots of Room_changes

// One running change.
struct room_change {
  int32_t room;       // room number
  uint8_t fog;        // 1: fog change (colour and depth); 0: wind change
  vector start;       // fog colour r, g, b or wind at the start
  vector end;         // target value
  float start_depth;  // fog depth at the start
  float end_depth;    // target fog depth
  float start_time;   // game time at the start
  float duration;     // seconds
  uint8_t used;       // 1 while the slot holds a running change
};

// The table.
extern room_change Room_changes[MAX_ROOM_CHANGES];

// Every slot unused (at level start); the rooms are not touched.
void ResetRoomChanges();
// The first unused slot, zeroed and marked used; -1 when all are used.
int AllocRoomChange();
// Starts (or replaces the running change of the same kind in) a change of a used room towards
// target (fog colour or wind) and end_depth (fog) over duration seconds. The slot, or -1 when
// every slot is taken or the room number is not a used room.
int StartRoomChange(int roomnum, bool fog, const vector& target, float end_depth, float duration);
// Moves every affected room towards its target by game time; a change that reaches it ends.
void StepRoomChanges();

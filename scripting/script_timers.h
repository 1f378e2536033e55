// Script timers: 64 one-shot or repeating timers that scripts set through the table of game
// functions, owned by an object's scripts, a trigger's script or the level script, optionally
// watching an object whose disappearance cancels them. Advanced once a frame.
#pragma once

#include <cstdint>

#include "scripting/script_api.h"

constexpr int MAX_SCRIPT_TIMERS = 64;

// ScriptTimer::flags bits.
constexpr uint16_t STF_IN_USE = 0x01;
constexpr uint16_t STF_REPEAT = 0x02;
constexpr uint16_t STF_TRIGGER = 0x04;  // owner is a trigger number
constexpr uint16_t STF_LEVEL = 0x08;    // owned by the level script
constexpr uint16_t STF_WATCH = 0x10;    // cancelled when the watched object is gone

struct ScriptTimer {
  uint16_t flags;
  int32_t owner;           // the owning object's handle, or the trigger number
  int32_t id;              // the script's number for the timer, reported with SEV_TIMER
  int32_t repeat_count;    // firings left for a repeating timer; -1 for ever
  int32_t watched_object;  // object handle, -1 none
  uint32_t handle;         // serial << 8 | slot
  float interval;          // seconds between firings
  float next_fire_time;    // game time of the next firing
  float end_time;          // game time at which the timer ends
};

extern ScriptTimer Script_timers[MAX_SCRIPT_TIMERS];
// Raised before each new timer takes it; kept across levels (saved games carry it).
extern uint32_t Script_timer_serial;

// A new timer from a script's request; its handle, or -1 when all 64 are in use or the request is
// null.
int32_t Daravu_CreateTimer(const ScriptTimerRequest* request);
// Cancels the timer of a handle (also one that ended, while its slot was not taken again) and sends
// SEV_TIMER_CANCELLED to its owner; a handle of another timer or of no slot does nothing.
void Daravu_CancelTimer(int32_t handle);
// Cancels the first timer in use with that id, as Daravu_CancelTimer.
void Daravu_CancelTimerID(int32_t id);
// True when the handle names a timer in use.
bool Daravu_TimerExists(int32_t handle);
// The handle of the first timer in use with that id; 0 when none.
int32_t Daravu_TimerIdToHandle(int32_t id);
// Seconds until a live timer ends; -1 for a dead handle.
float Daravu_TimerTimeLeft(int32_t handle);
// The handle a timer in slot would get from the current serial number (which is not raised).
int32_t Daravu_MakeTimerHandle(int slot);
// Once a frame: drops timers whose watched object or owner object is gone, fires the due ones (at
// most once each) and ends the finished ones.
void Daravu_ProcessTimers();
// Level start: every timer becomes free.
void Daravu_ClearAllTimers();

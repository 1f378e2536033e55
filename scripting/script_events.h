// Script events sent to the scripts bound to objects, triggers and the level (the event codes and
// the event record are in scripting/script_api.h). Until event delivery is built these calls
// deliver nothing and answer "allowed"; tests record them through ScriptEventsInstallTestCalls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scripting/script_api.h"

struct object;

// Sends an event to an object's bound scripts; returns the allow bit (1 when nothing was
// delivered). A null object delivers nothing.
int Daravu_SendObjectEvent(object* obj, int event, ScriptEventInfo* info);
// Sends an event to the level script; returns the allow bit.
int Daravu_SendLevelEvent(int event, ScriptEventInfo* info);
// Sends an event to a trigger's script; returns the allow bit.
int Daravu_SendTriggerEvent(int trigger, int event, ScriptEventInfo* info);
// Releases an object's script bindings (the object's scripts pointer becomes null).
void Daravu_DetachScriptsFromObject(object* obj);
// Binds an object's scripts; when send_events is set, sends the AI-init (AI-controlled objects)
// and created events.
void Daravu_InitObjectScripts(object* obj, bool send_events);
// Script timers: fires the due ones, once a frame; clears all 64 at level start.
void Daravu_ProcessTimers();
void Daravu_ClearAllTimers();
// Seconds until the timer of a handle ends (its end time minus the game time) while the handle's
// slot is below 64, in use and holds that handle; -1 otherwise.
float Daravu_TimerTimeLeft(int handle);

// The calls above as a record, for tests.
struct script_event_calls {
  int (*object_event)(object* obj, int event, ScriptEventInfo* info);
  int (*level_event)(int event, ScriptEventInfo* info);
  int (*trigger_event)(int trigger, int event, ScriptEventInfo* info);
  void (*detach)(object* obj);
  float (*timer_time_left)(int handle) = nullptr;
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer
// is the answer; detaching still clears the scripts pointer. A null record puts the stand-ins
// back. The program never installs one.
void ScriptEventsInstallTestCalls(const script_event_calls* calls);

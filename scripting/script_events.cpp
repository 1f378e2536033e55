// Script events: the stand-in that delivers nothing until script modules exist.
#include "scripting/script_events.h"

#include "objects/object.h"

namespace {

script_event_calls g_test_calls{};

}  // namespace

void ScriptEventsInstallTestCalls(const script_event_calls* calls) {
  g_test_calls = calls ? *calls : script_event_calls{};
}

int Daravu_SendObjectEvent(object* obj, int event, ScriptEventInfo* info) {
  if (g_test_calls.object_event) return g_test_calls.object_event(obj, event, info);
  return 1;
}

int Daravu_SendLevelEvent(int event, ScriptEventInfo* info) {
  if (g_test_calls.level_event) return g_test_calls.level_event(event, info);
  return 1;
}

int Daravu_SendTriggerEvent(int trigger, int event, ScriptEventInfo* info) {
  if (g_test_calls.trigger_event) return g_test_calls.trigger_event(trigger, event, info);
  return 1;
}

void Daravu_InitObjectScripts(object*, bool) {}
void Daravu_ProcessTimers() {}
void Daravu_ClearAllTimers() {}

// There are no script timers yet: no handle names one.
float Daravu_TimerTimeLeft(int handle) {
  if (g_test_calls.timer_time_left) return g_test_calls.timer_time_left(handle);
  return -1.0f;
}

void Daravu_DetachScriptsFromObject(object* obj) {
  if (g_test_calls.detach) g_test_calls.detach(obj);
  if (obj) obj->scripts = nullptr;
}

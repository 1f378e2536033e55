// Script events: the stand-in that delivers nothing until script modules exist.
#include "scripting/script_events.h"

#include "objects/object.h"

script_event_observer Script_event_observer{};

int Daravu_SendObjectEvent(object* obj, int event, ScriptEventInfo* info) {
  if (Script_event_observer.object_event) return Script_event_observer.object_event(obj, event, info);
  return 1;
}

int Daravu_SendLevelEvent(int event, ScriptEventInfo* info) {
  if (Script_event_observer.level_event) return Script_event_observer.level_event(event, info);
  return 1;
}

int Daravu_SendTriggerEvent(int trigger, int event, ScriptEventInfo* info) {
  if (Script_event_observer.trigger_event) return Script_event_observer.trigger_event(trigger, event, info);
  return 1;
}

void Daravu_DetachScriptsFromObject(object* obj) {
  if (Script_event_observer.detach) Script_event_observer.detach(obj);
  if (obj) obj->scripts = nullptr;
}

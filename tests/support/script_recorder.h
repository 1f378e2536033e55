// A recording stand-in for the scripts of a level, for tests of the code that sends script events:
// an in-process module put into a free slot of the module table as the level module, whose level
// script, trigger scripts and object scripts hand every event to the calls of a record. Events
// travel the real delivery path, gates included; only objects bound through RecordScriptsOf get
// object events.
#pragma once

#include "scripting/script_api.h"

struct object;

namespace ks_test {

// What the recorder does with an event; a null member drops it and answers continue and allow.
// The answer's allow bit is what the send returns.
struct script_event_calls {
  int (*object_event)(object* obj, int event, ScriptEventInfo* info);
  int (*level_event)(int event, ScriptEventInfo* info);
  int (*trigger_event)(int trigger, int event, ScriptEventInfo* info);
  void (*detach)(object* obj);  // an object's recorded scripts end
};

// Installs the recorder (the record is copied) as the running level module, with a script on every
// trigger record; a null record removes it: bound objects are detached, the slot freed, the level
// state cleared and the trigger records left without scripts.
void InstallScriptRecorder(const script_event_calls* calls);
// Gives every trigger record a recorded script again (after InitTriggers).
void RecordTriggerScripts();
// Binds an object's scripts to the recorder (through the real binding; a camera by its handle).
void RecordScriptsOf(object* obj);

}  // namespace ks_test

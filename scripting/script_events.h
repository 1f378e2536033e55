// Script events sent to the scripts bound to objects, triggers and the level (the event codes and
// the event record are in scripting/script_api.h), the binding of an object's scripts, and the
// gates that suspend delivery.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scripting/script_api.h"
#include "scripting/script_timers.h"

struct object;

// One script of an object: an instance of a script of module slot `module`. Empty while instance is
// null. generation is the slot's generation when the entry was made (ScriptModule::generation): an
// entry whose slot was freed, or freed and taken again, is skipped.
struct ScriptBindingEntry {
  uint16_t module;
  uint16_t id;
  uint32_t generation;
  void* instance;
};

// Entries of a binding; delivery visits them in the order custom, level, mission, default.
constexpr int SCRIPT_ENTRY_CUSTOM = 0;   // the level module's script for this very object
constexpr int SCRIPT_ENTRY_MISSION = 1;  // the mission module's script for the object's script name
constexpr int SCRIPT_ENTRY_LEVEL = 2;    // the level module's script for the object's script name
constexpr int SCRIPT_ENTRY_DEFAULT = 3;  // the kind's game module; holds one reference on it
constexpr int SCRIPT_BINDING_ENTRIES = 4;

// The scripts of one object (object::scripts), null while it has none.
struct ObjectScriptBinding {
  ScriptBindingEntry entries[SCRIPT_BINDING_ENTRIES];
};
static_assert(sizeof(ObjectScriptBinding) == 64, "a binding is 64 bytes");

// Event gates: Script_event_mask bits, 7 at start.
constexpr uint8_t SCRIPT_EVENTS_OBJECTS = 0x01;
constexpr uint8_t SCRIPT_EVENTS_TRIGGERS = 0x02;
constexpr uint8_t SCRIPT_EVENTS_LEVEL = 0x04;
extern uint8_t Script_event_mask;
// While set, no receiver gets SEV_CREATED or SEV_AI_INIT.
extern bool Script_create_events_blocked;

// Sends an event to an object's bound scripts; returns the allow bit (1 when nothing was
// delivered). A null info is a zeroed record.
int Daravu_SendObjectEvent(object* obj, int event, ScriptEventInfo* info);
// Sends an event to the level script; returns the allow bit.
int Daravu_SendLevelEvent(int event, ScriptEventInfo* info);
// Sends an event to a trigger's script; returns the allow bit.
int Daravu_SendTriggerEvent(int trigger, int event, ScriptEventInfo* info);
// Binds an object's scripts: its kind's default script, the level module's scripts by name and
// for this object, the mission module's. False on a network client, for a type that takes no
// scripts, or when memory ran out; true otherwise, also when nothing was bound.
bool Daravu_BindScriptsToObject(object* obj);
// Binds an object's scripts; when send_events is set, sends the AI-init (AI-controlled objects)
// and created events.
void Daravu_InitObjectScripts(object* obj, bool send_events);
// Destroys an object's script instances, releases their game module and frees the binding (the
// object's scripts pointer becomes null).
void Daravu_DetachScriptsFromObject(object* obj);
// An object leaves the level: unless it is dying, its scripts get SEV_DESTROYED (dying flag 0);
// then they are detached.
void Daravu_ObjectRemoved(object* obj, bool dying);
// Level end: detaches every object's scripts, then unloads the level module.
void Daravu_CleanupLevel();
// Sets or clears all three bits of Script_event_mask (the saved-game and demo loaders clear them
// while they rebuild a level).
void Daravu_EnableEventDelivery();
void Daravu_DisableEventDelivery();
// Sets or clears the create-event block.
void Daravu_DisableCreateEvents();
void Daravu_EnableCreateEvents();
// False for SEV_CREATED and SEV_AI_INIT while the create-event block is set.
bool Daravu_EventAllowed(int event);

// Script events: delivery to the scripts bound to objects, to trigger scripts and to the level
// script, the binding of an object's scripts and its removal.
#include "scripting/script_events.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "scripting/script_modules.h"
#include "world/door_table.h"
#include "world/trigger.h"

uint8_t Script_event_mask = SCRIPT_EVENTS_OBJECTS | SCRIPT_EVENTS_TRIGGERS | SCRIPT_EVENTS_LEVEL;
bool Script_create_events_blocked = false;

namespace {

constexpr int16_t kNoReceiver = SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW;

// Entries in the order their scripts see an event.
constexpr int kVisitOrder[SCRIPT_BINDING_ENTRIES] = {SCRIPT_ENTRY_CUSTOM, SCRIPT_ENTRY_LEVEL, SCRIPT_ENTRY_MISSION,
                                                     SCRIPT_ENTRY_DEFAULT};

// Types whose bound scripts receive events.
bool takes_events(uint8_t type) {
  switch (type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_DEBRIS:
    case OBJ_CAMERA:
    case OBJ_CLUTTER:
    case OBJ_GHOSTPLAYER:
    case OBJ_BUILDING:
    case OBJ_DOOR:
    case OBJ_GHOST: return true;
    default: return false;
  }
}

// Types that may be bound (a ghost binds by its real type).
bool takes_scripts(uint8_t type) {
  return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CAMERA || type == OBJ_CLUTTER ||
         type == OBJ_BUILDING || type == OBJ_DOOR;
}

bool create_event(int event) { return event == SEV_CREATED || event == SEV_AI_INIT; }

int notify_kind(const ScriptEventInfo* info) { return info->ai_notify.notify_type; }

// The sub-event an object's scripts get before SEV_AI_NOTIFY, 0 for none.
int object_sub_event(int event, const ScriptEventInfo* info) {
  if (event != SEV_AI_NOTIFY) return 0;
  switch (notify_kind(info)) {
    case 2: return SEV_AI_SCRIPT_2;
    case 4: return SEV_AI_SEE_TARGET;
    case 6: return SEV_AI_WEAPON_HIT_OBJECT;
    case 9: return SEV_AI_GOAL_COMPLETE;
    case 10:
    case 11:
    case 18: return SEV_AI_GOAL_FAILED;
    case 23: return SEV_AI_MELEE_HIT;
    case 24: return SEV_AI_MELEE_ATTACK;
    case 27: return SEV_AI_CINEMATIC_START;
    case 28: return SEV_AI_CINEMATIC_END;
    default: return 0;
  }
}

// The sub-event the level and trigger scripts get after SEV_AI_NOTIFY, 0 for none.
int level_sub_event(int event, const ScriptEventInfo* info) {
  if (event != SEV_AI_NOTIFY) return 0;
  switch (notify_kind(info)) {
    case 9: return SEV_AI_GOAL_COMPLETE;
    case 10:
    case 11:
    case 18: return SEV_AI_GOAL_FAILED;
    default: return 0;
  }
}

// The module of an entry that may still be called: in use and the one the entry was made with.
ScriptModule* live_module(const ScriptBindingEntry& e) {
  if (!e.instance || e.module >= MAX_SCRIPT_MODULES) return nullptr;
  ScriptModule& m = Script_modules[e.module];
  if (!(m.flags & SMF_IN_USE) || m.generation != e.generation || !m.CallInstanceEvent) return nullptr;
  return &m;
}

void fill_entry(ScriptBindingEntry& e, int slot, int32_t id, void* instance) {
  e.module = static_cast<uint16_t>(slot);
  e.id = static_cast<uint16_t>(id);
  e.generation = Script_modules[slot].generation;
  e.instance = instance;
}

// The level script's or a trigger's call with its sub-event after it: the allow bit of the last.
int call_level_module(int32_t id, void* instance, int event, ScriptEventInfo* info) {
  ScriptModule& m = Script_modules[Level_module.slot];
  if (!(m.flags & SMF_IN_USE) || !m.CallInstanceEvent) return 1;
  const int sub = level_sub_event(event, info);
  int16_t result = m.CallInstanceEvent(id, instance, event, info);
  if (sub && (m.flags & SMF_IN_USE) && m.CallInstanceEvent) result = m.CallInstanceEvent(id, instance, sub, info);
  return result & SCRIPT_EVENT_ALLOW;
}

bool level_module_usable() {
  return Level_module.loaded && Level_module.slot >= 0 && Level_module.slot < MAX_SCRIPT_MODULES &&
         (Script_modules[Level_module.slot].flags & SMF_IN_USE);
}

ObjectScriptBinding* allocate(object* obj) {
  if (!obj->scripts) {
    obj->scripts = static_cast<ObjectScriptBinding*>(calloc(1, sizeof(ObjectScriptBinding)));
    if (!obj->scripts) LOG_ERROR("DARAVU: Out of memory trying to bind script");
  }
  return obj->scripts;
}

// A bounded copy of a fixed text field.
std::string text_of(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Fills an entry with the script of that name from a loaded level or mission module (where names
// it in the log), when the module has one; false only when the binding could not be allocated.
bool bind_named(object* obj, int slot, int entry, const std::string& script_name, uint8_t is_door, const char* where) {
  ScriptModule& m = Script_modules[slot];
  const int32_t id = m.GetGOScriptID ? m.GetGOScriptID(script_name.c_str(), is_door) : -1;
  if (id == -1) return true;
  if (!allocate(obj)) return false;
  if (void* instance = m.CreateInstance(id))
    fill_entry(obj->scripts->entries[entry], slot, id, instance);
  else
    LOG_ERROR("DARAVU: Unable to create GOS instance from %s dll for (%s)", where, script_name.c_str());
  return true;
}

// Destroys an entry's instance when its module is still the one that made it.
void destroy_entry(ScriptBindingEntry& e, bool release) {
  if (ScriptModule* m = live_module(e)) {
    if (m->DestroyInstance) m->DestroyInstance(e.id, e.instance);
    if (release) Daravu_UnloadModule(e.module);
  }
  e.instance = nullptr;
}

// Visits an object's scripts in delivery order until one stops the event; the last allow bit.
int deliver_to_object(object* obj, int event, ScriptEventInfo* info) {
  const int sub = object_sub_event(event, info);
  info->me_handle = obj->handle;
  ObjectScriptBinding* binding = obj->scripts;
  int16_t result = kNoReceiver;
  for (int index : kVisitOrder) {
    const ScriptBindingEntry entry = binding->entries[index];
    ScriptModule* m = live_module(entry);
    if (!m) continue;
    if (sub) {
      m->CallInstanceEvent(entry.id, entry.instance, sub, info);
      // A script may have removed the object's scripts or its module.
      if (obj->scripts != binding || !(m = live_module(entry))) return result & SCRIPT_EVENT_ALLOW;
    }
    result = m->CallInstanceEvent(entry.id, entry.instance, event, info);
    if (!(result & SCRIPT_EVENT_CONTINUE) || obj->scripts != binding) break;
  }
  return result & SCRIPT_EVENT_ALLOW;
}

}  // namespace

void Daravu_EnableEventDelivery() {
  Script_event_mask = SCRIPT_EVENTS_OBJECTS | SCRIPT_EVENTS_TRIGGERS | SCRIPT_EVENTS_LEVEL;
}
void Daravu_DisableEventDelivery() { Script_event_mask = 0; }
void Daravu_DisableCreateEvents() { Script_create_events_blocked = true; }
void Daravu_EnableCreateEvents() { Script_create_events_blocked = false; }
bool Daravu_EventAllowed(int event) { return !(Script_create_events_blocked && create_event(event)); }

int Daravu_SendObjectEvent(object* obj, int event, ScriptEventInfo* info) {
  // The cheap tests first: a frame event goes to every object, and most have no scripts.
  if (!obj || !obj->scripts || !takes_events(obj->type) || !(Script_event_mask & SCRIPT_EVENTS_OBJECTS) ||
      !Daravu_EventAllowed(event) || Daravu_IsScriptingClient())
    return 1;
  if (!info) {
    ScriptEventInfo local{};
    return deliver_to_object(obj, event, &local);
  }
  return deliver_to_object(obj, event, info);
}

int Daravu_SendLevelEvent(int event, ScriptEventInfo* info) {
  if (!Level_module.active || Daravu_IsScriptingClient() || !(Script_event_mask & SCRIPT_EVENTS_LEVEL) ||
      !Daravu_EventAllowed(event) || !level_module_usable() || !Level_module.instance)
    return 1;
  ScriptEventInfo local{};
  if (!info) info = &local;
  info->me_handle = static_cast<uint32_t>(-1);
  return call_level_module(0, Level_module.instance, event, info);
}

int Daravu_SendTriggerEvent(int trigger_num, int event, ScriptEventInfo* info) {
  if (Daravu_IsScriptingClient() || !(Script_event_mask & SCRIPT_EVENTS_TRIGGERS) || !Daravu_EventAllowed(event))
    return 1;
  if (trigger_num < 0 || trigger_num >= Num_triggers || trigger_num >= MAX_TRIGGERS || !level_module_usable()) return 1;
  const trigger& t = Triggers[trigger_num];
  if (!t.script_instance) return 1;
  ScriptEventInfo local{};
  if (!info) info = &local;
  return call_level_module(t.script_module, t.script_instance, event, info);
}

bool Daravu_BindScriptsToObject(object* obj) {
  if (!obj) return false;
  if (obj->scripts) return true;
  if (Daravu_IsScriptingClient()) return false;
  const uint8_t type = obj->type == OBJ_GHOST ? obj->saved_type : obj->type;
  if (!takes_scripts(type)) return false;
  const bool door_kind = type == OBJ_DOOR;
  const bool custom_only = type == OBJ_CAMERA;

  std::string module_name, script_name;
  if (door_kind) {
    if (obj->id < MAX_DOORS) {
      module_name = text_of(Doors[obj->id].script_name, sizeof Doors[obj->id].script_name);
      script_name = text_of(Doors[obj->id].name, sizeof Doors[obj->id].name);
    }
  } else {
    const object_info* kind = obj->id < MAX_OBJECT_IDS ? &Object_info[obj->id] : nullptr;
    if (obj->custom_module_name && obj->custom_module_name[0])
      module_name = obj->custom_module_name;
    else if (kind)
      module_name = text_of(kind->module_name, sizeof kind->module_name);
    if (obj->custom_script_name && obj->custom_script_name[0])
      script_name = obj->custom_script_name;
    else if (kind && kind->script_name[0])
      script_name = text_of(kind->script_name, sizeof kind->script_name);
    else if (kind)
      script_name = text_of(kind->name, sizeof kind->name);
  }
  const uint8_t is_door = door_kind ? 1 : 0;

  // The default script of the kind, from its game module. A kind that names no module has none:
  // there is nothing to load (the guide robots made at every level start are such objects when
  // the data gives their kinds no module).
  if (!custom_only && !module_name.empty()) {
    const int slot = Daravu_LoadGameModule(module_name.c_str());
    if (slot < 0) {
      LOG_ERROR("DARAVU: Unable to load module (%s) to bind to object (%s)", module_name.c_str(), script_name.c_str());
    } else {
      if (!allocate(obj)) return false;
      ScriptModule& m = Script_modules[slot];
      const int32_t id = m.GetGOScriptID ? m.GetGOScriptID(script_name.c_str(), is_door) : -1;
      if (id == -1) {
        LOG_ERROR("DARAVU: Unable to find GOS ID for (%s) in (%s)!", script_name.c_str(), module_name.c_str());
        Daravu_UnloadModule(slot);
      } else if (void* instance = m.CreateInstance ? m.CreateInstance(id) : nullptr) {
        fill_entry(obj->scripts->entries[SCRIPT_ENTRY_DEFAULT], slot, id, instance);
      } else {
        LOG_ERROR("DARAVU: Unable to create GOS instance for (%s)", script_name.c_str());
        Daravu_UnloadModule(slot);
      }
    }
  }

  // The level module's script of that name and its scripts for this very object.
  if (level_module_usable()) {
    const int slot = Level_module.slot;
    ScriptModule& m = Script_modules[slot];
    if (!custom_only && !bind_named(obj, slot, SCRIPT_ENTRY_LEVEL, script_name, is_door, "level")) return false;
    for (int i = 0; i < Level_module.custom_count; i++) {
      if (static_cast<uint32_t>(Level_module.custom_handles[i]) != obj->handle || Level_module.custom_ids[i] == -1)
        continue;
      if (!allocate(obj)) return false;
      if (void* instance = m.CreateInstance(Level_module.custom_ids[i])) {
        // A list naming the object twice leaves the last script; the earlier instance goes.
        destroy_entry(obj->scripts->entries[SCRIPT_ENTRY_CUSTOM], false);
        fill_entry(obj->scripts->entries[SCRIPT_ENTRY_CUSTOM], slot, Level_module.custom_ids[i], instance);
        if (custom_only) LOG_DEBUG("DARAVU: Attached custom script to 'custom only' object 0x%x", obj->handle);
      } else {
        LOG_ERROR("DARAVU: Unable to create COS instance from level dll for (%s)",
                  custom_only ? "<No Name>" : script_name.c_str());
      }
    }
  }

  // The mission module's script of that name.
  if (!custom_only && Mission_module_loaded && Mission_module_slot >= 0 &&
      (Script_modules[Mission_module_slot].flags & SMF_IN_USE)) {
    if (!bind_named(obj, Mission_module_slot, SCRIPT_ENTRY_MISSION, script_name, is_door, "mission")) return false;
  }
  return true;
}

void Daravu_InitObjectScripts(object* obj, bool send_events) {
  if (!obj) return;
  Daravu_BindScriptsToObject(obj);
  if (!send_events) return;
  ScriptEventInfo info{};
  if (obj->control_type == CT_AI) Daravu_SendObjectEvent(obj, SEV_AI_INIT, &info);
  info = ScriptEventInfo{};
  Daravu_SendObjectEvent(obj, SEV_CREATED, &info);
}

void Daravu_InitAllObjectScripts() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* obj = &Objects[i];
    if (obj->type == OBJ_NONE || obj->scripts) continue;
    Daravu_InitObjectScripts(obj, true);
  }
}

void Daravu_DetachScriptsFromObject(object* obj) {
  if (!obj || !obj->scripts || Daravu_IsScriptingClient() || !takes_events(obj->type)) return;
  ObjectScriptBinding* binding = obj->scripts;
  Daravu_FreeOwnerMemory(SCRIPT_MEMORY_OBJECT, static_cast<int32_t>(obj->handle));
  // The pointer goes first, so a script that reacts to its end cannot reach the binding again.
  obj->scripts = nullptr;
  destroy_entry(binding->entries[SCRIPT_ENTRY_DEFAULT], true);
  destroy_entry(binding->entries[SCRIPT_ENTRY_LEVEL], false);
  destroy_entry(binding->entries[SCRIPT_ENTRY_CUSTOM], false);
  destroy_entry(binding->entries[SCRIPT_ENTRY_MISSION], false);
  free(binding);
}

void Daravu_ObjectRemoved(object* obj, bool dying) {
  if (!obj) return;
  if (!dying) {
    ScriptEventInfo info{};
    info.destroyed.is_dying = 0;
    Daravu_SendObjectEvent(obj, SEV_DESTROYED, &info);
  }
  Daravu_DetachScriptsFromObject(obj);
}

void Daravu_CleanupLevel() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) Daravu_DetachScriptsFromObject(&Objects[i]);
  Daravu_UnloadLevelModule();
}

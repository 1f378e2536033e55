// The recording level module: its entry points are functions of the test program, so it needs no
// library; the slot is marked borrowed, which keeps the module manager from shutting it down.
#include "tests/support/script_recorder.h"

#include <map>
#include <vector>

#include "common/game_mode.h"
#include "objects/object.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "world/trigger.h"

namespace ks_test {
namespace {

constexpr int32_t kObjectScript = 1;
constexpr int32_t kLevelScript = 0;

script_event_calls g_calls{};
int g_slot = -1;
int g_level_token, g_trigger_token;
std::vector<int32_t> g_custom_handles, g_custom_ids;
std::map<const void*, uint32_t> g_owner;  // object instance -> object handle

int32_t init(ScriptApiTable*) { return 1; }
void shutdown() {}
int32_t script_id(const char*, uint8_t) { return kObjectScript; }
int32_t trigger_id(int32_t, int32_t) { return -1; }
int16_t custom_list(int32_t** handles, int32_t** ids) {
  *handles = g_custom_handles.data();
  *ids = g_custom_ids.data();
  return static_cast<int16_t>(g_custom_handles.size());
}
// Each object script gets an instance of its own, so its end can be told to the record.
void* create(int32_t id) { return id == kLevelScript ? static_cast<void*>(&g_level_token) : new char; }
void destroy(int32_t id, void* instance) {
  if (id == kLevelScript || instance == &g_trigger_token) return;
  const auto owner = g_owner.find(instance);
  if (owner != g_owner.end()) {
    if (g_calls.detach) g_calls.detach(&Objects[owner->second & HANDLE_OBJNUM_MASK]);
    g_owner.erase(owner);
  }
  delete static_cast<char*>(instance);
}
int16_t call(int32_t id, void* instance, int32_t event, ScriptEventInfo* info) {
  int answer = 1;
  if (instance == &g_level_token) {
    if (g_calls.level_event) answer = g_calls.level_event(event, info);
  } else if (instance == &g_trigger_token) {
    if (g_calls.trigger_event) answer = g_calls.trigger_event(id, event, info);
  } else if (g_calls.object_event) {
    answer = g_calls.object_event(&Objects[info->me_handle & HANDLE_OBJNUM_MASK], event, info);
  }
  return static_cast<int16_t>(SCRIPT_EVENT_CONTINUE | (answer & SCRIPT_EVENT_ALLOW));
}
int32_t save_restore(void*, uint8_t) { return 0; }

void remove() {
  if (g_slot < 0) return;
  // Every binding goes, also one whose object a test has since turned into a type without scripts
  // or whose game has since become a network client's.
  const int32_t mode = GameModeFlags;
  GameModeFlags = 0;
  for (object& obj : Objects) {
    if (!obj.scripts) continue;
    const uint8_t type = obj.type;
    obj.type = OBJ_ROBOT;
    Daravu_DetachScriptsFromObject(&obj);
    obj.type = type;
  }
  GameModeFlags = mode;
  for (auto& [instance, handle] : g_owner) delete static_cast<const char*>(instance);
  g_owner.clear();
  for (trigger& t : Triggers)
    if (t.script_instance == &g_trigger_token) {
      t.script_instance = nullptr;
      t.script_module = -1;
    }
  // The slot may have been cleared and taken again by a start-up of the module manager.
  if ((Script_modules[g_slot].flags & SMF_IN_USE) && Script_modules[g_slot].name == "recorder")
    Daravu_FreeModule(g_slot);
  Level_module = level_module_state{};
  g_slot = -1;
  g_custom_handles.clear();
  g_custom_ids.clear();
}

}  // namespace

void InstallScriptRecorder(const script_event_calls* calls) {
  remove();
  g_calls = calls ? *calls : script_event_calls{};
  if (!calls) return;
  for (int i = MAX_SCRIPT_MODULES - 1; i >= 0 && g_slot < 0; i--)
    if (!(Script_modules[i].flags & SMF_IN_USE)) g_slot = i;
  if (g_slot < 0) return;
  ScriptModule& m = Script_modules[g_slot];
  m.flags = SMF_IN_USE | SMF_LEVEL | SMF_BORROWED;
  m.references = 1;
  m.name = "recorder";
  m.InitializeDLL = init;
  m.ShutdownDLL = shutdown;
  m.GetGOScriptID = script_id;
  m.GetTriggerScriptID = trigger_id;
  m.GetCOScriptList = custom_list;
  m.CreateInstance = create;
  m.DestroyInstance = destroy;
  m.CallInstanceEvent = call;
  m.SaveRestoreState = save_restore;
  Level_module = level_module_state{};
  Level_module.loaded = true;
  Level_module.slot = static_cast<int16_t>(g_slot);
  Level_module.instance = &g_level_token;
  Level_module.active = true;
  RecordTriggerScripts();
}

void RecordTriggerScripts() {
  if (g_slot < 0) return;
  for (int i = 0; i < MAX_TRIGGERS; i++) {
    Triggers[i].script_module = i;
    Triggers[i].script_instance = &g_trigger_token;
  }
}

void RecordScriptsOf(object* obj) {
  if (g_slot < 0 || !obj) return;
  if (obj->type == OBJ_CAMERA) {
    g_custom_handles.push_back(static_cast<int32_t>(obj->handle));
    g_custom_ids.push_back(kObjectScript);
    Level_module.custom_handles = g_custom_handles.data();
    Level_module.custom_ids = g_custom_ids.data();
    Level_module.custom_count = static_cast<int16_t>(g_custom_handles.size());
  }
  Daravu_BindScriptsToObject(obj);
  if (!obj->scripts) return;
  for (const ScriptBindingEntry& e : obj->scripts->entries)
    if (e.instance) g_owner[e.instance] = obj->handle;
}

}  // namespace ks_test

// The script interface's object creation: a stand-in until the script runtime is built.
#include "scripting/script_objects.h"

namespace {
script_object_calls g_test_calls{};
}  // namespace

void ScriptObjectsInstallTestCalls(const script_object_calls* calls) {
  g_test_calls = calls ? *calls : script_object_calls{};
}

uint32_t osipf_ObjCreate(uint8_t type, int16_t id, int32_t room, vector* pos, matrix* orient, uint32_t parent,
                         vector* velocity) {
  if (g_test_calls.obj_create) return g_test_calls.obj_create(type, id, room, pos, orient, parent, velocity);
  return 0xFFFFFFFFu;
}

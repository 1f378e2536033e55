// The script interface's object creation, which game code also calls to place objects the way a
// script would (validated, scripts bound, sent to the clients). Until the script runtime builds it
// the call makes nothing and answers -1; tests record it through ScriptObjectsInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// Creates an object of type and id in room at pos (orientation and velocity may be null) with the
// parent handle; the new object's handle, or 0xFFFFFFFF when none was made.
uint32_t osipf_ObjCreate(uint8_t type, int16_t id, int32_t room, vector* pos, matrix* orient, uint32_t parent,
                         vector* velocity);

// The call above as a record, for tests.
struct script_object_calls {
  uint32_t (*obj_create)(uint8_t type, int16_t id, int32_t room, vector* pos, matrix* orient, uint32_t parent,
                         vector* velocity);
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void ScriptObjectsInstallTestCalls(const script_object_calls* calls);

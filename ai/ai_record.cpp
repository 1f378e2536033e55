// AI record set-up and release: the stand-in until the AI is built.
#include "ai/ai_record.h"

uint32_t Buddy_handle[MAX_BUDDY_HANDLES] = {
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
ai_object_observer AI_object_observer{};

void AISetupObject(object* obj, uint8_t ai_class, uint8_t ai_type, float max_speed) {
  if (AI_object_observer.setup) AI_object_observer.setup(obj, ai_class, ai_type, max_speed);
}

void AIDestroyObj(object* obj) {
  if (AI_object_observer.destroy) AI_object_observer.destroy(obj);
}

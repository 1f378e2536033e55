// AI record set-up and release: the stand-in until the AI is built.
#include "ai/ai_record.h"

#include "objects/object.h"

// Routes the AI entry points through one table of function pointers, g_test_calls, which starts
// out empty. Each forwarder checks its own pointer first, so an unset hook makes the call a no-op,
// except that the enemy test then compares sides itself. A table must be installed before the
// calls it is to receive.
uint32_t Buddy_handle[MAX_BUDDY_HANDLES] = {
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};

int32_t Robots_engaging_player = 0;

namespace {

ai_object_calls g_test_calls{};

}  // namespace

// Copies the table, so the caller's may go away afterwards; null empties it and turns every hook
// off.
void AIObjectInstallTestCalls(const ai_object_calls* calls) { g_test_calls = calls ? *calls : ai_object_calls{}; }

void AIInitAll() {}

void AISetupObject(object* obj, uint8_t ai_class, uint8_t ai_type, float max_speed) {
  if (g_test_calls.setup) g_test_calls.setup(obj, ai_class, ai_type, max_speed);
}

void AIDestroyObj(object* obj) {
  if (g_test_calls.destroy) g_test_calls.destroy(obj);
}

void AIRunObjectFrame(object* obj) {
  if (g_test_calls.run_frame) g_test_calls.run_frame(obj);
}

int GoalAddGoal(object*, int, int, int, float, uint32_t, int) { return -1; }

void AINotify(object* obj, int kind, void* info) {
  if (g_test_calls.notify) g_test_calls.notify(obj, kind, info);
}

// An installed hook decides alone and also receives null objects; the null check guards only the
// fallback.
bool AIIsEnemyOf(object* me, object* other) {
  if (g_test_calls.is_enemy) return g_test_calls.is_enemy(me, other);
  if (!me || !other) return false;
  // Both team bits must match: neutral 0x30000 contains the player bit 0x10000 but does not count
  // as the players' side.
  auto players_side = [](const object* o) {
    return o->type == OBJ_PLAYER || (o->ai && (o->ai->flags & AIF_TEAM_MASK) == AIF_TEAM_PLAYER);
  };
  // Hostile 0x20000 and robot 0x0 both give false, so they are not enemies.
  return players_side(me) != players_side(other);
}

void AITurnToDirection(object* obj, const vector* direction, float rate) {
  if (g_test_calls.turn_to_direction) g_test_calls.turn_to_direction(obj, direction, rate);
}

void GoalClearAllSlots(object* obj) {
  if (g_test_calls.clear_goals) g_test_calls.clear_goals(obj);
}

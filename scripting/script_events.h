// Script events sent to the scripts bound to objects, triggers and the level. Until the
// script-module layer is built these calls deliver nothing and answer "allowed"; tests record
// them through ScriptEventsInstallTestCalls.
#pragma once

#include <cstddef>
#include <cstdint>

struct object;

// Event codes sent by the object, world and game code.
constexpr int SEV_FRAME = 0x100;
constexpr int SEV_DAMAGED = 0x102;
constexpr int SEV_COLLIDE = 0x103;
constexpr int SEV_DESTROYED = 0x105;
constexpr int SEV_USE = 0x107;  // used from an inventory
constexpr int SEV_ROOM_CHANGED = 0x115;
constexpr int SEV_MATCEN_CREATED = 0x124;
constexpr int SEV_DOOR_ACTIVATED = 0x125;
constexpr int SEV_DOOR_CLOSED = 0x126;
constexpr int SEV_CHILD_DIED = 0x127;
constexpr int SEV_PLAYER_DIES = 0x12e;
// Events of the level goals, sent to the level script.
constexpr int SEV_GOAL_COMPLETE = 0x128;
constexpr int SEV_ALL_PRIMARY_GOALS_COMPLETE = 0x129;
constexpr int SEV_GOAL_ITEM_COMPLETE = 0x12a;

// The 40-byte event record: the event's fields in bytes 0 to 23, the receiver's handle at 24
// (-1 for the level script), a pointer at 32 for the one event that carries one.
struct ScriptEventInfo {
  union {
    uint8_t raw[24];
    struct {
      float frame_time, game_time;
    } frame;
    struct {
      uint32_t it_handle;  // the other object (for a trigger: the object that hit it)
    } collide;
    struct {
      uint8_t is_dying;  // 1 when the object died, 0 when removed without dying
    } destroyed;
    struct {
      int32_t new_room;
    } room_changed;
    struct {
      uint32_t it_handle;  // the object that used it
    } use;
    struct {
      uint32_t it_handle;  // the child that died
    } child_died;
    struct {
      int32_t goal_num;  // the goal completed, or whose item was
    } goal;
  };
  uint32_t me_handle;
  uint32_t reserved;
  void* special;
};
static_assert(sizeof(ScriptEventInfo) == 40 && offsetof(ScriptEventInfo, me_handle) == 24 &&
                  offsetof(ScriptEventInfo, special) == 32,
              "script modules read the event record in this layout");

// Sends an event to an object's bound scripts; returns the allow bit (1 when nothing was
// delivered). A null object delivers nothing.
int Daravu_SendObjectEvent(object* obj, int event, ScriptEventInfo* info);
// Sends an event to the level script; returns the allow bit.
int Daravu_SendLevelEvent(int event, ScriptEventInfo* info);
// Sends an event to a trigger's script; returns the allow bit.
int Daravu_SendTriggerEvent(int trigger, int event, ScriptEventInfo* info);
// Releases an object's script bindings (the object's scripts pointer becomes null).
void Daravu_DetachScriptsFromObject(object* obj);

// The calls above as a record, for tests.
struct script_event_calls {
  int (*object_event)(object* obj, int event, ScriptEventInfo* info);
  int (*level_event)(int event, ScriptEventInfo* info);
  int (*trigger_event)(int trigger, int event, ScriptEventInfo* info);
  void (*detach)(object* obj);
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer
// is the answer; detaching still clears the scripts pointer. A null record puts the stand-ins
// back. The program never installs one.
void ScriptEventsInstallTestCalls(const script_event_calls* calls);

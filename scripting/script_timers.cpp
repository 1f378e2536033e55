// Script timers: creation, cancelling and the once-a-frame pass that fires, ends and drops them.
#include "scripting/script_timers.h"

#include "common/game_time.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "scripting/script_events.h"

ScriptTimer Script_timers[MAX_SCRIPT_TIMERS];
uint32_t Script_timer_serial = 0;

namespace {

int slot_of(int32_t handle) { return static_cast<int>(static_cast<uint32_t>(handle) & 0xff); }

// The timer a live handle names, or null.
ScriptTimer* live_timer(int32_t handle) {
  const int slot = slot_of(handle);
  if (slot >= MAX_SCRIPT_TIMERS) return nullptr;
  ScriptTimer& t = Script_timers[slot];
  if (!(t.flags & STF_IN_USE) || t.handle != static_cast<uint32_t>(handle)) return nullptr;
  return &t;
}

// A watched object is gone when its handle resolves to nothing, or it is a ghost player, or a
// player ship whose player is dying or dead.
bool watched_gone(int32_t handle) {
  const object* obj = ObjGet(static_cast<uint32_t>(handle));
  if (!obj || obj->type == OBJ_GHOSTPLAYER) return true;
  if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS &&
      (Players[obj->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    return true;
  return false;
}

bool owned_by_object(uint16_t flags) { return !(flags & (STF_TRIGGER | STF_LEVEL)); }

// Sends a timer's event to its owner; gates and missing receivers drop it.
void deliver(uint16_t flags, int32_t owner, int event, ScriptEventInfo* info) {
  if (flags & STF_TRIGGER)
    Daravu_SendTriggerEvent(owner, event, info);
  else if (flags & STF_LEVEL)
    Daravu_SendLevelEvent(event, info);
  else if (object* obj = ObjGet(static_cast<uint32_t>(owner)))
    Daravu_SendObjectEvent(obj, event, info);
}

void cancel(ScriptTimer& t, bool object_died) {
  t.flags &= static_cast<uint16_t>(~STF_IN_USE);
  ScriptEventInfo info{};
  info.timer_cancelled.handle = static_cast<int32_t>(t.handle);
  info.timer_cancelled.object_died = object_died ? 1 : 0;
  // The timer's fields are copied first: the owner's handler may create a timer in this slot.
  deliver(t.flags, t.owner, SEV_TIMER_CANCELLED, &info);
}

}  // namespace

int32_t Daravu_CreateTimer(const ScriptTimerRequest* request) {
  if (!request) return -1;
  int slot = 0;
  while (slot < MAX_SCRIPT_TIMERS && (Script_timers[slot].flags & STF_IN_USE)) slot++;
  if (slot == MAX_SCRIPT_TIMERS) return -1;
  const float now = Game_time;
  ScriptTimer& t = Script_timers[slot];
  t = ScriptTimer{};
  t.next_fire_time = t.end_time = now + request->interval;
  t.interval = request->interval;
  t.id = request->id;
  t.repeat_count = 0;
  t.watched_object = -1;
  t.owner = 0;
  if (request->flags & TIMER_REQUEST_TRIGGER) {
    t.flags = STF_IN_USE | STF_TRIGGER;
    t.owner = request->owner;
  } else if (request->flags & TIMER_REQUEST_LEVEL) {
    t.flags = STF_IN_USE | STF_LEVEL;
  } else {
    t.flags = STF_IN_USE;
    t.owner = request->owner;
  }
  if (request->flags & TIMER_REQUEST_REPEAT) {
    t.flags |= STF_REPEAT;
    t.repeat_count = request->repeat_count;
    if (t.repeat_count != -1) t.end_time = now + static_cast<float>(t.repeat_count) * t.interval;
  }
  if (request->flags & TIMER_REQUEST_WATCH) {
    t.flags |= STF_WATCH;
    t.watched_object = request->watched_object;
  }
  Script_timer_serial++;
  t.handle = Script_timer_serial << 8 | static_cast<uint32_t>(slot);
  return static_cast<int32_t>(t.handle);
}

void Daravu_CancelTimer(int32_t handle) {
  const int slot = slot_of(handle);
  if (slot >= MAX_SCRIPT_TIMERS) return;
  ScriptTimer& t = Script_timers[slot];
  // A timer that ended still matches its handle until the slot is taken again.
  if (t.handle != static_cast<uint32_t>(handle)) return;
  cancel(t, false);
}

void Daravu_CancelTimerID(int32_t id) {
  for (const ScriptTimer& t : Script_timers)
    if ((t.flags & STF_IN_USE) && t.id == id) {
      Daravu_CancelTimer(static_cast<int32_t>(t.handle));
      return;
    }
}

bool Daravu_TimerExists(int32_t handle) { return live_timer(handle) != nullptr; }

int32_t Daravu_TimerIdToHandle(int32_t id) {
  for (const ScriptTimer& t : Script_timers)
    if ((t.flags & STF_IN_USE) && t.id == id) return static_cast<int32_t>(t.handle);
  return 0;
}

float Daravu_TimerTimeLeft(int32_t handle) {
  const ScriptTimer* t = live_timer(handle);
  return t ? t->end_time - Game_time : -1.0f;
}

int32_t Daravu_MakeTimerHandle(int slot) {
  return static_cast<int32_t>(Script_timer_serial << 8 | static_cast<uint32_t>(slot & 0xff));
}

void Daravu_ProcessTimers() {
  for (int slot = 0; slot < MAX_SCRIPT_TIMERS; slot++) {
    ScriptTimer& t = Script_timers[slot];
    if (!(t.flags & STF_IN_USE)) continue;
    const float now = Game_time;

    if ((t.flags & STF_WATCH) && watched_gone(t.watched_object)) {
      t.repeat_count = 0;
      const uint32_t handle = t.handle;
      cancel(t, true);
      LOG_DEBUG("DARAVU TIMER: Cancelling Timer (%d/%d)", static_cast<int32_t>(handle), slot);
      continue;
    }

    bool fire = false;
    bool ended = false;
    if (now >= t.next_fire_time) {
      fire = true;
      if (t.flags & STF_REPEAT) {
        if (t.repeat_count == -1) {
          t.next_fire_time += t.interval;
        } else if (--t.repeat_count > 0) {
          t.next_fire_time += t.interval;
        } else {
          t.repeat_count = 0;
          ended = true;
        }
      }
    }
    if ((!(t.flags & STF_REPEAT) || t.repeat_count != -1) && now >= t.end_time) {
      fire = true;
      ended = true;
    }

    if (owned_by_object(t.flags) && !ObjGet(static_cast<uint32_t>(t.owner))) {
      t.flags &= static_cast<uint16_t>(~STF_IN_USE);
      continue;
    }

    const uint32_t fired = t.handle;
    if (fire) {
      ScriptEventInfo info{};
      info.timer.id = t.id;
      info.timer.game_time = now;
      deliver(t.flags, t.owner, SEV_TIMER, &info);
    }
    // The handler may have cancelled this timer and made a new one in its slot: that one stays.
    if (ended && t.handle == fired) t.flags &= static_cast<uint16_t>(~STF_IN_USE);
  }
}

void Daravu_ClearAllTimers() {
  for (ScriptTimer& t : Script_timers) t.flags = 0;
}

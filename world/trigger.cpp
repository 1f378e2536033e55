// The trigger table: its start-up, the lookup by face and switching triggers on and off. Firing
// them is the game's (game/level_triggers.cpp).
#include "world/trigger.h"

#include <cstdlib>
#include <cstring>

// Records are reached by a linear search on room and face or directly by index; both stop at
// Num_triggers and at MAX_TRIGGERS, so an oversized count never reads past the array.
trigger Triggers[MAX_TRIGGERS];
int32_t Num_triggers = 0;

namespace {

bool g_trigger_exit_registered = false;

}  // namespace

void InitTriggers() {
  for (trigger& t : Triggers) {
    std::memset(static_cast<void*>(&t), 0, sizeof(t));
    // Zero could pass for a real room, face or script number, so "none" needs -1 after the memset.
    t.room = -1;
    t.face = -1;
    t.script_module = -1;
  }
  Num_triggers = 0;
  // atexit keeps every registration, so repeated start-ups must not add another.
  if (!g_trigger_exit_registered) {
    g_trigger_exit_registered = true;
    atexit(ShutdownTriggers);
  }
}

void ShutdownTriggers() { Num_triggers = 0; }

trigger* FindTriggerByRoomFace(int roomnum, int facenum) {
  for (int i = 0; i < Num_triggers && i < MAX_TRIGGERS; i++) {
    if (Triggers[i].room == roomnum && Triggers[i].face == facenum) return &Triggers[i];
  }
  return nullptr;
}

void TriggerSetEnabled(int trignum, bool enabled) {
  if (trignum < 0 || trignum >= Num_triggers || trignum >= MAX_TRIGGERS) return;
  // Other bits survive: flags 0xA (one-shot, disabled) become 0x8 when enabled.
  if (enabled)
    Triggers[trignum].flags &= static_cast<uint16_t>(~TF_DISABLED);
  else
    Triggers[trignum].flags |= TF_DISABLED;
}

bool TriggerIsEnabled(int trignum) {
  if (trignum < 0 || trignum >= Num_triggers || trignum >= MAX_TRIGGERS) return false;
  return !(Triggers[trignum].flags & TF_DISABLED);
}

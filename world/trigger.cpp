// The trigger table and the firing rules of trigger faces.
#include "world/trigger.h"

#include <cstdlib>
#include <cstring>

#include "game/level_goals.h"
#include "objects/object.h"
#include "platform/log.h"
#include "scripting/script_events.h"
#include "world/room.h"

trigger Triggers[MAX_TRIGGERS];
int32_t Num_triggers = 0;

namespace {

bool g_trigger_exit_registered = false;

}  // namespace

void InitTriggers() {
  for (trigger& t : Triggers) {
    std::memset(static_cast<void*>(&t), 0, sizeof(t));
    t.room = -1;
    t.face = -1;
    t.script_module = -1;
  }
  Num_triggers = 0;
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

namespace {

// The activator bit of an object (weapons by their topmost parent), 0 for kinds that fire nothing.
uint16_t TriggerActivatorClass(object* obj) {
  switch (obj->type) {
    case OBJ_PLAYER: return AT_PLAYER;
    case OBJ_ROBOT:
    case OBJ_BUILDING: return AT_ROBOT;
    case OBJ_CLUTTER: return AT_CLUTTER;
    case OBJ_WEAPON: {
      object* top = ObjGetUltimateParent(obj);
      if (!top) return 0;
      if (top->type == OBJ_PLAYER) return AT_PLAYER_WEAPON;
      if (top->type == OBJ_ROBOT || top->type == OBJ_BUILDING) return AT_ROBOT_WEAPON;
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

void CheckTrigger(int roomnum, int facenum, object* obj, bool hit) {
  if (!obj || roomnum < 0 || roomnum > Highest_room_index || !Room_table[roomnum].used) return;
  room& r = Room_table[roomnum];
  if (facenum < 0 || facenum >= r.num_faces) return;
  face& f = r.faces[facenum];
  if (!(f.flags & FF_HAS_TRIGGER)) return;
  trigger* t = FindTriggerByRoomFace(roomnum, facenum);
  if (!t) return;
  if (t->flags & (TF_DISABLED | TF_DEAD)) return;
  bool portal_face = f.portal != FACE_NO_PORTAL;
  if (portal_face && hit) return;
  uint16_t cls = TriggerActivatorClass(obj);
  if (!(cls & t->activators)) return;

  int trignum = static_cast<int>(t - Triggers);
  LOG_DEBUG("Hit trigger %d", trignum);
  ScriptEventInfo info{};
  info.collide.it_handle = obj->handle;
  Daravu_SendTriggerEvent(trignum, SEV_COLLIDE, &info);

  if (t->flags & TF_ONESHOT) {
    t->flags |= TF_DEAD;
    if (!portal_face) f.flags |= FF_DESTROYED;
  }
  if (t->flags & TF_INFORM_GOALS) Level_goals.Inform(LIT_TRIGGER, LIT_COND_TRIGGER_FIRED, trignum);
}

void TriggerSetEnabled(int trignum, bool enabled) {
  if (trignum < 0 || trignum >= Num_triggers || trignum >= MAX_TRIGGERS) return;
  if (enabled)
    Triggers[trignum].flags &= static_cast<uint16_t>(~TF_DISABLED);
  else
    Triggers[trignum].flags |= TF_DISABLED;
}

bool TriggerIsEnabled(int trignum) {
  if (trignum < 0 || trignum >= Num_triggers || trignum >= MAX_TRIGGERS) return false;
  return !(Triggers[trignum].flags & TF_DISABLED);
}

// The firing of the level's triggers: an object of an allowed kind that hits a trigger's face (or
// flies through it, for a portal face) fires the level script's event, kills a one-shot trigger and
// tells the level goals when they watch it. The trigger table itself is the world's (world/trigger.h).
#include <cstdint>

#include "game/game_calls.h"
#include "game/level_goals.h"
#include "objects/object.h"
#include "platform/log.h"
#include "scripting/script_events.h"
#include "world/room.h"
#include "world/trigger.h"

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

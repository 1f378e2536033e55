// The AI frame of one robot: animation and the shots it asks for, the think step with its memory,
// target search and vision, the script event, goals, movement and firing, the walkers' stances, the
// alert animations, the decay of awareness, the count of robots fighting the player and, on a
// server, the fire state handed to the clients. Also the per-frame notification of the robots the
// player saw.
#include <algorithm>
#include <cmath>

#include "ai/ai_anim.h"
#include "ai/ai_frame.h"
#include "ai/ai_goal_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "ai/ai_steer.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_objects.h"
#include "objects/attach.h"
#include "objects/object.h"
#include "physics/fvi_list.h"
#include "physics/phys_state.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/weapon_battery.h"
#include "player/weapon_draw.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "scripting/script_events.h"
#include "tables/object_info.h"
#include "view/view_objects.h"

namespace {

constexpr float THINK_RANGE = 100.0f;
constexpr int MAX_THINK_LIST = 100;
// Decay of awareness a second: slow while the target or the player was sensed lately.
constexpr float SLOW_DECAY = 0.8333333f;
constexpr float FAST_DECAY = 20.0f;
// Seconds after which a robot no longer counts as engaging the player without seeing or hearing it.
constexpr float ENGAGE_MEMORY = 4.0f;
// One in ten: the chance of an alert or idle variant on a tick.
constexpr float VARIANT_CHANCE = 3276.7f;

// The fire state (flags, battery) a server last sent for each object slot, and the object it was
// sent for: a new object in the slot starts from the cleared state a client gives a new object.
struct sent_fire_state {
  uint32_t handle;
  uint8_t flags;
  int8_t battery;
};
sent_fire_state g_sent[MAX_OBJECTS];

bool ai_object(const object* obj) { return obj && obj->ai && obj->type != OBJ_NONE; }

// The battery a fire state names when it names one of the model's (at most 21).
bool battery_of(object* obj, int b, const static_wb_info** def) {
  if (b < 0 || b >= MAX_WBS_PER_OBJ || b >= WBBatteryCount(obj) || !obj->weapon_batteries) return false;
  *def = WBGetDefinition(obj, b);
  return *def != nullptr;
}

void move_children(object* obj, bool idle, bool* moved) {
  if (*moved || idle) return;
  *moved = true;
  AttachUpdateChildren(obj);
}

// Keeps the speed the movement set against drag: thrust balancing drag at this velocity.
void hold_speed(object* obj) {
  const float speed = vm_Length(&obj->phys.velocity);
  if (!(speed > 0.1f) || !(speed <= 2.0f * obj->ai->max_velocity)) return;
  if (!(obj->phys.drag > 0) || !(obj->phys.mass > 0)) return;
  obj->phys.phys_flags |= PF_USES_THRUST;
  obj->phys.rot_thrust = {0, 0, 0};
  obj->phys.thrust = obj->phys.velocity * obj->phys.drag;
}

// A frame in which int(t + n / 32) changes: once a second, staggered by slot.
bool tick(const object* obj) {
  const float phase = static_cast<float>(OBJNUM(obj)) / 32.0f;
  return static_cast<int>(Game_time - Frametime + phase) != static_cast<int>(Game_time + phase);
}

void request_anim(object* obj, int state) {
  const int8_t s = static_cast<int8_t>(state);
  GoalAddGoal(obj, GOAL_DEATH_ANIM, &s, 100, 1.0f, 0, -1, 0);
}

void count_engagement(const object* obj) {
  const ai_record* ai = obj->ai;
  if (!(ai->awareness > AWARE_NOTICE) || !Player_object || ai->target_handle != Player_object->handle) return;
  if (Game_time - ai->last_see_target_time > ENGAGE_MEMORY || Game_time - ai->last_hear_target_time > ENGAGE_MEMORY)
    return;
  if (obj->parent == Player_object->handle) return;
  Robots_engaging_player++;
}

}  // namespace

void AIResetSentFireStates() {
  for (sent_fire_state& s : g_sent) s = {OBJECT_HANDLE_NONE, 0, 0};
}

void AIUpdateMemory(object* obj) {
  if (!ai_object(obj)) return;
  ai_record* ai = obj->ai;
  ai->think_interval -= Frametime;
  if (!(ai->think_interval <= 0)) return;
  ai->think_interval = 3.0f + 2.0f * static_cast<float>(game_rand()) / 32767.0f;
  int16_t list[MAX_THINK_LIST];
  const int n = fvi_ListObjectsNearPoint(&obj->pos, obj->room, THINK_RANGE, list, MAX_THINK_LIST, 0, 1, 0, 0);
  ai_memory& now = ai->memory[0];
  now.num_enemies = now.num_friends = 0;
  for (int i = 0; i < n; i++) {
    if (list[i] < 0 || list[i] >= MAX_OBJECTS) continue;
    object* other = &Objects[list[i]];
    if (other == obj) continue;
    if (AIIsEnemyOf(obj, other))
      now.num_enemies++;
    else if (AIIsFriendOf(obj, other))
      now.num_friends++;
  }
  now.shields = obj->shields;
  AIDoFreud(obj);
  for (int k = AI_MEM_DEPTH - 1; k > 0; k--) ai->memory[k] = ai->memory[k - 1];
  ai_memory& fresh = ai->memory[0];
  fresh.shields = obj->shields;
  fresh.times_hit = fresh.spare = fresh.hits_made = fresh.shots_noticed = 0;
}

void ai_decrease_awareness(object* obj) {
  if (!ai_object(obj)) return;
  ai_record* ai = obj->ai;
  if (ai->awareness == 0.0f && !(ai->flags & AIF_PERSISTENT)) AIPathFree(&ai->path);
  const float now = Game_time;
  const bool recent = now - ai->last_seen_by_player_time < 20.0f || now - ai->last_see_target_time < 25.0f ||
                      now - ai->last_hear_target_time < 25.0f;
  const float rate = recent ? SLOW_DECAY : FAST_DECAY;
  ai->awareness -= rate * Frametime;
  if (!(ai->awareness >= 0)) ai->awareness = 0;
}

void AIUpdateAlertAnim(object* obj) {
  if (!ai_object(obj)) return;
  ai_record* ai = obj->ai;
  const int state = ai->anim_state;
  if (ai->awareness <= AWARE_NOTICE) {
    if (state == AS_ALERT && ai->next_anim_state != AS_ALERT_TO_CLASS_0) {
      request_anim(obj, AS_IDLE);
    } else if (state == AS_IDLE && ai->next_anim_state != AS_IDLE_TO_CLASS_0 && tick(obj) &&
               static_cast<float>(game_rand()) < VARIANT_CHANCE) {
      request_anim(obj, AS_IDLE_VARIANT);
    }
    return;
  }
  if (state == AS_BIRTH || state == AS_IDLE || state == AS_IDLE_VARIANT) {
    request_anim(obj, AS_ALERT);
  } else if (state == AS_ALERT && !(ai->flags & AIF_NO_ALERT_ANIM)) {
    const anim_entry* variant = AIAnimEntry(obj, ai->movement_class, AS_ALERT_VARIANT);
    if (variant && variant->to != 0 && tick(obj) && static_cast<float>(game_rand()) < VARIANT_CHANCE)
      request_anim(obj, AS_ALERT_VARIANT);
  }
}

void AIWalkerUpdateStance(object* obj) {
  if (!ai_object(obj)) return;
  ai_record* ai = obj->ai;
  const float speed = vm_Length(&obj->phys.velocity);
  const float turn = vm_Length(&obj->phys.rotvel);
  const int state = ai->anim_state;
  if (ai->movement_class == MC_STANDING) {
    if (!(speed > 0.01f) && !(turn > 0.01f)) return;
    if (ai->next_anim_state != -1) return;
    if (state == AS_ALERT) {
      request_anim(obj, AS_ALERT_TO_CLASS_0 + MC_WALKING);
    } else if (state == AS_BIRTH || state == AS_IDLE || state == AS_IDLE_VARIANT) {
      request_anim(obj, AS_IDLE_TO_CLASS_0 + MC_WALKING);
    } else {
      return;
    }
    obj->phys.velocity = {0, 0, 0};
  } else if (ai->movement_class == MC_WALKING) {
    if (speed > 0.01f || turn > 0.01f) return;
    if (state == AS_ALERT)
      request_anim(obj, AS_ALERT_TO_CLASS_0);
    else if (state == AS_IDLE)
      request_anim(obj, AS_IDLE_TO_CLASS_0);
  }
}

bool AICheckCircleDistance(object* obj, object* target, float dist, float circle, uint32_t* status) {
  if (!ai_object(obj) || !status) return false;
  const ai_record* ai = obj->ai;
  const bool awake = ai->awareness > AWARE_NOTICE || (ai->flags & AIF_PERSISTENT);
  if (*status & AIS_IN_CIRCLE) {
    if (dist > 1.5f * circle || !awake) {
      *status &= ~AIS_IN_CIRCLE;
      return false;
    }
    return true;
  }
  if (dist <= circle + 0.1f && (ai->awareness >= AWARE_NOTICE || (ai->flags & AIF_PERSISTENT))) {
    *status |= AIS_IN_CIRCLE;
    if (target) AINotify(obj, AIN_NEAR_TARGET, target);
    return true;
  }
  return false;
}

void AIUpdateTargetCircle(object* obj) {
  if (!ai_object(obj)) return;
  ai_record* ai = obj->ai;
  if (object* t = ObjGet(ai->target_handle))
    AICheckCircleDistance(obj, t, ai->dist_to_target_seen, ai->circle_distance, &ai->status);
  else
    ai->status &= ~AIS_IN_CIRCLE;
  ai->status &= ~AIS_MELEE_ENGAGED;
}

bool AISendFrameEvent(object* obj) {
  ScriptEventInfo ev{};
  Daravu_SendObjectEvent(obj, SEV_AI_FRAME, &ev);
  return true;
}

void AIFrameAllNotify() {
  if (NetworkGame()) {
    if (!NetworkServer()) return;
    for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
      if (Objects[i].type != OBJ_NONE && Objects[i].ai) AINotify(&Objects[i], AIN_FRAME, nullptr);
    return;
  }
  for (int i = 0; i < Num_rendered_ai && i < MAX_RENDERED_AI; i++) {
    const int objnum = Rendered_ai_list[i];
    if (objnum >= 0 && objnum < MAX_OBJECTS) AINotify(&Objects[objnum], AIN_FRAME, nullptr);
  }
}

void AIRunObjectFrame(object* obj) {
  if (!ai_object(obj)) return;
  ai_record* ai = obj->ai;
  obj->phys.phys_flags &= ~PF_USES_THRUST;
  obj->phys.thrust = {0, 0, 0};
  obj->phys.rot_thrust = {0, 0, 0};
  if (obj->type == OBJ_GHOST) return;
  // Scripts write awareness raw: a NaN counts as asleep.
  if (std::isnan(ai->awareness)) ai->awareness = 0;
  const bool server = NetworkServer();
  if (ai->flags & AIF_DISABLED) return;

  ai_do_animation(obj, Frametime);
  const bool idle = ai->anim_state == AS_IDLE;
  bool children_moved = false;
  if (DemoState == DS_PLAYING) return;

  const static_wb_info* def = nullptr;
  if ((obj->weapon_fire_flags & 0x1) && !(obj->flags & (OF_AI_FLAG_4 | OF_DYING)) &&
      battery_of(obj, ai->anim_fire_battery, &def)) {
    CreateOnOffWeaponSpray(obj, def, ai->anim_fire_battery);
    if (!NetworkClient() && WBIsBatteryReady(obj, def, ai->anim_fire_battery) &&
        (!Cinematic_IsRunning() || (ai->status & AIS_FIRE_IN_CINEMATIC)))
      WBFireBattery(obj, def, ai->anim_fire_battery, ai->anim_fire_battery, 1.0f);
  }
  if (obj->weapon_fire_flags & 0x2) FireOnOffWeapon(obj);
  if (NetworkClient()) {
    move_children(obj, idle, &children_moved);
    return;
  }
  if ((ai->flags & AIF_ALWAYS_ALERT) && ai->awareness < AWARE_ALERT) ai->awareness = AWARE_ALERT;
  // The fire state as this frame's animation left it, for the clients (it is cleared next).
  const uint8_t fire_flags = obj->weapon_fire_flags;
  const int8_t fire_battery = ai->anim_fire_battery;
  obj->weapon_fire_flags = 0;
  if (obj->flags & OF_DEAD) {
    move_children(obj, idle, &children_moved);
    return;
  }

  AIUpdateMemory(obj);
  if (ai->flags & AIF_TARGET_BY_HIT) AIFindTarget(obj);
  if (ai->notify_flags & (1u << AIN_SEE_TARGET)) AICheckTargetVis(obj);
  AIUpdateTargetCircle(obj);

  if (ai->awareness != 0.0f || (ai->flags & AIF_PERSISTENT)) {
    AISendFrameEvent(obj);
    if (ai->ai_type == AIT_BIRD_FLOCK1) ai->flags |= AIF_SCAN_FRIENDS;
    AIScanNeighbours(obj);
    GoalDoFrame(obj);
    if (obj->control_type == CT_AI) {
      if (ai->anim_state != AS_FLINCH) {
        ai_move(obj);
        hold_speed(obj);
      }
      move_children(obj, idle, &children_moved);
      if (!(ai->status & AIS_MELEE_ENGAGED) && !(ai->flags & AIF_DONT_FIRE)) AIDoFiring(obj);
    } else if (obj->movement_type == MT_WALKING && ai->anim_state == AS_DEATH) {
      vector dir{0, 0, 0};
      bool done = false;
      const vector here = obj->pos;
      AIMoveToPos(obj, &here, 1.5f, false, &dir, &done);
      if (!done) AIMoveTowardsDir(obj, &dir, 1.0f);
    }
  }
  move_children(obj, idle, &children_moved);
  if (obj->movement_type == MT_WALKING) AIWalkerUpdateStance(obj);
  if (obj->control_type == CT_AI) {
    AIUpdateAlertAnim(obj);
    if (obj->control_type == CT_AI) ai_decrease_awareness(obj);
  }
  count_engagement(obj);

  if (server) {
    sent_fire_state& last = g_sent[OBJNUM(obj)];
    if (last.handle != obj->handle) last = {obj->handle, 0, 0};
    if (last.flags != fire_flags || last.battery != fire_battery) {
      last = {obj->handle, fire_flags, fire_battery};
      MultiSendObjectControl(obj, fire_flags, static_cast<uint8_t>(fire_battery));
    }
  }
}

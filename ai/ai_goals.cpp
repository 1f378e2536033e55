// AI goal slots: adding goals (and the fire, animation and melee commands that take no slot),
// their enablers, choosing the goal that drives the object, and ending goals.
#include <algorithm>
#include <climits>
#include <cstring>

#include "ai/ai_anim.h"
#include "ai/ai_goal_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "tables/object_info.h"

// Adds goals to a robot's fixed slots, decides which goal drives it and ends goals. GoalAddGoal
// hands three command types to the battery and animation handlers, which take no slot; other types
// get a bounded influence, a slot from alloc_slot, fresh fields and then their parameters from
// store_params. Slots below NUM_ACTIVATION_LEVELS are priority levels, and GoalSelectCurrent takes
// the highest one whose target and enablers pass; the slots above them are the blend slots.
// GoalClearGoal may ask the scripts before it empties a slot. The uid drawn from this counter ties
// the robot's path to the goal it was built for.
int32_t AI_goal_uid_counter = 0;

namespace {

constexpr float MAX_INFLUENCE = 10000.0f;
constexpr int BLEND_LEVEL = 100;
// Battery flags that make a fire command start the battery's own fire animation.
constexpr uint16_t WBF_ANIMATED_FIRE = 0x41;
constexpr uint32_t AF_NOTIFY = 0x2;

// A goal outside this robot's own array gives -1, which makes GoalClearGoal ignore it.
int slot_of(const object* obj, const ai_goal* goal) {
  const ptrdiff_t d = goal - obj->ai->goals;
  return d >= 0 && d < MAX_GOALS ? static_cast<int>(d) : -1;
}

float bounded_influence(float influence) {
  // NaN fails both comparisons below and would pass through unbounded, so AIFinite has to come
  // first.
  influence = AIFinite(influence);
  if (influence > MAX_INFLUENCE) {
    LOG_DEBUG("Goal added with too much influence -- bashing down");
    return MAX_INFLUENCE;
  }
  if (influence < 0) {
    LOG_DEBUG("Goal added with negative influence -- bashing to zero");
    return 0.0f;
  }
  return influence;
}

// Levels below NUM_ACTIVATION_LEVELS own the slot of the same index, and a new goal replaces the
// old one there unless it is permanent. Higher levels share the blend slots. Returns -1 when
// nothing may be replaced.
int alloc_slot(object* obj, int level, float influence) {
  ai_goal* goals = obj->ai->goals;
  if (level < 0) {
    LOG_DEBUG("AI: Bashed an invalid activation level to zero");
    level = 0;
  }
  int slot = -1;
  if (level < NUM_ACTIVATION_LEVELS) {
    ai_goal& g = goals[level];
    if (g.used) {
      if (g.flags & GF_PERMANENT) return -1;
      GoalClearGoal(obj, &g, -1);
    }
    slot = level;
  } else {
    if (level != BLEND_LEVEL) LOG_DEBUG("AI: Bashed an invalid activation blend level to blend level");
    for (int i = NUM_ACTIVATION_LEVELS; i < MAX_GOALS && slot < 0; i++)
      if (!goals[i].used) slot = i;
    // With the blend slots full, the weakest goal that is not permanent gives way, but only to a
    // strictly stronger one: against a weakest influence of 0.5, a new 0.5 is refused and 0.6
    // takes the slot. Among equals the lowest slot goes.
    if (slot < 0) {
      int weakest = -1;
      for (int i = NUM_ACTIVATION_LEVELS; i < MAX_GOALS; i++) {
        if (goals[i].flags & GF_PERMANENT) continue;
        if (weakest < 0 || goals[i].influence < goals[weakest].influence) weakest = i;
      }
      if (weakest < 0 || !(influence > goals[weakest].influence)) return -1;
      GoalClearGoal(obj, &goals[weakest], -1);
      slot = weakest;
    }
  }
  // Only the used mark is set here; the other fields still hold the previous goal's values until
  // the caller fills them.
  goals[slot].used = 1;
  return slot;
}

// The index counts 4-byte units, while block_vector takes a byte offset, so index 1 and offset 4
// name the same place. The copy avoids any demand on the block's alignment.
int32_t block_int(const void* params, int index) {
  int32_t v;
  memcpy(&v, static_cast<const uint8_t*>(params) + 4 * index, sizeof v);
  return v;
}

vector block_vector(const void* params, int offset) {
  vector v;
  memcpy(&v, static_cast<const uint8_t*>(params) + offset, sizeof v);
  return v;
}

// The movement class as an index of the animation rows; -1 for a value no row has.
int anim_class(const ai_record* ai) { return ai->movement_class < NUM_MOVEMENT_CLASSES ? ai->movement_class : -1; }

// Fire a weapon battery: block {u16 battery, u8 firing state}.
int command_fire(object* obj, const void* params) {
  ai_record* ai = obj->ai;
  if (!params) return -1;
  uint16_t battery;
  memcpy(&battery, params, sizeof battery);
  const uint8_t state = static_cast<const uint8_t*>(params)[2];
  const int model = obj->model_num;
  // A bad or unloaded model counts as having no batteries, so the check below refuses every index.
  const int batteries =
      model >= 0 && model < MAX_POLY_MODELS && Poly_models[model].used ? Poly_models[model].num_wbs : 0;
  if (battery >= MAX_WBS_PER_OBJ || battery >= batteries || !obj->weapon_batteries) {
    LOG_DEBUG("GoalAddGoal wb_index %d > MAX_WBS_PER_OBJ", battery);
    return -1;
  }
  const int cur = ai->anim_state;
  // A shot is taken only from the alert state with no flinch pending, or from the recoil of the
  // previous shot.
  if ((cur == AS_ALERT && ai->next_anim_state != AS_FLINCH) || cur == AS_FIRE_RECOIL) {
    ai->next_anim_state = AS_FIRE;
    ai->fire_battery = static_cast<int8_t>(battery);
    obj->weapon_batteries[battery].anim_mask = state;
    obj->anim_flags |= AF_NOTIFY;
    // The static battery table is indexed only for a generic type with an id in range; for other
    // objects anim_fire_battery stays as it was.
    const object_info* oi = IsGenericType(obj->type) && obj->id < MAX_OBJECT_IDS ? &Object_info[obj->id] : nullptr;
    if (oi && oi->static_wb && (oi->static_wb[battery].flags & WBF_ANIMATED_FIRE))
      ai->anim_fire_battery = static_cast<int8_t>(battery);
    return 0;
  }
  // An idle robot is started towards alert but the shot is not remembered: the result is still -1,
  // and the caller has to ask again later.
  if (cur == AS_IDLE && anim_class(ai) >= 0) {
    ai->next_anim_state = static_cast<int8_t>(AS_ALERT_TO_CLASS_0 + ai->movement_class);
    obj->anim_flags |= AF_NOTIFY;
  }
  return -1;
}

// Request an animation state: block {i8 state}.
int command_anim(object* obj, const void* params) {
  ai_record* ai = obj->ai;
  if (!params) return -1;
  int s = static_cast<const int8_t*>(params)[0];
  // A pending scripted animation is not replaced by ordinary requests.
  if (ai->next_anim_state == AS_SCRIPTED) return -1;
  const int k = anim_class(ai);
  const int cur = ai->anim_state;
  const anim_entry* a = AIAnimEntry(obj, k, cur);
  const anim_entry* b = AIAnimEntry(obj, k, s);
  // When the current and the requested state use the same frames, the switch happens at once
  // through AIUpdateAnim instead of following the transition rules below. An entry whose last
  // frame is 0 does not qualify.
  if (s >= 0 && s < NUM_ANIMS_PER_CLASS && a && b && a->from == b->from && a->to == b->to && a->to != 0 && b->to != 0) {
    ai->next_anim_state = static_cast<int8_t>(s);
    AIUpdateAnim(obj);
    return 0;
  }
  switch (cur) {
    case AS_ALERT:
      if (s == AS_FLINCH) {
        // Works out how much of the alert animation is left, skipping an empty frame range that
        // would divide by zero. With anim_time 4 over frames 10 to 30, frame 15 leaves 4 / 20 * 15
        // = 3 and the flinch is refused; frame 20 leaves 2 and it is accepted.
        if (obj->anim_end_frame != obj->anim_start_frame) {
          const float left =
              obj->anim_time / (obj->anim_end_frame - obj->anim_start_frame) * (obj->anim_end_frame - obj->anim_frame);
          if (left > 2.5f) return -1;
        }
        // Cuts the running animation to a tenth of its time so that the flinch follows quickly.
        obj->anim_time /= 10.0f;
      } else if (s == AS_ALERT_VARIANT) {
        if (ai->next_anim_state != -1) return -1;
      } else if (s == AS_IDLE) {
        // Idle is not entered directly: the request becomes the transition state of the robot's
        // movement class, and is refused if the model has no such animation.
        if (k < 0) return -1;
        s = AS_IDLE_TO_CLASS_0 + k;
        const anim_entry* to_idle = AIAnimEntry(obj, k, s);
        if (!to_idle || to_idle->to == 0) return -1;
      }
      ai->next_anim_state = static_cast<int8_t>(s);
      obj->anim_flags |= AF_NOTIFY;
      return 0;
    case AS_IDLE:
      if (s == AS_ALERT && k >= 0) {
        ai->next_anim_state = static_cast<int8_t>(AS_ALERT_TO_CLASS_0 + k);
        obj->anim_flags |= AF_NOTIFY;
      } else if (s == AS_IDLE_VARIANT) {
        const anim_entry* v = AIAnimEntry(obj, k, AS_IDLE_VARIANT);
        if (v && v->to != 0) {
          ai->next_anim_state = AS_IDLE_VARIANT;
          obj->anim_flags |= AF_NOTIFY;
        }
      }
      // Zero here does not prove that a change was queued: requests other than alert or a present
      // idle variant are dropped with the same result.
      return 0;
    case AS_IDLE_VARIANT:
    case AS_BIRTH:
      if (s != AS_ALERT || k < 0) return -1;
      ai->next_anim_state = static_cast<int8_t>(AS_ALERT_TO_CLASS_0 + k);
      return 0;
    default: return -1;
  }
}

// Melee attack: block of four bytes, the fourth selecting the attack.
int command_melee(object* obj, const void* params) {
  ai_record* ai = obj->ai;
  const int cur = ai->anim_state;
  if (cur == AS_ALERT || cur == AS_MELEE1_RECOIL || cur == AS_MELEE2_RECOIL) {
    // A missing block counts as selector 0 and so picks AS_MELEE2.
    const uint8_t selector = params ? static_cast<const uint8_t*>(params)[3] : 0;
    ai->next_anim_state = selector ? AS_MELEE1 : AS_MELEE2;
    obj->anim_flags |= AF_NOTIFY;
    return 0;
  }
  if (cur == AS_IDLE && anim_class(ai) >= 0) {
    ai->next_anim_state = static_cast<int8_t>(AS_ALERT_TO_CLASS_0 + ai->movement_class);
    obj->anim_flags |= AF_NOTIFY;
  }
  return -1;
}

void store_params(object* obj, ai_goal& g, const void* params) {
  const float now = Game_time;
  switch (g.type) {
    case AIG_GET_TO_OBJ: {
      g.target = params ? block_int(params, 0) : -1;
      const object* t = ObjGet(static_cast<uint32_t>(g.target));
      if (t)
        g.target_pos = t->pos;
      else
        g.target = -1;
      // GoalDoFrame rebuilds a path once the time has passed next_path_time, so storing the
      // present time makes the path due straight away.
      g.next_path_time = now;
      break;
    }
    case AIG_ATTACH_TO_OBJ:
    case AIG_ATTACH_OBJ: {
      g.target = params ? block_int(params, 0) : -1;
      // The attachment parameters start at byte 16 of the block; the target handle is at byte 0.
      if (params) memcpy(g.params, static_cast<const uint8_t*>(params) + 16, sizeof g.params);
      const object* t = ObjGet(static_cast<uint32_t>(g.target));
      if (t)
        g.target_pos = t->pos;
      else
        g.target = -1;
      // Attach goals build their path immediately. On success the next rebuild waits at least
      // about 2 seconds; on failure it is due at once.
      if (t && AIPathAllocPath(obj, obj->ai, &g, obj->room, &obj->pos, t->room, &t->pos, obj->handle, OBJNUM(t)))
        g.next_path_time = now + 2.0f + AIRand01();
      else
        g.next_path_time = now;
      break;
    }
    case AIG_DODGE_OBJ:
    case AIG_MOVE_RELATIVE_OBJ_VEC:
    case AIG_MOVE_AWAY_FROM_OBJ:
    case AIG_GET_AROUND_OBJ:
      // Without a block the target stays as the slot's previous goal left it.
      if (params) g.target = block_int(params, 0);
      break;
    case AIG_WANDER_AROUND: g.next_path_time = now; break;
    case AIG_GUARD_AREA:
    case AIG_GET_TO_POS:
      if (params) {
        // The block holds the room or cell first and the position from byte 4.
        g.target = block_int(params, 0);
        g.target_pos = block_vector(params, 4);
      }
      if (g.type == AIG_GET_TO_POS) g.next_path_time = now;
      break;
    case AIG_FOLLOW_PATH: {
      if (params) {
        g.target = block_int(params, 0);
        // Nodes are 16-bit in the goal: first, last, current.
        const uint16_t nodes[3] = {static_cast<uint16_t>(block_int(params, 1)),
                                   static_cast<uint16_t>(block_int(params, 3)),
                                   static_cast<uint16_t>(block_int(params, 2))};
        // The block's order is path, first, current, last, while the goal keeps first, last,
        // current: a block of 5, 0, 2, 9 gives target 5 and nodes 0, 9, 2. GoalDoFrame checks
        // these nodes against the path before using them.
        memcpy(g.params, nodes, sizeof nodes);
      }
      g.next_path_time = now;
      break;
    }
    // Stores the pointer itself, not the data behind it, so that data must outlive the goal if it
    // is to be read later.
    case AIG_SCRIPTED: memcpy(g.params, &params, sizeof params); break;
    default: break;
  }
}

// Such a target only disables the goal; it keeps its slot and can drive again if the target
// recovers.
bool target_blocks(const object* t) {
  if (t->type == OBJ_GHOSTPLAYER || (t->flags & (OF_DYING | OF_AI_FLAG_4))) return true;
  if (t->type == OBJ_PLAYER && t->id < MAX_PLAYERS && (Players[t->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    return true;
  return false;
}

bool enabler_passes(object* obj, int slot, int index) {
  const ai_record* ai = obj->ai;
  ai_goal& g = obj->ai->goals[slot];
  const goal_enabler& e = g.enablers[index];
  const float now = Game_time;
  const float v = e.fvalue;
  switch (e.kind) {
    // The distance is the one GoalDoFrame last measured, not a fresh one. At exactly the limit
    // both the near and the far test pass.
    case GE_NEAR: return v >= g.dist;
    case GE_FAR: return g.dist >= v;
    case GE_AWARE_AT_MOST: return ai->awareness <= static_cast<float>(e.ivalue);
    case GE_AWARE_ABOVE: return ai->awareness > static_cast<float>(e.ivalue);
    case GE_SENSED_WITHIN: return v >= now - ai->last_see_target_time || v >= now - ai->last_hear_target_time;
    case GE_NOT_SENSED_WITHIN: return now - ai->last_see_target_time > v || now - ai->last_hear_target_time > v;
    case GE_STATUS_ANY: return (ai->status & e.mask) != 0;
    case GE_SCRIPTED: {
      ai_enabler_info info{slot, index};
      // The script's answer decides, and the script may change the goal slots during the call.
      return AINotify(obj, AIN_SCRIPTED_ENABLER, &info);
    }
    // The four fear kinds do not follow the order of fear_params: offsets 0 to 3 read entries 2,
    // 3, 1 and 0.
    case GE_FEAR_2: return v <= ai->fear_params[2];
    case GE_FEAR_2 + 1: return v <= ai->fear_params[3];
    case GE_FEAR_2 + 2: return v <= ai->fear_params[1];
    case GE_FEAR_2 + 3: return v <= ai->fear_params[0];
    case GE_AGE_ABOVE: return now - g.start_time > v;
    case GE_EXPIRES:
      if (v >= now - g.start_time) return true;
      // Testing an expired goal removes it, permanent or not, and without telling the scripts.
      // Merely selecting the current goal can therefore empty slots and free the path.
      GoalClearGoal(obj, &g, -1);
      return false;
    default: return true;
  }
}

// The tests of GoalSelectCurrent for one slot.
bool slot_enabled(object* obj, int slot) {
  ai_record* ai = obj->ai;
  ai_goal& g = ai->goals[slot];
  if (!g.used) return false;
  if (g.type & AIG_OBJECT_TYPES) {
    const uint32_t handle = (g.flags & GF_USE_AI_TARGET) ? ai->target_handle : static_cast<uint32_t>(g.target);
    const object* t = ObjGet(handle);
    // Without a live target, or while a scanning goal does not use the AI's target, an object goal
    // is off; dodging alone stays on, and its enablers are then skipped.
    if (((g.flags & GF_SCAN_MASK) && !(g.flags & GF_USE_AI_TARGET)) || !t) return g.type == AIG_DODGE_OBJ;
    if (target_blocks(t)) return false;
  }
  if (g.type == AIG_MELEE_TARGET && (ai->flags & AIF_NO_MELEE)) return false;
  // The count may come from a script or a saved record.
  const int n = std::min<int>(g.num_enablers, MAX_ENABLERS_PER_GOAL);
  // The used mark is read again before each enabler, because the one before may have expired the
  // goal or run a script that cleared it.
  for (int i = 0; i < n; i++)
    if (!g.used || !enabler_passes(obj, slot, i)) return false;
  return g.used != 0;
}

}  // namespace

// Reserves a slot without setting up the goal: type, uid, flags and enablers are left to the
// caller.
int GoalAllocSlot(object* obj, int level, float influence) {
  if (!obj || !obj->ai) return -1;
  return alloc_slot(obj, level, bounded_influence(influence));
}

// Returns the slot, or -1 when none is free to take. The command types return 0 or -1 instead, so
// their 0 is not a slot number.
int GoalAddGoal(object* obj, uint32_t goal_type, const void* params, int level, float influence, uint32_t flags,
                int guid, uint8_t subtype) {
  if (!obj || !obj->ai) return -1;
  switch (goal_type) {
    case AIG_FIRE_AT_OBJ: return command_fire(obj, params);
    case GOAL_DEATH_ANIM: return command_anim(obj, params);
    case AIG_MELEE_ATTACK: return command_melee(obj, params);
    default: break;
  }
  ai_record* ai = obj->ai;
  const float inf = bounded_influence(influence);
  const int slot = alloc_slot(obj, level, inf);
  if (slot < 0) return -1;
  ai_goal& g = ai->goals[slot];
  // A reused slot keeps the fields this does not set.
  g.type = goal_type;
  g.influence = inf;
  g.creation_time = g.start_time = Game_time;
  g.flags = flags;
  g.status = 0;
  g.num_enablers = 0;
  g.circle_dist = ai->circle_distance;
  g.guid = guid;
  g.subtype = subtype;
  // A new uid for each goal keeps a path built for the slot's former goal from passing as this
  // one's.
  g.uid = AI_goal_uid_counter++;

  // Runs after the type and uid are set, since attach goals hand the goal to the path builder in
  // here.
  store_params(obj, g, params);

  if (goal_type & AIG_OBJECT_TYPES) g.flags |= GF_OBJECT;
  if (goal_type & AIG_POSITION_TYPES) g.flags |= GF_POSITION;
  if (goal_type == AIG_MELEE_TARGET) g.flags |= GF_USE_AI_TARGET;
  // Comes after store_params so that the AI's own target replaces any target given in the block.
  if (g.flags & GF_USE_AI_TARGET) {
    g.target = static_cast<int32_t>(ai->target_handle);
    // Carries the robot's circle state over as the goal's reached state, which depends on the two
    // flags sharing one bit.
    g.status = (g.status & ~GS_REACHED) | (ai->status & AIS_IN_CIRCLE);
    g.dist = ai->dist_to_target;
  }
  // Awareness rises only if the new goal drives the robot now; a goal below a higher enabled
  // level, or in a blend slot, does not wake it.
  if ((g.flags & GF_KEEP_AWARE) && GoalSelectCurrent(obj) == &g) ai->awareness = std::max(ai->awareness, AWARE_ALERT);
  return slot;
}

int GoalAddEnabler(object* obj, int slot, uint8_t kind, const void* value, float weight, float param) {
  if (!obj || !obj->ai || slot < 0 || slot >= MAX_GOALS) return -1;
  ai_goal& g = obj->ai->goals[slot];
  if (g.num_enablers >= MAX_ENABLERS_PER_GOAL) {
    LOG_DEBUG("Object %d with goal %d has to many enablers", OBJNUM(obj), slot);
    return -1;
  }
  const int i = g.num_enablers;
  goal_enabler& e = g.enablers[i];
  e.kind = kind;
  // With no value given, the enabler keeps whatever its entry held before.
  if (value) {
    if (kind == GE_AWARE_AT_MOST || kind == GE_AWARE_ABOVE) {
      float f;
      memcpy(&f, value, sizeof f);
      f = AIFinite(f);
      // Awareness limits arrive as floats and are kept as whole numbers, so 12.7 becomes 12. The
      // bounds are tested first because converting an out-of-range float to int is undefined.
      e.ivalue = f >= static_cast<float>(INT_MAX)
                     ? INT_MAX
                     : (f <= static_cast<float>(INT_MIN) ? INT_MIN : static_cast<int32_t>(f));
    } else if (kind == GE_STATUS_ANY) {
      memcpy(&e.mask, value, sizeof e.mask);
    } else if (kind >= GE_NEAR && kind <= GE_EXPIRES && kind != GE_SCRIPTED) {
      memcpy(&e.fvalue, value, sizeof e.fvalue);
    }
  }
  e.weight = weight;
  e.param = param;
  e.time = Game_time;
  g.num_enablers = static_cast<uint8_t>(i + 1);
  return i;
}

void GoalClearGoal(object* obj, ai_goal* goal, int reason) {
  if (!obj || !obj->ai || !goal) return;
  const int slot = slot_of(obj, goal);
  if (slot < 0) return;
  // Marks the goal before the scripts run. A goal they add into this slot gets new flags without
  // the mark, which is how the replacement is noticed afterwards.
  goal->flags |= GF_CLEARING;
  bool answer = true;
  if (reason != -1) {
    int32_t s = slot;
    answer = AINotify(obj, reason, &s);
  }
  // A goal added into the slot while the scripts were told has replaced this one.
  if (!(goal->flags & GF_CLEARING)) return;
  goal->flags &= ~GF_CLEARING;
  // A goal kept on completion stays in its slot; a wander goal also gets its next destination
  // here, otherwise it would count as reached again.
  if (reason == AIN_GOAL_COMPLETE && (goal->flags & GF_KEEP_ON_COMPLETE)) {
    if (goal->type == AIG_WANDER_AROUND) GoalPickWanderTarget(obj, goal);
    return;
  }
  // A permanent goal goes only with reason -1, which also skips the notification and so cannot be
  // refused.
  if ((goal->flags & GF_PERMANENT) && reason != -1) return;
  // The scripts can keep the goal by answering false.
  if (!answer) return;
  goal->used = 0;
  // The path is freed only if it was built for this goal; another goal's path stays.
  if (obj->ai->path.goal_uid == goal->uid) AIPathFree(&obj->ai->path);
}

// Empties the slots without notifications and regardless of permanence. Dropping the clearing mark
// makes a GoalClearGoal still waiting on its scripts stop without further changes.
void GoalClearAllSlots(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  for (ai_goal& g : ai->goals) {
    g.flags &= ~GF_CLEARING;
    g.used = 0;
    if (ai->path.goal_uid == g.uid) AIPathFree(&ai->path);
  }
}

// Searches from the highest level down, so a higher enabled goal hides the lower ones. Blend slots
// are not considered, and the tests may run scripts or remove expired goals.
ai_goal* GoalSelectCurrent(object* obj) {
  if (!obj || !obj->ai) return nullptr;
  for (int slot = NUM_ACTIVATION_LEVELS - 1; slot >= 0; slot--)
    if (slot_enabled(obj, slot)) return &obj->ai->goals[slot];
  return nullptr;
}

bool GoalIsSlotEnabled(object* obj, int slot) {
  if (!obj || !obj->ai || slot < 0 || slot >= MAX_GOALS) return false;
  return slot_enabled(obj, slot);
}

float GoalGetScanRange(object* obj) {
  if (!obj || !obj->ai) return 0.0f;
  float range = 0;
  for (const ai_goal& g : obj->ai->goals) {
    if (!g.used || !(g.flags & GF_SCAN_MASK)) continue;
    range = (g.flags & GF_RAMPED_INFLUENCE) ? std::max(range, g.ramp_end) : 200.0f;
  }
  // Zero means that no goal scans. Otherwise the robot's own size is added: a single ramped goal
  // ending at 60 on a robot of size 5 gives 65.
  return range > 0 ? range + obj->size : 0.0f;
}

// AI notifications: what a robot does when it is hit, bumped, sees its target, hears a noise or a
// shot, or when its goals end, and the AI-notify event its scripts get; with the sensing helpers
// (target seen or heard, where to lead a target, how visible it is, where the robot aims).
#include <algorithm>
#include <cmath>

#include "ai/ai_anim.h"
#include "ai/ai_local.h"
#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "physics/fvi_list.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "view/view_objects.h"
#include "world/boa.h"

namespace {

// Turns game events into changes in a robot's ai record and into script events. AINotify is the
// way in: it filters the event, runs the built-in reaction if there is one, and for most kinds
// then sends the event to the object's scripts, which so find the record already updated. Hits and
// bumps can pick a new target through retarget; noises and shots work with the target the robot
// already has. Sensing a target stores its predicted place in last_target_pos, with a lead that
// depends on how visible the target is.
constexpr int MAX_NOISE_HEARERS = 50;
constexpr float SHOT_NOISE_RADIUS = 60.0f;
constexpr uint32_t PLAYER_FLAGS_CLOAK_VISIBLE = 0x8000;  // a cloaked ship's afterburner shows
constexpr uint32_t PLAYER_FLAGS_LIGHT_VISIBLE = 0x2000;  // a cloaked ship's headlight shows
constexpr int GUIDEBOT_ID = 0, GUIDEBOT_RED_ID = 2;

bool ai_controlled(const object* o) { return o && o->type != OBJ_NONE && o->control_type == CT_AI && o->ai; }

bool is_guidebot(const object* o) { return o->type == OBJ_ROBOT && (o->id == GUIDEBOT_ID || o->id == GUIDEBOT_RED_ID); }

// Bit number kind of notify_flags switches the built-in reaction only; AINotify sends the script
// event whether or not the bit is set.
bool acts_on(const ai_record* ai, int kind) { return (ai->notify_flags >> kind) & 1u; }

void raise_awareness(ai_record* ai, float level) { ai->awareness = std::max(ai->awareness, level); }

uint32_t handle_of(const object* o) { return o ? o->handle : OBJECT_HANDLE_NONE; }

// Heard (or felt) the target: alert, and remember where it is heading.
void hear_target(object* r) {
  ai_record* ai = r->ai;
  raise_awareness(ai, AWARE_ALERT);
  object* t = ObjGet(ai->target_handle);
  if (!t) return;
  ai->last_hear_target_time = Game_time;
  // The result can be ignored: the target's current position is written before any lead is tried,
  // so last_target_pos is usable even on false. Speed 0 stands for the robot's own weapon speed.
  AIPredictTargetPos(r, t, &ai->last_target_pos, 0.0f);
}

// The payload fields are shared between kinds: first lands in goal_num, where -1 means no goal,
// and second in value, which carries a gun number, an enabler or a melee attack depending on the
// kind.
int send_event(object* obj, int kind, uint32_t it, int32_t first = -1, int32_t guid = -1, int32_t second = 0,
               void* special = nullptr) {
  ScriptEventInfo ev{};
  ev.ai_notify.notify_type = kind;
  ev.ai_notify.it_handle = it;
  ev.ai_notify.goal_num = first;
  ev.ai_notify.goal_uid = guid;
  ev.ai_notify.value = second;
  ev.special = special;
  return Daravu_SendObjectEvent(obj, SEV_AI_NOTIFY, &ev);
}

void hurt_sound(object* r) {
  ai_record* ai = r->ai;
  // Hits and bumps share this timer, so a bump within 5 seconds of a hit cry stays silent.
  if (ai->sound[3] == 0 || !(Game_time - ai->last_sound_time[3] > 5.0f)) return;
  AIPlayVoice(r, ai->sound[3], 2);
  ai->last_sound_time[3] = Game_time;
}

void retarget(object* r, object* attacker) {
  ai_record* ai = r->ai;
  ai->flags |= AIF_TARGET_BY_HIT;
  // With AIRand01 at 0.4 the new target is held for 2 + 1 = 3 seconds.
  ai->target_hold_time = Game_time + 2.0f + 2.5f * AIRand01();
  ai->target_handle = attacker->handle;
  AICheckTarget(r);
}

void hit_reaction(object* r, object* weapon) {
  ai_record* ai = r->ai;
  // Must be read before awareness is set to AWARE_FULL below, or every robot that acts on hits
  // would look alert already.
  const float aware_before = ai->awareness;
  ai->memory[0].times_hit++;
  if (acts_on(ai, AIN_HIT_BY_WEAPON)) {
    ai->awareness = AWARE_FULL;
    if (Game_time > ai->next_flinch_time) {
      const int roll = game_rand();
      // Only a remainder of 9 passes, so about one hit in ten makes a robot with AIF_FLINCH
      // flinch.
      if (roll % 10 > 8 && (ai->flags & AIF_FLINCH)) {
        const int8_t state = AS_FLINCH;
        GoalAddGoal(r, GOAL_DEATH_ANIM, &state, 100, 1.0f, 0, -1, 0);
      }
    }
  }
  hurt_sound(r);

  object* p = weapon ? ObjGet(weapon->parent) : nullptr;
  if (ai->flags & AIF_NEUTRAL_UNTIL_HIT) {
    // The flag is off while AIIsEnemyOf judges the shooter and comes back if the answer is no, so
    // a hit from a non-enemy does not end the neutrality.
    ai->flags &= ~AIF_NEUTRAL_UNTIL_HIT;
    if (!AIIsEnemyOf(r, p)) ai->flags |= AIF_NEUTRAL_UNTIL_HIT;
  }
  const bool enemy = AIIsEnemyOf(r, p);
  const float x = AIRand01();
  if (!p || p == r) return;
  // "Not yet alert" is judged from before this hit raised the awareness.
  const bool fresh = aware_before <= AWARE_NOTICE || x > 0.8f || !ObjGet(ai->target_handle);
  // A robot that already targets this one is always taken. An enemy is taken only when fresh, so
  // an alert robot with a live target switches only for x above 0.8. Robots that are not enemies
  // are taken by chance: behaviour_params[6] for the same type and id, behaviour_params[5] for
  // others. With 0.25 there, x = 0.1 retargets and x = 0.3 does not.
  bool take = false;
  if (ai_controlled(p)) {
    if (p->ai->target_handle == r->handle)
      take = true;
    else if (enemy)
      take = fresh;
    else if (p->id == r->id && p->type == r->type)
      take = ai->behaviour_params[6] > x;
    else
      take = ai->behaviour_params[5] > x;
  } else if (enemy) {
    // Enemies that are neither robots nor players are never made the target by a hit.
    take = p->type == OBJ_PLAYER && fresh;
  }
  if (take) retarget(r, p);
}

void bump_reaction(object* r, object* other) {
  ai_record* ai = r->ai;
  if (AIIsEnemyOf(r, other)) {
    bool take = ai->awareness <= AWARE_NOTICE;
    if (!take) {
      const int roll = game_rand();
      // Remainders 51 to 99 pass, so an alert robot turns on the enemy that bumped it 49 times in
      // 100.
      take = roll % 100 > 50;
    }
    if (take) retarget(r, other);
    if (acts_on(ai, AIN_BUMPED)) {
      ai->awareness = AWARE_FULL;
      // Comes after retarget so that the time and position stored belong to the new target.
      // Passing false files the contact as heard, which also skips the sighting voice.
      AISensedTarget(r, false);
    }
  }
  hurt_sound(r);
}

void noise_reaction(object* maker, const ai_noise_info* noise) {
  if (!noise || noise->activity == 0) return;
  const float radius = AIFinite(noise->radius);
  int16_t list[MAX_NOISE_HEARERS];
  const int n = fvi_ListObjectsNearPoint(&maker->pos, maker->room, radius, list, MAX_NOISE_HEARERS, 0, 1, 0, 1);
  // The count is capped by the array size too, so a larger n cannot read past list.
  for (int i = 0; i < n && i < MAX_NOISE_HEARERS; i++) {
    if (list[i] < 0 || list[i] >= MAX_OBJECTS) continue;
    object* r = &Objects[list[i]];
    if (!ai_controlled(r)) continue;
    // behaviour_params[7] scales hearing per robot: radius 60 with 0.5 is heard inside 30 units.
    // The search used the unscaled radius, so a factor above 1 adds nobody it did not return. A
    // hearer is alerted to its own target, whoever made the noise.
    if (vm_Distance(&r->pos, &maker->pos) < r->ai->behaviour_params[7] * radius) hear_target(r);
  }
}

// A rendered or live robot's reaction to a player's shot.
void shot_seen_by(object* r, object* weapon, object* firer) {
  ai_record* ai = r->ai;
  if (!BOACanSeeRoom(r->room, firer->room)) return;
  const bool network = NetworkGame();
  // Outside network games a robot must be above AWARE_NOTICE to dodge. Failing any dodge test
  // skips only the dodge; the script event and the alert at the end still happen.
  if ((ai->notify_flags & (1u << AIN_WEAPON_FIRED)) && !(ai->flags & AIF_DISABLED) && (ai->flags & AIF_DODGE) &&
      (network || ai->awareness > AWARE_NOTICE)) {
    const int roll = game_rand();
    // dodge_chance is a fraction of the 0 to 32767 roll: 0.25 gives 8191.75, so rolls up to 8191
    // dodge.
    if (roll < ai->dodge_chance * 32767.0f) {
      vector d = ai->vec_to_target;
      // In a network game the firer need not be this robot's target, so the direction is taken
      // from the firer itself instead of vec_to_target.
      if (network) {
        d = firer->pos - r->pos;
        vm_Normalize(&d);
      }
      vector a;
      AIGetAimVector(r, &a);
      // fov is compared with a dot product, so it acts as a cosine and a larger value means a
      // narrower cone. With unit vectors, 0.5 admits 60 degrees to each side of the aim.
      if (d * a >= ai->fov) {
        ai->memory[0].shots_noticed++;
        const uint32_t w = weapon->handle;
        GoalAddGoal(r, AIG_DODGE_OBJ, &w, 100, 1.0f, GF_SPEED_CLASS_1, -1, 0);
      }
    }
  }
  send_event(r, AIN_WEAPON_FIRED, weapon->handle);
  hear_target(r);
}

void shot_reaction(object* weapon, object* firer) {
  if (!firer) return;
  if (ai_controlled(firer))
    send_event(firer, AIN_FIRED_WEAPON, weapon->handle, -1, -1, weapon->type_state.weapon.weapon_gun);
  // Sent before the dodge tests below: robots that hear the shot are already at AWARE_ALERT when
  // shot_seen_by checks their awareness.
  if (firer->type == OBJ_PLAYER) {
    ai_noise_info noise{1, SHOT_NOISE_RADIUS, 1.0f, 0.0f};
    AINotify(firer, AIN_NOISE, &noise);
  }
  if (ai_controlled(firer)) {
    object* t = ObjGet(firer->ai->target_handle);
    if (!ai_controlled(t)) return;
    // For a robot's shot only its target may dodge, with no chance roll or view cone. Guide robots
    // are left out, and the target's scripts hear of the shot only if it dodges.
    if ((t->ai->flags & AIF_DODGE) && !is_guidebot(t) && BOACanSeeRoom(t->room, firer->room)) {
      t->ai->memory[0].shots_noticed++;
      const uint32_t w = weapon->handle;
      GoalAddGoal(t, AIG_DODGE_OBJ, &w, 100, 1.0f, 0, -1, 0);
      send_event(t, AIN_WEAPON_FIRED, weapon->handle);
    }
    return;
  }
  if (firer->type != OBJ_PLAYER) return;
  if (!NetworkGame()) {
    for (int i = 0; i < Num_rendered_ai && i < MAX_RENDERED_AI; i++) {
      const int n = Rendered_ai_list[i];
      // The list is last frame's: its slots may since have been freed or reused.
      if (n < 0 || n >= MAX_OBJECTS || !ai_controlled(&Objects[n])) continue;
      shot_seen_by(&Objects[n], weapon, firer);
    }
  } else {
    // The rendered list covers one view, while a network game has several players, so here every
    // robot is considered and room visibility does the filtering.
    for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++)
      if (ai_controlled(&Objects[i])) shot_seen_by(&Objects[i], weapon, firer);
  }
}

}  // namespace

// What info points to depends on kind: an object, an object handle, a goal slot number or one of
// the ai_*_info structs. False means the event was refused or the script call returned 0; noises,
// shots and unhandled kinds return true without asking a script of obj.
bool AINotify(object* obj, int kind, void* info) {
  if (DemoState == DS_PLAYING || NetworkClient()) return false;
  // A stale handle (a guide robot that is gone) reaches here as no object.
  if (!obj || obj->type == OBJ_NONE) return false;
  if (obj->type == OBJ_GHOST && kind != AIN_GUIDEBOT_COMMAND) return false;
  // A disabled robot gets neither the built-in reaction nor the script event.
  if (obj->control_type == CT_AI && obj->ai && (obj->ai->flags & AIF_DISABLED)) return false;
  // Has to come before the switch, whose default case would pass any number on to the scripts.
  if (kind < 1 || kind > AIN_LAST || kind == 15 || kind == 17) {
    LOG_WARNING("%d has been notified with an unhandled notification %d", OBJNUM(obj), kind);
    return true;
  }
  ai_record* ai = obj->ai;
  const float now = Game_time;
  // Meaningful only for kinds that pass an object; the others cast info again to their own type
  // and must not use other.
  object* other = static_cast<object*>(info);
  switch (kind) {
    case AIN_SEE_TARGET:
      if (ai && acts_on(ai, kind)) AISensedTarget(obj, true);
      return send_event(obj, kind, handle_of(other)) != 0;
    case AIN_FRAME:
      if (ai && acts_on(ai, kind)) {
        raise_awareness(ai, AWARE_NOTICE);
        ai->last_seen_by_player_time = now;
      }
      return send_event(obj, kind, OBJECT_HANDLE_NONE) != 0;
    // A hit counts as a sighting of the current target, without checking that the object hit was
    // that target.
    case AIN_OBJECT_HIT_BY_MY_WEAPON:
      if (ai) {
        ai->memory[0].hits_made++;
        raise_awareness(ai, AWARE_ALERT);
        object* t = ObjGet(ai->target_handle);
        if (t) {
          ai->last_see_target_time = now;
          AIPredictTargetPos(obj, t, &ai->last_target_pos, 0.0f);
        }
      }
      return send_event(obj, kind, handle_of(other)) != 0;
    case AIN_TARGET_GONE: return send_event(obj, kind, info ? *static_cast<uint32_t*>(info) : OBJECT_HANDLE_NONE) != 0;
    // Here obj is the weapon and other is the one who fired it.
    case AIN_WEAPON_FIRED: shot_reaction(obj, other); return true;
    case AIN_NOISE: noise_reaction(obj, static_cast<ai_noise_info*>(info)); return true;
    case AIN_NEAR_TARGET: return send_event(obj, kind, handle_of(other)) != 0;
    case AIN_HIT_BY_WEAPON:
      if (ai) hit_reaction(obj, other);
      return send_event(obj, kind, handle_of(other)) != 0;
    case AIN_GUIDEBOT_COMMAND: return send_event(obj, kind, OBJECT_HANDLE_NONE, -1, -1, 0, info) != 0;
    case AIN_SCRIPTED_ENABLER: {
      const ai_enabler_info* e = static_cast<ai_enabler_info*>(info);
      return send_event(obj, kind, OBJECT_HANDLE_NONE, e ? e->goal_slot : -1, -1, e ? e->enabler : 0) != 0;
    }
    case AIN_ANIM_COMPLETE:
      if (ai && acts_on(ai, kind)) AIUpdateAnim(obj);
      return send_event(obj, kind, OBJECT_HANDLE_NONE) != 0;
    case AIN_BUMPED:
      if (ai && other) bump_reaction(obj, other);
      return send_event(obj, kind, handle_of(other)) != 0;
    case AIN_MELEE_HIT:
    case AIN_MELEE_ATTACK: {
      const ai_melee_info* m = static_cast<ai_melee_info*>(info);
      return send_event(obj, kind, m ? m->target_handle : OBJECT_HANDLE_NONE, -1, -1, m ? m->attack : 0) != 0;
    }
    case AIN_GOAL_COMPLETE:
    case AIN_GOAL_EVENT_10:
    case AIN_GOAL_EVENT_11:
    case AIN_GOAL_FAILED:
    case AIN_SCRIPTED_GOAL:
    case AIN_SCRIPTED_INFLUENCE:
    case AIN_SCRIPTED_ORIENT: {
      const int32_t slot = info ? *static_cast<int32_t*>(info) : -1;
      // The guid is read from the slot now, so the event must be sent while the slot still holds
      // its goal. A slot out of range is still reported, with guid -1.
      const int32_t guid = ai && slot >= 0 && slot < MAX_GOALS ? ai->goals[slot].guid : -1;
      ScriptEventInfo ev{};
      ev.ai_notify.notify_type = kind;
      ev.ai_notify.it_handle = obj->handle;
      ev.ai_notify.goal_num = slot;
      ev.ai_notify.goal_uid = guid;
      // Goal events go to the level script first and then to the object's own; only the latter's
      // result is returned.
      Daravu_SendLevelEvent(SEV_AI_NOTIFY, &ev);
      return send_event(obj, kind, obj->handle, slot, guid) != 0;
    }
    default: return send_event(obj, kind, OBJECT_HANDLE_NONE) != 0;
  }
}

void AISensedTarget(object* obj, bool seen) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  const float now = Game_time;
  // Tested before awareness and last_see_target_time are updated below; afterwards neither
  // condition could hold for a new sighting.
  if (seen && (now - ai->last_see_target_time > 7.0f || ai->awareness == 0.0f) && ai->sound[1] != 0) {
    const int roll = game_rand();
    if (roll % 10 != 0 && now - ai->last_sound_time[1] >= 7.0f) AIPlayVoice(obj, ai->sound[1], 1);
    // Restarted even when the roll kept the robot quiet, so a missed cry (one in ten) also costs
    // the next 7 seconds.
    ai->last_sound_time[1] = now;
  }
  raise_awareness(ai, AWARE_ALERT);
  object* t = ObjGet(ai->target_handle);
  if (!t) return;
  (seen ? ai->last_see_target_time : ai->last_hear_target_time) = now;
  AIPredictTargetPos(obj, t, &ai->last_target_pos, 0.0f);
}

// Gives the point to aim at so that a shot of the given speed meets the target. Apart from null
// arguments, out always receives at least the target's current position; false then means no lead
// could be worked out. At the lowest difficulty, robots not on the player's team get the plain
// position and true.
bool AIPredictTargetPos(object* obj, object* target, vector* out, float speed) {
  if (!obj || !target || !out) return false;
  const bool player_team = obj->ai && (obj->ai->flags & AIF_TEAM_MASK) == AIF_TEAM_PLAYER;
  const int difficulty = WeaponDifficultyLevel();
  *out = target->pos;
  if (!(difficulty > 0 || player_team)) return true;
  const float v = AITargetVisibility(obj, target);
  vector d = target->pos - obj->pos;
  const float dist = vm_Normalize(&d);
  if (speed == 0.0f) speed = obj->ai ? AIFinite(obj->ai->weapon_speed) : 0.0f;
  if (speed == 0.0f) return false;
  const bool moves = target->movement_type == MT_PHYSICS || target->movement_type == MT_WALKING;
  const vector u = moves ? target->phys.velocity : vector{0, 0, 0};
  // Closing speed along the line of fire. A shot at 100 after a target fleeing at 20 closes at 80,
  // so 160 units take 2 seconds; at zero or below it never catches up.
  const float s = speed - d * u;
  if (s <= 0 || v < 1.0f) return false;
  const float t = dist / s;
  // Scales the lead time as a measure of skill: 0.5 leads the target by half the flight time.
  const float k = obj->ai ? AIFinite(obj->ai->behaviour_params[3]) : 1.0f;
  const float m = moves ? target->phys.mass : 0.0f;
  const float c = moves ? target->phys.drag : 0.0f;
  // The drag model divides by both: a target without mass or drag is led along its velocity.
  if (target->type == OBJ_PLAYER && (difficulty > 1 || player_team) && k >= 0.4f && v > 2.0f && m > 0 && c > 0) {
    const float T = k * t;
    const vector f = target->phys.thrust;
    const vector fc = f * (1.0f / c);
    // The velocity drifts from u towards fc, the speed at which drag balances thrust, and decay is
    // the integral of the fading difference. With mass, drag and T all 1, no thrust and u = 10,
    // the target covers 6.32 units, not 10.
    const float decay = (m / c) * (1.0f - std::exp(-(c / m) * T));
    *out = target->pos + fc * T + (u - fc) * decay;
    return true;
  }
  *out = target->pos + u * (t * k);
  return true;
}

// Result runs from 0 to 3. AIPredictTargetPos gives no lead below 1 and uses the drag model only
// above 2, so a cloaked target that burns (1.75) gets the simple lead.
float AITargetVisibility(object* obj, object* target) {
  if (!target) return 0.0f;
  if (!target->effects) return 3.0f;
  const uint32_t e = target->effects->flags;
  float v = 3.0f;
  if (e & EF_CLOAKED) {
    v = 0.0f;
    if (target->type == OBJ_PLAYER && target->id < MAX_PLAYERS) {
      const uint32_t pf = Players[target->id].flags;
      if (pf & PLAYER_FLAGS_CLOAK_VISIBLE) v += 1.0f;
      if ((pf & PLAYER_FLAGS_LIGHT_VISIBLE) && obj) {
        vector to_robot = obj->pos - target->pos;
        vm_Normalize(&to_robot);
        // The headlight gives a cloaked player away only within about 15 degrees of its beam.
        if (target->orient.fvec * to_robot > 0.965f) v += 1.0f;
      }
    }
  }
  if (e & EF_BURNING) v += 1.75f;
  // An uncloaked burning target adds up to 4.75 and is cut back to 3.
  return std::clamp(v, 0.0f, 3.0f);
}

void AIGetAimVector(object* obj, vector* out) {
  if (!obj || !out) return;
  const int model = obj->model_num;
  const poly_model* pm =
      model >= 0 && model < MAX_POLY_MODELS && Poly_models[model].used ? &Poly_models[model] : nullptr;
  // Without a usable model or weapon battery, AIF_AIM_GUN is passed over and the choice falls to
  // the up or forward vector.
  if (obj->ai && (obj->ai->flags & AIF_AIM_GUN) && pm && pm->num_wbs > 0 && pm->poly_wb) {
    const int gun = pm->poly_wb[0].num_gps > 0 ? pm->poly_wb[0].gp_index[0] : 0;
    WeaponCalcGun(nullptr, out, obj, gun);
  } else if (obj->ai && (obj->ai->flags & AIF_AIM_UP)) {
    *out = obj->orient.uvec;
  } else {
    *out = obj->orient.fvec;
  }
}

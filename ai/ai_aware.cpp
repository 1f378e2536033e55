// Whom a robot fights and whether it sees it: the periodic target search, the vision check with
// field of view, range, room visibility and a ray, and the fear that makes a losing robot flee.
#include <algorithm>
#include <cmath>

#include "ai/ai_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "physics/fvi_list.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "tables/object_info.h"
#include "world/boa.h"

namespace {

// Picks a robot's opponent and keeps track of whether it is in sight. AIFindTarget runs on a
// random timer, passes candidates through AIConsiderTarget where several are possible, stores the
// winner in target_handle and calls AICheckTarget. AICheckTargetVis puts cheap geometric tests
// before a rationed ray, sets AIS_TARGET_VISIBLE and saves the direction and distance last seen,
// which the melee code relies on. AIDoFreud compares the robot's memory entries and may add a
// wandering goal with a time limit.
constexpr float TARGET_SEARCH_RANGE = 500.0f;
constexpr int MAX_TARGET_LIST = 50;
// Vision ranges at difficulty factor 1: across rooms, and across rooms while not alert.
constexpr float VISION_RANGE = 800.0f;
constexpr float VISION_RANGE_CALM = 500.0f;
// Rays of the vision check: objects, not powerups, no end room, not transients (plus not moving
// objects for robots whose vision factor is above 0.7).
constexpr uint32_t VISION_RAY_FLAGS = 0x104009;
constexpr uint32_t VISION_RAY_FLAGS_STILL = 0x104109;
constexpr uint32_t TARGET_RAY_FLAGS = 0x6001;
// Seconds after a sighting before the next ray; ray intervals while in view and out of it.
constexpr float SIGHT_HOLD = 0.35f;
constexpr float SEEN_MEMORY = 7.0f;

float rand01() { return static_cast<float>(game_rand()) / 32767.0f; }

bool dying_or_dead_player(const object* o) {
  return o->type == OBJ_PLAYER && o->id < MAX_PLAYERS &&
         (Players[o->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
}

// Builds the ray's ignore list: the robot and everything attached to it, ended by -1.
constexpr int MAX_IGNORED = 32;
// The list doubles as a work queue: objects appended here are visited in turn, so attachments of
// attachments are found too. The array has one slot more than MAX_IGNORED, which leaves room for
// the final -1.
void ignore_self(object* obj, int32_t (&list)[MAX_IGNORED + 1]) {
  int n = 0;
  list[n++] = OBJNUM(obj);
  for (int i = 0; i < n && n < MAX_IGNORED; i++) {
    const object& o = Objects[list[i]];
    if (!o.attach_children) continue;
    const int points = o.model_num >= 0 && o.model_num < MAX_POLY_MODELS ? Poly_models[o.model_num].n_attach : 0;
    for (int a = 0; a < points && n < MAX_IGNORED; a++)
      if (const object* c = ObjGet(o.attach_children[a])) list[n++] = OBJNUM(c);
  }
  list[n] = -1;
}

}  // namespace

// A ray from the robot to a point, ignoring the robot and its attached objects: true when it hits
// nothing, or hits only `target` (as a sphere or a model face).
bool AIRayReaches(object* obj, const vector& to, object* target, float radius, uint32_t flags) {
  int32_t ignore[MAX_IGNORED + 1];
  ignore_self(obj, ignore);
  fvi_request req{};
  fvi_result res{};
  req.p0 = &obj->pos;
  req.p1 = &to;
  req.start_room = obj->room;
  req.radius = radius;
  req.this_object = static_cast<int16_t>(OBJNUM(obj));
  req.ignore_list = ignore;
  req.flags = flags;
  const int hit = fvi_FindIntersection(&req, &res);
  if (hit == HK_NONE) return true;
  // Without a target, any hit at all counts as blocked.
  return target && (hit == HK_OBJECT || hit == HK_MODEL_FACE) && res.hit_object[0] == OBJNUM(target);
}

void AIConsiderTarget(object* me, object* cand, object** best, float* best_dot, float* best_dist) {
  if (!me || !cand || !best || !best_dot || !best_dist || cand == me) return;
  if (!AIIsEnemyOf(me, cand) || !BOACanSeeRoom(me->room, cand->room)) return;
  if (AITargetVisibility(me, cand) == 0.0f || dying_or_dead_player(cand)) return;
  vector dir = cand->pos - me->pos;
  const float dist = vm_Normalize(&dir);
  if (dist > TARGET_SEARCH_RANGE) return;
  vector aim;
  AIGetAimVector(me, &aim);
  const float dot = dir * aim;
  const bool by_angle = me->ai && (me->ai->flags & AIF_TARGET_BY_ANGLE);
  // One measure decides, not both: a candidate at distance 100 with dot 0.9 beats one at 50 with
  // dot 0.3 when choosing by angle, and loses when choosing by distance.
  if (by_angle ? !(dot > *best_dot) : !(dist < *best_dist)) return;
  // The ray comes last because it is the costly test and is wasted on a candidate that would not
  // win.
  if (!AIRayReaches(me, cand->pos, nullptr, 0.0f, TARGET_RAY_FLAGS)) return;
  *best = cand;
  *best_dot = dot;
  *best_dist = dist;
}

void AIFindTarget(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  if (Game_time < ai->target_hold_time) return;
  // An aware robot looks again after 2 to 4.5 seconds, a calm one after 4 to 9.
  ai->target_hold_time =
      ai->awareness >= AWARE_NOTICE ? Game_time + 2.0f + 2.5f * rand01() : Game_time + 4.0f + 5.0f * rand01();
  object* best = nullptr;
  // The extra 1 lets a candidate at exactly the search range pass the strict comparison.
  float best_dot = -1.0f, best_dist = TARGET_SEARCH_RANGE + 1;
  const uint32_t team_bits = ai->flags & AIF_TEAM_MASK;
  // Leaving best null here clears any target the robot had.
  if (team_bits == AIF_TEAM_NEUTRAL || (ai->flags & AIF_NEUTRAL_UNTIL_HIT)) {
    // Neutrals pick no fight of their own.
  } else if (AIGetTeam(obj) != AI_TEAM_ROBOTS) {
    int16_t list[MAX_TARGET_LIST];
    const int n =
        fvi_ListObjectsNearPoint(&obj->pos, obj->room, TARGET_SEARCH_RANGE, list, MAX_TARGET_LIST, 0, 1, 0, 0);
    for (int i = 0; i < n; i++)
      if (list[i] >= 0 && list[i] < MAX_OBJECTS) AIConsiderTarget(obj, &Objects[list[i]], &best, &best_dot, &best_dist);
  } else if (NetworkGame()) {
    for (int s = 0; s < MAX_NET_PLAYERS && s < MAX_PLAYERS; s++) {
      if (!(NetPlayers[s].flags & NPF_CONNECTED) || NetPlayers[s].join_state != JOIN_PLAYING) continue;
      const int n = Players[s].objnum;
      if (n >= 0 && n < MAX_OBJECTS && Objects[n].type != OBJ_NONE)
        AIConsiderTarget(obj, &Objects[n], &best, &best_dot, &best_dist);
    }
  } else {
    object* cur = ObjGet(ai->target_handle);
    object* buddy = ObjGet(Buddy_handle[0]);
    bool take_player = false;
    // A robot fighting another robot turns back to the player at random, less often the higher
    // vision_params[4] is. At 0.5 the draw must exceed about 19660 of 32767, some 40 percent of
    // the time.
    if (cur && cur->control_type == CT_AI && cur->ai && (cur->ai->flags & AIF_TEAM_MASK) == AIF_TEAM_ROBOT &&
        static_cast<float>(game_rand()) / 1.2f > AIFinite(ai->vision_params[4]) * 32767.0f) {
      take_player = true;
    } else if (!cur || (cur == buddy && cur->type != OBJ_GHOSTPLAYER)) {
      take_player = true;
    } else {
      // Any other existing target is kept.
      best = cur;
    }
    if (take_player) {
      object* player = Player_object;
      // While the player is a ghost, the buddy takes the player's place unless it is a ghost
      // itself.
      if (player && player->type == OBJ_GHOSTPLAYER) player = buddy && buddy->type != OBJ_GHOSTPLAYER ? buddy : nullptr;
      best = player && player->type != OBJ_NONE ? player : nullptr;
    }
  }
  ai->target_handle = best ? best->handle : OBJECT_HANDLE_NONE;
  if (!best) ai->last_target_pos = obj->pos;
  AICheckTarget(obj);
}

void AICheckTargetVis(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  object* t = ObjGet(ai->target_handle);
  if (!t) {
    ai->status &= ~AIS_TARGET_VISIBLE;
    ai->last_target_pos = obj->pos;
    return;
  }
  const bool visible = [&] {
    if (!BOACanSeeRoom(obj->room, t->room)) return false;
    vector aim_point;
    AIPredictTargetPos(obj, t, &aim_point, 0.0f);
    vector to = aim_point - obj->pos;
    const float len = vm_Normalize(&to);
    // Direction and distance are stored before the remaining tests, so they stay current for a
    // target that then turns out not to be visible.
    ai->vec_to_target = to;
    // Measured between surfaces: centres 20 apart with sizes 3 and 5 give 12, and overlapping
    // objects give 0.
    ai->dist_to_target = std::max(0.0f, len - obj->size - t->size);
    vector aim;
    AIGetAimVector(obj, &aim);
    // Scripts write the field of view raw: NaN counts as 0.
    const float fov = std::isnan(ai->fov) ? 0.0f : ai->fov;
    // The field of view is kept as a cosine: 0.5 accepts targets within 60 degrees of the aim
    // direction.
    if (fov > to * aim) return false;
    const int diff = std::clamp(WeaponDifficultyLevel(), 0, 4);
    const float f = Diff_scale_table[DIFF_VISION_RANGE][diff];
    const bool same_room = t->room == obj->room;
    // Range does not matter within one room. Across rooms a factor of 0.5 gives 400 units, or 250
    // for a robot that is not yet alert.
    if (!same_room && ai->dist_to_target > VISION_RANGE * f) return false;
    if (!same_room && ai->dist_to_target > VISION_RANGE_CALM * f && ai->awareness <= AWARE_NOTICE) return false;
    if (dying_or_dead_player(t) || t->type == OBJ_GHOSTPLAYER || AITargetVisibility(obj, t) == 0.0f) return false;
    return true;
  }();
  if (!visible) {
    ai->status &= ~AIS_TARGET_VISIBLE;
    return;
  }
  const float now = Game_time;
  // No ray is cast right after a sighting or before its interval is up; the visible flag then
  // keeps its value.
  if (now - ai->last_see_target_time > SIGHT_HOLD && now >= ai->next_vis_check_time) {
    const uint32_t flags = AIFinite(ai->vision_params[4]) > 0.7f ? VISION_RAY_FLAGS_STILL : VISION_RAY_FLAGS;
    if (AIRayReaches(obj, t->pos, t, 0.0f, flags)) {
      ai->status |= AIS_TARGET_VISIBLE;
      AINotify(obj, AIN_SEE_TARGET, t);
    }
    const bool fresh = (ai->status & AIS_TARGET_VISIBLE) || now - ai->last_see_target_time < SEEN_MEMORY;
    // A target in sight or seen in the last 7 seconds is checked about every 0.15 seconds, others
    // about every 2.
    ai->next_vis_check_time = fresh ? now + 0.135f + 0.03f * rand01() : now + 1.8f + 0.4f * rand01();
  }
  // Copied only while the target is visible, so these fields keep the last sighting once it is
  // lost.
  if (ai->status & AIS_TARGET_VISIBLE) {
    ai->last_vec_to_target = ai->vec_to_target;
    ai->dist_to_target_seen = ai->dist_to_target;
  }
}

void AIDoFreud(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  // A goal already in slot 3 blocks a new flight, which keeps the goal and its time limit from
  // being added again.
  if (ai->goals[3].used || !(ai->awareness > AWARE_NOTICE)) return;
  const float fear = std::clamp(AIFinite(ai->vision_params[3]), 0.0f, 1.0f);
  // More fearful robots compare with an older memory: fear 0.5 looks at entry 3, fear 0 at entry
  // 1, limited to the last entry.
  const int k = std::min(static_cast<int>(4 * fear + 1), AI_MEM_DEPTH - 1);
  const ai_memory& now = ai->memory[0];
  const ai_memory& then = ai->memory[k];
  const bool fights_by_kind =
      obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER || obj->type == OBJ_BUILDING;
  bool flee = false;
  if (fights_by_kind) {
    const float hp = obj->id < MAX_OBJECT_IDS ? static_cast<float>(Object_info[obj->id].hit_points) : 0.0f;
    // With fear 0.6, a noticed shot and fewer than two friends, the robot may flee once its
    // shields are below 60 percent of its kind's hit points.
    if (hp > 0 && fear > now.shields / hp && now.shots_noticed > 0 && now.num_friends < 2 && fear > rand01())
      flee = true;
    // Heavy recent losses also count: at fear 0.6 the limit is 0.4 * 0.25, so losing over 10
    // percent of the remembered shields may trigger flight.
    if (!flee && then.shields > 0 && (then.shields - now.shields) / then.shields > (1 - fear) * 0.25f &&
        fear > rand01())
      flee = true;
  }
  // Being left alone with enemies scares a robot of any type, and without a random draw.
  if (!flee && fear > 0.5f && then.num_friends > 0 && now.num_friends == 0 && now.num_enemies > 0) flee = true;
  if (!flee) return;
  GoalAddGoal(obj, AIG_WANDER_AROUND, nullptr, 3, 2.0f, 0x80001001u, -1, 0);
  // The flight lasts from 5 to 15 seconds; fear 0.5 gives 10.
  const float seconds = 5.0f + 10.0f * fear;
  GoalAddEnabler(obj, 3, GE_EXPIRES, &seconds, 1.0f, 0.0f);
  LOG_DEBUG("Fear!!!!");
}

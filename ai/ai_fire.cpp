// Robot firing: shots a fire animation asked for, and for aiming robots the turrets turned towards
// the target within their range of motion and the batteries fired once lined up (with a clear line
// of fire for cautious robots).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/ai_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_record.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/weapon_battery.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "savegame/demo.h"

namespace {

// Alignment a battery needs without its own cone.
constexpr float DEFAULT_AIM_DOT = 0.93f;
// Seconds without seeing or hearing the target after which an aiming robot stops; within which it
// fires.
constexpr float AIM_MEMORY = 4.0f;
constexpr float FIRE_MEMORY = 2.0f;
// The line-of-fire ray: objects, not powerups, no end room, not transients, through see-through
// portals.
constexpr uint32_t LINE_OF_FIRE_FLAGS = 0x2104009;
constexpr float LINE_OF_FIRE_RADIUS = 0.01f;
// The turret sound plays at most this often.
constexpr float TURRET_SOUND_GAP = 0.8f;
constexpr int TURRET_SOUND = 4;

struct battery_ctx {
  object* obj;
  const static_wb_info* def;
  const model_weapon_battery* mb;
  const poly_model* pm;
  int index;
};

const poly_model* model_of(const object* obj) {
  const int m = obj->model_num;
  return m >= 0 && m < MAX_POLY_MODELS && Poly_models[m].used && Poly_models[m].poly_wb ? &Poly_models[m] : nullptr;
}

bool may_fire(const ai_record* ai) { return !Cinematic_IsRunning() || (ai->status & AIS_FIRE_IN_CINEMATIC); }

// The aim gun's alignment with the last known target position in the current pose.
float alignment(const battery_ctx& b) {
  const int aim = WBAimGun(*b.def);
  const int gun = aim < b.mb->num_gps ? b.mb->gp_index[aim] : GUN_CENTER;
  vector pos, dir;
  WeaponCalcGun(&pos, &dir, b.obj, gun);
  if (b.def->flags & WBF_FIRE_FVEC) dir = b.obj->orient.fvec;
  vector to = b.obj->ai->last_target_pos - pos;
  vm_Normalize(&to);
  return dir * to;
}

// A fraction of a turn kept within [0, 1).
float wrap(float s) {
  s -= std::floor(s);
  return s >= 1.0f ? 0.0f : s;
}

void turret_sound(object* obj) {
  ai_record* ai = obj->ai;
  if (ai->sound[TURRET_SOUND] == 0 || Game_time - ai->last_sound_time[TURRET_SOUND] < TURRET_SOUND_GAP) return;
  AIPlayVoice(obj, ai->sound[TURRET_SOUND], 2);
  ai->last_sound_time[TURRET_SOUND] = Game_time;
}

// One turret's step: the setting kept (stay, down or up) and its alignment when computed.
void turret_step(const battery_ctx& b, int t, bool ready, float* align) {
  object* obj = b.obj;
  dynamic_wb_info& dw = obj->weapon_batteries[b.index];
  const int sub = b.mb->turret_index[t];
  if (sub < 0 || sub >= b.pm->n_models) return;
  const poly_submodel& sm = b.pm->submodel[sub];
  const bool player_side = (obj->ai->flags & AIF_TEAM_MASK) == AIF_TEAM_PLAYER;
  const int diff = std::clamp(WeaponDifficultyLevel(), 0, 4);
  const float factor = player_side ? 1.0f : Diff_scale_table[DIFF_TURRET_TURN][diff];
  const float step = AIFinite(sm.rps) * factor * Frametime;
  const float range = AIFinite(sm.fov);
  float& s = dw.turret_target[t];
  if (!std::isfinite(s)) s = 0;
  if (range > 0) {
    const bool restricted = range < 0.5f;
    float down = s - step;
    if (down < 0) down += 1;
    if (restricted && down > range && down < 1 - range) down = 1 - range;
    float up = s + step;
    while (up > 1) up -= 1;
    if (restricted && up > range && up < 1 - range) up = range;
    const float stay = s;
    s = stay;
    const float a_stay = alignment(b);
    s = down;
    const float a_down = alignment(b);
    s = up;
    const float a_up = alignment(b);
    int chosen = 0;
    float best = a_stay;
    if (a_down > best) {
      chosen = 1;
      best = a_down;
    }
    if (a_up > best) {
      chosen = 2;
      best = a_up;
    }
    s = chosen == 0 ? stay : (chosen == 1 ? down : up);
    *align = best;
    const uint8_t sense = a_down > a_up ? 1 : 2;
    if (dw.turret_turning[t] != sense) {
      dw.turret_turning[t] = sense;
      turret_sound(obj);
    }
    dw.turret_position[t] += AIFinite(sm.think_interval);
    if (NetworkServer()) MultiAddTurretUpdate(OBJNUM(obj));
    if (DemoState == DS_RECORDING) DemoWriteTurretChanged(OBJNUM(obj));
  } else {
    if (dw.turret_turning[t] == 1)
      s = wrap(s - step);
    else if (dw.turret_turning[t] == 2)
      s = wrap(s + step);
    if (ready) *align = alignment(b);
  }
}

// Fires battery b by its fire mode: the fire animation, a fire command goal, or at once.
void AIFireByMode(object* obj, const static_wb_info* def, int b) {
  ai_record* ai = obj->ai;
  switch (def->flags & (WBF_ANIM_LOCAL | WBF_ANIM_FULL)) {
    case WBF_ANIM_LOCAL: WBSetupFireAnim(obj, def, b); break;
    case WBF_ANIM_FULL: {
      uint8_t block[3];
      const uint16_t battery = static_cast<uint16_t>(b);
      std::memcpy(block, &battery, 2);
      block[2] = obj->weapon_batteries[b].cur_firing_mask;
      GoalAddGoal(obj, AIG_FIRE_AT_OBJ, block, 100, 1.0f, 0, -1, 0);
      break;
    }
    default:
      WBFireBattery(obj, def, b, b, 1.0f);
      ai->status &= ~AIS_FIRE_PENDING;
      break;
  }
}

}  // namespace

void AIDoFiring(object* obj) {
  if (!obj || !obj->ai || !obj->weapon_batteries) return;
  ai_record* ai = obj->ai;
  const poly_model* pm = model_of(obj);
  if (!WBGetDefinition(obj, 0) || !pm) return;
  // Model counts come from files: at most 21 batteries of at most 8 turrets.
  const int count = std::min({pm->num_wbs, MAX_WBS_PER_OBJ, WBBatteryCount(obj)});
  const bool fire_ok = may_fire(ai);
  if (!(ai->flags & AIF_AIM_AT_TARGET)) {
    if (!(ai->status & AIS_FIRE_PENDING)) return;
    for (int o = 0; o < count; o++) {
      const static_wb_info* def = WBGetDefinition(obj, o);
      if (!def || !(obj->weapon_batteries[o].flags & DWBF_ENABLED)) continue;
      if (fire_ok && WBIsBatteryReady(obj, def, o)) AIFireByMode(obj, def, o);
    }
    return;
  }
  const float now = Game_time;
  if ((now - ai->last_see_target_time > AIM_MEMORY && now - ai->last_hear_target_time > AIM_MEMORY) ||
      ai->awareness <= AWARE_NOTICE) {
    ai->status &= ~AIS_FIRE_PENDING;
    return;
  }
  const bool sensed = now - ai->last_see_target_time <= FIRE_MEMORY || now - ai->last_hear_target_time <= FIRE_MEMORY;
  for (int o = 0; o < count; o++) {
    const static_wb_info* def = WBGetDefinition(obj, o);
    if (!def || !(obj->weapon_batteries[o].flags & DWBF_ENABLED)) continue;
    if ((def->flags & WBF_USE_CUSTOM_MAX_DIST) && ai->dist_to_target > def->max_fire_distance) continue;
    const battery_ctx b{obj, def, &pm->poly_wb[o], pm, o};
    const int turrets = std::min<int>(b.mb->num_turrets, MAX_WB_TURRETS);
    const bool ready = fire_ok && WBIsBatteryReady(obj, def, o);
    float align = -2.0f;
    const bool fixed = turrets == 0 || (turrets == 1 && b.mb->turret_index[0] < pm->n_models &&
                                        !(pm->submodel[b.mb->turret_index[0]].fov > 0));
    if (fixed && ready) align = alignment(b);
    for (int t = 0; t < turrets; t++) turret_step(b, t, ready, &align);
    const float threshold = (def->flags & WBF_USE_CUSTOM_FOV) ? def->aim_dot : DEFAULT_AIM_DOT;
    if (!sensed || !ready || !(align >= threshold)) continue;
    if (ai->vision_params[4] == 0.0f && ai->memory[0].times_hit == 0) {
      object* t = ObjGet(ai->target_handle);
      if (!t || !AIRayReaches(obj, t->pos, t, LINE_OF_FIRE_RADIUS, LINE_OF_FIRE_FLAGS)) {
        ai->status &= ~AIS_FIRE_PENDING;
        obj->weapon_batteries[o].last_fire_time = now + 1.0f + static_cast<float>(game_rand()) / 32767.0f;
        continue;
      }
    }
    AIFireByMode(obj, def, o);
  }
}

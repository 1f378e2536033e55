// Concussive force and shockwave objects. One pass over the object table per call, cheap
// rejections (type, flags, approximate distance) before the room-visibility lookup and the ray.
#include "objects/shockwave.h"

#include <algorithm>

#include "common/game_time.h"
#include "objects/damage.h"
#include "objects/death_local.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "view/view_objects.h"
#include "world/boa.h"

namespace {

// Physics flags that keep an object out of blasts: always, or when it shares the blast's owner.
constexpr uint32_t PF_NO_CONCUSSION = 0x200000;
constexpr uint32_t PF_NO_OWN_CONCUSSION = 0x100;
// The line of sight stops at walls (from either side) and doors, at no other object.
constexpr uint32_t CONCUSSION_RAY_FLAGS = FVIQ_OBJECTS | FVIQ_BACKFACES_INSIDE | FVIQ_ONLY_DOORS | FVIQ_NO_END_ROOM;
// Generic damage type of blast damage to objects.
constexpr int GENERIC_DAMAGE_CONCUSSION = 2;

bool eligible_type(uint8_t type) {
  return type == OBJ_ROBOT || type == OBJ_PLAYER || type == OBJ_WEAPON || type == OBJ_CLUTTER || type == OBJ_BUILDING ||
         type == OBJ_DOOR;
}

// The last live object up the parent chain (the object itself without a live parent).
object* topmost_owner(object* obj) { return ObjGetUltimateParent(obj); }

// The unit direction from a to b by the approximate length (zero when they coincide).
vector approx_direction(const vector& from, const vector& to) {
  vector u = to - from;
  float len = vm_LengthApprox(&u);
  return len != 0 ? u * (1.0f / len) : vector{0, 0, 0};
}

bool line_of_sight(object* blast, const object* target, const vector& u) {
  vector start = blast->pos + u * 0.05f;
  fvi_request req{};
  req.p0 = &start;
  req.p1 = &target->pos;
  req.start_room = blast->room;
  req.radius = 0;
  req.this_object = static_cast<int16_t>(OBJNUM(blast));
  req.ignore_list = nullptr;
  req.flags = CONCUSSION_RAY_FLAGS;
  fvi_result res{};
  return fvi_FindIntersection(&req, &res) == HK_NONE;
}

}  // namespace

void DoConcussiveForce(object* blast, uint32_t attacker_handle, float player_scale) {
  if (!blast) return;
  const float radius = blast->impact_size;
  const bool is_shockwave = blast->type == OBJ_SHOCKWAVE;
  float reach = radius;
  if (is_shockwave && blast->impact_time > 0)
    reach = std::min(radius, (Game_time - blast->creation_time) / blast->impact_time * radius);
  object* attacker = ObjGet(attacker_handle);
  if (radius <= 0) return;
  object* blast_owner = topmost_owner(blast);
  // Damage may kill objects whose explosions make new ones: the highest index is read at every step.
  for (int i = 0; i <= Highest_object_index; i++) {
    object* o = &Objects[i];
    if (!eligible_type(o->type) || o == blast || (o->flags & OF_DEAD)) continue;
    const bool has_phys = o->movement_type == MT_PHYSICS || o->movement_type == MT_WALKING;
    if (has_phys) {
      if (o->phys.phys_flags & PF_NO_CONCUSSION) continue;
      if ((o->phys.phys_flags & PF_NO_OWN_CONCUSSION) && topmost_owner(o) == blast_owner) continue;
    }
    const float d = ObjSurfaceDistance(o, blast->pos);
    if (d > reach) continue;
    if (is_shockwave) {
      uint32_t& word = blast->shockwave_hit_mask[i / 32];
      const uint32_t bit = 1u << (i % 32);
      if (word & bit) continue;
      word |= bit;
    }
    if (!BOACanSeeRoom(o->room, blast->room)) continue;
    vector u = approx_direction(blast->pos, o->pos);
    if (!line_of_sight(blast, o, u)) continue;
    const float k = 1.0f - d / radius;
    const bool is_player = o->type == OBJ_PLAYER;
    const float damage = (is_player ? blast->impact_player_damage : blast->impact_generic_damage) * k;
    vector force = approx_direction(blast->pos, o->pos) * (blast->impact_force * k);
    if (o->type == OBJ_CLUTTER) force *= 0.5f;
    if (o->movement_type == MT_PHYSICS) phys_apply_force(o, &force, -1);
    if (damage == 0) continue;
    if (is_player) {
      if (DemoState != DS_PLAYING) {
        ApplyDamageToPlayer(o, attacker, DAMAGE_CONCUSSION, damage * player_scale, 0, DAMAGE_NO_WEAPON, true);
        LOG_DEBUG("Applying %f damage to player from force.", static_cast<double>(damage));
      }
      if (o == Player_object) {
        vector dir = force;
        vm_Normalize(&dir);
        StartCockpitShake(std::min(0.75f, damage / 200.0f), &dir);
      }
    } else if (o->type != OBJ_WEAPON) {
      if (DemoState != DS_PLAYING)
        ApplyDamageToGeneric(o, attacker, GENERIC_DAMAGE_CONCUSSION, damage, 0, DAMAGE_NO_WEAPON);
    }
  }
}

void CreateShockwaveObject(object* obj, uint32_t handle) {
  if (!obj) return;
  if (obj->impact_time <= 0) {
    DoConcussiveForce(obj, handle, 1.0f);
    return;
  }
  uint32_t owner = OBJECT_HANDLE_NONE;
  if (object* start = ObjGet(handle)) owner = topmost_owner(start)->handle;
  int n = ObjCreate(OBJ_SHOCKWAVE, 0, obj->room, &obj->pos, nullptr, owner);
  if (n < 0) return;
  object* wave = &Objects[n];
  wave->control_type = CT_NONE;
  wave->movement_type = MT_SHOCKWAVE;
  wave->render_type = RT_NONE;
  wave->life_left = obj->impact_time;
  wave->impact_size = obj->impact_size;
  wave->impact_time = obj->impact_time;
  wave->impact_player_damage = obj->impact_player_damage;
  wave->impact_generic_damage = obj->impact_generic_damage;
  wave->impact_force = obj->impact_force;
  wave->flags |= OF_USES_LIFELEFT;
}

float ObjSurfaceDistance(const object* o, const vector& centre) {
  float d;
  if ((o->flags & OF_POLYGON_OBJECT) && o->type != OBJ_WEAPON && o->type != OBJ_POWERUP && o->type != OBJ_DEBRIS) {
    vector to = o->pos + o->model_offset_rot - centre;
    float rad = o->model_num >= 0 && o->model_num < MAX_POLY_MODELS ? Poly_models[o->model_num].rad : 0.0f;
    d = vm_LengthApprox(&to) - rad;
  } else {
    d = vm_DistanceApprox(&o->pos, &centre) - o->size;
  }
  return std::max(0.0f, d);
}

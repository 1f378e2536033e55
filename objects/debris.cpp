// Debris, splinters and death spew: the pieces a model object comes apart into when it explodes,
// the objects its kind throws out, the debris control step and the black-smoke spewer. Every random
// choice is a game_rand draw in a fixed order (demos and network clients replay it), except the
// debris smoke trail, which uses the platform's rand.
#include "objects/debris.h"

#include <algorithm>
#include <cstdlib>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/damage.h"
#include "objects/death_local.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "objects/shockwave.h"
#include "objects/spew.h"
#include "objects/vis_effect.h"
#include "physics/phys_state.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "render/polymodel.h"
#include "scripting/script_events.h"
#include "gamesound/hlsound.h"

namespace {

// Fixed sound "DebrisExplosion".
constexpr int SOUND_DEBRIS_EXPLOSION = 42;
constexpr int DEBRIS_SOUND_PRIORITY = 2;

// Physics of a debris piece: sticking (0x10) only for pieces that remain.
constexpr uint32_t DEBRIS_PHYS_FLAGS = 0x1084;
constexpr uint32_t DEBRIS_REMAINS_PHYS_FLAGS = 0x1094;
constexpr uint32_t SPLINTER_SPIN_FLAG = 0x1000;
constexpr uint32_t SPLINTER_PHYS_FLAGS = 0x84;
// Submodel flags of faces that are never thrown: shells and front faces.
constexpr uint32_t NO_SPLINTER_SUBMODEL = SOF_SHELL | SOF_FRONTFACE;
// A splinter is made of at most this many of a face's corners.
constexpr int SPLINTER_CORNERS = 4;
constexpr int MAX_SPLINTERS = 10;

// Death-spew flags of a kind.
constexpr uint8_t SPEW_SKIP_OWNED_WEAPON = 0x1;
constexpr uint8_t SPEW_SECOND_ONLY_IF_NONE = 0x2;

// A velocity component kept within what the physics can carry.
float clamp_speed(float v) { return std::clamp(v, -100000.0f, 100000.0f); }

// Three draws: a direction biased upwards by 0.4 of the range, divided by its approximate length.
vector random_debris_direction() {
  vector dir;
  dir.x = static_cast<float>(16383 - game_rand());
  dir.y = static_cast<float>(16383 - game_rand()) + 6553.4f;
  dir.z = static_cast<float>(16383 - game_rand());
  vm_NormalizeApprox(&dir);
  return dir;
}

// The fourth draw: a speed factor of 0.95 .. 1.05.
float random_speed_factor() { return 1.0f + 0.05f * static_cast<float>(16383 - game_rand()) / 16383.0f; }

// The object's velocity when it has one of its own (a linked object holds its link there instead).
vector object_velocity(const object* obj) {
  if (obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING) return obj->phys.velocity;
  return vector{0, 0, 0};
}

// 1 + ((r % 100) - 50) / 50 x 0.2: a factor of 0.8 .. 1.196.
float spread_factor() { return 1.0f + static_cast<float>(game_rand() % 100 - 50) / 50.0f * 0.2f; }

bool owns_weapon_spewing(int kind) {
  const player& p = Players[0];
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS) return false;
  for (int j = 0; j < MAX_WBS_PER_OBJ; j++)
    if ((p.weapon_flags & (1u << j)) && Ships[p.ship_index].spew_powerup[j] == kind) return true;
  return false;
}

bool usable_spew_kind(int kind) {
  return kind >= 0 && kind < MAX_OBJECT_IDS && Object_info[kind].type != OBJECT_INFO_TYPE_FREE;
}

}  // namespace

object* CreateSubobjectDebrisDirected(object* obj, int submodel, const vector* direction, float speed,
                                      uint32_t death_flags) {
  if (!obj || !direction) return nullptr;
  poly_model* pm = DeathUsableModel(obj->model_num);
  // The piece draws only its own submodel through a 32-bit mask.
  if (!pm || submodel < 0 || submodel >= pm->n_models || submodel >= 32) return nullptr;
  const int objnum = ObjCreate(OBJ_DEBRIS, 0, obj->room, &obj->pos, &obj->orient, OBJECT_HANDLE_NONE);
  if (objnum < 0 || objnum > Highest_object_index) {
    LOG_WARNING("WARNING: Debris not created!");
    return nullptr;
  }
  object& d = Objects[objnum];
  d.model_num = obj->model_num;
  d.subobj_flags = static_cast<int32_t>(1u << submodel);
  d.texture_override = obj->texture_override;
  d.phys.velocity = {clamp_speed(direction->x * speed), clamp_speed(direction->y * speed),
                     clamp_speed(direction->z * speed)};
  d.phys.rot_thrust = {0, 0, 0};
  d.size = pm->submodel[submodel].rad * 0.5f;
  d.phys.mass = 40.0f;
  d.phys.drag = 0.001f;
  d.phys.phys_flags = DEBRIS_PHYS_FLAGS;
  d.phys.restitution = 0.2f;
  d.phys.rotvel.x = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
  d.phys.rotvel.y = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
  d.phys.rotvel.z = static_cast<float>(16383 - game_rand()) * 60000.0f / 16383.0f;
  if (death_flags & DF_DEBRIS_REMAINS) {
    // The piece does not expire: it sticks where it lands after its bounces.
    d.phys.bounces_left = 8;
    d.phys.phys_flags = DEBRIS_REMAINS_PHYS_FLAGS;
    d.flags &= ~OF_USES_LIFELEFT;
  } else {
    d.phys.bounces_left = 2;
    d.life_left = static_cast<float>(game_rand() % 50) * 0.05f + 2.0f;
    d.flags |= OF_USES_LIFELEFT;
  }
  d.type_state.debris.debris_flags = death_flags;
  d.type_state.debris.debris_last_spark_time = -1.0f;
  return &d;
}

object* CreateRandomDebris(object* obj, int submodel, float speed, uint32_t death_flags) {
  const vector dir = random_debris_direction();
  const float factor = random_speed_factor();
  return CreateSubobjectDebrisDirected(obj, submodel, &dir, speed * factor, death_flags);
}

void BreakIntoDebris(object* obj, float speed, uint32_t death_flags) {
  if (!obj) return;
  poly_model* pm = DeathUsableModel(obj->model_num);
  if (!pm || pm->n_models <= 1) return;
  for (int sm = 1; sm < pm->n_models; sm++) CreateRandomDebris(obj, sm, speed, death_flags);
  obj->size = pm->submodel[0].rad;
}

void CreateSplintersFromBody(object* obj, float life) {
  if (!obj || !(life > 0)) return;
  poly_model* pm = DeathUsableModel(obj->model_num);
  if (!pm) return;
  const poly_submodel& sm = pm->submodel[0];
  if ((sm.flags & NO_SPLINTER_SUBMODEL) || sm.num_faces <= 0 || !sm.faces) return;

  int faces[MAX_SPLINTERS];
  int count = 0;
  if (sm.num_faces < MAX_SPLINTERS) {
    for (; count < sm.num_faces; count++) faces[count] = count;
  } else {
    for (; count < MAX_SPLINTERS; count++) faces[count] = game_rand() % sm.num_faces;
  }

  const vector obj_vel = object_velocity(obj);
  for (int f = 0; f < count; f++) {
    const poly_face& face = sm.faces[faces[f]];
    vector turned[SPLINTER_CORNERS];
    int k = 0;
    for (int j = 0; j < face.nverts && k < SPLINTER_CORNERS; j++) {
      const int v = face.vertnums ? face.vertnums[j] : -1;
      if (v < 0 || v >= sm.nverts || !sm.verts) continue;
      const vector& p = sm.verts[v];
      turned[k++] = obj->orient.rvec * p.x + obj->orient.uvec * p.y + obj->orient.fvec * p.z;
    }
    if (k == 0) continue;
    vector c{0, 0, 0};
    for (int j = 0; j < k; j++) c += turned[j];
    c = c * (1.0f / static_cast<float>(k));
    vector at = obj->pos + c;

    const int objnum =
        ObjCreate(OBJ_SPLINTER, static_cast<uint16_t>(obj->model_num), obj->room, &at, nullptr, OBJECT_HANDLE_NONE);
    if (objnum < 0) {
      LOG_WARNING("Couldn't create splinter object!");
      return;
    }
    object& s = Objects[objnum];
    s.type_state.splinter.splinter_submodel = 0;
    s.type_state.splinter.splinter_face = static_cast<int16_t>(faces[f]);
    for (int j = 0; j < SPLINTER_CORNERS; j++)
      s.type_state.splinter.splinter_verts[j] = j < k ? turned[j] - c : vector{};
    s.type_state.splinter.splinter_center = c;

    vector out = at - obj->pos;
    vm_Normalize(&out);
    matrix identity;
    vm_SetIdentity(&identity);
    ObjSetOrient(&s, &identity);

    s.phys.velocity = out * (obj->size / life * 4.0f) + obj_vel;
    s.phys.phys_flags |= SPLINTER_SPIN_FLAG;
    s.phys.rotvel = s.phys.velocity * 400.0f;
    s.phys.velocity = s.phys.velocity * spread_factor();
    s.phys.rotvel = s.phys.rotvel * spread_factor();
    s.phys.rot_thrust = {0, 0, 0};
    s.size = 0.5f;
    s.phys.mass = 2500.0f;
    s.phys.drag = 0.01f;
    s.phys.phys_flags |= SPLINTER_PHYS_FLAGS;
    s.phys.bounces_left = 0;
    s.control_type = CT_SPLINTER;
    s.movement_type = MT_PHYSICS;
    s.render_type = RT_SPLINTER;

    float own_life = life + static_cast<float>(game_rand() % 9 - 4) * 0.1f;
    if (objnum % 14 == 0) own_life += static_cast<float>(game_rand() % 3) * 0.5f;
    s.life_left = s.life_time = own_life;
    s.flags |= OF_USES_LIFELEFT;
  }
}

void DoDeathSpew(object* obj) {
  if (!obj) return;
  const object_info* kind = DeathGenericKind(obj);
  if (!kind) return;
  uint8_t flags = kind->death_spew_flags;
  int made_by_first = 0;
  for (int i = 0; i < 2; i++) {
    const int spew = kind->death_spew_object[i];
    if (spew == -1 || !usable_spew_kind(spew)) continue;
    if (i == 0 && (flags & SPEW_SKIP_OWNED_WEAPON)) {
      if (NetworkGame()) {
        // Nobody's weapons are known to every machine: the second entry stands in instead.
        flags = static_cast<uint8_t>((flags & ~SPEW_SKIP_OWNED_WEAPON) | SPEW_SECOND_ONLY_IF_NONE);
      } else if (Object_info[spew].type == OBJ_POWERUP && owns_weapon_spewing(spew)) {
        continue;
      }
    }
    if (i == 1 && (flags & SPEW_SECOND_ONLY_IF_NONE) && made_by_first > 0) continue;

    const float chance = std::clamp(kind->death_spew_chance[i], -1.0f, 2.0f);
    const int threshold = static_cast<int>(chance * 32767.0f);
    int made = 0;
    for (int n = 0; n < kind->death_spew_count[i]; n++) {
      if (game_rand() > threshold) continue;
      const int objnum = ObjCreate(static_cast<uint8_t>(Object_info[spew].type), static_cast<uint16_t>(spew), obj->room,
                                   &obj->pos, nullptr, OBJECT_HANDLE_NONE);
      if (objnum < 0) {
        LOG_WARNING("Couldn't spew object!");
        return;
      }
      made++;
      object& o = Objects[objnum];
      vector vel;
      vel.x = (static_cast<float>(game_rand()) / 32767.0f - 0.5f) * 35.0f;
      vel.z = (static_cast<float>(game_rand()) / 32767.0f - 0.5f) * 35.0f;
      vel.y = (static_cast<float>(game_rand()) / 32767.0f - 0.5f) * 35.0f;
      // Linked objects and shockwaves keep other records in the movement part.
      if (o.movement_type != MT_OBJ_LINKED && o.movement_type != MT_SHOCKWAVE) o.phys.velocity = vel;
      Daravu_InitObjectScripts(&o, true);
      if (NetworkServer()) MultiSendObject(&o);
    }
    if (i == 0) made_by_first = made;
  }
}

void DebrisDoFrame(object* obj) {
  if (!obj) return;
  auto& debris = obj->type_state.debris;
  if (obj->life_left > 0 && obj->phys.bounces_left >= 1) {
    // The smoke trail is decoration only, outside the replayed sequence.
    if ((debris.debris_flags & DF_DEBRIS_SMOKES) && Game_time - debris.debris_last_spark_time > 0.015f &&
        (rand() & 1)) {
      const int v = VisEffectCreate(VIS_FIREBALL, FB_BLACK_SMOKE, obj->room, &obj->pos);
      if (v >= 0) Vis_effects[v].size = obj->size * 0.5f;
      debris.debris_last_spark_time = Game_time;
    }
    return;
  }
  if (debris.debris_flags & DF_DEBRIS_FIREBALL) {
    if (Sound_system.IsRunning()) {
      // Played at the place, not attached: the piece is usually deleted at the end of this frame.
      sound_placement place{&obj->pos, &obj->orient, nullptr, obj->room};
      Sound_system.Play3dSound(SOUND_DEBRIS_EXPLOSION, DEBRIS_SOUND_PRIORITY, &place, 1.0f);
    }
    CreateDeathFireball(obj, 1.0f);
  }
  if (debris.debris_flags & DF_DEBRIS_BLAST_RING)
    CreateBlastRing(&obj->pos, 1.5f, DeathOnTerrain(obj->room) ? obj->size * 3.0f : obj->size, obj->room, 0);
  if (debris.debris_flags & DF_DEBRIS_REMAINS)
    ObjSetControlType(obj, CT_NONE);
  else
    obj->flags |= OF_DEAD;
}

void CreateSmokeSpewer(object* obj) {
  if (!obj) return;
  spew_request req{};
  req.use_obj = 0;
  req.make_napalm = 0;
  req.source.pos = obj->pos;
  req.direction = {0, 1, 0};
  req.room = obj->room;
  req.effect_id = FB_BLACK_SMOKE;
  req.phys_flags = 0;
  req.random_flags = 0;
  req.drag = 0.01f;
  req.mass = 10.0f;
  req.interval = 0.25f;
  req.longevity = 30.0f;
  req.life_time = 2.0f;
  req.size = 10.0f;
  req.speed = 50.0f;
  SpewCreate(&req);
}

// Death explosions: the dying frame (sparks, bolts, fire and smoke through the death delay), the
// explosion by the death flags, the death sound and fireballs with their delayed burst, the white
// flash event and the dead bodies of a few robots. Every random choice is a game_rand draw in the
// order below: the network server and the demo recorder pin the seed before a death and the other
// machines replay it from there, so the order is part of the protocol.
#include "objects/death_explosion.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "objects/game_events.h"
#include "objects/object_table.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/damage.h"
#include "objects/death_local.h"
#include "objects/debris.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_kinds.h"
#include "objects/shockwave.h"
#include "objects/vis_effect.h"
#include "objects/viewer_shake.h"
#include "physics/physics_sim.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/weapon_draw.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_objects.h"
#include "gamesound/hlsound.h"

namespace {

// Fixed sounds of explosions.
constexpr int SOUND_ROBOT_EXPLODE_1 = 2;
constexpr int SOUND_ROBOT_EXPLODE_2 = 3;
constexpr int SOUND_BUILDING_EXPLODE = 4;
constexpr int EXPLOSION_SOUND_PRIORITY = 3;

// A delayed fireball's effect moves at its own constant velocity.
constexpr uint32_t FIXED_VELOCITY_PHYS_FLAG = 0x800;

// The burst never holds more fireballs than this.
constexpr int MAX_BURST = 12;

constexpr int SMALL_EXPLOSIONS[3] = {FB_EXPLOSION_CC, FB_EXPLOSION_AA, FB_EXPLOSION_DD};

// Robots that leave a body: the dying kind's name and the kind of its body.
struct dead_body_row {
  const char* dying;
  const char* dead;
};
constexpr dead_body_row DEAD_BODIES[] = {
    {"swatter", "swatter(deadmodel)"},
    {"Hangturret", "Securityturret(DEAD)"},
    {"Lance", "Lance(DEAD)"},
    {"L10 swatter", "swatter(deadmodel)"},
};

vector velocity_of(const object* obj) {
  if (obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING) return obj->phys.velocity;
  return vector{0, 0, 0};
}

// trunc(scale x size / 15) held to a range an int can take; not-a-number gives 0.
int burst_base(float scale, float size) {
  const float n = scale * size / 15.0f;
  if (!(n == n)) return 0;
  return static_cast<int>(std::clamp(n, -1000.0f, 1000.0f));
}

// The one visual effect a dying object makes every few frames: fire on its first submodel.
// Returns false when the object has no model and the rest of the dying frame is skipped.
bool dying_fire(object* obj) {
  auto& dying = obj->type_state.dying;
  if (!(obj->flags & OF_POLYGON_OBJECT)) return false;
  dying.last_fireball_time = Game_time;
  poly_model* pm = DeathUsableModel(obj->model_num);
  // A first submodel without vertices has nowhere to burn.
  if (!pm || pm->submodel[0].nverts <= 0 || !pm->submodel[0].verts) return true;
  const int v = game_rand() % pm->submodel[0].nverts;
  vector at = obj->pos;
  GetSubmodelPointInWorld(&at, pm, &obj->pos, &obj->orient, 0, &pm->submodel[0].verts[v]);
  const int e = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(PickDyingExplosion()), obj->room, &at);
  if (e < 0) return true;
  vis_effect& fire = Vis_effects[e];
  fire.size += static_cast<float>(game_rand() % 20) / 20.0f * 3.0f;
  if (game_rand() & 1) {
    fire.movement_type = 1;
    fire.velocity = velocity_of(obj);
    fire.mass = obj->phys.mass;
    fire.drag = obj->phys.drag;
  }
  return true;
}

}  // namespace

poly_model* DeathUsableModel(int model_num) {
  if (model_num < 0 || model_num >= MAX_POLY_MODELS) return nullptr;
  poly_model* pm = GetPolymodelPointer(model_num);
  if (!pm || pm->n_models <= 0 || !pm->submodel) return nullptr;
  return pm;
}

object_info* DeathGenericKind(const object* obj) {
  if (!obj || !IsGenericType(obj->type) || obj->id >= MAX_OBJECT_IDS) return nullptr;
  object_info& k = Object_info[obj->id];
  return k.type == OBJECT_INFO_TYPE_FREE ? nullptr : &k;
}

float DeathFireballScale(uint32_t death_flags) {
  if (death_flags & DF_FIREBALL_LARGE) return 1.6f;
  if (death_flags & DF_FIREBALL_MEDIUM) return 1.0f;
  return 0.5f;
}

int PickSmallExplosion() { return SMALL_EXPLOSIONS[game_rand() % 3]; }
int PickExplosionForSize(float size) { return size > 15 ? FB_EXPLOSION_E : PickSmallExplosion(); }
int PickDyingExplosion() { return (game_rand() & 1) ? FB_EXPLOSION_BB : FB_EXPLOSION_G; }
int PickBuildingExplosion() { return (game_rand() & 1) ? FB_EXPLOSION_AA : FB_EXPLOSION_FF; }

void PlayDeathSound(object* obj) {
  if (!obj) return;
  int sound = 0;
  if (obj->type == OBJ_DOOR) {
    sound = SOUND_ROBOT_EXPLODE_1;
  } else {
    const object_info* kind = DeathGenericKind(obj);
    sound = kind ? kind->sounds[1] : 0;
    if (sound == 0) {
      if (obj->type == OBJ_BUILDING) {
        sound = SOUND_BUILDING_EXPLODE;
      } else {
        // Drawn whether or not sound plays, so a machine without sound keeps the sequence.
        sound = game_rand() <= 16383 ? SOUND_ROBOT_EXPLODE_2 : SOUND_ROBOT_EXPLODE_1;
      }
    }
  }
  // Without a running sound system the call plays nothing.
  if (sound == -1) return;
  Sound_system.Play3dSoundAtObject(sound, EXPLOSION_SOUND_PRIORITY, obj, 1.0f);
}

int CreateDeathFireball(object* obj, float scale) {
  if (!obj) return -1;
  const int id = scale * obj->size > 15 ? FB_EXPLOSION_E : PickSmallExplosion();
  const int e = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), obj->room, &obj->pos);
  if (e >= 0) Vis_effects[e].size = scale * obj->size * 2.0f;
  return e;
}

void CreateFireballBurst(object* obj, float scale) {
  if (!obj) return;
  const int n = burst_base(scale, obj->size);
  const bool column = obj->type == OBJ_BUILDING && DeathOnTerrain(obj->room);
  int count = (game_rand() & 3) + n;
  if (column) count += 4;
  count = std::min(count, MAX_BURST);
  CreateRandomSparks(count, &obj->pos, obj->room, -1, 1.0f);
  for (int i = 0; i < count; i++) {
    delayed_fireball rec{};
    rec.room = obj->room;
    float delay;
    if (column) {
      // A building on the terrain goes up as a column, from the ground upwards.
      rec.pos = obj->pos;
      rec.pos.y += obj->size * 1.5f / static_cast<float>(count) * static_cast<float>(i);
      delay = static_cast<float>(i) / static_cast<float>(count);
      rec.rise_speed = 60.0f;
    } else {
      rec.pos.x = obj->pos.x + (static_cast<float>(game_rand() % 100) / 50.0f - 1.0f) * obj->size / 2.0f;
      rec.pos.y = obj->pos.y + (static_cast<float>(game_rand() % 100) / 50.0f - 1.0f) * obj->size / 2.0f;
      rec.pos.z = obj->pos.z + (static_cast<float>(game_rand() % 100) / 50.0f - 1.0f) * obj->size / 2.0f;
      delay = static_cast<float>(game_rand() % 100) / 200.0f + 0.3f;
      rec.rise_speed = 0;
    }
    const int r = game_rand();
    if (n > 0)
      rec.id = (r & 1) ? FB_EXPLOSION_E : SMALL_EXPLOSIONS[game_rand() % 3];
    else
      rec.id = SMALL_EXPLOSIONS[r % 3];
    if (column) {
      rec.id = (game_rand() & 1) ? FB_EXPLOSION_AA : FB_EXPLOSION_FF;
      rec.size = (static_cast<float>(i + 1) / static_cast<float>(count) * 0.5f + 0.5f) * scale * obj->size;
    } else {
      rec.size = scale * obj->size;
    }
    CreateNewEvent(OBJECT_EVENT, 0, delay, &rec, sizeof rec, DelayedFireballEvent);
  }
}

void DelayedFireballEvent(int, void* data) {
  if (!data) return;
  delayed_fireball rec;
  memcpy(&rec, data, sizeof rec);
  if (rec.id < 0 || rec.id >= NUM_FIREBALLS) return;
  const int e = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(rec.id), rec.room, &rec.pos);
  if (e < 0) return;
  const int sound = game_rand() > 16383 ? SOUND_ROBOT_EXPLODE_1 : SOUND_ROBOT_EXPLODE_2;
  if (Sound_system.IsRunning()) {
    matrix identity;
    vm_SetIdentity(&identity);
    sound_placement place{&rec.pos, &identity, nullptr, rec.room};
    Sound_system.Play3dSound(sound, EXPLOSION_SOUND_PRIORITY, &place, 1.0f);
  }
  vis_effect& v = Vis_effects[e];
  v.size = rec.size;
  if (rec.rise_speed > 0.001f) {
    v.movement_type = 1;
    v.phys_flags = FIXED_VELOCITY_PHYS_FLAG;
    v.velocity = {0, rec.rise_speed, 0};
  }
}

void DoScreenFlashEvent(int, void* data) {
  if (!data) return;
  screen_flash f;
  memcpy(&f, data, sizeof f);
  DrawScreenFlash(f.red, f.green, f.blue, f.amount);
}

void CreateDeadBody(object* obj) {
  if (!obj || obj->type != OBJ_ROBOT) return;
  const object_info* kind = DeathGenericKind(obj);
  if (!kind) return;
  const char* dead_name = nullptr;
  for (const dead_body_row& row : DEAD_BODIES) {
    if (strcasecmp(kind->name, row.dying) == 0) {
      dead_name = row.dead;
      break;
    }
  }
  if (!dead_name) return;
  const int dead = FindObjectInfoByName(dead_name);
  if (dead < 0) return;

  vector ground{0, 0, 0};
  PhysCalcGround(&ground, nullptr, obj, 0);
  // The body's own ground point 0, in its model's space (none: the body stands on its origin).
  vector p0{0, 0, 0};
  poly_model* pm = DeathUsableModel(Object_info[dead].model_handle);
  if (pm && pm->n_ground > 0 && pm->ground_slots) p0 = pm->ground_slots[0].pnt;
  vector pos = ground - (obj->orient.rvec * p0.x + obj->orient.uvec * p0.y + obj->orient.fvec * p0.z);
  matrix orient = obj->orient;
  osipf_ObjCreate(static_cast<uint8_t>(Object_info[dead].type), static_cast<int16_t>(dead), obj->room, &pos, &orient,
                  OBJECT_HANDLE_NONE, nullptr);
}

void DoDeathExplosion(object* obj, float debris_speed, uint32_t death_flags) {
  if (!obj) return;
  obj->flags |= OF_DYING;
  if (death_flags & DF_BLAST_RING)
    CreateBlastRing(&obj->pos, 1.5f, DeathOnTerrain(obj->room) ? obj->size * 3.0f : obj->size, obj->room, 0);
  if (death_flags & (DF_FIREBALL | DF_BREAKS_APART)) {
    // The local ship shakes when it is near enough for the blast's size.
    if (Player_object && obj->size > 0) {
      const float d = vm_DistanceApprox(&Player_object->pos, &obj->pos);
      if (d / obj->size < 30) AddToShakeMagnitude(obj->size * 5.0f - d / 6.0f);
    }
    CreateShockwaveObject(obj, obj->handle);
  }
  if (!(death_flags & DF_SOUND_AT_START)) PlayDeathSound(obj);
  if (IsGenericType(obj->type) && !NetworkClient() && DemoState != DS_PLAYING) DoDeathSpew(obj);

  int fireball = -1;
  if (death_flags & DF_FIREBALL) {
    const float scale = DeathFireballScale(death_flags);
    fireball = CreateDeathFireball(obj, scale);
    CreateFireballBurst(obj, scale);
  }
  if (obj->dying_model_num != -1) obj->model_num = obj->dying_model_num;
  if (death_flags & DF_BREAKS_APART) BreakIntoDebris(obj, debris_speed, death_flags);
  if (death_flags & DF_FIREBALL) {
    float life = fireball >= 0 ? Vis_effects[fireball].life_left : 2.0f;
    if (!DeathOnTerrain(obj->room)) life *= 0.5f;
    CreateSplintersFromBody(obj, life);
  }

  if (death_flags & DF_REMAINS) {
    ObjSetControlType(obj, CT_NONE);
    obj->type = OBJ_DEBRIS;
    ObjTypeChanged();
    obj->movement_type = MT_NONE;
  } else if (death_flags & DF_FADES_AFTER) {
    // An object without an effects record (the death flags may come from the server's packet for
    // any kind of object) cannot fade: it goes after the same two seconds.
    if (obj->effects) {
      obj->effects->flags |= EF_FADING_OUT;
      obj->effects->fade_time = obj->effects->fade_total = 2.0f;
    }
    obj->flags |= OF_USES_LIFELEFT;
    obj->life_left = 2.0f;
    ObjSetControlType(obj, CT_NONE);
  } else if (obj->type == OBJ_ROBOT) {
    CreateDeadBody(obj);
    obj->flags |= OF_DEAD;
  } else {
    obj->flags |= OF_DEAD;
  }
}

void DyingObjectDoFrame(object* obj) {
  if (!obj) return;
  auto& dying = obj->type_state.dying;
  dying.death_delay -= Frametime;
  if (dying.death_delay < 0) {
    // Read before the explosion, which may turn the object into still debris.
    const int killer = dying.killer_player;
    const object_info* kind = DeathGenericKind(obj);
    DoDeathExplosion(obj, 30.0f, dying.death_flags);
    if (killer != -1 && kind) PlayerScoreAdd(killer, kind->score);
    return;
  }
  const uint32_t flags = dying.death_flags;
  if (flags & DF_DELAY_SPARKS) {
    float a = std::min(1.0f, dying.death_delay / 3.0f);
    if (!(a >= 0)) a = 0;
    obj->effects->flags |= EF_DEFORM;
    obj->effects->deform_time = 1.0f;
    obj->effects->deform_amount = (1 - a) * 0.2f;
    if (Game_time - dying.last_spark_time > 0.01f) {
      if (game_rand() % (static_cast<int>(a * 10) + 1) == 0)
        CreateElectricalBolts(obj, static_cast<int>((1 - a) * 5) + 3);
      dying.last_spark_time = Game_time;
    }
  }
  if (flags & DF_DELAY_FIRE) {
    vector dir = velocity_of(obj);
    vm_Normalize(&dir);
    if (DeathOnTerrain(obj->room)) {
      vector at = obj->pos - dir * (obj->size / 2.0f);
      VisEffectCreate(VIS_FIREBALL, FB_BLACK_SMOKE, obj->room, &at);
    }
    if (Game_time - dying.last_fireball_time > 0.01f && game_rand() % 3 == 0) {
      if (!dying_fire(obj)) return;
    }
  }
  if (flags & DF_DELAY_SMOKES) {
    if (Game_time - dying.last_smoke_time > 0.01f && game_rand() % 3 == 0) {
      dying.last_smoke_time = Game_time;
      // Inside the mine only every other puff shows.
      if (!DeathOnTerrain(obj->room) && (game_rand() & 1)) return;
      VisEffectCreate(VIS_FIREBALL, FB_BLACK_SMOKE, obj->room, &obj->pos);
    }
  }
}

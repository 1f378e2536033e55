// What a weapon does when it hits an object, a player's ship or a wall: impact sounds and the noise
// the AI hears, impact effects, damage, children and robots it releases, sticking, glass it
// breaks, lights it shoots out, scorch marks, craters, splashes, and whether it survives.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "ai/ai_record.h"
#include "files/bitmap.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/glass.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/vis_effect.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/fvi.h"
#include "physics/physics_local.h"
#include "platform/ddio.h"
#include "platform/gamerand.h"
#include "tables/weapon.h"
#include "player/weapon_flight.h"
#include "render/polymodel.h"
#include "view/view_objects.h"
#include "world/level_file.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// Damage types of weapon hits on objects other than players' ships (the ships' are
// objects/damage.h's energy and matter).
constexpr int GENERIC_ENERGY = 1;
constexpr int GENERIC_FIRE = 3;
constexpr int GENERIC_MATTER = 4;
// Used when the kind has none of the burning, matter or continuous flags.
constexpr int GENERIC_WEAPON = 5;
// Weapon flags read here beside those tables/weapon.h names.
constexpr uint32_t WF_MATTER = WF_EXPLODES;
// Such a weapon hits frame after frame, so its damage is multiplied by Frametime, and a hit on an
// object or ship neither bumps it nor ends its life.
constexpr uint32_t WF_CONTINUOUS = WF_BEAM;
constexpr uint32_t WF_BURNS = 0x100000;
// The lighting type of doors: a persistent weapon dies on them.
constexpr uint8_t LT_DOOR = 2;
// The debugging aid's key: a "Yellow flare" fired with it held names the face it hit.
constexpr int FACE_PROBE_KEY = 41;
constexpr int STEAM_PUFF = FB_SMOKE_PUFF;

// Null for an id out of range or an unused slot. The hit functions accept that: they skip damage
// and kind-specific sounds but still bump and finish the weapon.
const weapon* kind_of(const object* w) {
  if (w->id >= MAX_WEAPONS || !Weapons[w->id].used) return nullptr;
  return &Weapons[w->id];
}

bool continuous(const weapon* k) { return k && (k->flags & WF_CONTINUOUS); }

uint32_t texture_flags(int texture) { return texture >= 0 && texture < MAX_TEXTURES ? Textures[texture].flags : 0; }

uint16_t color_555(const float c[3]) {
  auto channel = [](float v) {
    // Values that are not finite count as 0, and the rest are clamped to 0 to 1.
    const float x = std::fmin(1.0f, std::fmax(0.0f, std::isfinite(v) ? v : 0.0f));
    return static_cast<uint16_t>(x * 31);
  };
  // Five bits per channel with red on top: (1, 0.5, 0) becomes 31, 15, 0, which packs to 31744 +
  // 480 = 32224.
  return static_cast<uint16_t>(channel(c[0]) << 10 | channel(c[1]) << 5 | channel(c[2]));
}

// Children thrown off the surface, when the kind makes any.
void spawn_children(object* w, const weapon* k, const vector* normal) {
  if (!k || !(k->flags & WF_SPAWNS_IMPACT) || k->spawn_count == 0) return;
  if (k->spawn_weapon < 0 || k->spawn_weapon >= MAX_WEAPONS || !Weapons[k->spawn_weapon].used) return;
  CreateWeaponSpawns(w, normal);
}

// The robot the shot releases, when its kind names one.
void spawn_robot(object* w, const weapon* k) {
  // All bits of the mask must be set; a kind with just some of them releases nothing.
  if (!k || (k->flags & WF_ROBOT_SPAWN_MASK) != WF_ROBOT_SPAWN_MASK) return;
  if (k->robot_spawn < 0 || k->robot_spawn >= MAX_OBJECT_IDS) return;
  CreateRobotSpawnFromWeapon(w);
}

void tell_parent(object* w, object* target) {
  // The parent is looked up by handle because it may be gone by the time the shot lands. Parents
  // not run by the AI are not told.
  object* parent = ObjGet(w->parent);
  if (parent && parent->control_type == CT_AI) AINotify(parent, AIN_OBJECT_HIT_BY_MY_WEAPON, target);
}

// The weapon stays on what it hit (a model-face hit, the only one that names a submodel and gives
// the weapon's axes in its frame), or dies unless it is persistent. Doors stop persistent shots.
void stick_or_die(object* w, object* target, const fvi_result* result, bool door_stops) {
  // The first hit of the result decides. A sticky weapon that met a bare sphere has no submodel to
  // hold on to and goes on to the test below.
  if ((w->phys.phys_flags & PF_STICK) && result && result->hit_kind[0] == HK_MODEL_FACE) {
    collide_stick_to_object(w, target, result);
    return;
  }
  if (door_stops || !(w->phys.phys_flags & PF_PERSISTENT)) SetObjectDeadFlag(w);
}

// A visual effect at the weapon, moved by the effect physics; null when none could be made.
vis_effect* effect_at_weapon(object* w, int id) {
  vector pos = w->pos;
  const int v = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), w->room, &pos);
  if (v < 0 || !Vis_effects) return nullptr;
  vis_effect& e = Vis_effects[v];
  e.movement_type = 1;
  return &e;
}

// The colour at the centre of the texture's bitmap as it is in memory (0 when it is not).
uint16_t texture_centre_colour(int texture) {
  const int bm = GetResidentTextureBitmap(texture);
  if (bm < 0) return 0;
  const int w = bm_GetWidth(bm), h = bm_GetHeight(bm);
  const uint16_t* px = bm_GetPixels(bm);
  if (!px || w <= 0 || h <= 0) return 0;
  // The middle pixel of rows stored one after another: for 64 by 64 that is 32 * 64 + 32 = 2080.
  return px[(h / 2) * w + w / 2];
}

}  // namespace

void collide_stick_to_object(object* w, object* obj, const fvi_result* result) {
  if (!w || !obj || !result || result->hit_kind[0] != HK_MODEL_FACE) return;
  // Built from zero and assigned whole, so nothing of an earlier link survives in the weapon.
  link_state link{};
  link.parent_handle = obj->handle;
  link.rel_fvec = result->hit_local_fvec;
  link.rel_uvec = result->hit_local_uvec;
  link.rel_pos = result->hit_local_point;
  link.submodel = static_cast<decltype(link.submodel)>(result->hit_submodel);
  w->link = link;
  // From here on the bump code no longer sees the weapon as moving, which is why callers bump
  // first and stick afterwards.
  w->movement_type = MT_OBJ_LINKED;
}

void collide_weapon_surface_effect(object* w, int texture) {
  if (!w) return;
  const uint32_t surf = texture_flags(texture);
  if (surf & (SURF_WATER | SURF_LAVA | SURF_VOLATILE)) {
    // Water steams on every hit, lava and volatile surfaces on about one in four.
    if ((surf & (SURF_LAVA | SURF_VOLATILE)) && (game_rand() & 3) != 0) return;
    if (vis_effect* e = effect_at_weapon(w, STEAM_PUFF)) {
      e->size = 3;
      e->life_left = e->life_time = 0.9f;
      e->velocity = {0, 10, 0};
    }
    // A surface with one of the liquid flags does not go on to throw debris, even if it is
    // crumbling as well.
    return;
  }
  if (!(surf & SURF_CRUMBLING) || (game_rand() & 3) != 0) return;
  const uint16_t colour = texture_centre_colour(texture);
  // One to three pieces, on about a quarter of the hits.
  const int count = game_rand() % 3 + 1;
  for (int i = 0; i < count; i++) {
    const int id = (game_rand() & 1) ? FB_ROCKLETTE_2 : FB_ROCKLETTE_1;
    // A third of the pieces take x and z from -50 to 49, the others from -50 to 249. With y from
    // -169 to 30 most of them start downward.
    const bool narrow = game_rand() % 3 == 0;
    vector dir;
    dir.x = static_cast<float>((narrow ? game_rand() % 100 : game_rand() % 300) - 50);
    dir.y = static_cast<float>(30 - game_rand() % 200);
    dir.z = static_cast<float>((narrow ? game_rand() % 100 : game_rand() % 300) - 50);
    if (vm_Normalize(&dir) == 0) dir = {0, 0, 0};
    // The direction has unit length by now, so this is the speed: 4 to 23 units per second.
    dir *= static_cast<float>(game_rand() % 20 + 4);
    const float size = 0.5f + 0.05f * static_cast<float>(game_rand() % 11 - 5);
    const float life = 1 + 0.1f * static_cast<float>(game_rand() % 11 - 5);
    vis_effect* e = effect_at_weapon(w, id);
    // A piece that could not be made is skipped, and the remaining ones are still tried.
    if (!e) continue;
    e->velocity = dir;
    e->size = size;
    e->life_left = e->life_time = life;
    e->phys_flags |= PF_GRAVITY | PF_NO_COLLIDE;
    e->flags |= VF_USES_LIFELEFT;
    e->mass = 100;
    e->drag = 0.1f;
    e->lighting_color = colour;
  }
}

void collide_weapon_liquid_hit(object* w, int texture, const vector* normal) {
  if (!w) return;
  const uint32_t surf = texture_flags(texture);
  if (!(surf & (SURF_WATER | SURF_LAVA | SURF_VOLATILE))) return;
  // Water wins when a texture carries several of the flags, so the weapon then dies without impact
  // effects.
  const bool water = (surf & SURF_WATER) != 0;
  const int sound = water ? SOUND_WATER_SPLASH : SOUND_LAVA_SPLASH;
  CollidePlayAt(w, sound, 2, 1.0f);
  CollideNoise(w, 0, CollideSoundReach(sound), water ? 0.2f : 0.1f, water ? 0.3f : 0.5f);
  if (!water) CreateWeaponImpactEffects(w, normal, nullptr, nullptr);
  // The object and wall hit functions test OF_DEAD right after this call and stop there, so a
  // splashed weapon does no further damage and is not ended twice.
  SetObjectDeadFlag(w);
}

void collide_object_hit_by_weapon(object* target, object* w, const vector* point, const vector* normal, bool reversed,
                                  const fvi_result* result) {
  if (!target || !w || !point || !normal) return;
  const weapon* k = kind_of(w);
  if (target->type == OBJ_BUILDING && result) {
    int texture;
    CollideModelFaceFlags(target, result, &texture);
    // The texture is -1 unless the result names a valid model face; the building is then treated
    // like any other target.
    if (texture >= 0) {
      collide_weapon_surface_effect(w, texture);
      collide_weapon_liquid_hit(w, texture, normal);
      if (w->flags & OF_DEAD) return;
    }
  }
  vector n = reversed ? -*normal : *normal;
  vector at = *point;
  // Every hit on a dying object brings its end nearer, by 2.5 percent of the delay still set.
  if (target->flags & OF_DYING) target->type_state.dying.death_delay *= 0.975f;

  if (k && k->sounds[WSI_IMPACT] > 0) {
    const int sound = k->sounds[WSI_IMPACT];
    CollidePlayAt(w, sound, 3, 1.0f);
    float a = 0.9f, b = 0.5f;
    if (target->control_type == CT_AI) {
      a = 1.0f;
      b = 0.1f;
    } else if (target->type == OBJ_DOOR) {
      a = 0.5f;
      b = 1.0f;
    }
    CollideNoise(w, 0, CollideSoundReach(sound), a, b);
  }
  CreateWeaponImpactEffects(w, &n, &at, nullptr);
  // Children are released here just for doors and outside network games. Wall hits release them in
  // collide_weapon_hit_wall.
  if (target->type == OBJ_DOOR && !NetworkGame()) spawn_children(w, k, &n);
  spawn_robot(w, k);
  tell_parent(w, target);
  // The target's AI hears of the hit before the damage is applied.
  if (target->control_type == CT_AI) AINotify(target, AIN_HIT_BY_WEAPON, w);

  if (k) {
    // The first match below wins, so a burning matter weapon does fire damage.
    int type = GENERIC_WEAPON;
    if (k->flags & WF_BURNS)
      type = GENERIC_FIRE;
    else if (k->flags & WF_MATTER)
      type = GENERIC_MATTER;
    else if (k->flags & WF_CONTINUOUS)
      type = GENERIC_ENERGY;
    // For a continuous weapon the kind's value is damage per second: 30 with a frame of 0.02
    // seconds and a scale of 1 gives 0.6. Any other weapon does the full 30 at once.
    const float damage =
        k->generic_damage * (continuous(k) ? Frametime : 1.0f) * w->type_state.weapon.weapon_damage_scale;
    // The damage sound and the 3 to 8 sparks depend on the call reporting success, and continuous
    // weapons make no sparks.
    if (ApplyDamageToGeneric(target, w, type, damage, 0, w->id)) {
      if (k->sounds[WSI_IMPACT_DAMAGE] > 0) CollidePlayAt(w, k->sounds[WSI_IMPACT_DAMAGE], 4, 1.0f);
      if (!continuous(k)) {
        vector pos = w->pos;
        CreateRandomLineSparks(game_rand() % 6 + 3, &pos, w->room, color_555(k->smoke_color), 1.0f);
      }
    }
    // A beam ends here: no bump, no sticking, no death from the hit.
    if (continuous(k)) return;
  }
  // The bump needs the weapon's own movement type and velocity, so it comes before sticking
  // changes the one or death ends the weapon.
  collide_bump_objects(target, w, &at, &n);
  stick_or_die(w, target, result, target->lighting_type == LT_DOOR);
}

void collide_player_hit_by_weapon(object* ship, object* w, const vector* point, const vector* normal, bool reversed,
                                  const fvi_result* result) {
  if (!ship || !w || !point || !normal) return;
  const weapon* k = kind_of(w);
  vector n = reversed ? -*normal : *normal;
  vector at = *point;
  // Unlike hits on other objects, no impact sound or AI noise is made here, and the damage type is
  // energy or matter alone.
  tell_parent(w, ship);
  CreateWeaponImpactEffects(w, &n, &at, ship);
  spawn_robot(w, k);
  if (k) {
    const float damage =
        k->player_damage * (continuous(k) ? Frametime : 1.0f) * w->type_state.weapon.weapon_damage_scale;
    if (ApplyDamageToPlayer(ship, w, continuous(k) ? DAMAGE_ENERGY : DAMAGE_MATTER, damage, 0, w->id) &&
        k->sounds[WSI_IMPACT_DAMAGE] > 0)
      CollidePlayAt(w, k->sounds[WSI_IMPACT_DAMAGE], 2, 1.0f);
    if (continuous(k)) return;
  }
  collide_bump_objects(ship, w, &at, &n);
  // A persistent weapon passes through a ship, since just doors stop it.
  stick_or_die(w, ship, result, false);
}

bool collide_weapon_hit_wall(object* w, float /*hit_speed*/, int hit_room, int hit_face, const vector* face_point,
                             const vector* wall_normal, float hit_dot) {
  if (!w || !face_point || !wall_normal) return true;
  const weapon* k = kind_of(w);
  vector fp = *face_point;
  vector n = *wall_normal;
  const bool outside = ROOMNUM_OUTSIDE(hit_room);

  if (k && strcasecmp(k->name, "Yellow flare") == 0 && Player_object && ObjGet(w->parent) == Player_object &&
      ddio_CheckKeyCombo(FACE_PROBE_KEY)) {
    if (outside)
      AddHUDMessage("Terrain cell %d", CELLNUM(hit_room));
    else
      AddHUDMessage("Room %d face %d", hit_room, hit_face);
  }

  int texture;
  const uint32_t surf = PhysSurfaceFlags(hit_room, hit_face, &texture);
  const bool matter = k && (k->flags & WF_MATTER);
  // A forcefield turns away whatever is not matter, including a weapon of unknown kind. Returning
  // here skips triggers, marks and the weapon's death, and the caller still gives it a movement
  // response.
  if ((surf & SURF_FORCEFIELD) && !matter) {
    const int sound = Level_forcefield_sound >= 0 ? Level_forcefield_sound : SOUND_FORCEFIELD;
    CollideNoise(w, 0, CollideSoundReach(sound), 0.9f, 0.1f);
    CollidePlayAt(w, sound, 3, 1.0f);
    return true;
  }

  const int glass_sound = Level_glass_break_sound >= 0 ? Level_glass_break_sound : SOUND_GLASS_BREAK;
  // Everything that indexes the room's faces below relies on this check of room number, use and
  // face range.
  const bool room_face = !outside && hit_room >= 0 && hit_room < MAX_ROOMS && Room_table[hit_room].used &&
                         hit_face >= 0 && hit_face < Room_table[hit_room].num_faces;
  if (room_face) {
    CheckTrigger(hit_room, hit_face, w, true);
    face& f = Room_table[hit_room].faces[hit_face];
    // The flag set at the end of this block makes a light go out once; later hits find it set and
    // skip the flash and sparks.
    if ((surf & SURF_LIGHT) && !(f.flags & FACE_LIGHT_SHOT_OUT)) {
      const int id = (game_rand() & 1) ? FB_LG_B : FB_LG_A;
      const int v = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), hit_room, &fp);
      if (v >= 0 && Vis_effects)
        Vis_effects[v].size = 0.5f * std::sqrt(ComputeFaceArea(&Room_table[hit_room], hit_face));
      CreateRandomSparks(20, &fp, hit_room, -1, 1.0f);
      CollidePlayAt(w, glass_sound, 3, 1.0f);
      f.flags |= FACE_LIGHT_SHOT_OUT;
    }
    if ((surf & SURF_GLASS) && f.portal != FACE_NO_PORTAL && matter) {
      // A client leaves the breaking to the server, yet it makes the noise and lets its weapon fly
      // on all the same.
      if (!NetworkClient()) {
        vector dir = w->phys.velocity;
        BreakGlassFace(hit_room, hit_face, &fp, &dir);
      }
      CollideNoise(w, 0, CollideSoundReach(glass_sound), 0.9f, 1.0f);
      // Leaves before the scorch mark and the death test, so the weapon keeps its flight through
      // the pane.
      return false;
    }
  }

  if (k && k->scorch_image >= 0 && !(surf & (SURF_WATER | SURF_VOLATILE | SURF_LAVA)))
    AddScorchMark(hit_room, hit_face, &fp, k->scorch_image, k->scorch_size);
  // Craters need terrain and a kind with a positive size and a depth other than zero.
  if (outside && k && k->terrain_damage_size > 0 && k->terrain_damage_depth != 0) {
    vector pos = w->pos;
    DeformTerrainAtPoint(&pos, k->terrain_damage_depth, k->terrain_damage_size);
  }
  collide_weapon_surface_effect(w, texture);
  collide_weapon_liquid_hit(w, texture, &n);
  if (w->flags & OF_DEAD) return true;

  // The weapon dies when it has no counted bounces left, does not stick, and hit_dot exceeds its
  // own limit. Both 0 and the unlimited -1 pass the first test, so for an endless bouncer the
  // limit decides.
  if (w->phys.bounces_left <= 0 && !(w->phys.phys_flags & PF_STICK) && hit_dot > w->phys.hit_dot_limit) {
    if (k && k->sounds[WSI_IMPACT] > 0) {
      CollidePlayAt(w, k->sounds[WSI_IMPACT], 2, 1.0f);
      CollideNoise(w, 0, CollideSoundReach(k->sounds[WSI_IMPACT]), 0.9f, 0.1f);
    }
    spawn_children(w, k, &n);
    spawn_robot(w, k);
    CreateWeaponImpactEffects(w, &n, nullptr, nullptr);
    // Set last, after the children, the robot and the effects have been made from the still living
    // weapon.
    SetObjectDeadFlag(w);
  } else if (k && k->sounds[WSI_BOUNCE] != 0) {
    const int sound = k->sounds[WSI_BOUNCE];
    CollidePlayAt(w, sound, 3, 1.0f);
    if (sound > 0) CollideNoise(w, 0, CollideSoundReach(sound), 0.2f, 0.6f);
  }
  // Also returned for a weapon that has just died; false is kept for broken glass.
  return true;
}

// Object set-up from the kinds' records.
#include "objects/object_kinds.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ai/ai_record.h"
#include "files/vclip.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "tables/page_subrecords.h"
#include "tables/ship.h"
#include "world/door_table.h"

// A kind's physics values copy into an object whole: the two records must agree field by field.
#define KS_SAME_PLACE(a, b) (offsetof(phys_state, a) == offsetof(physics_info, b))
// Fills in an object from the table record of its kind: generic objects, players, weapons and
// doors each have their own initialiser. They set the model, size, physics, control and movement
// types, and allocate the records an object owns, such as effects, AI state and weapon batteries.
// The model has to be set before AI control is given, because turret and battery counts are read
// from it. ObjReinitAll repeats the set-up for objects that already exist, so the allocations
// either free the old record or keep it.
static_assert(sizeof(physics_info) == sizeof(phys_state) && KS_SAME_PLACE(velocity, velocity) &&
                  KS_SAME_PLACE(thrust, thrust) && KS_SAME_PLACE(rotvel, rot_velocity) &&
                  KS_SAME_PLACE(rot_thrust, rot_thrust) && KS_SAME_PLACE(turn_roll, turn_roll) &&
                  KS_SAME_PLACE(thrust_ramp, thrust_ramp) && KS_SAME_PLACE(bounces_left, bounce_count) &&
                  KS_SAME_PLACE(restitution, restitution) && KS_SAME_PLACE(mass, mass) && KS_SAME_PLACE(drag, drag) &&
                  KS_SAME_PLACE(rot_drag, rot_drag) && KS_SAME_PLACE(max_thrust, max_thrust) &&
                  KS_SAME_PLACE(max_rot_thrust, max_rot_thrust) && KS_SAME_PLACE(turn_roll_rate, max_roll_rate) &&
                  KS_SAME_PLACE(turn_roll_factor, roll_ratio) && KS_SAME_PLACE(wiggle_amplitude, wiggle_amplitude) &&
                  KS_SAME_PLACE(wiggle_rate, wiggle_rate) && KS_SAME_PLACE(destination, destination) &&
                  KS_SAME_PLACE(hit_dot_limit, impact_dot_limit) && KS_SAME_PLACE(stuck_portal, stuck_portal) &&
                  KS_SAME_PLACE(phys_flags, flags),
              "physics_info and phys_state: same fields in the same places");
#undef KS_SAME_PLACE

namespace {

// The rotational drag a generic physics object gets at least.
constexpr float MIN_GENERIC_ROT_DRAG = 60.0f;

// Guards direct reads of Poly_models and the paging calls; a kind may lack a model or a detail
// level.
bool model_valid(int model) { return model >= 0 && model < MAX_POLY_MODELS && Poly_models[model].used; }

// Copies a kind's physics block from velocity through the hit-dot limit; the flags come apart.
void copy_physics_block(phys_state* dst, const physics_info* src) {
  // The copy ends at stuck_portal, so that field and whatever follows it keep the object's values.
  // Moving a field across this boundary changes what gets copied.
  memcpy(dst, src, offsetof(phys_state, stuck_portal));
}

// A fresh zeroed effects record, any old one freed.
void fresh_effects(object* obj, uint32_t flags) {
  // The pointer must be null or come from the heap. Any timed effect still running on the object
  // is dropped with the old record.
  free(obj->effects);
  obj->effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
  obj->effects->flags = flags;
}

int model_battery_count(int model) { return model_valid(model) ? Poly_models[model].num_wbs : 0; }

// The first used ship from index 1, else 0 when ship 0 is used, else -1.
int first_used_ship() {
  for (int i = 1; i < MAX_SHIPS; i++)
    if (Ships[i].used) return i;
  return Ships[0].used ? 0 : -1;
}

}  // namespace

int ObjInitGeneric(object* obj, bool reinit) {
  // Drawn before the first return, so the random sequence advances here even for a call that
  // fails.
  float r = static_cast<float>(game_rand()) / 32767.0f;
  if (obj->id >= MAX_OBJECT_IDS) return 0;
  int index = obj->id;
  // An id whose record is free falls back to record 0 while obj->id stays as it is; set-up fails
  // only if record 0 is free too.
  if (Object_info[index].type == OBJECT_INFO_TYPE_FREE) index = 0;
  object_info* oi = &Object_info[index];
  if (oi->type == OBJECT_INFO_TYPE_FREE) return 0;
  // The record decides the type, and a change is announced through ObjTypeChanged before the rest
  // of the set-up relies on it.
  if (oi->type != obj->type) {
    obj->type = static_cast<uint8_t>(oi->type);
    ObjTypeChanged();
  }

  obj->shields = static_cast<float>(oi->hit_points);
  obj->impact_size = oi->impact_size;
  obj->impact_time = oi->impact_time;
  obj->impact_player_damage = obj->impact_generic_damage = oi->impact_damage;
  // Force is derived from damage: an impact damage of 2 gives a force of 100.
  obj->impact_force = oi->impact_damage * 50.0f;

  if (oi->flags & OIF_DESTROYABLE) obj->flags |= OF_DESTROYABLE;
  if (oi->flags & OIF_ALIVE_AT_ZERO) obj->flags |= OF_ALIVE_AT_ZERO_SHIELDS;
  if (oi->flags & OIF_CEILING_STOP) obj->flags |= OF_STOPPED_BY_CEILING;

  if (oi->flags & OIF_USES_PHYSICS) {
    obj->movement_type = MT_PHYSICS;
    copy_physics_block(&obj->phys, &oi->physics);
    // Flags are assigned apart because the block copy stops before them.
    obj->phys.phys_flags = oi->physics.flags;
  } else {
    obj->movement_type = MT_NONE;
  }

  ObjSetPolyModel(obj, oi->model_handle, -1);
  // The paging call receives the address of the record's size, so obj->size is read from the
  // record only after it.
  if (model_valid(oi->model_handle)) PageInPolymodel(oi->model_handle, obj->type, &oi->size);
  if (model_valid(oi->med_model_handle)) PageInPolymodel(oi->med_model_handle, obj->type, nullptr);
  if (model_valid(oi->lo_model_handle)) PageInPolymodel(oi->lo_model_handle, obj->type, nullptr);
  obj->size = oi->size;

  if (oi->anim) {
    const anim_entry& first = oi->anim[0][0];
    // A random starting point keeps objects of one kind from animating in step: frames 10 to 20
    // with r at 0.5 start at 15.
    obj->anim_frame = first.from + (first.to - first.from) * r;
  } else {
    obj->anim_frame = 0;
  }

  if (oi->ai && (oi->flags & OIF_CONTROL_AI)) {
    // Must come before AISetupObject, since this call allocates obj->ai when there is none.
    ObjSetControlType(obj, CT_AI);
    AISetupObject(obj, oi->ai->ai_class, oi->ai->ai_type, oi->ai->movement_class);
  } else {
    obj->control_type = CT_NONE;
  }

  if (obj->control_type == CT_AI) {
    // One record per battery of the model: whatever the object had is replaced, since its length
    // followed an earlier model.
    free(obj->weapon_batteries);
    // Reset to null because a model without batteries allocates nothing, and the freed pointer
    // must not remain.
    obj->weapon_batteries = nullptr;
    int n = model_battery_count(obj->model_num);
    if (n > 0) obj->weapon_batteries = static_cast<dynamic_wb_info*>(calloc(n, sizeof(dynamic_wb_info)));
    WBClearInfo(obj);
  }

  obj->lighting_type = oi->light.lighting_type;
  // On a repeated set-up the object keeps its lightmap.
  if (!reinit) obj->lightmap_object = 0;
  fresh_effects(obj, obj->type == OBJ_POWERUP ? 0 : EF_TRACK_ROOM_CHANGE);
  // Applies to the drag just copied from the record: 20 becomes 60, while 80 stays.
  if (obj->movement_type == MT_PHYSICS && obj->phys.rot_drag < MIN_GENERIC_ROT_DRAG)
    obj->phys.rot_drag = MIN_GENERIC_ROT_DRAG;
  // A powerup under AI control keeps that control and gets no count from ammo_count here.
  if (obj->type == OBJ_POWERUP && obj->control_type == CT_NONE) {
    obj->control_type = CT_POWERUP;
    obj->type_state.powerup.powerup_count = oi->ammo_count;
  }
  obj->phys.phys_flags &= ~PF_WIGGLE;
  return 1;
}

int ObjInitPlayer(object* obj) {
  int pnum = obj->id;
  if (pnum >= MAX_PLAYERS) return 0;
  obj->shields = 100.0f;
  player* pl = &Players[pnum];
  bool valid = pl->ship_index >= 0 && pl->ship_index < MAX_SHIPS && Ships[pl->ship_index].used;
  if (!valid) {
    // The replacement is written back to the player's record, so later readers see the same ship.
    // When no ship is used, -1 stays stored and set-up stops.
    pl->ship_index = first_used_ship();
    if (pl->ship_index < 0) return 0;
  }
  ship* sp = &Ships[pl->ship_index];

  ObjSetPolyModel(obj, sp->model_handle, sp->dying_model_handle);
  obj->lighting_type = LT_GOURAUD;
  obj->lightmap_object = 0;
  if (model_valid(sp->model_handle)) PageInPolymodel(sp->model_handle, OBJ_PLAYER, &sp->size);
  if (model_valid(sp->dying_model_handle)) PageInPolymodel(sp->dying_model_handle, OBJ_PLAYER, nullptr);
  if (model_valid(sp->medium_model_handle)) PageInPolymodel(sp->medium_model_handle, OBJ_PLAYER, nullptr);
  if (model_valid(sp->low_model_handle)) PageInPolymodel(sp->low_model_handle, OBJ_PLAYER, nullptr);
  obj->size = sp->size;

  copy_physics_block(&obj->phys, &sp->phys_info);
  // Only the local player's ship gets flying control and physics here. The ships of other players
  // have neither, so the frame's control and movement steps do not drive them.
  if (pnum == Player_num) {
    obj->control_type = CT_FLYING;
    obj->movement_type = MT_PHYSICS;
    obj->phys.phys_flags = sp->phys_info.flags;
    Player_object = obj;
  } else {
    obj->control_type = CT_NONE;
    obj->movement_type = MT_NONE;
    obj->phys.phys_flags = PF_FIXED_VELOCITY;
  }
  // Overrides the bounce count that the block copy took from the ship.
  obj->phys.bounces_left = -1;
  // The length is the same for every player and does not depend on the model, so an existing array
  // is reused and only cleared.
  if (!obj->weapon_batteries)
    obj->weapon_batteries = static_cast<dynamic_wb_info*>(calloc(MAX_PLAYER_WEAPONS, sizeof(dynamic_wb_info)));
  WBClearInfo(obj);
  pl->num_low_bit = static_cast<uint8_t>(pnum & 1);
  fresh_effects(obj, EF_TRACK_ROOM_CHANGE);
  // Returns 0 also after falling back to another ship, although the object is then fully set up. A
  // caller cannot read 0 as nothing done.
  return valid ? 1 : 0;
}

// Physics values are copied one by one instead of as a block, so velocity and thrust already given
// to the object are not overwritten by the table's.
int ObjInitWeapon(object* obj) {
  if (obj->id >= MAX_WEAPONS) return 0;
  const weapon* w = &Weapons[obj->id];
  obj->shields = 0;
  obj->control_type = CT_WEAPON;
  obj->movement_type = MT_PHYSICS;
  obj->type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;

  phys_state& p = obj->phys;
  p.mass = w->physics.mass;
  p.drag = w->physics.drag;
  p.rot_drag = w->physics.rot_drag;
  p.max_thrust = w->physics.max_thrust;
  p.max_rot_thrust = w->physics.max_rot_thrust;
  p.rotvel = w->physics.rot_velocity;
  p.wiggle_amplitude = w->physics.wiggle_amplitude;
  p.wiggle_rate = w->physics.wiggle_rate;
  p.bounces_left = w->physics.bounce_count;
  p.restitution = w->physics.restitution;
  p.hit_dot_limit = w->physics.impact_dot_limit;
  p.phys_flags = w->physics.flags | PF_NO_PARENT_COLLIDE;
  // The countdown runs only with OF_USES_LIFELEFT, set below. When life falls under zero, the
  // frame code detonates the weapon.
  obj->life_left = obj->life_time = w->life_time;
  obj->type_state.weapon.weapon_thrust_time = w->thrust_time;
  obj->type_state.weapon.weapon_time2 = 0;
  obj->type_state.weapon.weapon_damage_scale = 1.0f;
  obj->impact_size = w->impact_size;
  obj->impact_time = w->impact_time;
  obj->impact_player_damage = w->impact_player_damage;
  obj->impact_generic_damage = w->impact_generic_damage;
  obj->impact_force = w->impact_force;

  obj->flags |= OF_USES_LIFELEFT;
  obj->render_type = RT_WEAPON;
  // With neither image flag set, fire_image is a model index; with WF_IMAGE_VCLIP it is a clip to
  // page in.
  if (!(w->flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP))) {
    obj->model_num = w->fire_image;
    obj->dying_model_num = -1;
    if (model_valid(w->fire_image)) PageInPolymodel(w->fire_image, OBJ_WEAPON, &Weapons[obj->id].size);
    obj->flags |= OF_POLYGON_OBJECT;
    // Sets every bit, so no subobject is masked out.
    obj->subobj_flags = -1;
  } else if ((w->flags & WF_IMAGE_VCLIP) && w->fire_image >= 0) {
    PageInVClip(w->fire_image);
  }
  // Read after the model is paged in, since that call is given the address of the weapon's size.
  obj->size = (w->flags & WF_ALTERNATE_SIZE) ? w->alternate_size : w->size;
  obj->type_state.weapon.weapon_state = 0;
  obj->lighting_type = LT_NONE;
  obj->lightmap_object = 0;
  return 1;
}

int ObjInitDoor(object* obj, bool reinit) {
  if (obj->id >= MAX_DOORS || !Doors[obj->id].used) return 0;
  const door* d = &Doors[obj->id];
  obj->control_type = CT_NONE;
  ObjSetPolyModel(obj, d->model_handle, -1);
  if (model_valid(d->model_handle)) {
    // Paging the model in as a door computes its extents and marks its size as computed.
    PageInPolymodel(d->model_handle, OBJ_DOOR, nullptr);
    ComputePolyModelSize(d->model_handle, &obj->size, nullptr, true);
  }
  obj->lighting_type = LT_LIGHTMAPS;
  if (d->flags & DF_DESTROYABLE) {
    // A door that cannot be destroyed keeps whatever shields the object already had.
    obj->flags |= OF_DESTROYABLE;
    obj->shields = d->hit_points;
  }
  if (!reinit) obj->lightmap_object = 0;
  return 1;
}

void ObjSetControlType(object* obj, uint8_t control_type) {
  if (!obj) return;
  // An object that already has an AI record keeps it along with its turret arrays, so repeated
  // calls neither leak nor reset them.
  if (control_type == CT_AI && !obj->ai) {
    obj->ai = static_cast<ai_record*>(calloc(1, sizeof(ai_record)));
    int turrets = 0;
    if (model_valid(obj->model_num)) {
      const poly_model& pm = Poly_models[obj->model_num];
      // Turrets of all batteries share one array: batteries with 3 and 4 turrets give 7 entries.
      // The limit below is applied before allocating, so the stored count and the array lengths
      // agree.
      for (int b = 0; b < pm.num_wbs; b++) turrets += pm.poly_wb[b].num_turrets;
    }
    if (turrets > 255) turrets = 255;  // the count is a byte
    obj->num_turrets = static_cast<uint8_t>(turrets);
    if (turrets > 0 && !obj->turret_angles && !obj->turret_target_angles) {
      obj->turret_last_update = 0;
      obj->turret_angles = static_cast<float*>(calloc(turrets, sizeof(float)));
      obj->turret_target_angles = static_cast<float*>(calloc(turrets, sizeof(float)));
      obj->turret_update_pending = 0;
    }
  }
  obj->control_type = control_type;
  // Fills in only a missing array. Its length follows the current model, which is why
  // ObjInitGeneric replaces the array when it sets up an AI object.
  if ((control_type == CT_AI || obj->type == OBJ_PLAYER) && !obj->weapon_batteries) {
    int n = obj->type == OBJ_PLAYER ? MAX_PLAYER_WEAPONS : model_battery_count(obj->model_num);
    if (n > 0) obj->weapon_batteries = static_cast<dynamic_wb_info*>(calloc(n, sizeof(dynamic_wb_info)));
  }
}

void ObjReinitAll() {
  // The range includes Highest_object_index itself. Passing true marks a repeated set-up, which in
  // the generic and door initialisers preserves the lightmap.
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE) ObjInitTypeSpecific(&Objects[i], true);
}

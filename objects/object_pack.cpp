// The saved-game images of an object's parts, packed field by field at fixed offsets; pointers
// and run-time arrays never reach an image.
#include "objects/object_pack.h"

#include <cmath>
#include <cstring>

#include "platform/byte_image.h"
#include "tables/page_subrecords.h"

using namespace byte_image;

namespace {

// Reads that note a float or vector that is not finite.
struct checked {
  const uint8_t* in;
  bool bad = false;
  void f(int at, float* v) {
    get(in, at, v);
    bad |= !std::isfinite(*v);
  }
  void vec(int at, vector* v) {
    get_vec(in, at, v);
    bad |= !finite(*v);
  }
  void mat(int at, matrix* m) {
    vec(at, &m->rvec);
    vec(at + 12, &m->uvec);
    vec(at + 24, &m->fvec);
  }
};

// Which member of the type-specific union an object of this type and control type uses.
enum class type_member { none, dying, debris, fireball, splinter, weapon, shard, soundsource, powerup };

type_member member_of(uint8_t type, uint8_t control_type) {
  if (control_type == CT_DYING || control_type == CT_DYING_AI) return type_member::dying;
  if (control_type == CT_DEBRIS) return type_member::debris;
  if (type == OBJ_FIREBALL || control_type == CT_FIREBALL) return type_member::fireball;
  if (type == OBJ_SPLINTER) return type_member::splinter;
  if (type == OBJ_WEAPON) return type_member::weapon;
  if (type == OBJ_SHARD) return type_member::shard;
  if (control_type == CT_SOUNDSOURCE) return type_member::soundsource;
  if (control_type == CT_POWERUP) return type_member::powerup;
  return type_member::none;
}

}  // namespace

void ObjLightPack(const light_info& l, uint8_t out[OBJ_LIGHT_IMAGE_SIZE]) {
  memset(out, 0, OBJ_LIGHT_IMAGE_SIZE);
  put(out, 0, l.light_flags);
  const float values[] = {l.light_distance, l.red1,          l.green1,           l.blue1,
                          l.red2,           l.green2,        l.blue2,            l.time_interval,
                          l.flicker_distance, l.directional_dot};
  for (int i = 0; i < 10; i++) put(out, 4 + 4 * i, values[i]);
  put(out, 44, l.timebits);
  out[48] = l.light_byte_1;
  out[49] = l.lighting_type;
}

bool ObjLightUnpack(const uint8_t in[OBJ_LIGHT_IMAGE_SIZE], light_info* out) {
  light_info l{};
  checked c{in};
  get(in, 0, &l.light_flags);
  float* values[] = {&l.light_distance, &l.red1,  &l.green1,        &l.blue1,           &l.red2,
                     &l.green2,         &l.blue2, &l.time_interval, &l.flicker_distance, &l.directional_dot};
  for (int i = 0; i < 10; i++) c.f(4 + 4 * i, values[i]);
  get(in, 44, &l.timebits);
  l.light_byte_1 = in[48];
  l.lighting_type = in[49];
  if (c.bad) return false;
  *out = l;
  return true;
}

void ObjPhysicsPack(const object& obj, uint8_t out[OBJ_PHYSICS_IMAGE_SIZE]) {
  memset(out, 0, OBJ_PHYSICS_IMAGE_SIZE);
  if (obj.movement_type == MT_OBJ_LINKED) {
    const link_state& k = obj.link;
    put(out, 0, k.parent_handle);
    put(out, 4, k.submodel);
    put_vec(out, 8, k.rel_fvec);
    put_vec(out, 20, k.rel_uvec);
    put_vec(out, 32, k.rel_pos);
    return;
  }
  if (obj.movement_type == MT_SHOCKWAVE) {
    for (int w = 0; w < SHOCKWAVE_HIT_MASK_WORDS; w++) put(out, 4 * w, obj.shockwave_hit_mask[w]);
    return;
  }
  const phys_state& p = obj.phys;
  put_vec(out, 0, p.velocity);
  put_vec(out, 12, p.thrust);
  put_vec(out, 24, p.rotvel);
  put_vec(out, 36, p.rot_thrust);
  put(out, 48, p.turn_roll);
  put(out, 52, p.thrust_ramp);
  put(out, 56, p.bounces_left);
  const float values[] = {p.restitution,    p.mass,           p.drag,             p.rot_drag,
                          p.max_thrust,     p.max_rot_thrust, p.turn_roll_rate,   p.turn_roll_factor,
                          p.wiggle_amplitude, p.wiggle_rate};
  for (int i = 0; i < 10; i++) put(out, 60 + 4 * i, values[i]);
  put_vec(out, 100, p.destination);
  put(out, 112, p.stuck_room);  // or the hit limit: the same 32 bits
  put(out, 116, p.stuck_portal);
  put(out, 120, p.phys_flags);
}

bool ObjPhysicsUnpack(const uint8_t in[OBJ_PHYSICS_IMAGE_SIZE], uint8_t movement_type, object* obj) {
  checked c{in};
  if (movement_type == MT_OBJ_LINKED) {
    link_state k{};
    get(in, 0, &k.parent_handle);
    get(in, 4, &k.submodel);
    c.vec(8, &k.rel_fvec);
    c.vec(20, &k.rel_uvec);
    c.vec(32, &k.rel_pos);
    if (c.bad) return false;
    memset(obj->shockwave_hit_mask, 0, sizeof obj->shockwave_hit_mask);
    obj->link = k;
    return true;
  }
  if (movement_type == MT_SHOCKWAVE) {
    for (int w = 0; w < SHOCKWAVE_HIT_MASK_WORDS; w++) get(in, 4 * w, &obj->shockwave_hit_mask[w]);
    return true;
  }
  phys_state p{};
  c.vec(0, &p.velocity);
  c.vec(12, &p.thrust);
  c.vec(24, &p.rotvel);
  c.vec(36, &p.rot_thrust);
  get(in, 48, &p.turn_roll);
  c.f(52, &p.thrust_ramp);
  get(in, 56, &p.bounces_left);
  float* values[] = {&p.restitution,    &p.mass,           &p.drag,           &p.rot_drag,
                     &p.max_thrust,     &p.max_rot_thrust, &p.turn_roll_rate, &p.turn_roll_factor,
                     &p.wiggle_amplitude, &p.wiggle_rate};
  for (int i = 0; i < 10; i++) c.f(60 + 4 * i, values[i]);
  c.vec(100, &p.destination);
  get(in, 112, &p.stuck_room);
  get(in, 116, &p.stuck_portal);
  get(in, 120, &p.phys_flags);
  if (c.bad) return false;
  memset(obj->shockwave_hit_mask, 0, sizeof obj->shockwave_hit_mask);
  obj->phys = p;
  return true;
}

void ObjTypeStatePack(const object& obj, uint8_t out[OBJ_TYPE_IMAGE_SIZE]) {
  memset(out, 0, OBJ_TYPE_IMAGE_SIZE);
  const object_type_state& t = obj.type_state;
  switch (member_of(obj.type, obj.control_type)) {
    case type_member::dying:
      put(out, 0, t.dying.death_flags);
      put(out, 4, t.dying.death_delay);
      put(out, 8, t.dying.killer_player);
      put(out, 12, t.dying.last_spark_time);
      put(out, 16, t.dying.last_fireball_time);
      put(out, 20, t.dying.last_smoke_time);
      break;
    case type_member::debris:
      put(out, 0, t.debris.debris_flags);
      put(out, 4, t.debris.debris_last_spark_time);
      break;
    case type_member::fireball:
      put(out, 0, t.fireball.fireball_size);
      put(out, OBJ_TYPE_FIREBALL_IMAGE_AT, t.fireball.fireball_image);
      break;
    case type_member::splinter:
      out[0] = t.splinter.splinter_submodel;
      put(out, 2, t.splinter.splinter_face);
      for (int i = 0; i < 4; i++) put_vec(out, 4 + 12 * i, t.splinter.splinter_verts[i]);
      put_vec(out, 52, t.splinter.splinter_center);
      break;
    case type_member::weapon: {
      const auto& w = t.weapon;
      put(out, 0, w.weapon_parent_type);
      put(out, 2, w.weapon_gun);
      put(out, 4, w.weapon_track_handle);
      put(out, 8, w.weapon_state);
      put(out, 12, w.weapon_thrust_time);
      put(out, 16, w.weapon_time2);
      put(out, 20, w.weapon_check_time);
      put_vec(out, 24, w.weapon_impact.stop_pos);
      put_vec(out, 36, w.weapon_impact.hit_pnt);
      put_vec(out, 48, w.weapon_impact.hit_wallnorm);
      put(out, 60, w.weapon_impact.stop_room);
      put(out, 64, w.weapon_impact.hit_room);
      put(out, 68, w.weapon_impact.hit_face);
      put(out, 72, w.weapon_damage_scale);
      put_vec(out, 76, w.weapon_tail);
      out[88] = w.weapon_lights;
      put(out, 92, w.weapon_last_hit);
      break;
    }
    case type_member::shard:
      for (int i = 0; i < 3; i++) {
        put_vec(out, 12 * i, t.shard.shard_points[i]);
        put(out, 36 + 4 * i, t.shard.shard_u[i]);
        put(out, 48 + 4 * i, t.shard.shard_v[i]);
      }
      put_vec(out, 60, t.shard.shard_normal);
      put(out, 72, t.shard.shard_tmap);
      break;
    case type_member::soundsource:
      put(out, 0, t.soundsource.sound_index);
      put(out, 4, t.soundsource.sound_volume);
      break;
    case type_member::powerup: put(out, 0, t.powerup.powerup_count); break;
    case type_member::none: break;
  }
}

bool ObjTypeStateUnpack(const uint8_t in[OBJ_TYPE_IMAGE_SIZE], uint8_t type, uint8_t control_type,
                        object_type_state* out) {
  object_type_state t{};
  checked c{in};
  switch (member_of(type, control_type)) {
    case type_member::dying:
      get(in, 0, &t.dying.death_flags);
      c.f(4, &t.dying.death_delay);
      get(in, 8, &t.dying.killer_player);
      c.f(12, &t.dying.last_spark_time);
      c.f(16, &t.dying.last_fireball_time);
      c.f(20, &t.dying.last_smoke_time);
      break;
    case type_member::debris:
      get(in, 0, &t.debris.debris_flags);
      c.f(4, &t.debris.debris_last_spark_time);
      break;
    case type_member::fireball:
      c.f(0, &t.fireball.fireball_size);
      get(in, OBJ_TYPE_FIREBALL_IMAGE_AT, &t.fireball.fireball_image);
      break;
    case type_member::splinter:
      t.splinter.splinter_submodel = in[0];
      get(in, 2, &t.splinter.splinter_face);
      for (int i = 0; i < 4; i++) c.vec(4 + 12 * i, &t.splinter.splinter_verts[i]);
      c.vec(52, &t.splinter.splinter_center);
      break;
    case type_member::weapon: {
      auto& w = t.weapon;
      get(in, 0, &w.weapon_parent_type);
      get(in, 2, &w.weapon_gun);
      get(in, 4, &w.weapon_track_handle);
      get(in, 8, &w.weapon_state);
      c.f(12, &w.weapon_thrust_time);
      c.f(16, &w.weapon_time2);
      c.f(20, &w.weapon_check_time);
      c.vec(24, &w.weapon_impact.stop_pos);
      c.vec(36, &w.weapon_impact.hit_pnt);
      c.vec(48, &w.weapon_impact.hit_wallnorm);
      get(in, 60, &w.weapon_impact.stop_room);
      get(in, 64, &w.weapon_impact.hit_room);
      get(in, 68, &w.weapon_impact.hit_face);
      c.f(72, &w.weapon_damage_scale);
      c.vec(76, &w.weapon_tail);
      w.weapon_lights = in[88];
      get(in, 92, &w.weapon_last_hit);
      break;
    }
    case type_member::shard:
      for (int i = 0; i < 3; i++) {
        c.vec(12 * i, &t.shard.shard_points[i]);
        c.f(36 + 4 * i, &t.shard.shard_u[i]);
        c.f(48 + 4 * i, &t.shard.shard_v[i]);
      }
      c.vec(60, &t.shard.shard_normal);
      get(in, 72, &t.shard.shard_tmap);
      break;
    case type_member::soundsource:
      get(in, 0, &t.soundsource.sound_index);
      c.f(4, &t.soundsource.sound_volume);
      break;
    case type_member::powerup: get(in, 0, &t.powerup.powerup_count); break;
    case type_member::none: break;
  }
  if (c.bad) return false;
  *out = t;
  return true;
}

void ObjRenderPack(const object& obj, uint8_t out[OBJ_RENDER_IMAGE_SIZE]) {
  memset(out, 0, OBJ_RENDER_IMAGE_SIZE);
  put(out, 0, obj.model_num);
  put(out, 2, obj.dying_model_num);
  put(out, 4, obj.anim_start_frame);
  put(out, 8, obj.anim_frame);
  put(out, 12, obj.anim_end_frame);
  put(out, 16, obj.anim_time);
  put(out, 20, obj.anim_flags);
  put(out, 24, obj.anim_value);
  const anim_state_record& a = obj.anim_update;
  put(out, 28, a.time);
  put(out, 32, a.frame_256);
  put(out, 34, a.start_frame);
  put(out, 36, a.end_frame);
  put(out, 40, a.anim_time);
  put(out, 44, a.anim_value);
  put(out, 48, a.next_anim_type);
  out[50] = a.flags;
  put(out, 52, obj.turret_last_update);
  // Bytes 56-95 hold the run-time turret arrays and their counts: only the count is packed.
  out[64] = obj.num_turrets;
  if (obj.render_type == RT_SHARD) put(out, OBJ_RENDER_SHARD_TEXTURE_AT, obj.type_state.shard.shard_tmap);
  put(out, 96, obj.subobj_flags);
  put(out, OBJ_RENDER_TEXTURE_AT, obj.texture_override);
}

bool ObjRenderUnpack(const uint8_t in[OBJ_RENDER_IMAGE_SIZE], uint8_t render_type, object* obj) {
  checked c{in};
  int16_t model, dying_model;
  float start, frame, end, time, value, turret_time;
  uint32_t anim_flags;
  anim_state_record a{};
  get(in, 0, &model);
  get(in, 2, &dying_model);
  c.f(4, &start);
  c.f(8, &frame);
  c.f(12, &end);
  c.f(16, &time);
  get(in, 20, &anim_flags);
  c.f(24, &value);
  c.f(28, &a.time);
  get(in, 32, &a.frame_256);
  get(in, 34, &a.start_frame);
  get(in, 36, &a.end_frame);
  c.f(40, &a.anim_time);
  c.f(44, &a.anim_value);
  get(in, 48, &a.next_anim_type);
  a.flags = in[50];
  c.f(52, &turret_time);
  if (c.bad) return false;
  obj->model_num = model;
  obj->dying_model_num = dying_model;
  obj->anim_start_frame = start;
  obj->anim_frame = frame;
  obj->anim_end_frame = end;
  obj->anim_time = time;
  obj->anim_flags = anim_flags;
  obj->anim_value = value;
  obj->anim_update = a;
  obj->turret_last_update = turret_time;
  obj->num_turrets = 0;
  obj->turret_angles = obj->turret_target_angles = nullptr;
  obj->turret_update_pending = 0;
  if (render_type == RT_SHARD) get(in, OBJ_RENDER_SHARD_TEXTURE_AT, &obj->type_state.shard.shard_tmap);
  get(in, 96, &obj->subobj_flags);
  get(in, OBJ_RENDER_TEXTURE_AT, &obj->texture_override);
  return true;
}

void ObjEffectsPack(const object_effects& e, uint8_t out[OBJ_EFFECTS_IMAGE_SIZE]) {
  memset(out, 0, OBJ_EFFECTS_IMAGE_SIZE);
  put(out, 0, e.flags);
  const float head[] = {e.deform_amount, e.cloak_time, e.deform_time, e.fade_time,
                        e.fade_total,    e.burn_time,  e.burn_damage, e.burn_last_damage_time};
  for (int i = 0; i < 8; i++) put(out, 4 + 4 * i, head[i]);
  put(out, 36, e.burn_attacker);
  put(out, 40, e.room_change_time);
  put_vec(out, 44, e.room_change_pos);
  put(out, 56, e.room_change_room);
  put_vec(out, 60, e.dyn_light_pos);
  put(out, 72, e.dyn_light_strength);
  put(out, 76, e.dyn_light_r);
  put(out, 80, e.dyn_light_g);
  put(out, 84, e.dyn_light_b);
  put(out, 92, e.dyn_color_r);
  put(out, 96, e.dyn_color_g);
  put(out, 100, e.dyn_color_b);
  put(out, 104, e.fov_wobble_time);
  out[108] = e.fov_wobble_amount;
  put(out, 112, e.slow_scale);
  put(out, 116, e.burn_sound);
  put(out, 120, e.bolt_interval);
  put(out, 124, e.bolt_timer);
  put(out, 128, e.bolt_time);
}

bool ObjEffectsUnpack(const uint8_t in[OBJ_EFFECTS_IMAGE_SIZE], object_effects* out) {
  object_effects e{};
  checked c{in};
  get(in, 0, &e.flags);
  float* head[] = {&e.deform_amount, &e.cloak_time, &e.deform_time, &e.fade_time,
                   &e.fade_total,    &e.burn_time,  &e.burn_damage, &e.burn_last_damage_time};
  for (int i = 0; i < 8; i++) c.f(4 + 4 * i, head[i]);
  get(in, 36, &e.burn_attacker);
  c.f(40, &e.room_change_time);
  c.vec(44, &e.room_change_pos);
  get(in, 56, &e.room_change_room);
  c.vec(60, &e.dyn_light_pos);
  c.f(72, &e.dyn_light_strength);
  c.f(76, &e.dyn_light_r);
  c.f(80, &e.dyn_light_g);
  c.f(84, &e.dyn_light_b);
  c.f(92, &e.dyn_color_r);
  c.f(96, &e.dyn_color_g);
  c.f(100, &e.dyn_color_b);
  c.f(104, &e.fov_wobble_time);
  e.fov_wobble_amount = in[108];
  c.f(112, &e.slow_scale);
  get(in, 116, &e.burn_sound);
  c.f(120, &e.bolt_interval);
  c.f(124, &e.bolt_timer);
  c.f(128, &e.bolt_time);
  if (c.bad) return false;
  *out = e;
  return true;
}

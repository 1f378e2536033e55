// The saved-game images of an object's parts, packed field by field at fixed offsets; pointers
// and run-time arrays never reach an image. Each part has one field list that serves its pack and
// its unpack.
#include "objects/object_pack.h"

#include <cstring>

#include "platform/byte_image.h"
#include "tables/page_subrecords.h"

using namespace byte_image;

namespace {

// Which member of the type-specific union an object of this type and control type uses.
enum class type_member { none, dying, debris, fireball, splinter, weapon, shard, soundsource, powerup };

// Control type is tested before object type, so a dying or debris control type wins over the type.
// A weapon whose control type is CT_DYING, for instance, uses the dying member, not the weapon
// one. Pack and unpack both choose through here, and the image holds no tag of its own, so
// changing this order changes how existing images are read.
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

// The fields end before the 52-byte image does; the rest stays zero from the memset in pack.
void light_fields(field_io& io, light_info& l) {
  io.raw(0, &l.light_flags);
  io.f(4, &l.light_distance);
  io.f(8, &l.red1);
  io.f(12, &l.green1);
  io.f(16, &l.blue1);
  io.f(20, &l.red2);
  io.f(24, &l.green2);
  io.f(28, &l.blue2);
  io.f(32, &l.time_interval);
  io.f(36, &l.flicker_distance);
  io.f(40, &l.directional_dot);
  io.raw(44, &l.timebits);
  io.raw(48, &l.light_byte_1);
  io.raw(49, &l.lighting_type);
}

// The link fills only the start of the 188-byte movement image, which it shares with the physics
// state and the shockwave mask. Nothing in the image says which one it holds, so the reader must
// know the movement type.
void link_fields(field_io& io, link_state& k) {
  io.raw(0, &k.parent_handle);
  io.raw(4, &k.submodel);
  io.vec(8, &k.rel_fvec);
  io.vec(20, &k.rel_uvec);
  io.vec(32, &k.rel_pos);
}

// Offsets are part of the saved format: a vector takes 12 bytes and a float 4, so a field added
// here must go after the last one and not shift the others.
void phys_fields(field_io& io, phys_state& p) {
  io.vec(0, &p.velocity);
  io.vec(12, &p.thrust);
  io.vec(24, &p.rotvel);
  io.vec(36, &p.rot_thrust);
  io.raw(48, &p.turn_roll);
  io.f(52, &p.thrust_ramp);
  io.raw(56, &p.bounces_left);
  io.f(60, &p.restitution);
  io.f(64, &p.mass);
  io.f(68, &p.drag);
  io.f(72, &p.rot_drag);
  io.f(76, &p.max_thrust);
  io.f(80, &p.max_rot_thrust);
  io.f(84, &p.turn_roll_rate);
  io.f(88, &p.turn_roll_factor);
  io.f(92, &p.wiggle_amplitude);
  io.f(96, &p.wiggle_rate);
  io.vec(100, &p.destination);
  io.raw(112, &p.stuck_room);  // or the hit limit: the same 32 bits
  io.raw(116, &p.stuck_portal);
  io.raw(120, &p.phys_flags);
}

// The same offsets mean different things for each member, so an image must be unpacked with the
// type and control type it was packed with. For none no field is touched: packing leaves zeros and
// unpacking gives a zeroed record.
void type_fields(field_io& io, type_member member, object_type_state& t) {
  switch (member) {
    case type_member::dying:
      io.raw(0, &t.dying.death_flags);
      io.f(4, &t.dying.death_delay);
      io.raw(8, &t.dying.killer_player);
      io.f(12, &t.dying.last_spark_time);
      io.f(16, &t.dying.last_fireball_time);
      io.f(20, &t.dying.last_smoke_time);
      break;
    case type_member::debris:
      io.raw(0, &t.debris.debris_flags);
      io.f(4, &t.debris.debris_last_spark_time);
      break;
    case type_member::fireball:
      io.f(0, &t.fireball.fireball_size);
      // The offset is a named constant because the saved-game reader translates this handle inside
      // the image before it is unpacked.
      io.raw(OBJ_TYPE_FIREBALL_IMAGE_AT, &t.fireball.fireball_image);
      break;
    case type_member::splinter:
      io.raw(0, &t.splinter.splinter_submodel);
      io.raw(2, &t.splinter.splinter_face);
      // The four vertices land at 4, 16, 28 and 40, which is why the centre follows at 52.
      for (int i = 0; i < 4; i++) io.vec(4 + 12 * i, &t.splinter.splinter_verts[i]);
      io.vec(52, &t.splinter.splinter_center);
      break;
    case type_member::weapon: {
      auto& w = t.weapon;
      io.raw(0, &w.weapon_parent_type);
      io.raw(2, &w.weapon_gun);
      io.raw(4, &w.weapon_track_handle);
      io.raw(8, &w.weapon_state);
      io.f(12, &w.weapon_thrust_time);
      io.f(16, &w.weapon_time2);
      io.f(20, &w.weapon_check_time);
      io.vec(24, &w.weapon_impact.stop_pos);
      io.vec(36, &w.weapon_impact.hit_pnt);
      io.vec(48, &w.weapon_impact.hit_wallnorm);
      io.raw(60, &w.weapon_impact.stop_room);
      io.raw(64, &w.weapon_impact.hit_room);
      io.raw(68, &w.weapon_impact.hit_face);
      io.f(72, &w.weapon_damage_scale);
      io.vec(76, &w.weapon_tail);
      io.raw(88, &w.weapon_lights);
      io.raw(92, &w.weapon_last_hit);
      break;
    }
    case type_member::shard:
      // Three points of 12 bytes take 0 to 35, then three u values start at 36 and three v values
      // at 48, ending where the normal starts at 60.
      for (int i = 0; i < 3; i++) io.vec(12 * i, &t.shard.shard_points[i]);
      io.fs(36, t.shard.shard_u, 3);
      io.fs(48, t.shard.shard_v, 3);
      io.vec(60, &t.shard.shard_normal);
      io.raw(72, &t.shard.shard_tmap);
      break;
    case type_member::soundsource:
      io.raw(0, &t.soundsource.sound_index);
      io.f(4, &t.soundsource.sound_volume);
      break;
    case type_member::powerup: io.raw(0, &t.powerup.powerup_count); break;
    case type_member::none: break;
  }
}

// The render part's own fields (a shard's texture lives in its type-specific part).
void render_fields(field_io& io, object& o) {
  // Both directions run through this list on a whole object, so it may name only plain values. A
  // pointer listed here would be restored from a saved address.
  io.raw(0, &o.model_num);
  io.raw(2, &o.dying_model_num);
  io.f(4, &o.anim_start_frame);
  io.f(8, &o.anim_frame);
  io.f(12, &o.anim_end_frame);
  io.f(16, &o.anim_time);
  io.raw(20, &o.anim_flags);
  io.f(24, &o.anim_value);
  anim_state_record& a = o.anim_update;
  io.f(28, &a.time);
  io.raw(32, &a.frame_256);
  io.raw(34, &a.start_frame);
  io.raw(36, &a.end_frame);
  io.f(40, &a.anim_time);
  io.f(44, &a.anim_value);
  io.raw(48, &a.next_anim_type);
  io.raw(50, &a.flags);
  io.f(52, &o.turret_last_update);
  // Bytes 56-95 hold the run-time turret arrays and their counts: only the count is carried.
  io.raw(64, &o.num_turrets);
  // Submodel flags resume after the turret block. The gap also holds the shard texture at 72,
  // which ObjRenderPack and ObjRenderUnpack handle themselves because it depends on the render
  // type.
  io.raw(96, &o.subobj_flags);
  io.raw(OBJ_RENDER_TEXTURE_AT, &o.texture_override);
}

// Bytes 88 to 91, between the two groups of colours, are skipped on purpose: they belong to the
// dynamic-light listing, which is not carried and stays zero in the image.
void effects_fields(field_io& io, object_effects& e) {
  io.raw(0, &e.flags);
  io.f(4, &e.deform_amount);
  io.f(8, &e.cloak_time);
  io.f(12, &e.deform_time);
  io.f(16, &e.fade_time);
  io.f(20, &e.fade_total);
  io.f(24, &e.burn_time);
  io.f(28, &e.burn_damage);
  io.f(32, &e.burn_last_damage_time);
  io.raw(36, &e.burn_attacker);
  io.f(40, &e.room_change_time);
  io.vec(44, &e.room_change_pos);
  io.raw(56, &e.room_change_room);
  io.vec(60, &e.dyn_light_pos);
  io.f(72, &e.dyn_light_strength);
  io.f(76, &e.dyn_light_r);
  io.f(80, &e.dyn_light_g);
  io.f(84, &e.dyn_light_b);
  io.f(92, &e.dyn_color_r);
  io.f(96, &e.dyn_color_g);
  io.f(100, &e.dyn_color_b);
  io.f(104, &e.fov_wobble_time);
  io.raw(108, &e.fov_wobble_amount);
  io.f(112, &e.slow_scale);
  io.raw(116, &e.burn_sound);
  io.f(120, &e.bolt_interval);
  io.f(124, &e.bolt_timer);
  io.f(128, &e.bolt_time);
}

// Packs a record through its field list (packing only reads it).
template <class T, class Fields>
void pack(const T& record, uint8_t* out, int size, Fields fields) {
  // Clearing first makes gaps and unused tails zero, so the same record gives the same bytes
  // whatever the buffer held before.
  memset(out, 0, static_cast<size_t>(size));
  field_io io = field_io::packing(out);
  fields(io, const_cast<T&>(record));
}
// Unpacks into a fresh record, which replaces *out only when every float is finite.
template <class T, class Fields>
bool unpack(const uint8_t* in, T* out, Fields fields) {
  // Value-initialised, so members that the field list does not name come out zero and not as
  // leftover memory.
  T record{};
  field_io io = field_io::unpacking(in);
  fields(io, record);
  // The check waits until all fields are read, and *out has not been touched yet, so a caller
  // whose image is refused keeps its old record.
  if (io.bad) return false;
  *out = record;
  return true;
}

}  // namespace

void ObjLightPack(const light_info& light, uint8_t out[OBJ_LIGHT_IMAGE_SIZE]) {
  pack(light, out, OBJ_LIGHT_IMAGE_SIZE, light_fields);
}

bool ObjLightUnpack(const uint8_t in[OBJ_LIGHT_IMAGE_SIZE], light_info* out) { return unpack(in, out, light_fields); }

void ObjPhysicsPack(const object& obj, uint8_t out[OBJ_PHYSICS_IMAGE_SIZE]) {
  // The three movement forms share one union in the object, so only the one that the movement type
  // selects may be read here.
  if (obj.movement_type == MT_OBJ_LINKED) return pack(obj.link, out, OBJ_PHYSICS_IMAGE_SIZE, link_fields);
  if (obj.movement_type == MT_SHOCKWAVE) {
    memset(out, 0, OBJ_PHYSICS_IMAGE_SIZE);
    // Word w goes to byte 4 * w, so word 3 sits at offset 12. The mask is plain bits and needs no
    // field list.
    for (int w = 0; w < SHOCKWAVE_HIT_MASK_WORDS; w++) put(out, 4 * w, obj.shockwave_hit_mask[w]);
    return;
  }
  pack(obj.phys, out, OBJ_PHYSICS_IMAGE_SIZE, phys_fields);
}

bool ObjPhysicsUnpack(const uint8_t in[OBJ_PHYSICS_IMAGE_SIZE], uint8_t movement_type, object* obj) {
  // A mask has no floats that could be refused, so this path writes straight into the object and
  // succeeds.
  if (movement_type == MT_SHOCKWAVE) {
    for (int w = 0; w < SHOCKWAVE_HIT_MASK_WORDS; w++) get(in, 4 * w, &obj->shockwave_hit_mask[w]);
    return true;
  }
  // The member is whole: the rest of the union's bytes are zero.
  link_state link;
  // Only one of the two locals is filled, by movement type, and only that one is copied out below.
  // Going through locals keeps the object unchanged when the image is refused.
  phys_state phys;
  const bool linked = movement_type == MT_OBJ_LINKED;
  if (linked ? !unpack(in, &link, link_fields) : !unpack(in, &phys, phys_fields)) return false;
  // The mask is cleared before the member is assigned because they share storage; clearing it
  // afterwards would wipe what was just loaded.
  memset(obj->shockwave_hit_mask, 0, sizeof obj->shockwave_hit_mask);
  if (linked)
    obj->link = link;
  else
    obj->phys = phys;
  return true;
}

void ObjTypeStatePack(const object& obj, uint8_t out[OBJ_TYPE_IMAGE_SIZE]) {
  // Captured by the lambda because pack hands its callback only the stream and the record, and the
  // union itself does not know which member is live.
  const type_member member = member_of(obj.type, obj.control_type);
  pack(obj.type_state, out, OBJ_TYPE_IMAGE_SIZE,
       [member](field_io& io, object_type_state& t) { type_fields(io, member, t); });
}

bool ObjTypeStateUnpack(const uint8_t in[OBJ_TYPE_IMAGE_SIZE], uint8_t type, uint8_t control_type,
                        object_type_state* out) {
  // Type and control type come as arguments, not from an object, so the caller can unpack before
  // it has filled an object in.
  const type_member member = member_of(type, control_type);
  return unpack(in, out, [member](field_io& io, object_type_state& t) { type_fields(io, member, t); });
}

void ObjRenderPack(const object& obj, uint8_t out[OBJ_RENDER_IMAGE_SIZE]) {
  pack(obj, out, OBJ_RENDER_IMAGE_SIZE, render_fields);
  // Runs after pack, whose memset would otherwise erase the value. Offset 72 lies in the turret
  // gap of render_fields, so nothing is overwritten.
  if (obj.render_type == RT_SHARD) put(out, OBJ_RENDER_SHARD_TEXTURE_AT, obj.type_state.shard.shard_tmap);
}

bool ObjRenderUnpack(const uint8_t in[OBJ_RENDER_IMAGE_SIZE], uint8_t render_type, object* obj) {
  // Read into a copy, so a refused image leaves the object as it was.
  object o = *obj;
  // The generic unpack is not used here because it starts from an empty record, which would drop
  // all the object fields that are outside the render part.
  field_io io = field_io::unpacking(in);
  render_fields(io, o);
  if (io.bad) return false;
  // The count was read from the image, but the arrays it describes were not saved. Zeroing it
  // together with the pointers keeps the count from promising elements behind a null pointer.
  o.num_turrets = 0;
  o.turret_angles = o.turret_target_angles = nullptr;
  o.turret_update_pending = 0;
  // Done on the copy and after the float check, so the texture too reaches the object only when
  // the image is accepted.
  if (render_type == RT_SHARD) get(in, OBJ_RENDER_SHARD_TEXTURE_AT, &o.type_state.shard.shard_tmap);
  *obj = o;
  return true;
}

void ObjEffectsPack(const object_effects& e, uint8_t out[OBJ_EFFECTS_IMAGE_SIZE]) {
  pack(e, out, OBJ_EFFECTS_IMAGE_SIZE, effects_fields);
}

// On success the whole record is replaced, so members that are not in the field list, such as the
// light listing, are reset to zero.
bool ObjEffectsUnpack(const uint8_t in[OBJ_EFFECTS_IMAGE_SIZE], object_effects* out) {
  return unpack(in, out, effects_fields);
}

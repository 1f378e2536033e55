// Table-file page builder: every field laid out here by hand, little-endian.
#include "tests/support/table_builder.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "tests/support/bytes.h"

namespace ks_test {

namespace {

// Writes the characters and one closing 0 byte, so an empty string still takes one byte and the
// fields after it keep their place.
void put_string(Bytes& b, const std::string& s) { b.str(s).u8(0); }

// A tagged record: the tag, the data's length and the data.
void tagged(Bytes& b, uint8_t tag, const Bytes& data) {
  // The length is a single byte, so the data may hold at most 255 bytes. Each palette half in
  // tagged_texture_page reaches exactly that limit.
  b.u8(tag).u8(static_cast<uint8_t>(data.data().size())).raw(data.data());
}
// A tagged battery definition: its index, the guns and aim gun (2 bytes each), the masks, the fire
// waits, with `anim` the four animation values of each mask, then the byte and the AI values.
void tagged_battery(Bytes& b, uint8_t tag, size_t index, const BatteryValues& w, bool anim) {
  // The record is built apart from the page because its length has to be written before its data.
  // It comes to 73 bytes without the animation values and 201 with them, so both forms fit the
  // length byte.
  Bytes r;
  r.u8(static_cast<uint8_t>(index));
  for (int16_t gun : w.gun_weapon) r.i16(gun);
  // Here num_masks comes before the masks, and all masks come before all waits. battery_bytes
  // orders the same values differently, so the two layouts must not be merged. The usages, flags
  // and quad mask are left out, and a page that carries them does so in records of its own.
  r.i16(w.aim_gun).u8(w.num_masks);
  for (uint8_t mask : w.masks) r.u8(mask);
  for (float wait : w.fire_wait) r.f32(wait);
  // The flag is part of the loop condition, so without `anim` the loop runs zero times and the
  // record goes straight on to wb_byte.
  for (size_t m = 0; anim && m < 8; m++)
    r.f32(w.anim_time[m]).f32(w.anim_start[m]).f32(w.anim_fire[m]).f32(w.anim_end[m]);
  r.u8(w.wb_byte).f32(w.aim_dot).f32(w.max_fire_distance).f32(w.wb_value);
  b.u8(tag).u8(static_cast<uint8_t>(r.data().size())).raw(r.data());
}
// A tagged name record after one or two index bytes.
void tagged_indexed_name(Bytes& b, uint8_t tag, std::initializer_list<size_t> indices, const std::string& name) {
  // The length counts the index bytes, the name and its NUL: indices {3, 2} with "laser" give 2 +
  // 5 + 1 = 8. An empty name still makes a record, holding the indices and a lone NUL.
  b.u8(tag).u8(static_cast<uint8_t>(indices.size() + name.size() + 1));
  for (size_t i : indices) b.u8(static_cast<uint8_t>(i));
  b.str(name).u8(0);
}
// A tagged record holding a string with its NUL.
void tagged_string(Bytes& b, uint8_t tag, const std::string& s) {
  // The length includes the NUL, so an empty string is written as length 1 and one 0 byte.
  b.u8(tag).u8(static_cast<uint8_t>(s.size() + 1));
  put_string(b, s);
}

}  // namespace

// The length field counts its own four bytes but not the type byte. A body of 10 bytes gives a
// length of 14 and takes 15 bytes in the table.
TableBuilder& TableBuilder::page(uint8_t type, const std::vector<uint8_t>& body) {
  return page_with_length(type, static_cast<int32_t>(body.size() + 4), body);
}

// Only the length field can differ from the truth. The whole body is still appended, so the next
// page begins right after it and not where the length points.
TableBuilder& TableBuilder::page_with_length(uint8_t type, int32_t length, const std::vector<uint8_t>& body) {
  Bytes b;
  b.u8(type).i32(length).raw(body);
  return raw(b.data());
}

TableBuilder& TableBuilder::empty_page() { return page(0, {}); }

// Like the wrappers below, this joins a body function to its type number. The tagged_*_page
// functions already begin with a type byte and have no page length, so their result belongs in
// raw() and not in page().
TableBuilder& TableBuilder::gamefile(const std::string& name, const std::string& directory, int16_t version) {
  return page(9, gamefile_body(name, directory, version));
}

TableBuilder& TableBuilder::sound(const SoundPageValues& values) { return page(7, sound_body(values)); }

TableBuilder& TableBuilder::door(const DoorPageValues& values) { return page(5, door_body(values)); }

TableBuilder& TableBuilder::texture(const TexturePageValues& values) { return page(1, texture_body(values)); }

TableBuilder& TableBuilder::megacell(const MegacellPageValues& values) { return page(8, megacell_body(values)); }

TableBuilder& TableBuilder::weapon(const WeaponPageValues& values) { return page(2, weapon_body(values)); }

TableBuilder& TableBuilder::generic(const GenericPageValues& values) { return page(10, generic_body(values)); }

TableBuilder& TableBuilder::ship(const ShipPageValues& values) { return page(6, ship_body(values)); }

// Every page ends up here, as this is the one place where data_ grows. The bytes must not be this
// builder's own bytes(), because a vector cannot insert a range of itself. Returning the builder
// lets calls be chained in file order.
TableBuilder& TableBuilder::raw(const std::vector<uint8_t>& bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> gamefile_body(const std::string& name, const std::string& directory, int16_t version) {
  Bytes b;
  b.i16(version);
  put_string(b, name);
  put_string(b, directory);
  return b.data();
}

// The version is written but changes nothing else: the same fields follow whatever its value.
std::vector<uint8_t> sound_body(const SoundPageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  put_string(b, v.file);
  b.i32(v.flags).i32(v.loop_start).i32(v.loop_end).f32(v.outer_cone_volume);
  // After the two strings the page holds nine 4-byte values, 36 bytes in all, with the maximum
  // distance before the minimum.
  b.i32(v.inner_cone_angle).i32(v.outer_cone_angle).f32(v.max_distance).f32(v.min_distance).f32(v.import_volume);
  return b.data();
}

std::vector<uint8_t> door_body(const DoorPageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  put_string(b, v.model);
  b.f32(v.open_time).f32(v.close_time).f32(v.wait_time).u8(v.flags);
  // The hit points sit between the flags and the sounds, so in a version 2 page the open sound
  // begins right after the flag byte. A version 1 page also lacks the script and ends with the
  // close sound.
  if (v.version >= 3) b.i16(v.hit_points);
  put_string(b, v.open_sound);
  put_string(b, v.close_sound);
  if (v.version >= 2) put_string(b, v.script);
  return b.data();
}

// The version, hit points and script of the values are not written in this layout. The leading 5
// is the page type, while the later 5 is the tag of the open time.
std::vector<uint8_t> tagged_door_page(const DoorPageValues& v) {
  Bytes b;
  b.u8(5);
  // The loop works on pointers so that comparing addresses tells the name (tag 1) from the model
  // (tag 3), even when both hold the same text.
  for (const std::string* raw : {&v.name, &v.model}) {
    b.u8(raw == &v.name ? 1 : 3).u8(35);
    // At most 34 characters are copied and the rest is filled with zeros, so the 35th byte is
    // always a NUL. A name of 40 characters loses its last six.
    for (size_t i = 0; i < 35; i++) b.u8(i < raw->size() && i < 34 ? static_cast<uint8_t>((*raw)[i]) : 0);
  }
  b.u8(5).u8(4).f32(v.open_time);
  b.u8(6).u8(4).f32(v.close_time);
  b.u8(7).u8(4).f32(v.wait_time);
  // This is the empty string, whose one data byte is its NUL.
  b.u8(8).u8(1).u8(0);
  b.u8(9).u8(1).u8(v.flags);
  b.u8(10).u8(static_cast<uint8_t>(v.open_sound.size() + 1));
  put_string(b, v.open_sound);
  b.u8(11).u8(static_cast<uint8_t>(v.close_sound.size() + 1));
  put_string(b, v.close_sound);
  b.u8(2).u8(0);
  return b.data();
}

std::vector<uint8_t> texture_body(const TexturePageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  put_string(b, v.image);
  put_string(b, v.alternate);
  b.f32(v.red).f32(v.green).f32(v.blue).f32(v.alpha).f32(v.cycle_time).f32(v.slide_u).f32(v.slide_v);
  b.f32(v.float_value).u8(v.flare_kind).i32(v.integer_value).u32(v.flags);
  // Without this bit the palette, the element count and the elements are absent altogether, and
  // the sound fields follow the flags directly.
  if (v.flags & 0x1000000) {
    // Exactly 255 entries go out whatever the palette holds: missing ones become 0 and those past
    // the 255th are dropped.
    for (size_t i = 0; i < 255; i++) b.u16(i < v.palette.size() ? v.palette[i] : 0);
    b.u8(v.heat).u8(v.thickness).u8(v.water_light).f32(v.eval_interval);
    if (v.version >= 6) b.f32(v.swing_time).u8(v.swing_level);
    // The override changes the count alone. With two elements and an override of 5 the page says
    // 5, but only the 16 bytes of the two elements follow.
    b.i16(v.count_override ? v.element_count_override : static_cast<int16_t>(v.elements.size()));
    for (const TextureElementValues& e : v.elements)
      b.u8(e.kind).u8(e.frequency).u8(e.speed).u8(e.size).u8(e.x1).u8(e.y1).u8(e.x2).u8(e.y2);
  }
  // There are three cases: a name from version 7 on, a number in versions 5 and 6, and nothing
  // before that. The sound value below follows either form.
  if (v.version >= 7)
    put_string(b, v.sound);
  else if (v.version >= 5)
    b.i32(v.old_sound);
  if (v.version >= 5) b.f32(v.sound_value);
  return b.data();
}

std::vector<uint8_t> megacell_body(const MegacellPageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  // All 64 names are written whatever the width and height say, since the page stores no count.
  // Names past the 64th are dropped.
  for (size_t i = 0; i < 64; i++) put_string(b, i < v.textures.size() ? v.textures[i] : "INVALID IMAGE NAME");
  b.u8(v.width).u8(v.height);
  return b.data();
}

std::vector<uint8_t> physics_bytes(const PhysicsValues& p) {
  Bytes b;
  // The order of these calls sets the layout, not the order in which PhysicsValues declares its
  // members: the flags go fourth and the bounce count seventh. The 17 values of 4 bytes make 68.
  b.f32(p.mass).f32(p.drag).f32(p.max_thrust).i32(p.flags).f32(p.rot_drag).f32(p.max_rot_thrust).i32(p.bounce_count);
  b.f32(p.velocity_z).f32(p.rot_x).f32(p.rot_y).f32(p.rot_z).f32(p.wiggle_amplitude).f32(p.wiggle_rate);
  b.f32(p.restitution).f32(p.impact_dot_limit).f32(p.max_roll_rate).f32(p.roll_ratio);
  return b.data();
}

std::vector<uint8_t> light_bytes(const LightValues& l) {
  Bytes b;
  // Twelve 4-byte values and two single bytes make 50. The light records of the tagged pages are 8
  // bytes shorter, because they leave out flicker_distance and directional_dot.
  b.f32(l.distance).f32(l.red1).f32(l.green1).f32(l.blue1).f32(l.time_interval).f32(l.flicker_distance);
  b.f32(l.directional_dot).f32(l.red2).f32(l.green2).f32(l.blue2).i32(l.flags).u32(l.timebits);
  b.u8(l.byte_1).u8(l.lighting_type);
  return b.data();
}

std::vector<uint8_t> weapon_body(const WeaponPageValues& v) {
  Bytes b;
  b.i16(v.version);
  put_string(b, v.name);
  put_string(b, v.hud_image);
  put_string(b, v.fire_image);
  put_string(b, v.particle_image);
  b.u8(v.particle_count).f32(v.particle_life).f32(v.particle_size).u32(v.flags);
  put_string(b, v.spawn_weapon);
  b.u8(v.spawn_count);
  put_string(b, v.robot_spawn);
  put_string(b, v.alternate_spawn_weapon);
  b.u8(v.alternate_spawn_chance);
  b.f32(v.impact_ring_time).f32(v.impact_ring_size).f32(v.homing_fov).f32(v.alternate_size).f32(v.size);
  // The physics block is embedded without a length or marker of its own, so a change to its size
  // would shift every later field of the page.
  b.f32(v.thrust_time).raw(physics_bytes(v.physics)).f32(v.terrain_damage_size).u8(v.terrain_damage_depth);
  b.f32(v.alpha);
  put_string(b, v.explode_image);
  b.f32(v.explode_time).f32(v.explode_size).f32(v.player_damage);
  // Each generic damage comes right after its player damage. From version 7 on, the fields behind
  // this one move by 4 bytes and those behind the second by 8.
  if (v.version >= 7) b.f32(v.generic_damage);
  b.f32(v.impact_size).f32(v.impact_time).f32(v.impact_player_damage);
  if (v.version >= 7) b.f32(v.impact_generic_damage);
  b.f32(v.impact_force).f32(v.life_time).raw(light_bytes(v.light));
  if (v.version >= 8) b.f32(v.recoil_force);
  // No count is stored, so all seven strings are written and an unused one is a lone NUL.
  for (const std::string& sound : v.sounds) put_string(b, sound);
  put_string(b, v.smoke_image);
  put_string(b, v.scorch_image);
  b.f32(v.scorch_size);
  put_string(b, v.icon_image);
  return b.data();
}

std::vector<uint8_t> named_body(int16_t version, const std::string& name, size_t filler) {
  Bytes b;
  b.i16(version);
  put_string(b, name);
  // The filler runs 1, 8, 15 and so on, wrapping after 253 to 4. Neighbouring bytes always differ
  // and the pattern repeats only after 256 bytes, so shifted or lost bytes show up in a
  // comparison.
  for (size_t i = 0; i < filler; i++) b.u8(static_cast<uint8_t>(i * 7 + 1));
  return b.data();
}

std::vector<uint8_t> tagged_gamefile_page(const std::string& name, const std::string& directory) {
  Bytes b;
  b.u8(9);
  b.u8(1).u8(static_cast<uint8_t>(name.size() + 1));
  put_string(b, name);
  b.u8(2).u8(static_cast<uint8_t>(directory.size() + 1));
  put_string(b, directory);
  // The end tag is 3 here because 2 is taken by the directory. It has a length byte of 0 like the
  // other end tags.
  b.u8(3).u8(0);
  return b.data();
}

std::string numbered_name(const std::string& prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps the bytes from being translated on platforms that alter line ends. Opening
  // already empties an existing file, so a later failure does not bring the old contents back.
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may reach the disk only at this point. An empty
  // vector gives an empty file and true.
  return fclose(f) == 0 && ok;
}

std::vector<uint8_t> battery_bytes(const BatteryValues& v, int version) {
  Bytes b;
  b.f32(v.energy_usage).f32(v.ammo_usage);
  for (int16_t g : v.gun_weapon) b.i16(g);
  // Each mask is followed by its own wait and four animation values, 21 bytes a group and 168 for
  // the eight.
  for (int m = 0; m < 8; m++)
    b.u8(v.masks[m])
        .f32(v.fire_wait[m])
        .f32(v.anim_time[m])
        .f32(v.anim_start[m])
        .f32(v.anim_fire[m])
        .f32(v.anim_end[m]);
  b.u8(v.num_masks).i16(v.aim_gun).u8(v.wb_byte).f32(v.aim_dot).f32(v.max_fire_distance).f32(v.wb_value);
  // Version 1 keeps only the low eight bits of the flags: 0x0102 is written as 0x02. This one byte
  // is the whole difference between the two sizes.
  if (version >= 2)
    b.i16(v.flags);
  else
    b.u8(static_cast<uint8_t>(v.flags));
  b.u8(v.quad_mask);
  return b.data();
}

std::vector<uint8_t> generic_body(const GenericPageValues& v) {
  Bytes b;
  b.i16(v.version).u8(static_cast<uint8_t>(v.type));
  for (const std::string* s : {&v.name, &v.model, &v.med_model, &v.lo_model}) put_string(b, *s);
  b.f32(v.impact_size).f32(v.impact_time).f32(v.impact_damage);
  // Before version 24 only the low byte of the score survives, so 300 is written as 44.
  if (v.version >= 24)
    b.i16(v.score);
  else
    b.u8(static_cast<uint8_t>(v.score));
  // Both conditions are needed: any other type has no ammo count, even in the newest version.
  if (v.type == 7 && v.version >= 25) b.i16(v.ammo_count);
  // An empty string stands here in every version, and no field of GenericPageValues feeds it.
  put_string(b, "");
  if (v.version >= 18) put_string(b, v.module_name);
  if (v.version >= 19) put_string(b, v.script_name);
  // This byte tells whether a description follows. When it is 0, not even an empty string is
  // written and the icon name comes next.
  b.u8(v.has_description ? 1 : 0);
  if (v.has_description) put_string(b, v.description);
  put_string(b, v.icon_name);
  b.f32(v.med_lod_distance).f32(v.lo_lod_distance).raw(physics_bytes(v.physics)).f32(v.size);
  b.raw(light_bytes(v.light)).i32(v.hit_points).i32(v.flags).u32(v.ai_flags);
  b.u8(v.ai_class).u8(v.ai_type).u8(v.movement_class).u8(v.ai_byte_2).f32(v.field_of_view);
  b.f32(v.tuning_a[0]).f32(v.tuning_a[1]).f32(v.tuning_a[2]).u32(v.notify_flags);
  // The page does not hold tuning_a in index order. The list is the file order, and together with
  // the three values above it covers all 13 entries once.
  for (int i : {3, 7, 4, 8, 6, 5, 9, 10, 11, 12}) b.f32(v.tuning_a[i]);
  b.f32(v.tuning_b[2]);
  // tuning_b and tuning_c are interleaved from the line above to the line below, 13 floats in all.
  // tagged_generic_page repeats this sequence in its record 43, so the two must be kept in step.
  for (int i : {1, 2, 3, 4, 0, 5, 6}) b.f32(v.tuning_c[i]);
  b.f32(v.tuning_b[4]).f32(v.tuning_c[7]).f32(v.tuning_b[1]).f32(v.tuning_c[8]).f32(v.tuning_b[3]);
  if (v.version >= 16) b.f32(v.tuning_b[0]);
  if (v.version >= 17)
    for (float t : v.terrain_values) b.f32(t);
  // Two entries are always written, as the page stores no count for them.
  for (int e = 0; e < 2; e++) {
    b.u8(v.death_spew_flags[e]).f32(v.death_spew_chance[e]).i16(v.death_spew_count[e]);
    put_string(b, v.death_spew_name[e]);
  }
  for (const auto& row : v.anim) {
    for (const AnimValues& a : row) {
      // A state takes 8 bytes from version 20 on and 6 before, so the 120 states fill 960 or 720
      // bytes. The byte form keeps only the low eight bits of a frame: 300 becomes 44.
      if (v.version >= 20)
        b.i16(a.from).i16(a.to);
      else
        b.u8(static_cast<uint8_t>(a.from)).u8(static_cast<uint8_t>(a.to));
      b.f32(a.time);
    }
  }
  // The page version picks the sub-record version, and a battery stores no version itself. The 21
  // batteries take 4431 bytes from version 15 on and 4410 before.
  for (const BatteryValues& wb : v.batteries) b.raw(battery_bytes(wb, v.version >= 15 ? 2 : 1));
  for (const auto& battery : v.weapon_names)
    for (const std::string& n : battery) put_string(b, n);
  for (const std::string& n : v.sounds) put_string(b, n);
  if (v.version < 26) put_string(b, "");
  for (const std::string& n : v.ai_sounds) put_string(b, n);
  for (const auto& battery : v.fire_sounds)
    for (const std::string& n : battery) put_string(b, n);
  for (const auto& row : v.anim_sounds)
    for (const std::string& n : row) put_string(b, n);
  if (v.version >= 21) b.f32(v.respawn_scalar);
  if (v.version >= 22) {
    // Any death_count of 0 or more replaces the true count, and -1 means the list's size. A count
    // of 0 with two entries still writes both, 13 bytes each, after the 0.
    b.i16(static_cast<int16_t>(v.death_count >= 0 ? v.death_count : static_cast<int>(v.deaths.size())));
    for (const DeathValues& d : v.deaths) b.u32(d.flags).f32(d.delay_min).f32(d.delay_max).u8(d.chance);
  }
  return b.data();
}

std::vector<uint8_t> ship_body(const ShipPageValues& v) {
  Bytes b;
  b.i16(v.version);
  for (const std::string* s : {&v.name, &v.cockpit, &v.aux, &v.model, &v.dying_model, &v.medium_model, &v.low_model})
    put_string(b, *s);
  b.f32(v.full_detail_distance).f32(v.medium_detail_distance).raw(physics_bytes(v.physics));
  b.f32(v.size).f32(v.damage_scale).i32(v.ship_flags);
  // Unlike the generic page, which keeps separate lists, this page holds everything about one
  // battery together before the next begins.
  for (int i = 0; i < 21; i++) {
    // battery_flags is a separate byte from the flags inside batteries[i], which go out through
    // battery_bytes below.
    b.u8(v.battery_flags[i]);
    put_string(b, v.firing_sounds[i]);
    put_string(b, v.shot_sounds[i]);
    put_string(b, v.spew_powerups[i]);
    b.i32(v.max_ammo[i]).raw(battery_bytes(v.batteries[i], v.version >= 6 ? 2 : 1));
    for (const std::string& n : v.fire_sounds[i]) put_string(b, n);
    for (const std::string& n : v.gun_weapons[i]) put_string(b, n);
  }
  return b.data();
}

std::vector<uint8_t> tagged_sound_page(const SoundPageValues& v) {
  // Each value has its own tag, and the tags do not rise in order. The version of the values is
  // not written.
  Bytes b;
  b.u8(7);
  b.u8(1).u8(35).fixed(v.name, 35);
  b.u8(3).u8(35).fixed(v.file, 35);
  b.u8(5).u8(4).i32(v.flags);
  b.u8(11).u8(4).i32(v.loop_start);
  b.u8(12).u8(4).i32(v.loop_end);
  b.u8(8).u8(4).f32(v.outer_cone_volume);
  b.u8(6).u8(4).i32(v.inner_cone_angle);
  b.u8(7).u8(4).i32(v.outer_cone_angle);
  b.u8(9).u8(4).f32(v.max_distance);
  b.u8(10).u8(4).f32(v.min_distance);
  b.u8(13).u8(4).f32(v.import_volume);
  b.u8(2).u8(0);
  return b.data();
}

std::vector<uint8_t> tagged_megacell_page(const MegacellPageValues& v) {
  Bytes b;
  b.u8(8);
  tagged_string(b, 1, v.name);
  for (size_t i = 0; i < 64; i++) {
    // A missing cell is an empty name here, not the "INVALID IMAGE NAME" that megacell_body
    // writes.
    std::string name = i < v.textures.size() ? v.textures[i] : "";
    // The length counts the index byte, the name and its NUL, so "rock" gives 6.
    b.u8(3).u8(static_cast<uint8_t>(name.size() + 2)).u8(static_cast<uint8_t>(i));
    put_string(b, name);
  }
  b.u8(5).u8(1).u8(v.width);
  b.u8(6).u8(1).u8(v.height);
  b.u8(2).u8(0);
  return b.data();
}

std::vector<uint8_t> tagged_texture_page(const TexturePageValues& v) {
  Bytes b;
  b.u8(1);
  // The version record always says 7, whatever v.version holds.
  b.u8(6).u8(1).u8(7);
  tagged_string(b, 11, v.name);
  tagged_string(b, 12, v.image);
  tagged_string(b, 13, v.alternate);
  b.u8(17).u8(12).f32(v.red).f32(v.green).f32(v.blue);
  b.u8(15).u8(4).f32(v.alpha);
  b.u8(18).u8(4).f32(v.cycle_time);
  b.u8(16).u8(8).f32(v.slide_u).f32(v.slide_v);
  b.u8(7).u8(4).f32(v.float_value);
  b.u8(24).u8(1).u8(v.flare_kind);
  b.u8(8).u8(4).i32(v.integer_value);
  b.u8(2).u8(4).u32(v.flags);
  if (v.flags & 0x1000000) {
    Bytes high, low;
    for (size_t i = 0; i < 255; i++) {
      uint16_t entry = i < v.palette.size() ? v.palette[i] : 0;
      // The palette is split into a record of high bytes and one of low bytes: 0x7C1F puts 0x7C
      // into record 19 and 0x1F into record 20. Its 510 bytes would not fit a single length byte.
      high.u8(static_cast<uint8_t>(entry >> 8));
      low.u8(static_cast<uint8_t>(entry));
    }
    tagged(b, 19, high);
    tagged(b, 20, low);
    b.u8(22).u8(3).u8(v.heat).u8(v.thickness).u8(v.water_light);
    b.u8(23).u8(4).f32(v.eval_interval);
    // There is no count in this layout, just one record per element, so the count override has no
    // effect.
    for (const TextureElementValues& e : v.elements)
      b.u8(21).u8(8).u8(e.kind).u8(e.frequency).u8(e.speed).u8(e.size).u8(e.x1).u8(e.y1).u8(e.x2).u8(e.y2);
  }
  // The end tag is 3 because 2 already marks the flags in this page.
  b.u8(3).u8(0);
  return b.data();
}

std::vector<uint8_t> tagged_ship_page(const ShipPageValues& v) {
  Bytes b;
  b.u8(6);
  // The version is fixed at 6 whatever the values say.
  b.u8(4).u8(1).u8(6);
  b.u8(1).u8(35).fixed(v.name, 35);
  tagged_string(b, 25, v.cockpit);
  tagged_string(b, 30, v.aux);
  b.u8(3).u8(35).fixed(v.model, 35);
  tagged_string(b, 16, v.dying_model);
  const PhysicsValues& p = v.physics;
  // These two arrays run in parallel: values[i] is written under tags[i], so any change must be
  // made to both and to the loop's bound. Tag 13 is missing from the list because it holds the
  // integer physics flags, written after the loop.
  const float values[] = {p.mass,           p.drag,          v.size,     p.wiggle_amplitude, p.max_thrust,
                          p.max_rot_thrust, p.max_roll_rate, p.rot_drag, p.wiggle_rate,      p.roll_ratio};
  const uint8_t tags[] = {5, 6, 7, 8, 9, 10, 11, 12, 14, 15};
  for (size_t i = 0; i < 10; i++) b.u8(tags[i]).u8(4).f32(values[i]);
  b.u8(13).u8(4).i32(p.flags);
  Bytes lod;
  put_string(lod, v.medium_model);
  put_string(lod, v.low_model);
  // Both model names share one record, whose length covers the two strings with their NULs.
  tagged(b, 31, lod);
  b.u8(32).u8(8).f32(v.full_detail_distance).f32(v.medium_detail_distance);
  b.u8(27).u8(4).f32(v.damage_scale);
  b.u8(28).u8(4).i32(v.ship_flags);
  // Ship batteries carry no animation values in this layout, so each record is 73 bytes long.
  for (size_t i = 0; i < 21; i++) tagged_battery(b, 17, i, v.batteries[i], false);
  Bytes flags, quads;
  for (const BatteryValues& w : v.batteries) {
    // Only the low byte of each battery's flags is kept. The position in the record is the
    // battery's index.
    flags.u8(static_cast<uint8_t>(w.flags));
    quads.u8(w.quad_mask);
  }
  tagged(b, 22, flags);
  tagged(b, 29, quads);
  for (size_t i = 0; i < 21; i++) {
    for (size_t g = 0; g < 8; g++) tagged_indexed_name(b, 18, {i, g}, v.gun_weapons[i][g]);
    for (size_t m = 0; m < 8; m++) tagged_indexed_name(b, 21, {i, m}, v.fire_sounds[i][m]);
  }
  for (size_t i = 0; i < 21; i++) {
    const uint8_t n = static_cast<uint8_t>(i);
    b.u8(19).u8(2).u8(n).u8(v.battery_flags[i]);
    // The length 9 is the index byte and two floats. The usages need this record because
    // tagged_battery does not write them.
    b.u8(20).u8(9).u8(n).f32(v.batteries[i].energy_usage).f32(v.batteries[i].ammo_usage);
    tagged_indexed_name(b, 23, {i}, v.firing_sounds[i]);
    tagged_indexed_name(b, 24, {i}, v.shot_sounds[i]);
    tagged_indexed_name(b, 26, {i}, v.spew_powerups[i]);
    b.u8(33).u8(5).u8(n).i32(v.max_ammo[i]);
  }
  b.u8(2).u8(0);
  return b.data();
}

std::vector<uint8_t> tagged_weapon_page(const WeaponPageValues& v) {
  Bytes b;
  const PhysicsValues& p = v.physics;
  const LightValues& l = v.light;
  b.u8(2);
  // The version is fixed at 8. The roll rate and roll ratio of the physics values are not written
  // either.
  b.u8(4).u8(1).u8(8);
  tagged_string(b, 46, v.name);
  tagged_string(b, 38, v.explode_image);
  tagged_string(b, 47, v.particle_image);
  b.u8(48).u8(9).u8(v.particle_count).f32(v.particle_life).f32(v.particle_size);
  tagged_string(b, 43, v.spawn_weapon);
  b.u8(42).u8(1).u8(v.spawn_count);
  tagged_string(b, 58, v.robot_spawn);
  tagged_string(b, 55, v.alternate_spawn_weapon);
  b.u8(56).u8(1).u8(v.alternate_spawn_chance);
  tagged_string(b, 45, v.hud_image);
  tagged_string(b, 44, v.fire_image);
  b.u8(60).u8(4).f32(v.homing_fov);
  b.u8(61).u8(4).f32(v.alternate_size);
  b.u8(57).u8(8).f32(v.impact_ring_time).f32(v.impact_ring_size);
  b.u8(5).u8(4).f32(p.mass);
  b.u8(6).u8(4).f32(p.drag);
  b.u8(10).u8(4).f32(p.max_thrust);
  b.u8(7).u8(4).u32(v.flags);
  b.u8(17).u8(4).i32(p.flags);
  b.u8(18).u8(4).f32(v.size);
  b.u8(59).u8(5).f32(v.terrain_damage_size).u8(v.terrain_damage_depth);
  b.u8(39).u8(4).f32(v.alpha);
  b.u8(40).u8(4).f32(v.explode_time);
  b.u8(41).u8(4).f32(v.explode_size);
  b.u8(34).u8(4).f32(v.player_damage);
  b.u8(19).u8(4).f32(v.impact_size);
  b.u8(36).u8(4).f32(v.impact_time);
  b.u8(51).u8(4).f32(v.impact_player_damage);
  b.u8(50).u8(4).f32(v.impact_force);
  b.u8(21).u8(4).f32(p.rot_drag);
  b.u8(22).u8(4).f32(p.max_rot_thrust);
  b.u8(23).u8(4).i32(p.bounce_count);
  b.u8(24).u8(4).f32(p.velocity_z);
  b.u8(25).u8(4).f32(p.rot_x);
  b.u8(26).u8(4).f32(p.rot_y);
  b.u8(27).u8(4).f32(p.rot_z);
  b.u8(28).u8(4).f32(v.life_time);
  b.u8(29).u8(4).f32(v.thrust_time);
  b.u8(30).u8(4).f32(p.wiggle_amplitude);
  b.u8(31).u8(4).f32(p.wiggle_rate);
  b.u8(32).u8(4).f32(p.restitution);
  b.u8(49).u8(4).f32(p.impact_dot_limit);
  // The length 42 covers this line and the next: ten 4-byte values and two bytes. Adding or
  // dropping a value means changing it too.
  b.u8(35).u8(42).f32(l.distance).f32(l.red1).f32(l.green1).f32(l.blue1).f32(l.time_interval);
  b.f32(l.red2).f32(l.green2).f32(l.blue2).i32(l.flags).u32(l.timebits).u8(l.byte_1).u8(l.lighting_type);
  for (size_t i = 0; i < 7; i++) tagged_indexed_name(b, 11, {i}, v.sounds[i]);
  tagged_string(b, 37, v.smoke_image);
  tagged_string(b, 52, v.scorch_image);
  tagged_string(b, 53, v.icon_image);
  b.u8(54).u8(4).f32(v.scorch_size);
  b.u8(2).u8(0);
  return b.data();
}

std::vector<uint8_t> tagged_generic_page(const GenericPageValues& v) {
  Bytes b;
  const PhysicsValues& p = v.physics;
  const LightValues& l = v.light;
  b.u8(10);
  b.u8(4).u8(1).u8(static_cast<uint8_t>(v.version));
  b.u8(12).u8(1).u8(static_cast<uint8_t>(v.type));
  tagged_string(b, 1, v.name);
  tagged_string(b, 3, v.model);
  b.u8(34).u8(12).f32(v.impact_size).f32(v.impact_time).f32(v.impact_damage);
  Bytes lod;
  put_string(lod, v.med_model);
  put_string(lod, v.lo_model);
  tagged(b, 33, lod);
  // The score is always a single byte here, even for versions whose untagged page holds an int16.
  b.u8(13).u8(1).u8(static_cast<uint8_t>(v.score));
  tagged_string(b, 20, "");
  // A description longer than a length byte counts says 255.
  if (v.has_description) {
    // The length includes the NUL, so 254 characters are the most it can state exactly. A text of
    // 300 gets length 255 while all 301 bytes follow, and the next tag then lies beyond the stated
    // end.
    b.u8(37).u8(static_cast<uint8_t>(std::min<size_t>(v.description.size() + 1, 255)));
    put_string(b, v.description);
  }
  tagged_string(b, 46, v.icon_name);
  b.u8(39).u8(8).f32(v.med_lod_distance).f32(v.lo_lod_distance);
  b.u8(5).u8(4).f32(p.mass);
  b.u8(6).u8(4).f32(p.drag);
  b.u8(7).u8(4).f32(v.size);
  b.u8(17).u8(42).f32(l.distance).f32(l.red1).f32(l.green1).f32(l.blue1).f32(l.time_interval);
  b.f32(l.red2).f32(l.green2).f32(l.blue2).i32(l.flags).u32(l.timebits).u8(l.byte_1).u8(l.lighting_type);
  b.u8(32).u8(4).f32(l.flicker_distance);
  b.u8(45).u8(4).f32(l.directional_dot);
  b.u8(16).u8(4).i32(v.hit_points);
  b.u8(9).u8(4).i32(v.flags);
  b.u8(10).u8(4).i32(p.flags);
  const float physics[] = {p.rot_drag,   p.max_thrust,       p.max_rot_thrust, p.max_roll_rate,
                           p.roll_ratio, p.wiggle_amplitude, p.wiggle_rate};
  // The seven values take the consecutive tags 21 to 27, so the array's order decides which tag
  // each one gets.
  for (size_t i = 0; i < 7; i++) b.u8(static_cast<uint8_t>(21 + i)).u8(4).f32(physics[i]);
  b.u8(28).u8(4).f32(p.velocity_z);
  b.u8(29).u8(12).f32(p.rot_x).f32(p.rot_y).f32(p.rot_z);
  b.u8(30).u8(4).i32(p.bounce_count);
  b.u8(31).u8(4).f32(p.restitution);
  b.u8(41).u8(4).f32(p.impact_dot_limit);
  // The AI record: its length byte says 76 for 72 bytes.
  b.u8(11).u8(76).u32(v.ai_flags).u8(v.ai_class).u8(v.ai_type).u8(v.movement_class).u8(v.ai_byte_2);
  b.f32(v.field_of_view).f32(v.tuning_a[0]).f32(v.tuning_a[1]).f32(v.tuning_a[2]).u32(v.notify_flags);
  for (int i : {3, 7, 4, 8, 6, 5, 9, 10, 11, 12}) b.f32(v.tuning_a[i]);
  // This value closes the 72 bytes of the AI record. The untagged page holds it after the other
  // tuning values instead, and only from version 16 on.
  b.f32(v.tuning_b[0]);
  for (size_t i = 0; i < 2; i++) tagged_indexed_name(b, 15, {i}, v.sounds[i]);
  for (size_t i = 0; i < 5; i++) tagged_indexed_name(b, 38, {i}, v.ai_sounds[i]);
  for (size_t i = 0; i < 2; i++) {
    Bytes r;
    r.u8(static_cast<uint8_t>(i)).u8(v.death_spew_flags[i]).f32(v.death_spew_chance[i]).i16(v.death_spew_count[i]);
    put_string(r, v.death_spew_name[i]);
    tagged(b, 44, r);
  }
  b.u8(43).u8(52).f32(v.tuning_b[2]).f32(v.tuning_c[1]).f32(v.tuning_c[2]).f32(v.tuning_c[3]).f32(v.tuning_c[4]);
  b.f32(v.tuning_c[0]).f32(v.tuning_c[5]).f32(v.tuning_c[6]).f32(v.tuning_b[4]).f32(v.tuning_c[7]);
  b.f32(v.tuning_b[1]).f32(v.tuning_c[8]).f32(v.tuning_b[3]);
  for (size_t row = 0; row < 5; row++) {
    Bytes r;
    r.u8(static_cast<uint8_t>(row));
    // A row is its index byte and 24 states of 8 bytes, 193 bytes in all, which fits the length
    // byte.
    for (const AnimValues& a : v.anim[row]) r.i16(a.from).i16(a.to).f32(a.time);
    tagged(b, 8, r);
  }
  // The battery flags: a length byte of 84 for 21 bytes.
  b.u8(36).u8(84);
  for (const BatteryValues& w : v.batteries) b.u8(static_cast<uint8_t>(w.flags));
  // The generic page includes the animation values, making each record 201 bytes. The energy and
  // ammo usages are not written anywhere in this page.
  for (size_t i = 0; i < 21; i++) tagged_battery(b, 18, i, v.batteries[i], true);
  for (size_t i = 0; i < 21; i++)
    for (size_t g = 0; g < 8; g++) tagged_indexed_name(b, 19, {i, g}, v.weapon_names[i][g]);
  b.u8(42).u8(21);
  for (const BatteryValues& w : v.batteries) b.u8(w.quad_mask);
  for (size_t i = 0; i < 21; i++)
    for (size_t m = 0; m < 8; m++) tagged_indexed_name(b, 35, {i, m}, v.fire_sounds[i][m]);
  // Every state gets a record even without a sound: 120 records, each at least 5 bytes long with
  // its tag, length, two indices and NUL.
  for (size_t row = 0; row < 5; row++)
    for (size_t state = 0; state < 24; state++) tagged_indexed_name(b, 40, {row, state}, v.anim_sounds[row][state]);
  b.u8(2).u8(0);
  return b.data();
}

}  // namespace ks_test

// Builds table files byte by byte for tests, benchmarks and sample data: pages of a type byte, a
// little-endian 32-bit length and a body. Written apart from the game's own page writers, so that
// a fault shared by a writer and its reader cannot hide. Free of the test framework.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

// The fields of a sound page, in the order the page holds them.
struct SoundPageValues {
  std::string name;
  std::string file;
  int16_t version = 1;
  int32_t flags = 0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  float outer_cone_volume = 1.0f;
  int32_t inner_cone_angle = 360;
  int32_t outer_cone_angle = 360;
  float max_distance = 256.0f;
  float min_distance = 10.0f;
  float import_volume = 1.0f;
};

// The fields of a door page, in the order the page holds them; hit_points is written from version
// 3 on and script from version 2 on.
struct DoorPageValues {
  std::string name;
  std::string model;
  int16_t version = 3;
  float open_time = 1.0f;
  float close_time = 1.0f;
  float wait_time = 5.0f;
  uint8_t flags = 0;
  int16_t hit_points = 0;
  std::string open_sound;
  std::string close_sound;
  std::string script;
};

// One procedural element of a texture page, in its file order.
struct TextureElementValues {
  uint8_t kind = 0, frequency = 0, speed = 0, size = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The fields of a texture page in the order the page holds them. The procedural block is written
// when flags holds 0x1000000 (element_count_override, when set, is the count written whatever the
// element list holds); swing_time and swing_level from version 6 on; the sound name from version
// 7 on, an old int32 sound number in versions 5 and 6; the sound value from version 5 on.
struct TexturePageValues {
  int16_t version = 7;
  std::string name;
  std::string image;
  std::string alternate;
  float red = 0, green = 0, blue = 0;
  float alpha = 1.0f, cycle_time = 1.0f, slide_u = 0, slide_v = 0, float_value = 0.5f;
  uint8_t flare_kind = 0;
  int32_t integer_value = 0;
  uint32_t flags = 0;
  std::vector<uint16_t> palette;  // entries 0-254 (missing ones are 0)
  uint8_t heat = 200, thickness = 1, water_light = 4;
  float eval_interval = 0;
  float swing_time = 0;
  uint8_t swing_level = 8;
  std::vector<TextureElementValues> elements;
  bool count_override = false;
  int16_t element_count_override = 0;
  std::string sound;
  int32_t old_sound = -1;
  float sound_value = 1.0f;
};

// The fields of a megacell page: the name, 64 cell texture names (missing ones are written as
// "INVALID IMAGE NAME"), the width and the height.
struct MegacellPageValues {
  int16_t version = 2;
  std::string name;
  std::vector<std::string> textures;
  uint8_t width = 8, height = 8;
};

// The 17 stored physics values of a page, in their file order.
struct PhysicsValues {
  float mass = 1, drag = 0.1f, max_thrust = 0, rot_drag = 0, max_rot_thrust = 0;
  int32_t flags = 0, bounce_count = 0;
  float velocity_z = 100, rot_x = 0, rot_y = 0, rot_z = 0, wiggle_amplitude = 0, wiggle_rate = 0;
  float restitution = 1, impact_dot_limit = 1, max_roll_rate = 0, roll_ratio = 0;
};

// The 14 stored lighting values of a page.
struct LightValues {
  float distance = 0, red1 = 0, green1 = 0, blue1 = 0, time_interval = 0, flicker_distance = 0, directional_dot = 0;
  float red2 = 0, green2 = 0, blue2 = 0;
  int32_t flags = 0;
  uint32_t timebits = 0;
  uint8_t byte_1 = 0, lighting_type = 0;
};

// The fields of a weapon page in the order the page holds them; generic damages from version 7
// on, the recoil force from version 8 on.
struct WeaponPageValues {
  int16_t version = 8;
  std::string name;
  std::string hud_image, fire_image, particle_image;
  uint8_t particle_count = 0;
  float particle_life = 0, particle_size = 1;
  uint32_t flags = 0;
  std::string spawn_weapon;
  uint8_t spawn_count = 0;
  std::string robot_spawn, alternate_spawn_weapon;
  uint8_t alternate_spawn_chance = 0;
  float impact_ring_time = 1, impact_ring_size = 1, homing_fov = 0.4f, alternate_size = 0, size = 1, thrust_time = 0;
  PhysicsValues physics;
  float terrain_damage_size = 0;
  uint8_t terrain_damage_depth = 0;
  float alpha = 1;
  std::string explode_image;
  float explode_time = 1, explode_size = 1, player_damage = 10, generic_damage = 10;
  float impact_size = 0, impact_time = 0, impact_player_damage = 0, impact_generic_damage = 0, impact_force = 0;
  float life_time = 5;
  LightValues light;
  float recoil_force = 0;
  std::string sounds[7];
  std::string smoke_image, scorch_image;
  float scorch_size = 1;
  std::string icon_image;
};

// One weapon battery sub-record, in its file order (sub-record version 2 writes the flags as an
// int16, version 1 as one byte).
struct BatteryValues {
  float energy_usage = 0, ammo_usage = 0;
  std::array<int16_t, 8> gun_weapon{};
  std::array<uint8_t, 8> masks{};
  std::array<float, 8> fire_wait{1, 1, 1, 1, 1, 1, 1, 1};
  std::array<float, 8> anim_time{}, anim_start{}, anim_fire{}, anim_end{};
  uint8_t num_masks = 1;
  int16_t aim_gun = 0;
  uint8_t wb_byte = 0;
  float aim_dot = 0.9f, max_fire_distance = 1000, wb_value = 0.9f;
  int16_t flags = 0;
  uint8_t quad_mask = 0;
};

// One death entry of a generic page.
struct DeathValues {
  uint32_t flags = 0;
  float delay_min = 0, delay_max = 0;
  uint8_t chance = 0;
};

// One animation state of a generic page.
struct AnimValues {
  int16_t from = 0, to = 0;
  float time = 0;
};

// The fields of a generic object page in the order the page holds them. The version chooses the
// layout: score as a byte before 24, the ammo count for powerups from 25, the module name from
// 18, the script name from 19, tuning_b 0 from 16, the terrain values from 17, animation frames as
// bytes before 20, batteries of sub-record version 1 before 15, the dropped string before 26, the
// respawn scalar from 21 and the death entries from 22 (death_count, when set, is the count
// written whatever the list holds).
struct GenericPageValues {
  int16_t version = 27;
  int8_t type = 2;
  std::string name, model, med_model, lo_model;
  float impact_size = 0, impact_time = 0, impact_damage = 0;
  int16_t score = 0, ammo_count = 0;
  std::string module_name, script_name;
  bool has_description = false;
  std::string description, icon_name;
  float med_lod_distance = 75, lo_lod_distance = 120;
  PhysicsValues physics;
  float size = 4;
  LightValues light;
  int32_t hit_points = 0, flags = 0;
  uint32_t ai_flags = 0;
  uint8_t ai_class = 0, ai_type = 0, movement_class = 0, ai_byte_2 = 0;
  float field_of_view = 0;
  std::array<float, 13> tuning_a{};
  uint32_t notify_flags = 0;
  std::array<float, 5> tuning_b{};
  std::array<float, 9> tuning_c{};
  std::array<float, 3> terrain_values{};
  std::array<uint8_t, 2> death_spew_flags{};  // the byte written before each entry
  std::array<float, 2> death_spew_chance{};
  std::array<int16_t, 2> death_spew_count{};
  std::array<std::string, 2> death_spew_name;
  std::array<std::array<AnimValues, 24>, 5> anim{};
  std::array<BatteryValues, 21> batteries{};
  std::array<std::array<std::string, 8>, 21> weapon_names;
  std::array<std::string, 2> sounds;
  std::array<std::string, 5> ai_sounds;
  std::array<std::array<std::string, 8>, 21> fire_sounds;
  std::array<std::array<std::string, 24>, 5> anim_sounds;
  float respawn_scalar = 1;
  std::vector<DeathValues> deaths;
  int death_count = -1;
};

// The fields of a ship page in the order the page holds them; pages before version 6 hold
// batteries of sub-record version 1.
struct ShipPageValues {
  int16_t version = 6;
  std::string name, cockpit, aux, model, dying_model, medium_model, low_model;
  float full_detail_distance = 75, medium_detail_distance = 120;
  PhysicsValues physics;
  float size = 4, damage_scale = 1;
  int32_t ship_flags = 0;
  std::array<uint8_t, 21> battery_flags{};
  std::array<std::string, 21> firing_sounds, shot_sounds, spew_powerups;
  std::array<int32_t, 21> max_ammo{};
  std::array<BatteryValues, 21> batteries{};
  std::array<std::array<std::string, 8>, 21> fire_sounds, gun_weapons;
};

class TableBuilder {
 public:
  // A page whose length is exact: 4 plus the body's size.
  TableBuilder& page(uint8_t type, const std::vector<uint8_t>& body);
  // A page whose length field holds `length` whatever the body is (damaged or lying pages).
  TableBuilder& page_with_length(uint8_t type, int32_t length, const std::vector<uint8_t>& body);
  // The empty page: 00 04 00 00 00.
  TableBuilder& empty_page();
  // A game-file page (type 9).
  TableBuilder& gamefile(const std::string& name, const std::string& directory, int16_t version = 2);
  // A sound page (type 7).
  TableBuilder& sound(const SoundPageValues& values);
  // A door page (type 5).
  TableBuilder& door(const DoorPageValues& values);
  // A texture page (type 1).
  TableBuilder& texture(const TexturePageValues& values);
  // A megacell page (type 8).
  TableBuilder& megacell(const MegacellPageValues& values);
  // A weapon page (type 2).
  TableBuilder& weapon(const WeaponPageValues& values);
  // A generic object page (type 10).
  TableBuilder& generic(const GenericPageValues& values);
  // A ship page (type 6).
  TableBuilder& ship(const ShipPageValues& values);
  // Bytes as they are (a cut page head, trailing rubbish).
  TableBuilder& raw(const std::vector<uint8_t>& bytes);

  size_t size() const { return data_.size(); }
  const std::vector<uint8_t>& bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// The body of a game-file page: version, name and directory, each string with its NUL.
std::vector<uint8_t> gamefile_body(const std::string& name, const std::string& directory, int16_t version = 2);
// The body of a sound page.
std::vector<uint8_t> sound_body(const SoundPageValues& values);
// The body of a door page, laid out by its version.
std::vector<uint8_t> door_body(const DoorPageValues& values);
// The body of a texture page, laid out by its version.
std::vector<uint8_t> texture_body(const TexturePageValues& values);
// The body of a megacell page.
std::vector<uint8_t> megacell_body(const MegacellPageValues& values);
// The body of a weapon page, laid out by its version.
std::vector<uint8_t> weapon_body(const WeaponPageValues& values);
// The body of a generic object page, laid out by its version.
std::vector<uint8_t> generic_body(const GenericPageValues& values);
// The body of a ship page, laid out by its version.
std::vector<uint8_t> ship_body(const ShipPageValues& values);
// One battery sub-record of version 2 (211 bytes) or 1 (210 bytes).
std::vector<uint8_t> battery_bytes(const BatteryValues& values, int version);
// The 68 bytes of the physics values, the 50 of the lighting values.
std::vector<uint8_t> physics_bytes(const PhysicsValues& values);
std::vector<uint8_t> light_bytes(const LightValues& values);
// The body of a page of any kind for loops that only need its name: the version, the name with
// its NUL and `filler` bytes after it.
std::vector<uint8_t> named_body(int16_t version, const std::string& name, size_t filler);
// A game-file page in the older tagged layout, from its type byte to its end tag.
std::vector<uint8_t> tagged_gamefile_page(const std::string& name, const std::string& directory);
// A door page in the older tagged layout, from its type byte to its end tag: the name and model as
// 35 raw bytes, the three times, an empty unused string, the flags and the two sound names.
std::vector<uint8_t> tagged_door_page(const DoorPageValues& values);
// A sound page in the older tagged layout: the name and file as 35 raw bytes, then the values in
// the writer's order (flags, loop start and end, outer cone volume, cone angles, distances, import
// volume) and the end tag.
std::vector<uint8_t> tagged_sound_page(const SoundPageValues& values);
// A megacell page in the older tagged layout: the name, 64 cell records (index and name; missing
// names empty), the width, the height and the end tag.
std::vector<uint8_t> tagged_megacell_page(const MegacellPageValues& values);
// A texture page in the older tagged layout in the writer's order (version 7, names, light, alpha,
// cycle time, slide, float value, flare kind, integer value, flags; with the procedural flag the
// palette, the fire or water values, the evaluation interval and one record per element), then
// the end tag 3. The sound, sound value and water swing have no tags.
std::vector<uint8_t> tagged_texture_page(const TexturePageValues& values);
// A ship page in the older tagged layout in the writer's order: version 6, the names, the ten
// physics values and the physics flags, the lod models and distances, damage scale, ship flags,
// the 21 battery definitions, the battery flags and quad masks, the gun-weapon and fire-sound
// names, then per battery its flags, usage, firing, shot and spew names and ammunition; the end tag.
std::vector<uint8_t> tagged_ship_page(const ShipPageValues& values);
// A weapon page in the older tagged layout in the writer's order (version 8, the names, particle,
// spawn, homing, ring, physics, damage, blast, light, the seven sounds, smoke, scorch and icon);
// the end tag. The generic damages and the recoil force have no tags.
std::vector<uint8_t> tagged_weapon_page(const WeaponPageValues& values);
// A generic object page in the older tagged layout in the writer's order, with the version given
// (the layout is the current one's; tests patch older records in by hand); the AI record and the
// battery flags carry the length bytes 76 and 84 the writer puts on them. The description is
// written when has_description is set; the ammo count, module and script names, terrain values,
// respawn scalar and death entries have no tags.
std::vector<uint8_t> tagged_generic_page(const GenericPageValues& values);

// A page name made of a prefix and a number ("file" and 12: "file12").
std::string numbered_name(const std::string& prefix, int number);

// Writes bytes to a file, replacing it; false when it cannot be written.
bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace ks_test

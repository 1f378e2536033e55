// The saved-game images of the player record and of a weapon battery's state, field by field at
// fixed offsets. The player image keeps its inventories' bytes zero (the inventories follow the
// image in their own format) and names objects by handle.
#include "player/player_pack.h"

#include <cmath>
#include <cstring>

#include "objects/object.h"
#include "platform/byte_image.h"
#include "tables/ship.h"

using namespace byte_image;

namespace {

using image_io = field_io;

// One table serves both directions: the io object decides whether each call writes the field into
// the image or reads it back. The number is the field's fixed byte offset, so a moved or resized
// entry makes existing images read wrongly. Offsets without an entry are skipped in both
// directions.
void player_fields(image_io& io, player& p) {
  io.raw(0, &p.start_index);
  io.vec(4, &p.start_pos);
  io.raw(16, &p.start_room);
  io.mat(20, &p.start_orient);
  io.raw(56, &p.start_team_mask);
  io.raw(60, &p.ship_index);
  io.raws(64, p.callsign, CALLSIGN_LEN);
  io.raw(84, &p.flags);
  io.raw(88, &p.score);
  io.f(92, &p.damage_flash);
  io.f(96, &p.energy_drain_flash);
  io.f(100, &p.bump_flash);
  io.f(104, &p.energy);
  io.raws(108, p.reserved_bytes, 3);
  io.raw(111, &p.keys);
  io.raw(112, &p.killer_objnum);
  io.f(116, &p.invulnerable_time);
  io.f(120, &p.last_thrust_time);
  io.f(124, &p.lock_warning_time);
  io.f(128, &p.last_crash_time);
  io.f(132, &p.last_afterburner_time);
  // Stored as a signed 16-bit number, so the -1 of a player without an object survives the round
  // trip.
  io.as<int16_t>(136, &p.objnum);
  io.raw(138, &p.team);
  io.raw(140, &p.auto_waypoint_room);
  io.f(144, &p.last_frame_time);
  io.raw(148, &p.level_hits);
  io.raw(152, &p.level_shots);
  io.raw(156, &p.positive_awards);
  io.raw(158, &p.negative_awards);
  io.raw(160, &p.reserved_count);
  io.raw(164, &p.weapon_flags);
  io.raws(168, p.ammo, MAX_PLAYER_WEAPON_SLOTS);
  // Each state takes 12 bytes: w = 1 lands at 224, 228 and 232, just ahead of the next field at
  // 236.
  for (int w = 0; w < 2; w++) {
    player_weapon_state& s = p.weapon_state[w];
    io.raw(212 + 12 * w, &s.current_slot);
    io.f(216 + 12 * w, &s.firing_time);
    io.raw(220 + 12 * w, &s.fire_sound);
  }
  io.raw(236, &p.reserved_ship_byte);
  io.f(240, &p.light_dist);
  io.f(244, &p.r);
  io.f(248, &p.g);
  io.f(252, &p.b);
  io.f(256, &p.ball_speed);
  io.as<uint8_t>(260, &p.num_balls);
  // Each colour array has 12 bytes before the next one starts (264, 276, 288), room for three
  // floats; a larger MAX_PLAYER_BALLS would overlap its neighbour.
  io.fs(264, p.ball_r, MAX_PLAYER_BALLS);
  io.fs(276, p.ball_g, MAX_PLAYER_BALLS);
  io.fs(288, p.ball_b, MAX_PLAYER_BALLS);
  io.raw(300, &p.multi_word);
  // 304-327: the two inventories, zeros here.
  io.f(328, &p.last_fire_time);
  io.f(332, &p.afterburner_glow);
  io.f(336, &p.thrust_glow);
  io.raw(340, &p.afterburner_sound);
  io.f(344, &p.afterburn_time);
  io.raw(348, &p.engine_sound);
  io.raw(352, &p.engine_sound_state);
  io.raws(356, p.multi_words, 3);
  io.raw(368, &p.reserved_u16);
  io.raw(372, &p.reserved_i32);
  // 376-459: the multiplayer block; the ship's own run-time values sit at its start.
  io.raw(376, &p.num_low_bit);
  io.raw(377, &p.has_afterburner_item);
  io.raw(378, &p.rearview_held_long);
  io.f(380, &p.rearview_press_time);
  io.f(384, &p.invul_hit);
  io.vec(388, &p.invul_hit_dir);
  io.f(400, &p.rank_points);
  // 460, 464: the missile handles (the caller's).
  io.f(468, &p.zoom_distance);
  io.f(472, &p.movement_scalar);
  io.f(476, &p.damage_scalar);
  io.f(480, &p.armor_scalar);
  io.f(484, &p.turn_scalar);
  io.f(488, &p.weapon_recharge_scalar);
  io.f(492, &p.weapon_speed_scalar);
  io.raw(496, &p.observed_objnum);
  io.raw(500, &p.observed_generation);
  // Written when packing only; an unpacked record keeps the custom_texture it already had.
  if (io.out) io.raw(504, &p.custom_texture);
  io.raw(508, &p.ship_permissions);
  io.vec(512, &p.last_hit_dir);
  io.raw(524, &p.controller_bitflags);
  io.raw(528, &p.num_markers);
  io.raw(530, &p.level_deaths);
  io.raw(532, &p.deaths);
}

bool weapon_slot_valid(int32_t slot) { return slot >= 0 && slot < MAX_PLAYER_WEAPON_SLOTS; }

}  // namespace

void PlayerPack(const player& p, uint8_t out[PLAYER_IMAGE_SIZE]) {
  // The field table leaves gaps, which would otherwise carry whatever the caller's buffer held.
  memset(out, 0, PLAYER_IMAGE_SIZE);
  image_io io = image_io::packing(out);
  player_fields(io, const_cast<player&>(p));  // packing only reads the record
  // Pointers mean nothing in a saved image, so the missiles go in as handles, with 0 for none.
  const uint32_t guided = p.guided_missile ? p.guided_missile->handle : 0;
  const uint32_t timeout = p.timeout_missile ? p.timeout_missile->handle : 0;
  put(out, PLAYER_IMAGE_GUIDED_AT, guided);
  put(out, PLAYER_IMAGE_GUIDED_AT + 4, timeout);
}

// On false, neither the record nor the two handles have been written. On success the handles are
// only handed back: the record's missile pointers stay as they were, and turning handles into
// objects is left to the caller.
bool PlayerUnpack(const uint8_t in[PLAYER_IMAGE_SIZE], player* out, uint32_t* guided_handle, uint32_t* timeout_handle) {
  image_io io = image_io::unpacking(in);
  // Decoded apart first: the record changes only when the whole image is sound.
  player check;
  player_fields(io, check);
  if (io.bad) return false;
  if (check.ship_index < 0 || check.ship_index >= MAX_SHIPS) return false;
  // A count, so MAX_PLAYER_BALLS itself is allowed.
  if (check.num_balls < 0 || check.num_balls > MAX_PLAYER_BALLS) return false;
  if (!weapon_slot_valid(check.weapon_state[0].current_slot) || !weapon_slot_valid(check.weapon_state[1].current_slot))
    return false;
  if (check.objnum < -1 || check.objnum >= MAX_OBJECTS) return false;
  // A callsign without a terminator inside its array would let string functions run past its end.
  if (memchr(check.callsign, 0, CALLSIGN_LEN) == nullptr) return false;
  // The image is decoded a second time rather than copying check over the record: a copy would
  // also replace what the table doesn't read, such as the inventories, the missile pointers and
  // custom_texture.
  image_io apply = image_io::unpacking(in);
  player_fields(apply, *out);
  get(in, PLAYER_IMAGE_GUIDED_AT, guided_handle);
  get(in, PLAYER_IMAGE_GUIDED_AT + 4, timeout_handle);
  return true;
}

namespace {

// Shared by packing and unpacking like the player's table. The turret arrays fit exactly eight
// entries (8 + 8 * 4 = 40, 40 + 8 * 4 = 72, 72 + 8 = 80), so a larger MAX_WB_TURRETS_STATE needs a
// new layout.
void wb_fields(image_io& io, dynamic_wb_info& wb) {
  io.f(0, &wb.last_fire_time);
  io.raw(4, &wb.cur_firing_mask);
  io.fs(8, wb.turret_target, MAX_WB_TURRETS_STATE);
  io.fs(40, wb.turret_position, MAX_WB_TURRETS_STATE);
  io.raws(72, wb.turret_turning, MAX_WB_TURRETS_STATE);
  io.raw(80, &wb.anim_mask);
  io.f(84, &wb.anim_frame);
  io.raw(88, &wb.flags);
}

}  // namespace

void DynamicWBPack(const dynamic_wb_info& wb, uint8_t out[DYNAMIC_WB_IMAGE_SIZE]) {
  memset(out, 0, DYNAMIC_WB_IMAGE_SIZE);
  image_io io = image_io::packing(out);
  wb_fields(io, const_cast<dynamic_wb_info&>(wb));  // packing only reads the record
}

// Decodes into a zeroed local and assigns it whole, so a rejected image leaves the battery
// untouched, while an accepted one also resets any member the table doesn't cover.
bool DynamicWBUnpack(const uint8_t in[DYNAMIC_WB_IMAGE_SIZE], dynamic_wb_info* out) {
  dynamic_wb_info wb{};
  image_io io = image_io::unpacking(in);
  wb_fields(io, wb);
  if (io.bad || wb.cur_firing_mask >= MAX_WB_FIRING_MASKS || wb.anim_mask >= MAX_WB_FIRING_MASKS) return false;
  // Turning states run from 0 to 2; a single turret outside that rejects the whole image.
  for (uint8_t turning : wb.turret_turning)
    if (turning > 2) return false;
  *out = wb;
  return true;
}

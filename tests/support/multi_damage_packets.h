// Byte builders of the damage, death, respawn, countermeasure, observer and inventory packets
// (23, 26, 28, 29, 50, 52, 59, 60, 64, 65, 82, 83, 92, 93) for tests, benchmarks and fuzz seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/multi_packet_builder.h"

namespace ks_test {

inline void mp_put_u32(std::vector<uint8_t>& b, uint32_t v) {
  mp_put_u16(b, static_cast<uint16_t>(v));
  mp_put_u16(b, static_cast<uint16_t>(v >> 16));
}

inline std::vector<uint8_t> mp_player_dead(uint8_t slot, uint8_t fate) { return mp_packet(23, {slot, fate}); }
inline std::vector<uint8_t> mp_end_player_death(uint8_t slot) { return mp_packet(28, {slot}); }
inline std::vector<uint8_t> mp_renew_player(uint8_t slot, int16_t start, uint8_t guidebot) {
  std::vector<uint8_t> p = {slot};
  mp_put_u16(p, static_cast<uint16_t>(start));
  p.push_back(guidebot);
  return mp_packet(29, p);
}
inline std::vector<uint8_t> mp_damage_player(uint8_t slot, uint8_t weapon, uint8_t type, float amount) {
  std::vector<uint8_t> p = {slot, weapon, type};
  mp_put_f32(p, amount);
  return mp_packet(26, p);
}
// Types 50 (additional damage), 82 (request damage) and 83 (request shields, type = kind): slot,
// a byte, a float.
inline std::vector<uint8_t> mp_slot_byte_float(uint8_t packet_type, uint8_t slot, uint8_t type, float amount) {
  std::vector<uint8_t> p = {slot, type};
  mp_put_f32(p, amount);
  return mp_packet(packet_type, p);
}
inline std::vector<uint8_t> mp_request_peer_damage(uint8_t slot, uint16_t killer, uint8_t weapon, uint8_t type,
                                                   float amount) {
  std::vector<uint8_t> p = {slot};
  mp_put_u16(p, killer);
  p.push_back(weapon);
  p.push_back(type);
  mp_put_f32(p, amount);
  return mp_packet(93, p);
}
inline std::vector<uint8_t> mp_weapon_ammo_limits(uint8_t slot, const uint8_t counts[10], int16_t v0, int16_t v1,
                                                  int16_t v2) {
  std::vector<uint8_t> p = {slot};
  p.insert(p.end(), counts, counts + 10);
  for (int16_t v : {v0, v1, v2}) mp_put_u16(p, static_cast<uint16_t>(v));
  return mp_packet(92, p);
}
// Types 52 (countermeasure: object number, weapon checksum) and 59 (use item: type or object
// number, checksum or 0xFFFFFFFF).
inline std::vector<uint8_t> mp_number_sum(uint8_t packet_type, uint16_t n, uint32_t sum) {
  std::vector<uint8_t> p;
  mp_put_u16(p, n);
  mp_put_u32(p, sum);
  return mp_packet(packet_type, p);
}
inline std::vector<uint8_t> mp_remove_item(uint16_t n, uint32_t sum, uint8_t slot) {
  std::vector<uint8_t> p;
  mp_put_u16(p, n);
  mp_put_u32(p, sum);
  p.push_back(slot);
  return mp_packet(60, p);
}
// Type 64; mode 1 carries the target.
inline std::vector<uint8_t> mp_request_to_observe(uint8_t slot, uint8_t mode, uint8_t start, uint32_t target = 0) {
  std::vector<uint8_t> p = {slot, mode, start};
  if (mode == 1) mp_put_u32(p, target);
  return mp_packet(64, p);
}
// Type 65; mode 1 carries the target.
inline std::vector<uint8_t> mp_observer_change(uint8_t slot, uint8_t mode, uint8_t start, int16_t at,
                                               uint32_t target = 0) {
  std::vector<uint8_t> p = {slot, mode, start};
  mp_put_u16(p, static_cast<uint16_t>(at));
  if (mode == 1) mp_put_u32(p, target);
  return mp_packet(65, p);
}

// One packet of each of the fourteen types, slot and object numbers as given.
inline std::vector<std::vector<uint8_t>> mp_damage_sample_packets(uint8_t slot, uint16_t objnum, uint32_t sum) {
  const uint8_t counts[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return {mp_player_dead(slot, 1),
          mp_damage_player(slot, 3, 1, 12.5f),
          mp_end_player_death(slot),
          mp_renew_player(slot, 1, 1),
          mp_slot_byte_float(50, slot, 1, 4.0f),
          mp_number_sum(52, objnum, sum),
          mp_number_sum(59, 7, sum),
          mp_remove_item(7, sum, slot),
          mp_request_to_observe(slot, 1, 1, objnum),
          mp_observer_change(slot, 1, 1, 0, objnum),
          mp_slot_byte_float(82, slot, 1, 3.0f),
          mp_slot_byte_float(83, slot, 0, 0.5f),
          mp_weapon_ammo_limits(slot, counts, -1, 5, 1600),
          mp_request_peer_damage(slot, objnum, 3, 1, 8.0f)};
}

}  // namespace ks_test

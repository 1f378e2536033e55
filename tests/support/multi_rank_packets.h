// Byte builders of the server's small command packets (ranks, the ship order, the strip, ability
// removal, broken glass), of the player list and of a server's game information, for tests, fuzz
// seeds and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/multi_packet_builder.h"

namespace ks_test {

inline void mp_put_i32(std::vector<uint8_t>& b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  mp_put_u16(b, static_cast<uint16_t>(u));
  mp_put_u16(b, static_cast<uint16_t>(u >> 16));
}

// MP_CHANGE_RANK (117): slot, the text with its length byte counting the zero, promoted, points.
inline std::vector<uint8_t> mp_change_rank(uint8_t slot, const std::string& text, bool promoted, float points) {
  std::vector<uint8_t> p = {slot, static_cast<uint8_t>(text.size() + 1)};
  p.insert(p.end(), text.begin(), text.end());
  p.push_back(0);
  p.push_back(promoted ? 1 : 0);
  mp_put_f32(p, points);
  return mp_packet(117, p);
}

// MP_INITIAL_RANK (120): slot and points.
inline std::vector<uint8_t> mp_initial_rank(uint8_t slot, float points) {
  std::vector<uint8_t> p = {slot};
  mp_put_f32(p, points);
  return mp_packet(120, p);
}

// MP_BASH_PLAYER_SHIP (118): the ship's name and its zero.
inline std::vector<uint8_t> mp_bash_player_ship(const std::string& ship) {
  std::vector<uint8_t> p(ship.begin(), ship.end());
  p.push_back(0);
  return mp_packet(118, p);
}

// MP_STRIP_PLAYER (122): the slot.
inline std::vector<uint8_t> mp_strip_player(uint8_t slot) { return mp_packet(122, {slot}); }

// MP_REMOVE_ABILITY (113): the ability and the slot as signed 32-bit numbers.
inline std::vector<uint8_t> mp_remove_ability(int32_t ability, int32_t slot) {
  std::vector<uint8_t> p;
  mp_put_i32(p, ability);
  mp_put_i32(p, slot);
  return mp_packet(113, p);
}

// MP_BREAK_GLASS (112): room and face.
inline std::vector<uint8_t> mp_break_glass(uint16_t room, uint16_t face) {
  std::vector<uint8_t> p;
  mp_put_u16(p, room);
  mp_put_u16(p, face);
  return mp_packet(112, p);
}

// MP_PLAYER_LIST (115): each name with its zero, then the closing zero.
inline std::vector<uint8_t> mp_player_list(const std::vector<std::string>& names) {
  std::vector<uint8_t> p;
  for (const std::string& n : names) {
    p.insert(p.end(), n.begin(), n.end());
    p.push_back(0);
  }
  p.push_back(0);
  return mp_packet(115, p);
}

// MP_GAME_INFO (31), a server's answer to a game-information request: the server's own address
// (16 zero bytes here), four texts each with its length byte counting the zero (name, mission
// file, mission title, connection), the level, players, most players, the request's 4 time bytes
// echoed, the game's flags, the dedicated-server byte and the difficulty.
struct mp_game_info_fields {
  std::string name, mission, mission_title, connection;
  uint16_t level = 1, players = 0, max_players = 8;
  uint8_t echoed_time[4] = {};
  uint32_t flags = 0;
  bool dedicated = false;
  uint8_t difficulty = 0;
};
inline std::vector<uint8_t> mp_game_info(const mp_game_info_fields& f) {
  std::vector<uint8_t> p(16, 0);
  for (const std::string* t : {&f.name, &f.mission, &f.mission_title, &f.connection}) {
    p.push_back(static_cast<uint8_t>(t->size() + 1));
    p.insert(p.end(), t->begin(), t->end());
    p.push_back(0);
  }
  mp_put_u16(p, f.level);
  mp_put_u16(p, f.players);
  mp_put_u16(p, f.max_players);
  p.insert(p.end(), f.echoed_time, f.echoed_time + 4);
  mp_put_i32(p, static_cast<int32_t>(f.flags));
  p.push_back(f.dedicated ? 1 : 0);
  p.push_back(f.difficulty);
  return mp_packet(31, p);
}

}  // namespace ks_test

// Byte builders of game packets for tests, benchmarks and fuzz seeds: the header, the position
// records of robots and guided missiles, and a sample of one packet of each shape the protocol
// uses (fixed fields, a slot byte, a text, a header alone).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ks_test {

inline void mp_put_u16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void mp_put_f32(std::vector<uint8_t>& b, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  mp_put_u16(b, static_cast<uint16_t>(v));
  mp_put_u16(b, static_cast<uint16_t>(v >> 16));
}

// A packet of a type around a payload, its length field counting the 3-byte header.
inline std::vector<uint8_t> mp_packet(uint8_t type, const std::vector<uint8_t>& payload = {}) {
  std::vector<uint8_t> b = {type};
  mp_put_u16(b, static_cast<uint16_t>(payload.size() + 3));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// The 28-byte position record of a robot (type 45: object number at 3) or a guided missile (type
// 37: slot and release flag at 3): x and z times 16, y, three angles, room, terrain byte and the
// velocity times 128.
inline std::vector<uint8_t> mp_position_record(uint8_t type, uint16_t who, float x, float y, float z, uint16_t room) {
  std::vector<uint8_t> p;
  mp_put_u16(p, who);
  mp_put_u16(p, static_cast<uint16_t>(static_cast<int32_t>(x * 16)));
  mp_put_u16(p, static_cast<uint16_t>(static_cast<int32_t>(z * 16)));
  mp_put_f32(p, y);
  for (uint16_t angle : {0x1000, 0x2000, 0x3000}) mp_put_u16(p, angle);
  mp_put_u16(p, room);
  p.push_back(0);
  for (int16_t v : {128, -256, 64}) mp_put_u16(p, static_cast<uint16_t>(v));
  return mp_packet(type, p);
}

// A full batch datagram of the server: 18 robot positions and a heartbeat, 507 bytes.
inline std::vector<uint8_t> mp_robot_pos_datagram() {
  std::vector<uint8_t> d;
  for (int i = 0; i < 18; i++) {
    const std::vector<uint8_t> r =
        mp_position_record(45, static_cast<uint16_t>(100 + i), 10.0f + i, -3.5f, 200.25f, static_cast<uint16_t>(i));
    d.insert(d.end(), r.begin(), r.end());
  }
  const std::vector<uint8_t> beat = mp_packet(119);
  d.insert(d.end(), beat.begin(), beat.end());
  return d;
}

// One packet of each shape, the slot bytes naming slot.
inline std::vector<std::vector<uint8_t>> mp_sample_packets(uint8_t slot) {
  std::vector<std::vector<uint8_t>> all;
  all.push_back(mp_position_record(45, 321, 12.5f, 4.0f, 99.0f, 7));
  std::vector<uint8_t> guided = mp_position_record(37, slot, 1.0f, 2.0f, 3.0f, 4);
  guided[4] = 0;  // release flag
  all.push_back(guided);
  all.push_back(mp_packet(123));                         // leave now
  all.push_back(mp_packet(119));                         // heartbeat
  all.push_back(mp_packet(11, {slot, 0x81, 2, 64, 0}));  // fire record
  std::vector<uint8_t> ping = {slot};
  mp_put_f32(ping, 12.25f);
  all.push_back(mp_packet(79, ping));
  all.push_back(mp_packet(80, ping));
  std::vector<uint8_t> hud = {0xFF, 0x80, 0x00, 0x00, 6};  // colour, then a text of 5 letters and its zero
  for (char c : std::string("hello")) hud.push_back(static_cast<uint8_t>(c));
  hud.push_back(0);
  all.push_back(mp_packet(27, hud));
  std::vector<uint8_t> damage;
  mp_put_u16(damage, 42);
  mp_put_u16(damage, 65535);
  mp_put_f32(damage, 12.0f);
  for (int i = 0; i < 4; i++) damage.push_back(0);
  all.push_back(mp_packet(47, damage));
  all.push_back(mp_packet(6, {slot}));  // request players
  all.push_back(mp_packet(30, {10}));   // game info request
  return all;
}

}  // namespace ks_test

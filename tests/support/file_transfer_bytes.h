// Byte builders of the custom file transfer's packets (types 67, 68, 69, 70, 73 and 75) and the
// sample file the tests send, for tests, benchmarks and fuzz seeds. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

inline void ft_put_u16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void ft_put_u32(std::vector<uint8_t>& b, uint32_t v) {
  ft_put_u16(b, v & 0xFFFF);
  ft_put_u16(b, v >> 16);
}

inline void ft_set_length(std::vector<uint8_t>& b) {
  b[1] = static_cast<uint8_t>(b.size());
  b[2] = static_cast<uint8_t>(b.size() >> 8);
}

// The 901-byte sample file: bytes 0..255 three times, then 133 zeros (CRC-32 0x3534E048).
inline std::vector<uint8_t> ft_sample_file() {
  std::vector<uint8_t> b;
  for (int r = 0; r < 3; r++)
    for (int i = 0; i < 256; i++) b.push_back(static_cast<uint8_t>(i));
  b.resize(901, 0);
  return b;
}

// A 9-byte packet of three 16-bit fields: MP_FILE_REQUEST (67: file id, owner, asker),
// MP_FILE_DENIED (68: file id, refusing slot, owner) or MP_FILE_CANCEL (73: slot, file id, owner).
inline std::vector<uint8_t> ft_short(uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
  std::vector<uint8_t> p = {type, 0, 0};
  ft_put_u16(p, a);
  ft_put_u16(p, b);
  ft_put_u16(p, c);
  ft_set_length(p);
  return p;
}

// MP_FILE_ACK (70): the acknowledging slot and the bytes received so far.
inline std::vector<uint8_t> ft_ack(uint32_t slot, uint32_t position) {
  std::vector<uint8_t> p = {70, 0, 0};
  ft_put_u16(p, slot);
  ft_put_u32(p, position);
  ft_set_length(p);
  return p;
}

// MP_FILE_DATA (69): file size, position, file id, owner, chunk length and the chunk.
inline std::vector<uint8_t> ft_file_data(uint32_t size, uint32_t position, uint32_t file_id, uint32_t owner,
                                         const std::vector<uint8_t>& chunk) {
  std::vector<uint8_t> p = {69, 0, 0};
  ft_put_u32(p, size);
  ft_put_u32(p, position);
  ft_put_u16(p, file_id);
  ft_put_u16(p, owner);
  ft_put_u16(p, static_cast<uint32_t>(chunk.size()));
  p.insert(p.end(), chunk.begin(), chunk.end());
  ft_set_length(p);
  return p;
}

// MP_CUSTOM_PLAYER_DATA (75): the slot, then five names (logo, taunts 1 to 4), each a 16-bit
// length counting its zero, the name and its zero.
inline std::vector<uint8_t> ft_custom_player_data(uint32_t slot, const std::vector<std::string>& names) {
  std::vector<uint8_t> p = {75, 0, 0};
  ft_put_u16(p, slot);
  for (size_t i = 0; i < 5; i++) {
    const std::string name = i < names.size() ? names[i] : "";
    ft_put_u16(p, static_cast<uint32_t>(name.size() + 1));
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
  }
  ft_set_length(p);
  return p;
}

// One packet of each type of the transfer, as the server sends them to client me about owner's
// logo (the chunk the first of the sample file) and as a client sends them.
inline std::vector<std::vector<uint8_t>> ft_sample_packets(uint32_t owner, uint32_t me) {
  const std::vector<uint8_t> file = ft_sample_file();
  return {ft_short(67, 1, owner, me),
          ft_short(68, 1, me, owner),
          ft_file_data(901, 0, 1, owner, std::vector<uint8_t>(file.begin(), file.begin() + 450)),
          ft_file_data(1, 0, 2, owner, {9}),
          ft_ack(me, 450),
          ft_short(73, me, 1, owner),
          ft_custom_player_data(owner, {"kit_3534e048.bgf", "t_00000000.bsf", "", "", ""})};
}

}  // namespace ks_test

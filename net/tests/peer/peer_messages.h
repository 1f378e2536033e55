// The messages two ends of a reliable connection exchange in tests: each side's stream is a fixed
// sequence of messages of 1 to 600 bytes drawn from a seed, so the receiver rebuilds what it must
// get (Exchange drives one end). A message of 8 bytes or more starts with its index and the CRC-32 of the bytes after them.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/networking.h"

namespace net_peer {

inline uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Message index of the stream named by seed (each direction has its own seed).
inline std::vector<uint8_t> message(uint32_t seed, uint32_t index, int min_length = 1, int max_length = 600) {
  std::mt19937 rng(seed * 2654435761u + index);
  const int length = std::uniform_int_distribution<int>(min_length, max_length)(rng);
  std::vector<uint8_t> m(static_cast<size_t>(length));
  for (uint8_t& b : m) b = static_cast<uint8_t>(rng());
  if (length >= 8) {
    memcpy(m.data(), &index, 4);
    const uint32_t crc = crc32(m.data() + 8, m.size() - 8);
    memcpy(m.data() + 4, &crc, 4);
  }
  return m;
}

// Checks received packets against the stream: every message once, in order, whole, and never
// split across packets. error is set at the first fault.
class StreamCheck {
 public:
  StreamCheck(uint32_t seed, uint32_t count) : seed_(seed), count_(count) {}
  void packet(const uint8_t* data, int length) {
    int at = 0;
    while (at < length && error.empty()) {
      if (received >= count_) {
        error = "more data after message " + std::to_string(count_);
        return;
      }
      const std::vector<uint8_t> want = message(seed_, received);
      if (at + static_cast<int>(want.size()) > length) {
        error = "message " + std::to_string(received) + " split across packets";
        return;
      }
      if (memcmp(data + at, want.data(), want.size()) != 0) {
        uint32_t index = 0, crc = 0;
        if (want.size() >= 8) {
          memcpy(&index, data + at, 4);
          memcpy(&crc, data + at + 4, 4);
        }
        error = "message " + std::to_string(received) + " differs (index field " + std::to_string(index) +
                (want.size() >= 8 && crc == crc32(data + at + 8, want.size() - 8) ? ", CRC matches" : ", CRC wrong") +
                ")";
        return;
      }
      at += static_cast<int>(want.size());
      received++;
    }
  }
  bool done() const { return received == count_ && error.empty(); }

  uint32_t received = 0;
  std::string error;

 private:
  uint32_t seed_;
  uint32_t count_;
};

// One end of an exchange over a connection: sends its stream, paced so that the send slots never
// overflow, and checks the stream it receives.
struct Exchange {
  // Packets kept in flight: a burst larger than the receiver's socket buffer (about 90 datagrams
  // of 600 bytes on loopback) loses its tail and waits for resends.
  static constexpr int kWindow = 64;

  Exchange(uint64_t connection, uint32_t count, uint32_t send_seed, uint32_t receive_seed)
      : socket(connection), count(count), send_seed(send_seed), check(receive_seed, count) {}

  // Queues the next message when the connection has room and reads every packet delivered; true
  // when anything moved.
  bool step() {
    bool moved = false;
    const reliable_stats s = nw_GetReliableStats(socket);
    if (s.status == RS_BROKEN || s.status == RS_FREE) broke = true;
    if (sent < count && s.status == RS_CONNECTED && s.send_slots_used < kWindow) {
      const std::vector<uint8_t> m = message(send_seed, sent);
      const int r =
          nw_SendReliable(static_cast<uint32_t>(socket), m.data(), static_cast<int>(m.size()), sent % 10 == 0);
      if (r == static_cast<int>(m.size())) {
        sent++;
        moved = true;
      } else if (r == 0) {
        broke = true;
      }
    }
    uint8_t buffer[RELIABLE_MAX_DATA];
    for (int n; (n = nw_ReceiveReliable(socket, buffer)) > 0; moved = true) check.packet(buffer, n);
    return moved;
  }
  // Everything sent and acknowledged, everything received.
  bool finished() const { return sent == count && check.done() && nw_GetReliableStats(socket).send_slots_used == 0; }

  uint64_t socket;
  uint32_t count;
  uint32_t send_seed;
  StreamCheck check;
  uint32_t sent = 0;
  bool broke = false;
};

}  // namespace net_peer

// A network player slot record with its flags and join state set and every other field zero, and
// an IP address record, for tests and benchmarks that put players into slots.
#pragma once

#include <cstdint>

#include "common/netgame.h"
#include "net/networking.h"

namespace ks_test {

inline netplayer net_slot(uint32_t flags, int join_state, uint64_t reliable_socket = 0) {
  netplayer p{};
  p.flags = flags;
  p.join_state = static_cast<uint8_t>(join_state);
  p.reliable_socket = reliable_socket;
  return p;
}

// An IP address (network order, as the transport keeps it) and port.
inline network_address net_address(uint32_t ip, uint16_t port) {
  network_address a{};
  a.address = ip;
  a.port = port;
  a.connection_type = CONNECTION_IP;
  return a;
}

}  // namespace ks_test

// A network player slot record with its flags and join state set and every other field zero, for
// tests and benchmarks that put players into slots.
#pragma once

#include <cstdint>

#include "common/netgame.h"

namespace ks_test {

inline netplayer net_slot(uint32_t flags, int join_state, uint64_t reliable_socket = 0) {
  netplayer p{};
  p.flags = flags;
  p.join_state = static_cast<uint8_t>(join_state);
  p.reliable_socket = reliable_socket;
  return p;
}

}  // namespace ks_test

// The per-frame replication of the protocol: so far the respawn gate that the renewal and the
// end of observing open and that the server's position handling reads.
#pragma once

#include <cstdint>

#include "common/netgame.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"

// Server: a renewed player's positions are held in its new start room until one arrives from
// there or the end time passes.
struct respawn_gate {
  int32_t room;
  float end_time;
  int32_t ignored;  // positions not applied while active
  uint8_t active;
};
extern respawn_gate Respawn_gate[MAX_NET_PLAYERS];

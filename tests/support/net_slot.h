// A network player slot record with its flags and join state set and every other field zero, and
// an IP address record, for tests and benchmarks that put players into slots.
#pragma once

#include <cstdint>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "net/networking.h"
#include "player/player.h"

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

// A network game of three machines on loopback, every record reset first: the server in slot 0
// at port 5000, the players of slots 1 and 2 at 5001 and 5002 with reliable sockets 1 and 2, all
// connected and playing. This machine is the server, or else the player of local_slot.
inline void SetUpLoopbackGame(bool server, int local_slot) {
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = server ? LR_SERVER : LR_CLIENT;
  Netgame.server_address = net_address(0x0100007F, 5000);
  GameModeFlags = 4;  // a network game, not a dedicated server
  Player_num = server ? 0 : local_slot;
  NetPlayers[0] = net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  NetPlayers[0].addr = Netgame.server_address;
  for (int s = 1; s <= 2; s++) {
    NetPlayers[s] = net_slot(NPF_CONNECTED, JOIN_PLAYING, static_cast<uint64_t>(s));
    NetPlayers[s].addr = net_address(0x0100007F, static_cast<uint16_t>(5000 + s));
  }
}

}  // namespace ks_test

// The current multiplayer game's settings, Netgame. Only its flags word exists so far (the
// controls read the mouse-look permission from it); the protocol's record, with its fixed field
// order, grows here.
#pragma once

#include <cstdint>

#include "common/game_mode.h"

// Netgame flag: mouse look is allowed in this game.
constexpr uint32_t NGF_MOUSELOOK = 0x10000;
// Netgame flag: peers report damage to their own ships (peer-to-peer model).
constexpr uint32_t NGF_PEER_TO_PEER = 0x10;
// Netgame flag: every player is a side of its own (team mates can hurt each other).
constexpr uint32_t NGF_PLAYERS_OWN_SIDE = 0x200;
// Netgame flag: kills between players change rank points.
constexpr uint32_t NGF_RANKS = 0x20000;

// Roles of this machine in a network game.
constexpr uint8_t LR_CLIENT = 0;
constexpr uint8_t LR_SERVER = 1;

// The settings of a multiplayer game.
struct netgame_info {
  uint32_t flags;         // NGF_ bits
  uint8_t local_role;     // LR_SERVER or LR_CLIENT
  uint32_t respawn_time;  // seconds before a taken powerup comes back
  uint8_t difficulty;     // 0..4, the game's difficulty level
};

// The current netgame; all zero outside a multiplayer game.
extern netgame_info Netgame;

// This machine's role in a network game; both false outside one.
inline bool NetworkServer() { return NetworkGame() && Netgame.local_role == LR_SERVER; }
inline bool NetworkClient() { return NetworkGame() && Netgame.local_role != LR_SERVER; }

// The current multiplayer game's settings, Netgame. Only its flags word exists so far (the
// controls read the mouse-look permission from it); the protocol's record, with its fixed field
// order, grows here.
#pragma once

#include <cstdint>

// Netgame flag: mouse look is allowed in this game.
constexpr uint32_t NGF_MOUSELOOK = 0x10000;

// The settings of a multiplayer game.
struct netgame_info {
  uint32_t flags;  // NGF_ bits
};

// The current netgame; all zero outside a multiplayer game.
extern netgame_info Netgame;

// Helpers the player-record, player-frame and death code share (player/ only).
#pragma once

#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "player/player.h"

// Netgame flag: ships respawn at waypoints.
constexpr uint32_t NGF_RESPAWN_WAYPOINT = 0x4000;

inline bool PlayerSlotValid(int slot) { return slot >= 0 && slot < MAX_PLAYERS; }

// The slot's ship (or observer) object, or null when its number names no live object.
inline object* PlayerShipObject(int slot) {
  const int objnum = Players[slot].objnum;
  if (objnum < 0 || objnum >= MAX_OBJECTS || Objects[objnum].type == OBJ_NONE) return nullptr;
  return &Objects[objnum];
}

// Queues a screen flash of that colour and amount as a render event with the given id: it is drawn
// over the 3D window of the frame being drawn.
void QueueScreenFlash(float r, float g, float b, float amount, int id);

// Gives the guidebot back as an item when the slot's guidebot lives outside the inventory.
void PlayerGiveGuidebotItem(int slot);

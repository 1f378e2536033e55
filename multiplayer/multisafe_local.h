// What the multisafe getter and setter share inside multiplayer/: the validity tests of rooms,
// portals and players and the setter's dispatch.
#pragma once

#include <cstdint>

#include "scripting/script_api.h"

struct object;
struct player;
struct portal;
struct room;

// The room of a valid room number (in range and in use), else null; terrain cells are no rooms.
room* MsafeRoom(int32_t roomnum);
// A valid portal of a valid room, else null.
portal* MsafePortal(int32_t roomnum, int32_t portalnum);
// The player record of a player ship (type 4 whose kind index is a player number), else null.
player* MsafePlayerOfShip(const object* obj);
// True in a network game (client, server or dedicated server).
bool MsafeNetworkGame();
// Performs the change of one state id; true when the call is to be passed on.
bool MsafePerform(uint8_t id, msafe_struct* ms);

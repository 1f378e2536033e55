// Room connectivity (BOA) tables: the mine as a graph of rooms and up to 8 terrain regions, with
// the next node on the cheapest way between any two nodes, its cost, and whether the way can be
// heard, is blocked or is unusable by robots. Built once per changed mine, read in constant time.
#pragma once

#include <cstdint>

#include "world/room.h"

// The mine's geometry checksum (wrap-around sum over used rooms, faces, portals and terrain
// heights, as level files store it); logs "Computed Checksum is %d".
int32_t BOAGetMineChecksum();

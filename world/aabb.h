// Room and face bounding boxes and face sectors: every face and room gets an axis-aligned box and
// every room's faces are grouped into sectors coded by the side of the room's central box they lie
// on, so that ray and sphere queries skip whole groups of faces. Also refreshes object boxes.
#pragma once

#include <cstdint>

#include "world/room.h"

// Face sectors a room may hold while they are built.
constexpr int MAX_ROOM_SECTORS = 200;
// A sector holding more faces than this is split in two once.
constexpr int SECTOR_SPLIT_FACES = 15;

// Side-code bits of a face or sector, relative to the room's central box
// (sector_split_lo/sector_split_hi): at or below lo, or at or above hi, on each axis.
constexpr uint8_t SECTOR_LO_X = 0x1;
constexpr uint8_t SECTOR_LO_Y = 0x2;
constexpr uint8_t SECTOR_LO_Z = 0x4;
constexpr uint8_t SECTOR_HI_X = 0x8;
constexpr uint8_t SECTOR_HI_Y = 0x10;
constexpr uint8_t SECTOR_HI_Z = 0x20;

// The mine checksum for which the face boxes and sectors in memory are valid; 0 when unknown.
extern int32_t AABB_mine_checksum;
// Per room, the BOAGetRoomChecksum value its face boxes and sectors were built for; 0 = not built.
extern int32_t AABB_room_checksums[MAX_ROOMS];

// Geometry checksum of one room (a single-precision sum level files store); 0 for a room number
// out of range or not in use.
int32_t BOAGetRoomChecksum(int roomnum);
// With full true (or when the mine checksum differs from AABB_mine_checksum) rebuilds the face
// boxes, room boxes and sectors of every room whose checksum changed; in both modes then refreshes
// every used room's box and every live object's box (and the big-object list).
void ComputeAABB(bool full);

// Room connectivity (BOA) tables: the mine as a graph of rooms and up to 8 terrain regions, with
// the next node on the cheapest way between any two nodes, its cost, and whether the way can be
// heard, is blocked or is unusable by robots. Built once per changed mine, read in constant time.
//
// Node numbers, with H = Highest_room_index: 0..H rooms, H+1+r terrain region r (r = 0..7), and
// H+9 (BOA_NO_PATH) for "no way". Every lookup also takes a terrain cell (room number with bit 31)
// and answers for its region.
#pragma once

#include <cstdint>

#include "world/room.h"

struct object;

constexpr int MAX_BOA_TERRAIN_REGIONS = 8;
constexpr int MAX_BOA_NODES = MAX_ROOMS + MAX_BOA_TERRAIN_REGIONS;  // rows and columns of the tables
constexpr int MAX_BOA_EXITS = 40;              // portals of a room, entrances of a region, that take part
constexpr int MAX_BOA_MINE_NUMBER = 31;        // largest mine number the room flags hold
constexpr float BOA_SMALL_PORTAL_SIZE = 6.0f;  // a portal narrower or lower than this is small
constexpr float BOA_REGION_ENTRANCE_COST = 100000.0f;
constexpr float BOA_SOUND_DISTANCE = 400.0f;  // sounds carry along ways no longer than this

// One entry of BOA_next_room_table.
typedef uint16_t boa_entry;
constexpr boa_entry BOA_ROOM_MASK = 0x3ff;              // next node on the way
constexpr boa_entry BOAF_VIS = 0x400;                   // to can be seen from from (level file only)
constexpr boa_entry BOAF_SOUND_PROP = 0x800;            // a sound in to can be heard in from
constexpr boa_entry BOAF_BLOCKAGE = 0x4000;             // the way passes a door or a portal closed at run time
constexpr boa_entry BOAF_TOO_SMALL_FOR_ROBOT = 0x8000;  // the way passes a portal robots cannot use

// "No way": the next-node value a search stores when it found none (H + 9).
inline int BOA_NO_PATH() { return Highest_room_index + 9; }

// An entrance of a terrain region: an inner room and its portal into an external room on the region.
struct boa_region_entrance {
  int32_t room;
  int32_t portal;
};
// A terrain region's entrance list; entrance k is the region's exit k.
struct boa_region {
  int32_t num_portals;
  boa_region_entrance portals[MAX_BOA_EXITS];
};

// [from][to]: the way from node from to node to. Only rows and columns 0..H+8 are used.
extern boa_entry BOA_next_room_table[MAX_BOA_NODES][MAX_BOA_NODES];
// Per node, the cost of each exit (portal or region entrance); -1 for an impassable portal.
extern float BOA_cost_table[MAX_BOA_NODES][MAX_BOA_EXITS];
// Entrances of the 8 terrain regions.
extern boa_region BOA_region_portals[MAX_BOA_TERRAIN_REGIONS];
// Mine checksum the tables were built for (0: none, which forces a rebuild).
extern int32_t BOA_mine_checksum;
// Mine checksum the visibility bits were computed for.
extern int32_t BOA_vis_checksum;
// Whether the visibility bits fit the current mine (set by every MakeBOA).
extern bool BOA_vis_valid;
// True while MakeBOA runs: BOAIsPortalPassable then uses the build rules.
extern bool BOA_building;
// Connected groups of rooms, and terrain regions (region 0 included), found by the last build.
extern int32_t BOA_num_mines;
extern int32_t BOA_num_terrain_regions;

// Rebuilds the tables, the mine numbers, the path points and PF_SMALL when the mine checksum
// differs from BOA_mine_checksum; else only refreshes BOA_vis_valid.
void MakeBOA();
// The mine's geometry checksum (wrap-around sum over used rooms, faces, portals and terrain
// heights, as level files store it); logs "Computed Checksum is %d".
int32_t BOAGetMineChecksum();
// The next node on the way from from to to (from itself: none known); 0 for -1, a room not in use
// or a node past the tables.
int BOAGetNextRoom(int from, int to);
// Whether to can be seen from from: true when the visibility bits are not valid or from == to.
bool BOACanSeeRoom(int from, int to);
// Whether a sound in to can be heard in from.
bool BOACanHearRoom(int from, int to);
// Whether the way from from to to passes a door room or a portal closed at run time.
bool BOAHasBlockage(int from, int to);
// The length of the way between two nodes into *distance (the end rooms add nothing); false when
// there is none, or when maximum > 0 and the length exceeds it.
bool BOAGetPathDistance(int from, int to, float maximum, float* distance);
// The exit of from that leads straight into to, -1 when none.
int BOAFindConnectingPortal(int from, int to, bool allow_small, bool forbid_small_while_building);
// Whether exit `exit` of the node may be used (build rules while BOA_building, else run-time rules).
bool BOAIsPortalPassable(int node, int exit, bool allow_small, bool forbid_small_while_building);
// Moves the room's path point to a place that reaches all its passable portals, when it does not.
void ValidateRoomPathPoint(int roomnum);
// Recomputes PF_SMALL of every portal of every used room.
void find_small_portals();
// Width and height of a face in its own plane.
void BOAGetFaceExtents(int roomnum, int facenum, float* width, float* height);

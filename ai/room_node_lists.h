// The AI node graphs of a level: one node list per room (the room's own num_nodes and nodes) and
// one per terrain region, filled by the level reader, with the two level flags that say whether
// the graphs were read and whether the path system may use them.
#pragma once

#include <cstdint>

#include "ai/room_nodes.h"

constexpr int AI_NUM_REGION_NODE_LISTS = 8;  // terrain regions with a list of their own
constexpr int AI_MAX_NODES_PER_LIST = 128;   // nodes a list holds (edges name nodes 0..127)

// The node list of a terrain region.
struct room_node_list {
  int32_t num_nodes;  // 0 to 128
  room_node* nodes;   // num_nodes nodes (mem_Alloc block owned by the list), null when none
};
extern room_node_list AI_region_node_lists[AI_NUM_REGION_NODE_LISTS];

// Set when the level's node chunk has been read; cleared by FreeAllRoomNodes.
extern uint8_t AI_node_graphs_loaded;
// The level's own flag: the path system may use the node graphs; cleared by FreeAllRoomNodes.
extern uint8_t AI_node_graphs_usable;

// Where a node list lives: its count and its array, both null when there is none.
struct room_node_list_ref {
  int32_t* num_nodes = nullptr;
  room_node** nodes = nullptr;
  explicit operator bool() const { return num_nodes != nullptr; }
};

// The node list of a room or terrain region: -1 none; a terrain cell number (bit 31) its region's
// list; 0..Highest_room_index the room's list when the room is in use, else none;
// Highest_room_index + 1 .. + 8 the region lists; anything else none.
room_node_list_ref GetRoomNodeList(int room);
// Frees the eight region lists (each node's edges, then the node array), leaves them empty,
// clears both flags and frees every dynamic path of the AI. Rooms free their own lists with the room. The first call registers itself to
// run at exit.
void FreeAllRoomNodes();
// Frees one list's nodes and edges and empties it; nothing for a null reference.
void FreeRoomNodeList(room_node_list_ref list);

// The level's node lists: where each room's and region's list lives, and freeing them.
#include "ai/room_node_lists.h"

#include <cstdlib>

#include "ai/ai_path.h"
#include "platform/mem.h"
#include "world/room.h"
#include "world/terrain.h"

// Maps a room number to the place where its node list is stored, and frees such lists.
// GetRoomNodeList hands out pointers to the owner's own count and array, so FreeRoomNodeList can
// empty a room's list and a region's list in the same way.
room_node_list AI_region_node_lists[AI_NUM_REGION_NODE_LISTS];
uint8_t AI_node_graphs_loaded = 0;
uint8_t AI_node_graphs_usable = 0;

room_node_list_ref GetRoomNodeList(int room) {
  room_node_list_ref ref;
  if (room == -1) return ref;
  // Cell numbers have bit 31 set and so are negative; this must come before the room < 0 test. -1
  // has that bit too, hence its earlier check.
  if (ROOMNUM_OUTSIDE(room)) {
    int cell = CELLNUM(room);
    if (cell >= TERRAIN_CELL_COUNT) return ref;
    room_node_list& list = AI_region_node_lists[(Terrain_cells[cell].flags & TCF_REGION_MASK) >> 5];
    return {&list.num_nodes, &list.nodes};
  }
  if (room < 0) return ref;
  if (room <= Highest_room_index && room < MAX_ROOMS) {
    if (!Room_table[room].used) return ref;
    return {&Room_table[room].num_nodes, &Room_table[room].nodes};
  }
  // With Highest_room_index 9, room 10 is region 0 and 17 is region 7; 18 has no list.
  int region = room - Highest_room_index - 1;
  if (region < 0 || region >= AI_NUM_REGION_NODE_LISTS) return ref;
  return {&AI_region_node_lists[region].num_nodes, &AI_region_node_lists[region].nodes};
}

void FreeRoomNodeList(room_node_list_ref list) {
  if (!list) return;
  room_node* nodes = *list.nodes;
  for (int i = 0; nodes && i < *list.num_nodes; i++) {
    // Edges go first, since their pointers live in the node array freed below.
    if (nodes[i].edges) mem_Free(nodes[i].edges);
    nodes[i].edges = nullptr;
    nodes[i].num_edges = 0;
  }
  if (nodes) mem_Free(nodes);
  *list.nodes = nullptr;
  *list.num_nodes = 0;
}

void FreeAllRoomNodes() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(FreeAllRoomNodes);
  }
  for (room_node_list& list : AI_region_node_lists) FreeRoomNodeList({&list.num_nodes, &list.nodes});
  AI_node_graphs_loaded = 0;
  AI_node_graphs_usable = 0;
  // The dynamic paths hold nodes of the level being left.
  AIDynamicPathsReset();
}

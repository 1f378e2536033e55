// The AI path-node records that a room (and a terrain region) carries: points robots can fly
// between and the edges joining them. The level reader fills them; the world frees them with
// their room; the AI searches them.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// One edge leaving a node.
struct room_node_edge {
  int16_t end_room;  // room the edge leads into (or a terrain region's connectivity index)
  int8_t end_node;   // node at the end of the edge, within end_room's list
  int16_t value;     // kept from the file; not read by the AI
  int16_t cost;      // cost of the edge, at least 1
  float max_radius;  // largest object radius the edge admits
};
static_assert(sizeof(room_node_edge) == 12);

// One node of a room's graph.
struct room_node {
  vector pos;             // position
  int32_t num_edges;      // edges leaving the node
  room_node_edge* edges;  // num_edges edges (mem_Alloc block owned by the node), null when none
};

// Route searches of the AI: a best-first search over the graph of rooms and terrain regions joined
// by their portals, and the searches within one room's (or region's) node graph that the path
// builder uses to cross it.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

constexpr int AI_MAX_ROUTE = 400;       // rooms and regions a route holds
constexpr int AI_MAX_NODE_ROUTE = 127;  // nodes a node route holds

// The last route found by AIPathFindRoute, start and destination included, in travel order (BOA
// indices: rooms 0..H, terrain regions H+1..H+8). The saved-game writer stores both.
extern int32_t AI_route[AI_MAX_ROUTE];
extern int32_t AI_route_count;
// The last node route found by AINodeFindRoute, in travel order.
extern int32_t AI_node_route[AI_MAX_NODE_ROUTE];
extern int32_t AI_node_route_count;

// Searches a route from `from` to `to` (room numbers, terrain cell numbers or BOA indices) and
// leaves it in AI_route; *cost (when given) receives its plain BOA cost, without the random
// variation each step of the search gets. The object decides which doors may be passed (with
// none, only the doorway). False for -1, an unused room, a cell off the grid or a number past the
// regions, when no way exists, or when the route would not fit AI_route; AI_route then keeps what
// it held.
bool AIPathFindRoute(object* obj, int from, int to, float* cost);

// Searches a route between two nodes of one node graph (a room, a terrain cell or a region's BOA
// index) along the edges that stay in it, and leaves it in AI_node_route. False without a list,
// for node numbers outside it, when the nodes are not joined, or when the route would not fit.
bool AINodeFindRoute(int room, int from_node, int to_node);
// The node of the room's graph to start from at pos heading along dir (the last node in list order
// within 800 that lies ahead and that a ray of the object's radius reaches; else the last one
// reached at all; else a random node); -1 for an empty or missing list.
int AINodeFindNearestVisible(int room, const vector* pos, const vector* dir, float radius);
// The node of the room's graph to end at near pos (the nearest within 800 by Manhattan distance
// whose widest edge admits the object and that a ray reaches; else the nearest within 800; else a
// random node); -1 for an empty or missing list.
int AINodeFindNearestTo(int room, const vector* pos, float radius);

// Building an AI path from one place to another: a straight line when nothing is in the way, else
// the rooms of the connectivity table's way or of a route search, crossed through the level's node
// graphs or through portal and room path points, written into joined dynamic paths.
#include <algorithm>

#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_route.h"
#include "ai/room_node_lists.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "platform/log.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr uint32_t kStraightRayFlags = FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_NO_END_ROOM | FVIQ_SKIP_TRANSIENTS;

int H() { return Highest_room_index; }
bool IsRoom(int n) { return n >= 0 && n <= H() && n < MAX_ROOMS && Room_table[n].used; }
bool IsRegion(int n) { return n > H() && n <= H() + MAX_BOA_TERRAIN_REGIONS; }
// Steps any walk along the connectivity table may take: more means the table is cyclic.
int MaxSteps() { return H() + 9; }

// The terrain region (0..7) of a cell number, -1 for anything else.
int CellRegion(int n) {
  if (!TerrainRoomIsValid(n)) return -1;
  return Terrain_cells[CELLNUM(n)].flags >> 5;
}

// The path being written: the AI path, the current slot and its node count.
struct Writer {
  ai_path* path;
  uint32_t owner;
  int slot = -1, count = 0;
  bool Add(const vector& pos, int room) { return AIPathAddNode(path, &slot, &count, &pos, room, owner); }
};

// Starts the AI path afresh for the goal with one empty dynamic path.
bool Begin(ai_record* ai, ai_goal* goal, Writer* w) {
  AIPathFree(&ai->path);
  if (goal) {
    ai->path.goal_index = static_cast<int32_t>(goal - ai->goals);
    ai->path.goal_uid = goal->uid;
  }
  if (!AIPathAddDPath(&ai->path, w->owner)) return false;
  w->slot = ai->path.path_id[0];
  w->count = 0;
  return true;
}

// The portal of room `into` through which one enters it from room `from`: the first naming it;
// else, for a region `from`, the first leading into an external room over that region. -1 none.
int EnteringPortal(int into, int from) {
  const room& r = Room_table[into];
  const int np = std::min(r.num_portals, MAX_BOA_EXITS);
  for (int p = 0; p < np; p++)
    if (r.portals[p].connect_room == from) return p;
  if (!IsRegion(from)) return -1;
  for (int p = 0; p < np; p++) {
    const int c = r.portals[p].connect_room;
    if (IsRoom(c) && (Room_table[c].flags & RF_EXTERNAL) && AIRegionUnder(r.portals[p].path_point) == from) return p;
  }
  return -1;
}

// Writes the way into room e from c: the entering portal's path point, then the room's.
bool WriteRoomEntry(Writer& w, int e, int c) {
  const int p = EnteringPortal(e, c);
  if (p >= 0 && !w.Add(Room_table[e].portals[p].path_point, e)) return false;
  return w.Add(Room_table[e].path_point, e);
}

// Simple chain builder: the connectivity table's way from s to t through path points.
bool SimpleChain(Writer& w, int s, int t) {
  int c = s;
  const int rs = CellRegion(s), rt = CellRegion(t);
  if ((rs >= 0 && rt >= 0 && rs == rt) || rs == 0 || rt == 0) {
    c = t;
  } else if (IsRoom(s)) {
    if (!w.Add(Room_table[s].path_point, s)) return false;
  }
  const int no_way = BOA_NO_PATH();
  bool ok = true;
  for (int step = 0; step <= MaxSteps(); step++) {
    if (c == no_way) return false;
    const int e = BOAGetNextRoom(c, t);
    if (e == AIBoaIndex(c)) return ok;
    if (e == no_way) {
      ok = false;
      c = e;
      continue;
    }
    if (IsRoom(e)) {
      if (!WriteRoomEntry(w, e, AIBoaIndex(c))) return false;
    } else if (IsRegion(e)) {
      const int ci = AIBoaIndex(c);
      if (IsRoom(ci)) {
        const int p = BOAFindConnectingPortal(ci, e, false, false);
        if (p >= 0 && !w.Add(Room_table[ci].portals[p].path_point, ci)) return false;
      }
    } else {
      return false;  // a room out of use
    }
    c = e;
  }
  return false;  // the table's way runs in a circle
}

// Simple route builder: the rooms of AI_route through path points (no node for the start room).
bool SimpleRoute(Writer& w) {
  for (int i = 0; i + 1 < AI_route_count; i++) {
    const int a = AI_route[i], b = AI_route[i + 1];
    if (IsRegion(b)) {
      if (IsRoom(a) && a != b) {
        const int p = BOAFindConnectingPortal(a, b, false, false);
        if (p >= 0 && !w.Add(Room_table[a].portals[p].path_point, a)) return false;
      }
    } else if (IsRoom(b)) {
      int p = IsRegion(a) ? BOAFindConnectingPortal(b, a, false, false) : -1;
      if (!IsRegion(a)) {
        const int np = std::min(Room_table[b].num_portals, MAX_BOA_EXITS);
        for (int k = 0; k < np && p < 0; k++)
          if (Room_table[b].portals[k].connect_room == a) p = k;
      }
      if (p >= 0 && !w.Add(Room_table[b].portals[p].path_point, b)) return false;
      if (!w.Add(Room_table[b].path_point, b)) return false;
    }
  }
  return true;
}

// The node that portal (or region entrance) m of c stands on, within c's node list; -1 none.
int PortalNode(int c, int m) {
  const portal* p = nullptr;
  if (IsRoom(c)) {
    if (m < 0 || m >= Room_table[c].num_portals) return -1;
    p = &Room_table[c].portals[m];
  } else if (IsRegion(c)) {
    const boa_region& region = BOA_region_portals[c - H() - 1];
    if (m < 0 || m >= std::min(region.num_portals, MAX_BOA_EXITS)) return -1;
    const int inner = region.portals[m].room, k = region.portals[m].portal;
    if (!IsRoom(inner) || k < 0 || k >= Room_table[inner].num_portals) return -1;
    const portal& in = Room_table[inner].portals[k];
    if (!IsRoom(in.connect_room) || in.connect_portal < 0 ||
        in.connect_portal >= Room_table[in.connect_room].num_portals)
      return -1;
    p = &Room_table[in.connect_room].portals[in.connect_portal];
  } else {
    return -1;
  }
  const room_node_list_ref list = GetRoomNodeList(c);
  const int count = list && *list.nodes ? *list.num_nodes : 0;
  return p->extra_word >= 0 && p->extra_word < count ? p->extra_word : -1;
}

bool WriteNodeRoute(Writer& w, int room, int room_of_nodes) {
  const room_node_list_ref list = GetRoomNodeList(room);
  if (!list || !*list.nodes) return false;
  for (int i = 0; i < AI_node_route_count; i++)
    if (!w.Add((*list.nodes)[AI_node_route[i]].pos, room_of_nodes)) return false;
  return true;
}

// One crossing of the node-graph builders: from node *d of c to c's exit towards n, then *d
// becomes n's entry node.
bool NodeStep(Writer& w, int c, int n, int* d) {
  if (!IsRoom(n) && !IsRegion(n)) return false;
  const int x = PortalNode(c, BOAFindConnectingPortal(c, n, false, false));
  if (x < 0 || !AINodeFindRoute(c, *d, x) || !WriteNodeRoute(w, c, c)) return false;
  *d = PortalNode(n, BOAFindConnectingPortal(n, c, false, false));
  return *d >= 0;
}

bool NodeEnd(Writer& w, object* obj, int d, int end_room, const vector& end_pos) {
  const int g = AINodeFindNearestTo(end_room, &end_pos, obj->size);
  return g >= 0 && AINodeFindRoute(end_room, d, g) && WriteNodeRoute(w, end_room, end_room);
}

int NodeStart(object* obj, int start_room, const vector& start_pos) {
  return AINodeFindNearestVisible(start_room, &start_pos, &obj->orient.fvec, obj->size);
}

bool NodeChain(Writer& w, object* obj, int s, const vector& sp, int t, const vector& tp) {
  int d = NodeStart(obj, s, sp);
  if (d < 0) return false;
  int c = AIBoaIndex(s);
  for (int step = 0;; step++) {
    if (step > MaxSteps()) return false;
    const int n = BOAGetNextRoom(c, t);
    if (n == c) break;
    if (n == BOA_NO_PATH() || !NodeStep(w, c, n, &d)) return false;
    c = n;
  }
  return NodeEnd(w, obj, d, t, tp);
}

bool NodeRoute(Writer& w, object* obj, int s, const vector& sp, int t, const vector& tp) {
  int d = NodeStart(obj, s, sp);
  if (d < 0) return false;
  for (int i = 0; i + 1 < AI_route_count; i++) {
    const int c = AI_route[i], n = AI_route[i + 1];
    if (c == n) continue;
    if (!NodeStep(w, c, n, &d)) return false;
  }
  return NodeEnd(w, obj, d, t, tp);
}

// Whether an end may be crossed through node graphs: a room, or a cell of regions 1 to 7.
bool GraphEnd(int n) {
  if (IsRoom(n)) return true;
  const int r = CellRegion(n);
  return r >= 1 && r <= 7;
}
bool GraphEnds(int s, int t) {
  if (!GraphEnd(s) || !GraphEnd(t)) return false;
  return !(ROOMNUM_OUTSIDE(s) && ROOMNUM_OUTSIDE(t)) || CellRegion(s) == CellRegion(t);
}

// Whether the table's way from s to t passes a door this object cannot open that is less than
// half open, or a step without a portal; a way that runs in a circle counts as blocked.
bool ChainBlocked(object* obj, int s, int t) {
  const int ti = AIBoaIndex(t), no_way = BOA_NO_PATH();
  int c = AIBoaIndex(s);
  for (int step = 0; step <= MaxSteps(); step++) {
    if (c == ti) return false;
    const int n = BOAGetNextRoom(c, t);
    if (n == no_way) return false;
    if (n == c || BOAFindConnectingPortal(c, n, false, false) < 0) return true;
    if (IsRoom(n) && (Room_table[n].flags & RF_DOOR)) {
      const object* door = FindRoomDoorObject(n);
      if (door && !DoorwayCanOpen(door->handle, obj->handle) && DoorwayPosition(n) < 0.5f) return true;
    }
    c = n;
  }
  return true;
}

bool StraightLineClear(object* obj, int start_room, const vector& from, const vector& to, int target_objnum) {
  fvi_request req{};
  fvi_result res{};
  req.p0 = &from;
  req.p1 = &to;
  req.start_room = start_room;
  req.radius = std::max(obj->size - 0.1f, 0.1f);
  req.this_object = static_cast<int16_t>(OBJNUM(obj));
  req.ignore_list = nullptr;
  req.flags = kStraightRayFlags;
  const int hit = fvi_FindIntersection(&req, &res);
  if (hit == HK_NONE) return true;
  return (hit == HK_OBJECT || hit == HK_MODEL_FACE) && target_objnum >= 0 && res.hit_object[0] == target_objnum;
}

}  // namespace

bool AIPathAllocPath(object* obj, ai_record* ai, ai_goal* goal, int start_room, const vector* start_pos, int end_room,
                     const vector* end_pos, uint32_t owner, int target_objnum) {
  Writer w{&ai->path, owner};
  if (!Begin(ai, goal, &w)) {
    LOG_DEBUG("No dynamic paths left");
    AIPathFree(&ai->path);
    return false;
  }
  auto fail = [&] {
    AIPathFree(&ai->path);
    return false;
  };
  // The table answers room 0 for rooms out of use: such ends have no way.
  const int si = AIBoaIndex(start_room), ti = AIBoaIndex(end_room);
  if (si < 0 || ti < 0 || BOAGetNextRoom(start_room, end_room) == BOA_NO_PATH()) return fail();

  const bool graphs = AI_node_graphs_loaded && AI_node_graphs_usable && GraphEnds(start_room, end_room);
  bool built = StraightLineClear(obj, start_room, *start_pos, *end_pos, target_objnum);
  if (!built) {
    const boa_entry entry = BOA_next_room_table[si][ti];
    bool search = (entry & BOAF_TOO_SMALL_FOR_ROBOT) != 0;
    if (!search && (entry & BOAF_BLOCKAGE)) search = ChainBlocked(obj, start_room, end_room);
    if (!search) {
      built =
          graphs ? NodeChain(w, obj, start_room, *start_pos, end_room, *end_pos) : SimpleChain(w, start_room, end_room);
      // A chain that failed half-way leaves nodes the searched route must not follow.
      if (!built && !Begin(ai, goal, &w)) return fail();
    }
    if (!built) {
      if (!AIPathFindRoute(obj, start_room, end_room, nullptr)) return fail();
      if (graphs) {
        built = NodeRoute(w, obj, start_room, *start_pos, end_room, *end_pos);
        if (!built) LOG_WARNING("Warning Alt path from %d to %d failed.", start_room, end_room);
      } else {
        built = SimpleRoute(w);
      }
      if (!built) return fail();
    }
  }
  if (!w.Add(*end_pos, end_room)) return fail();
  AI_dynamic_paths[w.slot].num_nodes = static_cast<uint16_t>(w.count);
  return true;
}

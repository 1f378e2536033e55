// Searches over the rooms for scripts and the wander code. Distances are estimated along the
// connectivity table first; only candidates that can still win get a real route search.
#include "ai/ai_search.h"

#include <algorithm>

#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_route.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "tables/object_info.h"
#include "world/boa.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

int H() { return Highest_room_index; }
bool IsRoom(int n) { return n >= 0 && n <= H() && n < MAX_ROOMS && Room_table[n].used; }

// The table's estimate of the way from a to b (BOA indices): the crossing costs of both sides of
// every portal passed; false when the way stops, runs in a circle or has no way.
bool Estimate(int a, int b, float* d) {
  *d = 0.0f;
  int c = a;
  for (int step = 0; step <= H() + 9; step++) {
    if (c == b) return true;
    const int n = BOAGetNextRoom(c, b);
    if (n == c || n == BOA_NO_PATH() || AIBoaIndex(n) != n) return false;
    const int pa = BOAFindConnectingPortal(c, n, false, false), pb = BOAFindConnectingPortal(n, c, false, false);
    if (pa < 0 || pb < 0) return false;
    *d += BOA_cost_table[c][pa] + BOA_cost_table[n][pb];
    c = n;
  }
  return false;
}

// Whether a robot can shoot: a model with batteries, and when it has a single one, that battery
// has more than one mask or its mask fires a gun.
bool Armed(const object& o) {
  const int model = o.model_num;
  if (model < 0 || model >= MAX_POLY_MODELS || !Poly_models[model].used) return false;
  const int batteries = Poly_models[model].num_wbs;
  if (batteries < 1) return false;
  if (batteries > 1 || !IsGenericType(o.type) || o.id >= MAX_OBJECT_IDS) return true;
  const static_wb_info* wb = Object_info[o.id].static_wb;
  return !wb || !(wb[0].num_masks == 1 && wb[0].masks[0] == 0);
}

void AddUnique(int n, int* out, int* count, int capacity) {
  if (*count >= capacity || std::find(out, out + *count, n) != out + *count) return;
  out[(*count)++] = n;
}

}  // namespace

int AIFindEnergyCenter(object* obj, int /*unused*/) {
  const int from = AIBoaIndex(obj->room);
  if (from < 0) return -1;
  int best = -1;
  float best_dist = 0.0f;
  for (int r = 0; r <= H() && r < MAX_ROOMS; r++) {
    if (!Room_table[r].used || !(Room_table[r].flags & RF_ENERGY_CENTER)) continue;
    float d;
    if (!Estimate(from, r, &d)) continue;
    if (best >= 0 && !(d < best_dist)) continue;
    float route;
    if (AIPathFindRoute(obj, obj->room, r, &route) && (best < 0 || route < best_dist)) {
      best = r;
      best_dist = route;
    }
  }
  return best;
}

object* AIFindObjOfType(object* obj, int type, int id, bool skip_room, int parent) {
  if (AIBoaIndex(obj->room) < 0) return nullptr;
  object* best = nullptr;
  float best_dist = 0.0f;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& o = Objects[i];
    if (&o == obj || o.type == OBJ_NONE) continue;
    if (o.type != type && !(type == OBJ_ROBOT && o.type == OBJ_BUILDING)) continue;
    if (skip_room && o.room == obj->room) continue;
    if (id != -1 && o.id != id) continue;
    if (parent != -1 && o.parent != static_cast<uint32_t>(parent)) continue;
    if (o.render_type == RT_NONE) continue;
    if (o.type == OBJ_ROBOT && (o.control_type != CT_AI || !Armed(o))) continue;
    if (AIBoaIndex(o.room) < 0) continue;
    float estimate;
    if (!BOAGetPathDistance(obj->room, o.room, 0.0f, &estimate)) continue;
    if (best && !(estimate < best_dist)) continue;
    float route;
    if (AIPathFindRoute(obj, obj->room, o.room, &route) && (!best || route < best_dist)) {
      best = &o;
      best_dist = route;
    }
  }
  return best;
}

int AIGetAdjacentRooms(int r, int* out, int capacity) {
  int count = 0;
  if (IsRoom(r)) {
    const room& rp = Room_table[r];
    // Portals past the table's forty take no part in any way.
    const int np = std::min(rp.num_portals, MAX_BOA_EXITS);
    for (int p = 0; p < np; p++) {
      const int c = rp.portals[p].connect_room;
      if (!IsRoom(c)) continue;
      int n = c;
      if (Room_table[c].flags & RF_EXTERNAL) {
        const int back = rp.portals[p].connect_portal;
        if (back < 0 || back >= Room_table[c].num_portals) continue;
        // A path point off the terrain grid stands on no region: no neighbour.
        n = AIRegionUnder(Room_table[c].portals[back].path_point);
        if (n < 0) continue;
      }
      AddUnique(n, out, &count, capacity);
    }
    return count;
  }
  if (BOA_num_terrain_regions == 0) return 0;
  const int region = AIBoaIndex(r);
  if (region <= H() || region > H() + MAX_BOA_TERRAIN_REGIONS) return 0;
  const boa_region& entrances = BOA_region_portals[region - H() - 1];
  const int n = std::clamp(entrances.num_portals, 0, MAX_BOA_EXITS);
  for (int k = 0; k < n; k++)
    if (IsRoom(entrances.portals[k].room)) AddUnique(entrances.portals[k].room, out, &count, capacity);
  return count;
}

int AIFindRandomRoom(object* obj, ai_record* ai, ai_goal* goal, int avoid) {
  const int own = obj->room;
  static int candidates[MAX_ROOMS];
  int n = 0;
  // Outside there is no room group to wander within.
  if (IsRoom(own)) {
    const uint32_t mine = Room_table[own].flags & RF_MINE_MASK;
    for (int r = 0; r <= H() && r < MAX_ROOMS; r++) {
      const room& rp = Room_table[r];
      if (rp.used && !(rp.flags & RF_EXTERNAL) && (rp.flags & RF_MINE_MASK) == mine) candidates[n++] = r;
    }
  }
  for (int draw = 0; draw < 16 && n > 0; draw++) {
    const int r = candidates[game_rand() % n];
    if (r != avoid && r != own && IsRoom(r) &&
        AIPathAllocPath(obj, ai, goal, own, &obj->pos, r, &Room_table[r].path_point, obj->handle, -1))
      return r;
    if (n <= 1) break;
  }
  static int adjacent[AI_MAX_ADJACENT_ROOMS];
  const int found = AIGetAdjacentRooms(own, adjacent, AI_MAX_ADJACENT_ROOMS);
  int usable = 0;
  for (int i = 0; i < found; i++)
    if (IsRoom(adjacent[i]) && BOAFindConnectingPortal(own, adjacent[i], false, false) >= 0)
      adjacent[usable++] = adjacent[i];
  if (usable > 0) return adjacent[game_rand() % usable];
  LOG_DEBUG("AI:  Wander is generating the same room :(");
  return own;
}

void AIPowerSwitch(object* obj, bool on) {
  // The attachments are walked with an explicit stack and a bounded number of visits, so a broken
  // attach record (a cycle) cannot hang or overflow the walk.
  constexpr int MAX_DEPTH = 64;
  object* stack[MAX_DEPTH];
  int n = 0;
  if (obj) stack[n++] = obj;
  for (int visits = 0; n > 0 && visits < MAX_OBJECTS; visits++) {
    object* o = stack[--n];
    if (o->type == OBJ_NONE || o->control_type != CT_AI || !o->ai) continue;
    if (on)
      o->ai->flags &= ~AIF_DISABLED;
    else
      o->ai->flags |= AIF_DISABLED;
    if (!o->attach_children || o->model_num < 0 || o->model_num >= MAX_POLY_MODELS) continue;
    const int points = Poly_models[o->model_num].n_attach;
    for (int a = 0; a < points && n < MAX_DEPTH; a++)
      if (object* c = ObjGet(o->attach_children[a])) stack[n++] = c;
  }
}

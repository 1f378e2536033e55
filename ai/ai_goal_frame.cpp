// The per-frame goal upkeep: each goal's distance and reach test, the driving goal's completion or
// failure, wander targets, designer-path goals kept on their path, and path rebuilds when due.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/ai_goal_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "ai/ai_search.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "world/game_path.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrain_detail.h"

namespace {

// Flags of the ray that tells whether the robot still sees its path's current node.
constexpr uint32_t PATH_KEEP_RAY_FLAGS = 0x4201;
// How close the kept path's end must lie to where the goal now wants to go.
constexpr float PATH_END_SLACK = 5.0f;
// Game paths a goal can name: the table, and what the path record's byte holds.
constexpr int MAX_GOAL_GAME_PATH = std::min(MAX_GAME_PATHS, 256);

bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The object a goal is about: the AI's target with GF_USE_AI_TARGET, else the goal's own target.
object* goal_object(const object* obj, const ai_goal& g) {
  return ObjGet((g.flags & GF_USE_AI_TARGET) ? obj->ai->target_handle : static_cast<uint32_t>(g.target));
}

float surface_distance(const object* a, const object* b) {
  const vector d = a->pos - b->pos;
  return std::max(0.0f, vm_Length(&d) - a->size - b->size);
}

// Terrain cells count as the same place when they lie in one terrain region.
int place_of(int room) {
  if (ROOMNUM_OUTSIDE(room)) return AIBoaIndex(room);
  return room;
}

void measure(object* obj, ai_goal& g) {
  ai_record* ai = obj->ai;
  if (g.flags & GF_USE_AI_TARGET) {
    g.target = static_cast<int32_t>(ai->target_handle);
    g.status = (g.status & ~GS_IN_VIEW) | (ai->status & AIS_TARGET_VISIBLE);
  } else {
    g.status &= ~GS_IN_VIEW;
    if ((g.flags & GF_POSITION) && g.target == obj->room) g.status |= GS_IN_VIEW;
  }
  object* t = nullptr;
  float dist;
  if (g.flags & GF_OBJECT) {
    t = goal_object(obj, g);
    if (!t) {
      g.status &= ~GS_REACHED;
      return;
    }
    dist = (g.flags & GF_USE_AI_TARGET) ? AIFinite(ai->dist_to_target) : surface_distance(obj, t);
  } else if (g.flags & GF_POSITION) {
    // Scripts write the place raw.
    if (!finite(g.target_pos)) {
      GoalClearGoal(obj, &g, AIN_GOAL_FAILED);
      return;
    }
    const vector d = obj->pos - g.target_pos;
    dist = vm_Length(&d);
  } else {
    return;
  }
  g.dist = dist;
  const float r = g.circle_dist;
  const float a = ai->awareness;
  const bool always = (ai->flags & AIF_PERSISTENT) != 0;
  if (g.status & GS_REACHED) {
    if (dist > 1.5f * r || (a <= AWARE_NOTICE && !always)) g.status &= ~GS_REACHED;
  } else if (dist <= r + 0.1f && (a >= AWARE_NOTICE || always)) {
    g.status |= GS_REACHED;
    if (t) AINotify(obj, AIN_NEAR_TARGET, t);
  }
}

// A designer-path goal's path and nodes as the goal names them; false when any is not there.
bool path_goal_valid(const ai_goal& c, uint16_t nodes[3]) {
  if (c.target < 0 || c.target >= MAX_GOAL_GAME_PATH) return false;
  const game_path& gp = Game_paths[c.target];
  if (!gp.used || !gp.nodes) return false;
  memcpy(nodes, c.params, 3 * sizeof(uint16_t));
  for (int i = 0; i < 3; i++)
    if (nodes[i] >= gp.num_nodes || nodes[i] >= MAX_NODES_PER_PATH) return false;
  return true;
}

// Whether the robot's path still serves a destination: it ends there, the robot has not yet
// reached the current node's room and it still sees that node.
bool keep_path(object* obj, const vector& dest) {
  const ai_path& p = obj->ai->path;
  if (p.num_paths == 0 || p.num_paths > MAX_JOINED_PATHS) return false;
  const int last = p.num_paths - 1;
  vector end, node;
  int end_room, node_room;
  if (!AIPathGetNode(&p, last, p.last_node[last], &end, &end_room)) return false;
  const vector gap = end - dest;
  if (!(vm_Length(&gap) <= PATH_END_SLACK)) return false;
  if (!AIPathGetNode(&p, p.cur_path, p.cur_node, &node, &node_room)) return false;
  if (place_of(obj->room) == place_of(node_room)) return false;
  fvi_request req{};
  fvi_result res{};
  req.p0 = &obj->pos;
  req.p1 = &node;
  req.start_room = obj->room;
  req.radius = obj->size * 0.25f;
  req.this_object = static_cast<int16_t>(OBJNUM(obj));
  req.flags = PATH_KEEP_RAY_FLAGS;
  return fvi_FindIntersection(&req, &res) == HK_NONE;
}

// The cell centre of a terrain cell at the ground plus the middle of the robot's height band.
vector cell_point(const ai_record* ai, int cell) {
  vector p{static_cast<float>(cell % TERRAIN_SIZE) * TERRAIN_CELL_SIZE + TERRAIN_CELL_SIZE / 2, 0,
           static_cast<float>(cell / TERRAIN_SIZE) * TERRAIN_CELL_SIZE + TERRAIN_CELL_SIZE / 2};
  p.y = GetTerrainHeightAtPos(&p, nullptr) + AIFinite((ai->terrain_height_min + ai->terrain_height_max) / 2);
  return p;
}

}  // namespace

void GoalPickWanderTarget(object* obj, ai_goal* goal) {
  if (!obj || !obj->ai || !goal || GoalSelectCurrent(obj) != goal) return;
  ai_record* ai = obj->ai;
  int target;
  vector pos;
  if (ROOMNUM_OUTSIDE(obj->room)) {
    const int x = 28 + game_rand() % 200;
    const int z = 28 + game_rand() % 200;
    const int cell = x + TERRAIN_SIZE * z;
    target = static_cast<int>(static_cast<uint32_t>(cell) | 0x80000000u);
    pos = cell_point(ai, cell);
  } else {
    target = AIFindRandomRoom(obj, ai, goal, -1);
    if (ROOMNUM_OUTSIDE(target))
      pos = CELLNUM(target) < TERRAIN_CELL_COUNT ? cell_point(ai, CELLNUM(target)) : obj->pos;
    else if (target >= 0 && target < MAX_ROOMS)
      pos = Room_table[target].path_point;
    else
      pos = obj->pos;
  }
  goal->target = target;
  goal->target_pos = pos;
  goal->flags |= GF_WANDER_TARGET;
  goal->next_path_time = Game_time + 2.0f + AIRand01();
}

void GoalDoFrame(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  ai_goal* c = GoalSelectCurrent(obj);
  if (ai->path.num_paths != 0 && (!c || ai->path.goal_uid != c->uid)) AIPathFree(&ai->path);

  for (ai_goal& g : ai->goals) {
    if (!g.used) continue;
    if ((g.flags & GF_REMOVE_IF_NOT_CURRENT) && &g != c) {
      GoalClearGoal(obj, &g, -1);
      continue;
    }
    measure(obj, g);
  }

  c = GoalSelectCurrent(obj);
  if (!c) return;
  if (c->flags & GF_KEEP_AWARE) ai->awareness = std::max(ai->awareness, AWARE_ALERT);

  if (c->type == AIG_FOLLOW_PATH) {
    uint16_t nodes[3];  // first, last, current
    if (!path_goal_valid(*c, nodes)) {
      GoalClearGoal(obj, c, AIN_GOAL_FAILED);
      return;
    }
    ai_path& p = ai->path;
    if (p.goal_uid == c->uid && p.num_paths != 0 && p.num_paths <= MAX_JOINED_PATHS) {
      const uint16_t now_nodes[3] = {p.first_node[0], p.last_node[0], p.cur_node};
      memcpy(c->params, now_nodes, sizeof now_nodes);
    } else if (!AIPathSetAsStaticPath(obj, c, c->target, nodes[0], nodes[1], nodes[2])) {
      GoalClearGoal(obj, c, AIN_GOAL_FAILED);
      return;
    }
  }
  if (c->type == AIG_WANDER_AROUND && (!(c->flags & GF_WANDER_TARGET) || ai->path.num_paths == 0))
    GoalPickWanderTarget(obj, c);

  const bool reached = (c->status & GS_REACHED) != 0;
  if ((c->type == AIG_GET_TO_OBJ && reached && goal_object(obj, *c)) ||
      ((c->type == AIG_WANDER_AROUND || c->type == AIG_GET_TO_POS) && reached)) {
    GoalClearGoal(obj, c, AIN_GOAL_COMPLETE);
    return;
  }

  const float now = Game_time;
  if (!(now > c->next_path_time || ai->path.num_paths == 0)) return;
  if (c->type == AIG_FOLLOW_PATH) return;

  if (c->flags & (GF_OBJECT | GF_POSITION)) {
    int dest_room;
    vector dest;
    int target_objnum = -1;
    const bool object_goal = (c->flags & GF_OBJECT) != 0;
    if (object_goal) {
      const object* t = goal_object(obj, *c);
      if (!t) {
        GoalClearGoal(obj, c, AIN_GOAL_FAILED);
        return;
      }
      dest_room = t->room;
      dest = t->pos;
      target_objnum = OBJNUM(t);
    } else {
      dest_room = c->target;
      dest = c->target_pos;
    }
    if (keep_path(obj, dest)) {
      if (object_goal)
        LOG_DEBUG("AI OBJ Path: No need to update the path for obj %d", OBJNUM(obj));
      else
        LOG_DEBUG("AI POS Path: No need to update the path for obj %d", OBJNUM(obj));
    } else {
      AIPathAllocPath(obj, ai, c, obj->room, &obj->pos, dest_room, &dest, obj->handle, target_objnum);
    }
  }
  c->next_path_time = now + 2.0f + AIRand01();
}

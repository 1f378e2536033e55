// The dynamic path pool, the AI path record with its joined pieces, walking its nodes and the
// per-frame path follower. Records may come from saved games, so every piece is checked where it
// is read.
#include "ai/ai_path.h"

#include "ai/ai_local.h"
#include "ai/ai_steer.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "world/game_path.h"

// Keeps a robot's route as up to MAX_JOINED_PATHS pieces, each a slot of the shared dynamic pool
// or a stretch of a game path, and steers the robot along it. A piece is added first and then
// filled by AIPathAddNode; cur_path and cur_node form the cursor that the walking functions move.
// AIPathFollow, meant to run each frame, sets the direction, advances the cursor past nodes
// already passed and handles the end according to the owning goal. AIPathFree gives the pool slots
// back, so a path should go through it before being rebuilt.
dynamic_path AI_dynamic_paths[MAX_DYNAMIC_PATHS];

namespace {

// A use_count of 0 is what marks a slot free; the old positions stay in place.
void FreeSlot(dynamic_path& p) {
  p.num_nodes = 0;
  p.use_count = 0;
  p.owner = -1;
}

// Pieces the record really has: a saved record may claim more than five.
int Pieces(const ai_path* path) { return path->num_paths <= MAX_JOINED_PATHS ? path->num_paths : 0; }

// The position of node n of piece i; false for a piece or node that does not exist.
bool NodePos(const ai_path* path, int i, int n, vector* pos) {
  if (i < 0 || i >= Pieces(path) || n < 0) return false;
  const int id = path->path_id[i];
  if (path->path_type[i] == AIP_DYNAMIC_PATH) {
    // Bounded by the array size and not by num_nodes, which AIPathAddNode writes only when a piece
    // overflows and which may therefore lag behind.
    if (id >= MAX_DYNAMIC_PATHS || n >= MAX_NODES_PER_DYNAMIC_PATH) return false;
    *pos = AI_dynamic_paths[id].pos[n];
    return true;
  }
  if (path->path_type[i] == AIP_GAME_PATH) {
    const game_path& gp = Game_paths[id];
    if (!gp.used || !gp.nodes || n >= gp.num_nodes) return false;
    *pos = gp.nodes[n].pos;
    return true;
  }
  return false;
}

// The goal that owns the path, or null.
ai_goal* OwningGoal(object* obj) {
  ai_record* ai = obj->ai;
  const int g = ai->path.goal_index;
  return g >= 0 && g < MAX_GOALS ? &ai->goals[g] : nullptr;
}

constexpr uint32_t kReverse = GF_FOLLOW_REVERSE;

}  // namespace

// ---- Pool ----

void AIDynamicPathsReset() {
  for (dynamic_path& p : AI_dynamic_paths) FreeSlot(p);
}

bool AIPathGetDPathSlot(uint32_t owner, int* slot) {
  for (int i = 0; i < MAX_DYNAMIC_PATHS; i++) {
    dynamic_path& p = AI_dynamic_paths[i];
    if (p.use_count == 0) {
      p.use_count = 1;
      // The handle is stored signed and cast back before ObjGet looks it up.
      p.owner = static_cast<int32_t>(owner);
      *slot = i;
      return true;
    }
    // A holder that died without freeing its path leaves the slot to whoever needs one.
    if (p.use_count == 1 && !ObjGet(static_cast<uint32_t>(p.owner))) {
      // use_count stays at 1: the new owner takes over the dead holder's share. Slots with more
      // users are left alone, since another path may still need them.
      p.num_nodes = 0;
      p.owner = static_cast<int32_t>(owner);
      *slot = i;
      return true;
    }
  }
  LOG_ERROR("Out of dynamic paths");
  return false;
}

void AIPathReleaseDPath(int slot) {
  if (slot < 0 || slot >= MAX_DYNAMIC_PATHS) return;
  dynamic_path& p = AI_dynamic_paths[slot];
  // The test keeps a second release of a free slot from going below zero.
  if (p.use_count > 0) p.use_count--;
  if (p.use_count == 0) FreeSlot(p);
}

// ---- Record ----

void AIPathInit(ai_path* path) {
  // Releases nothing. On a path that still holds dynamic pieces, use AIPathFree, or their slots
  // stay taken until the owner is gone.
  path->cur_path = path->cur_node = path->num_paths = 0;
  path->goal_uid = path->goal_index = -1;
}

void AIPathFree(ai_path* path) {
  for (int i = 0; i < Pieces(path); i++)
    if (path->path_type[i] == AIP_DYNAMIC_PATH) AIPathReleaseDPath(path->path_id[i]);
  AIPathInit(path);
}

bool AIPathAddDPath(ai_path* path, uint32_t owner) {
  // Checked before a slot is taken, so a full record cannot leave a slot in use that no path
  // refers to.
  if (path->num_paths >= MAX_JOINED_PATHS) {
    LOG_ERROR("AI ERROR: Tried to join too many paths (Adding dpath)");
    return false;
  }
  int slot;
  if (!AIPathGetDPathSlot(owner, &slot)) return false;
  const int i = path->num_paths++;
  path->path_id[i] = static_cast<uint8_t>(slot);
  path->path_type[i] = AIP_DYNAMIC_PATH;
  path->first_node[i] = path->last_node[i] = 0;
  path->spare[i] = 0;
  return true;
}

bool AIPathAddStaticPath(ai_path* path, int game_path, int first, int last) {
  if (path->num_paths >= MAX_JOINED_PATHS) {
    LOG_ERROR("AI ERROR: Tried to join too many paths (Adding spath)");
    return false;
  }
  // The record keeps a piece's path number in a byte.
  if (game_path < 0 || game_path > 255) {
    LOG_ERROR("AI ERROR: Game path %d cannot be joined (only paths 0 to 255 fit)", game_path);
    return false;
  }
  const auto& gp = Game_paths[game_path];
  if (!gp.used || !gp.nodes || first < 0 || last < 0 || first >= gp.num_nodes || last >= gp.num_nodes) return false;
  const int i = path->num_paths++;
  path->path_id[i] = static_cast<uint8_t>(game_path);
  path->path_type[i] = AIP_GAME_PATH;
  path->first_node[i] = static_cast<uint16_t>(first);
  path->last_node[i] = static_cast<uint16_t>(last);
  return true;
}

// slot and count are the caller's write cursor and are updated here: count is the number of nodes
// in the piece being filled, slot its place in the pool.
bool AIPathAddNode(ai_path* path, int* slot, int* count, const vector* pos, int room, uint32_t owner) {
  const int n = Pieces(path);
  if (n == 0 || path->path_type[n - 1] != AIP_DYNAMIC_PATH) return false;
  if (*count >= MAX_NODES_PER_DYNAMIC_PATH) {
    // The new piece is joined before the cursor changes, so on failure slot and count still
    // describe the full piece. On success this node becomes node 0 of the new piece.
    if (!AIPathAddDPath(path, owner)) return false;
    if (*slot >= 0 && *slot < MAX_DYNAMIC_PATHS) AI_dynamic_paths[*slot].num_nodes = MAX_NODES_PER_DYNAMIC_PATH;
    *count = 0;
    *slot = path->path_id[path->num_paths - 1];
  }
  if (*slot < 0 || *slot >= MAX_DYNAMIC_PATHS || *count < 0) return false;
  dynamic_path& p = AI_dynamic_paths[*slot];
  p.pos[*count] = *pos;
  p.room[*count] = room;
  ++*count;
  // last_node is inclusive: after the third node it is 2.
  path->last_node[path->num_paths - 1] = static_cast<uint16_t>(*count - 1);
  return true;
}

bool AIPathSetAsStaticPath(object* obj, ai_goal* goal, int game_path, int first, int last, int current) {
  ai_path* path = &obj->ai->path;
  AIPathFree(path);
  // The index comes from pointer subtraction, so goal must be an element of this robot's own goals
  // array.
  path->goal_index = static_cast<int32_t>(goal - obj->ai->goals);
  path->goal_uid = goal->uid;
  vector probe;
  // The position in probe is not used; the call only tests that node current exists. On failure
  // the path is left empty and without a goal.
  if (!AIPathAddStaticPath(path, game_path, first, last) || !NodePos(path, 0, current, &probe)) {
    AIPathFree(path);
    return false;
  }
  path->cur_path = 0;
  path->cur_node = static_cast<uint16_t>(current);
  return true;
}

// ---- Nodes ----

bool AIPathGetNode(const ai_path* path, int piece, int node, vector* pos, int* room) {
  // This check covers the piece, its type and the node, so the room lookup below can index
  // directly.
  if (!NodePos(path, piece, node, pos)) return false;
  const int id = path->path_id[piece];
  *room =
      path->path_type[piece] == AIP_DYNAMIC_PATH ? AI_dynamic_paths[id].room[node] : Game_paths[id].nodes[node].room;
  return true;
}

bool AIPathGetCurNodePos(const ai_path* path, vector* pos) {
  return NodePos(path, path->cur_path, path->cur_node, pos);
}

bool AIPathNextNode(ai_path* path) {
  const int n = Pieces(path);
  if (path->cur_path >= n) return false;
  // Runs up to last_node, then enters the next piece at its first_node. At the very end it returns
  // false and the cursor stays where it was.
  if (path->cur_node + 1 <= path->last_node[path->cur_path]) {
    path->cur_node++;
    return true;
  }
  if (path->cur_path + 1 >= n) return false;
  path->cur_path++;
  path->cur_node = path->first_node[path->cur_path];
  return true;
}

bool AIPathPrevNode(ai_path* path) {
  const int n = Pieces(path);
  if (path->cur_path >= n) return false;
  // A stretch of a game path starts at its first node, not at node 0 of the game path.
  if (path->cur_node > path->first_node[path->cur_path]) {
    path->cur_node--;
    return true;
  }
  if (path->cur_path == 0) return false;
  path->cur_path--;
  // Going backwards, a piece is entered at its last node.
  path->cur_node = path->last_node[path->cur_path];
  return true;
}

bool AIPathAtStart(const ai_path* path) {
  return Pieces(path) > 0 && path->cur_path == 0 && path->cur_node == path->first_node[0];
}

bool AIPathAtEnd(const ai_path* path) {
  const int n = Pieces(path);
  return n > 0 && path->cur_path == n - 1 && path->cur_node == path->last_node[n - 1];
}

void AIPathMoveToStart(ai_path* path) {
  path->cur_path = 0;
  path->cur_node = Pieces(path) > 0 ? path->first_node[0] : 0;
}

void AIPathMoveToEnd(ai_path* path) {
  const int n = Pieces(path);
  path->cur_path = static_cast<uint16_t>(n > 0 ? n - 1 : 0);
  path->cur_node = n > 0 ? path->last_node[n - 1] : 0;
}

bool AIPathPeekNextNodePos(const ai_path* path, vector* pos) {
  // Steps a copy, so looking ahead does not move the robot's real cursor.
  ai_path copy = *path;
  return AIPathNextNode(&copy) && AIPathGetCurNodePos(&copy, pos);
}

bool AIPathPeekPrevNodePos(const ai_path* path, vector* pos) {
  ai_path copy = *path;
  return AIPathPrevNode(&copy) && AIPathGetCurNodePos(&copy, pos);
}

// ---- Following ----

void AIPathEndReached(object* obj) {
  ai_goal* c = GoalSelectCurrent(obj);
  if (!c) return;
  if (c->type == AIG_GET_TO_OBJ) {
    object* target = ObjGet(static_cast<uint32_t>(c->target));
    if (target) {
      const vector& at = target->pos;
      // An exact comparison: the goal is complete only if the target stands precisely where
      // target_pos says. Otherwise a new path is planned to where it is now, and the goal stays
      // even if that fails. A target that no longer exists ends the goal below.
      if (at.x == c->target_pos.x && at.y == c->target_pos.y && at.z == c->target_pos.z) {
        GoalClearGoal(obj, c, AIN_GOAL_COMPLETE);
      } else if (AIPathAllocPath(obj, obj->ai, c, obj->room, &obj->pos, target->room, &target->pos, obj->handle,
                                 OBJNUM(target))) {
        // Spreads replanning over 2 to 3 seconds; a roll of 16383 gives about 2.5.
        c->next_path_time = Game_time + 2.0f + static_cast<float>(game_rand()) / 32767.0f;
      }
      return;
    }
  }
  GoalClearGoal(obj, c, AIN_GOAL_COMPLETE);
}

void AIPathFollow(object* obj, vector* dir, bool* flag) {
  ai_path* path = &obj->ai->path;
  ai_goal* g = OwningGoal(obj);
  *flag = false;
  vector p;
  if (!AIPathGetCurNodePos(path, &p)) {
    *dir = obj->orient.fvec;
    return;
  }
  // Evaluated at each call, because the cursor moves and the reverse flag can flip. In reverse,
  // the start of the path is its final node.
  auto reverse = [&] { return g && (g->flags & kReverse); };
  auto at_final = [&] { return reverse() ? AIPathAtStart(path) : AIPathAtEnd(path); };
  auto at_first = [&] { return reverse() ? AIPathAtEnd(path) : AIPathAtStart(path); };
  const bool walking = obj->movement_type == MT_WALKING;
  auto flat = [&](vector v) {
    // Removes the part along the robot's up vector, so a walker ignores height differences to a
    // node.
    if (walking) v -= obj->orient.uvec * (v * obj->orient.uvec);
    return v;
  };

  bool moved_to = false, arrived = false;
  // Only a flyer at its final node with no circle distance is steered to stop on the spot, and
  // AIMoveToPos then reports arrival; in other cases the robot just heads for the node.
  if (at_final() && g && g->circle_dist == 0.0f && obj->movement_type == MT_PHYSICS) {
    moved_to = true;
    arrived = AIMoveToPos(obj, &p, 1.0f, true, dir, flag);
  } else {
    *dir = flat(p - obj->pos);
    vm_Normalize(dir);
  }

  // Each pass moves one node along the path or stops, and a path has at most 5 x 100 nodes.
  for (int guard = 0; guard < MAX_JOINED_PATHS * MAX_NODES_PER_PATH + 1; guard++) {
    bool passed = arrived;
    if (!passed && walking) {
      const vector gap = flat(p - obj->pos);
      passed = vm_Length(&gap) < 1.5f;
    }
    if (!passed) {
      vector q, nxt;
      const bool has_q = reverse() ? AIPathPeekNextNodePos(path, &q) : AIPathPeekPrevNodePos(path, &q);
      if (has_q && !at_first()) {
        const vector seg = p - q;
        // True once the robot crosses the plane through p at right angles to the segment, however
        // far to the side. With q at 0 and p at 10 on one axis, a robot at 10.5 gives 105 >= 100.
        passed = (obj->pos - q) * seg >= seg * seg;
      } else {
        // The first node has no segment leading to it, so it counts as passed when the robot is on
        // the next node's side. With a single node, it is passed when the last move went by it,
        // unless AIMoveToPos is still closing in.
        const bool has_n = reverse() ? AIPathPeekPrevNodePos(path, &nxt) : AIPathPeekNextNodePos(path, &nxt);
        if (!has_n)
          passed = (obj->pos - p) * (obj->last_pos - p) <= 0.0f && !(moved_to && !arrived);
        else
          passed = (nxt - p) * (obj->pos - p) >= 0.0f;
      }
    }
    if (!passed) return;
    if (at_final()) {
      switch (g ? (g->flags & GF_END_MODE_MASK) : 0) {
        // Flipping the flag makes this end the first node, so following calls walk the path back.
        case GF_END_REVERSE: g->flags ^= kReverse; break;
        case GF_END_RESTART:
          if (reverse())
            AIPathMoveToEnd(path);
          else
            AIPathMoveToStart(path);
          break;
        default: AIPathEndReached(obj); break;
      }
      // The path may just have been freed or replaced, so p and g must not be used any further.
      return;
    }
    if (!(reverse() ? AIPathPrevNode(path) : AIPathNextNode(path))) return;
    if (!AIPathGetCurNodePos(path, &p)) return;
    // Arrival was measured for the old node only; left set, it would make every following node
    // count as passed. dir is not recomputed here and turns to the new node on the next call.
    arrived = false;
    moved_to = false;
  }
}

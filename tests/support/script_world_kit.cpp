/*
 * Builds small level fixtures directly in the game's global tables: paths in Game_paths, matcens
 * in Matcens, goals in Level_goals. Each adder takes a slot, fills it through the owner's calls or
 * fields and returns its index, or -1 when it got none. The tables are shared state, so what one
 * test adds stays until ClearScriptWorld runs.
 */
#include "tests/support/script_world_kit.h"

#include "game/game_calls.h"
#include "objects/matcen.h"
#include "world/game_path.h"

namespace ks_test {

int AddGamePath(const char* name, const std::vector<vector>& points, int room) {
  if (points.empty() || points.size() > static_cast<size_t>(MAX_NODES_PER_PATH)) return -1;
  int n = 0;
  while (n < MAX_GAME_PATHS && Game_paths[n].used) n++;
  if (n == MAX_GAME_PATHS || !AllocGamePath(n, name, 0)) return -1;
  game_path& gp = Game_paths[n];
  const int count = static_cast<int>(points.size());
  for (int i = 0; i < count; i++) {
    game_path_node& node = gp.nodes[i];
    node.pos = points[static_cast<size_t>(i)];
    node.room = room;
    node.flags = 0;
    // The last node has no successor and reuses the segment before it: with three points, node 2
    // looks from point 1 to point 2, as node 1 does.
    const vector& from = points[static_cast<size_t>(i + 1 < count ? i : (i > 0 ? i - 1 : i))];
    const vector& to = points[static_cast<size_t>(i + 1 < count ? i + 1 : i)];
    vector d{to.x - from.x, to.y - from.y, to.z - from.z};
    // A single point, or two equal neighbours, gives no direction; the node then faces +z.
    if (vm_Normalize(&d) <= 0) d = {0, 0, 1};
    node.fvec = d;
    node.uvec = {0, 1, 0};
  }
  gp.num_nodes = count;
  return n;
}

int AddMatcen(const char* name, int room, int id) {
  const int m = CreateMatcen(name);
  if (m < 0) return -1;
  matcen& mc = *Matcens[m];
  mc.SetAttachType(MATTACH_ROOM);
  mc.SetAttach(room);
  mc.SetNumProdTypes(1);
  mc.SetProdInfo(0, &id, nullptr, nullptr, nullptr);
  return m;
}

int AddNamedGoal(const char* name, uint32_t flags, int priority, int group) {
  const int g = Level_goals.NewGoal();
  if (g < 0) return -1;
  Level_goals.GoalSetName(g, name);
  int32_t f = static_cast<int32_t>(flags);
  Level_goals.GoalFlags(g, LGO_SET, &f, false);
  int32_t p = priority;
  Level_goals.GoalPriority(g, LGO_SET, &p);
  // The group is narrowed to 8 bits, so 256 would become 0.
  uint8_t grp = static_cast<uint8_t>(group);
  Level_goals.GoalGroup(g, LGO_SET, &grp);
  return g;
}

void ClearScriptWorld() {
  for (int n = 0; n < MAX_GAME_PATHS; n++) FreeGamePath(n);
  Num_game_paths = 0;
  DestroyAllMatcens();
  Level_goals.RemoveAllGoals();
  // -1 has all 32 bits set, so the clear covers every global flag.
  int32_t all = -1;
  Level_goals.GlobalFlags(LGO_CLEAR, &all);
}

}  // namespace ks_test

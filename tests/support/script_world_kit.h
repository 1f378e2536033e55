// Game paths, matcens and level goals for tests, benchmarks and the kit: built through the owners'
// own calls (the level reader's path allocation, the matcen table, the goal list), free of the test
// framework.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vecmat.h"

namespace ks_test {

// A game path in the first free record: one node per point, all in room, flags 0, each node facing
// the next (the last the one before it faces) with up (0, 1, 0). Its number, or -1.
int AddGamePath(const char* name, const std::vector<vector>& points, int room);
// A matcen attached to room with production slot 0 making kind id; its index, or -1.
int AddMatcen(const char* name, int room, int id);
// A level goal with a name, flags, priority and group; its index, or -1.
int AddNamedGoal(const char* name, uint32_t flags, int priority = 0, int group = 0);
// Empties the paths, the matcens and the goals.
void ClearScriptWorld();

}  // namespace ks_test

// The world the object benchmarks stand in: two rooms joined by a portal, an empty terrain, the
// object-kind table and an empty object table.
#pragma once

#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace ks_bench {

inline void SetupObjectWorld() {
  Log_threshold = KS_LOG_WARNING;
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  InitObjects();
}

}  // namespace ks_bench

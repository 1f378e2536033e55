// The world the AI benchmarks share: the 50-room mine of the physics benchmarks (bench/bench_mine.h)
// with its face boxes and room-connectivity tables, an empty object table and no dynamic paths, in
// a single-player game.
#pragma once

#include "ai/ai_path.h"
#include "bench/bench_mine.h"
#include "common/game_mode.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"

namespace bench_mine {

inline void build_ai_mine() {
  Log_threshold = KS_LOG_FATAL;
  GameModeFlags = 1;
  ks_test::ClearKitRooms();
  for (int r = 0; r < kRooms; r++) make_room(r);
  ks_test::BuildKitBoxes();
  BOA_mine_checksum = 0;
  MakeBOA();
  collide_init_table();
  InitObjects();
  AIDynamicPathsReset();
}

}  // namespace bench_mine

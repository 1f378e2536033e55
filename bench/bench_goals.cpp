// Level-goal speed beside a fair baseline in the same run: the per-frame completion check of 32
// active goals of 12 team-position items each (the whole team inside the mine, so no goal ever
// completes and every frame does the full work, the primary list included), alone (/0) and in a
// network game of 32 players among 1,000 objects (/1), against a bare loop that reads the same
// goals' flags and first items and the same ships' rooms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "common/game_mode.h"
#include "game/level_goals.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "platform/log.h"
#include "world/room.h"
#include "tests/support/net_slot.h"

namespace {

constexpr int OBJECTS = 1000;

void setup(bool network) {
  Log_threshold = KS_LOG_WARNING;
  Level_goals.RemoveAllGoals();
  int32_t global = LGG_PRIMARIES_DONE;
  Level_goals.GlobalFlags(LGO_SET, &global);
  for (int g = 0; g < MAX_LEVEL_GOALS; g++) {
    Level_goals.NewGoal();
    int32_t flags = static_cast<int32_t>(LGF_ACTIVE | (g % 2 ? LGF_SECONDARY : 0));
    Level_goals.GoalFlags(g, LGO_SET, &flags, false);
    uint8_t group = static_cast<uint8_t>(g % 4);
    Level_goals.GoalGroup(g, LGO_SET, &group);
    int32_t priority = g % 3;
    Level_goals.GoalPriority(g, LGO_SET, &priority);
    for (int k = 0; k < MAX_GOAL_ITEMS; k++) {
      uint8_t type = LIT_TEAM_OUTSIDE;
      Level_goals.GoalItem(g, Level_goals.GoalNewItem(g), LGO_SET, &type, nullptr, nullptr);
    }
  }
  memset(Objects, 0, sizeof Objects);
  for (int i = 0; i < OBJECTS; i++) {
    Objects[i].type = i < MAX_NET_PLAYERS ? OBJ_PLAYER : OBJ_CLUTTER;
    Objects[i].id = static_cast<uint16_t>(i < MAX_NET_PLAYERS ? i : 0);
    Objects[i].room = i % 50;
  }
  Highest_object_index = OBJECTS - 1;
  Player_object = &Objects[0];
  GameModeFlags = network ? 4 : 1;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) NetPlayers[i] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
}

void BM_CheckCompletion(benchmark::State& state) {
  setup(state.range(0) != 0);
  for (auto _ : state) {
    Level_goals.CheckCompletion();
    benchmark::ClobberMemory();
  }
  int32_t flags = 0;
  Level_goals.GoalFlags(0, LGO_GET, &flags, false);
  if (flags & LGF_COMPLETED) state.SkipWithError("a goal completed: the frames did not do the full work");
  GameModeFlags = 0;
}
BENCHMARK(BM_CheckCompletion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same reads done plainly: each goal's flags and first item, and the ships' rooms.
void BM_CheckCompletionBaseline(benchmark::State& state) {
  const bool network = state.range(0) != 0;
  setup(network);
  for (auto _ : state) {
    bool outside = true;
    if (network) {
      for (int i = 0; i <= Highest_object_index; i++)
        if (Objects[i].type == OBJ_PLAYER && !ROOMNUM_OUTSIDE(Objects[i].room)) outside = false;
    } else {
      outside = ROOMNUM_OUTSIDE(Player_object->room);
    }
    int open = 0;
    for (int g = 0; g < MAX_LEVEL_GOALS; g++) {
      int32_t flags = 0;
      uint8_t type = 0;
      Level_goals.GoalFlags(g, LGO_GET, &flags, false);
      Level_goals.GoalItem(g, 0, LGO_GET, &type, nullptr, nullptr);
      open += (flags & 0x8C) == 0x4 && type == LIT_TEAM_OUTSIDE && !outside;
    }
    benchmark::DoNotOptimize(open);
  }
  GameModeFlags = 0;
}
BENCHMARK(BM_CheckCompletionBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

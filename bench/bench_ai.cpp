// AI notification speed beside a fair baseline in the same run: one shot of the player notifying
// the 150 robots drawn in the last frame (each alert, able to dodge and seeing the shot, so each
// draws, aims and tries a dodge goal, is told through its scripts' event and hears the shot's
// noise), against the same shot with notification bit 8 clear on every robot (no dodge test).
// Goal: at most 50 µs a shot, and within 4 times the baseline.
#include <benchmark/benchmark.h>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "objects/object.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "platform/log.h"
#include "tests/support/world_kit.h"
#include "view/view_objects.h"

namespace {

constexpr int ROBOTS = 150;

struct Scene {
  object* ship = nullptr;
  object* shot = nullptr;
};

Scene setup(bool dodge_bit) {
  Log_threshold = KS_LOG_WARNING;
  GameModeFlags = 1;
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {400, 100, 400});
  collide_init_table();
  InitObjects();
  Scene s;
  const vector centre{200, 50, 200};
  s.ship = &Objects[ObjCreate(OBJ_VIEWER, 0, 0, &centre)];
  s.ship->type = OBJ_PLAYER;
  s.shot = &Objects[ObjCreate(OBJ_VIEWER, 0, 0, &centre)];
  s.shot->parent = s.ship->handle;
  Num_rendered_ai = 0;
  for (int i = 0; i < ROBOTS; i++) {
    const vector pos{10.0f + (i % 15) * 25.0f, 50, 10.0f + (i / 15) * 38.0f};
    object& r = Objects[ObjCreate(OBJ_VIEWER, 0, 0, &pos)];
    r.type = OBJ_ROBOT;
    ObjSetControlType(&r, CT_AI);
    ai_record& ai = *r.ai;
    ai.flags = AIF_DODGE;
    ai.dodge_chance = 1.0f;
    ai.fov = -1.0f;
    ai.awareness = 20;
    ai.behaviour_params[7] = 1.0f;
    ai.target_handle = OBJECT_HANDLE_NONE;
    ai.vec_to_target = {0, 0, 1};
    ai.notify_flags = dodge_bit ? 0xffffffffu : ~(1u << AIN_WEAPON_FIRED);
    Rendered_ai_list[Num_rendered_ai++] = OBJNUM(&r);
  }
  return s;
}

void teardown() {
  FreeAllObjects();
  Num_rendered_ai = 0;
  ks_test::ClearKitRooms();
  GameModeFlags = 0;
}

void run(benchmark::State& state, bool dodge_bit) {
  Scene s = setup(dodge_bit);
  for (auto _ : state) {
    AINotify(s.shot, AIN_WEAPON_FIRED, s.ship);
    benchmark::ClobberMemory();
  }
  int dodging = 0;
  for (int i = 0; i < Num_rendered_ai; i++) dodging += Objects[Rendered_ai_list[i]].ai->memory[0].shots_noticed > 0;
  if (dodge_bit && dodging != ROBOTS) state.SkipWithError("not every robot took the dodge test");
  if (!dodge_bit && dodging != 0) state.SkipWithError("a robot took the dodge test with its bit clear");
  teardown();
}

void BM_ShotNotifies150RenderedRobots(benchmark::State& state) { run(state, true); }
void BM_ShotNotifies150RobotsWithoutDodgeBit(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_ShotNotifies150RenderedRobots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotNotifies150RobotsWithoutDodgeBit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Shots in flight and on screen beside fair baselines in the same run:
// - 300 homing missiles of a player among 1,500 objects (1,199 robots scattered through a large
//   box room), every missile searching in one frame (HomingFindTarget with the search due),
//   against a loop that computes only the cone test of every missile against every object; and
//   the same frame throttled (every missile searched a moment ago, no target kept). Goals: under
//   2 ms searching, under 0.5 ms throttled.
// - 500 sprite shots drawn through DrawWeaponObject on the counting GL stubs, against 500 direct
//   g3_DrawRotatedBitmap calls of the same sprites. Goal: at most 15 % over.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_object_world.h"
#include "files/bitmap.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_flight.h"
#include "render/g3.h"
#include "render/renderer.h"
#include "tests/support/gl_counting.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/terrain.h"

namespace {

constexpr int SPRITES = 500;

std::vector<int> g_missiles;

float frand(float lo, float hi) { return ks_bench::HomingRand(lo, hi); }

void setup_homing() { g_missiles = ks_bench::SetupHomingWorld(ks_bench::HomingLayout::OneRoom); }
void teardown_homing() { ks_bench::TeardownHomingWorld(); }

void BM_HomingSearch_300Missiles_1500Objects(benchmark::State& state) {
  setup_homing();
  for (auto _ : state) {
    Game_time += 1;  // every missile's search is due
    for (int n : g_missiles) {
      Objects[n].type_state.weapon.weapon_track_handle = OBJECT_HANDLE_NONE;
      benchmark::DoNotOptimize(HomingFindTarget(&Objects[n]));
    }
  }
  state.counters["objects"] = Highest_object_index + 1;
  teardown_homing();
}
BENCHMARK(BM_HomingSearch_300Missiles_1500Objects)->Unit(benchmark::kMicrosecond);

void BM_HomingThrottled_300Missiles_1500Objects(benchmark::State& state) {
  setup_homing();
  for (int n : g_missiles) Objects[n].type_state.weapon.weapon_check_time = Game_time;
  for (auto _ : state) {
    for (int n : g_missiles) benchmark::DoNotOptimize(HomingFindTarget(&Objects[n]));
  }
  teardown_homing();
}
BENCHMARK(BM_HomingThrottled_300Missiles_1500Objects)->Unit(benchmark::kMicrosecond);

// Baseline: only the cone dot of every missile against every live object.
void BM_ConeDotsOnly_300Missiles_1500Objects(benchmark::State& state) {
  setup_homing();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ks_bench::ConeDotsOfEveryPair(g_missiles));
  }
  teardown_homing();
}
BENCHMARK(BM_ConeDotsOnly_300Missiles_1500Objects)->Unit(benchmark::kMicrosecond);

int g_sprite_bitmap = -1;
int g_sprite_weapon = -1;

// The counting renderer, one bitmap and 500 sprite shots ahead of the eye.
void setup_sprites() {
  Log_threshold = KS_LOG_ERROR;
  ks_test::StartCountingRenderer();
  angle_InitTables();
  ks_test::ClearKitRooms();
  ks_test::MakeBoxRoom(0, {-100, -100, 0}, {100, 100, 200});
  InitObjects();
  InitWeapons();
  Game_time = 100;
  if (g_sprite_bitmap < 0) g_sprite_bitmap = bm_AllocBitmap(16, 16, 0);
  g_sprite_weapon = AllocWeapon();
  Weapons[g_sprite_weapon].flags = WF_IMAGE_BITMAP;
  Weapons[g_sprite_weapon].fire_image = static_cast<int16_t>(g_sprite_bitmap);
  Weapons[g_sprite_weapon].size = 0.5f;
  Weapons[g_sprite_weapon].alpha = 1;
  Weapons[g_sprite_weapon].life_time = 10;
  game_srand(3);
  for (int i = 0; i < SPRITES; i++) {
    const vector pos{frand(-20, 20), frand(-20, 20), frand(20, 100)};
    ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(g_sprite_weapon), 0, &pos);
  }
  const vector eye{0, 0, 0};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 1);
}

void BM_DrawWeaponObject_500Sprites(benchmark::State& state) {
  setup_sprites();
  for (auto _ : state) {
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_WEAPON) DrawWeaponObject(&Objects[i]);
  }
  FreeAllObjects();
  ks_test::ClearKitRooms();
}
BENCHMARK(BM_DrawWeaponObject_500Sprites)->Unit(benchmark::kMicrosecond);

// Baseline: the same sprites straight through g3_DrawRotatedBitmap with the same blending.
void BM_DirectRotatedBitmap_500Sprites(benchmark::State& state) {
  setup_sprites();
  rend_SetAlphaType(3);
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  for (auto _ : state) {
    for (int i = 0; i <= Highest_object_index; i++) {
      const object& o = Objects[i];
      if (o.type != OBJ_WEAPON) continue;
      const angle a = static_cast<angle>(static_cast<int>(Game_time * 65536.0f) & 0xFFFF);
      g3_DrawRotatedBitmap(&o.pos, a, o.size, o.size, g_sprite_bitmap, -1);
    }
  }
  FreeAllObjects();
  ks_test::ClearKitRooms();
}
BENCHMARK(BM_DirectRotatedBitmap_500Sprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

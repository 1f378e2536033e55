// Also the explosion of a player's ship that carries 10 items and 20 weapons (the blast ring,
// sparks, fireball, concussive blast and the spew of every powerup) against creating as many
// powerups with ObjCreate alone; the goal is at most 1.5 times the baseline. The spew alone is
// measured beside them: the explosion's 160 sparks are most of the difference.
//
// Weapon firing speed beside a fair baseline in the same run: 200 robot shots through
// WBFireBattery (readiness aside: the battery state, the mask, the gun point on the posed model,
// the AI's scatter, the way to the gun point, the creation of the shot with its speed and its
// stored wall impact, the sound and AI notices) against 200 bare weapon ObjCreate calls plus the
// same two rays each shot casts (centre to gun point, and the shot's flight to the wall). The
// difference is the firing code's own cost; the goal is at most 25 % over the baseline and under
// 1 ms for the 200.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "tables/weapon.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/weapon_battery.h"
#include "tables/ship.h"
#include "objects/vis_effect.h"
#include "world/room.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/terrain.h"

namespace {

constexpr int SHOTS = 200;

struct Scene {
  int robot = -1;
  int weapon = -1;
  vector gun_pos{}, gun_dir{};
};

// Two rooms, a one-gun model, a straight-flying weapon and an AI robot facing +z in room 0.
Scene setup_scene(ks_test::TempDir& dir) {
  Log_threshold = KS_LOG_ERROR;
  angle_InitTables();
  ks_test::ClearKitRooms();
  ks_test::MakeTwoRoomsWithPortal(0, 1);
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  ComputeAABB(true);
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  cf_ClearSearchPaths();
  cf_AddSearchPath(dir.path());
  InitTextures();
  InitPolyModels();
  InitObjectInfoTable();
  InitObjects();
  InitWeapons();

  ks_test::BofModel m = ks_test::BoxChainModel(1);
  m.guns = {ks_test::BofPoint{0, {0, 0, 1.5f}, {0, 0, 1}}};
  m.batteries = {ks_test::BofBattery{{0}, {}}};
  const std::string path = dir.file("gun.bof");
  ks_test::WriteBofFile(path, m);
  const int model = LoadPolyModel(path.c_str(), 0);

  Scene s;
  s.weapon = AllocWeapon();
  std::snprintf(Weapons[s.weapon].name, sizeof Weapons[s.weapon].name, "Pea");
  Weapons[s.weapon].physics.velocity.z = 60;
  Weapons[s.weapon].physics.flags = PF_FIXED_VELOCITY;
  Weapons[s.weapon].life_time = 0.2f;
  Weapons[s.weapon].size = 0.25f;

  const int k = AllocObjectInfo(OBJ_ROBOT, false, true, true);
  std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "Gunner");
  Object_info[k].model_handle = model;
  Object_info[k].flags = OIF_CONTROL_AI;
  Object_info[k].static_wb[0].gun_weapon[0] = static_cast<uint16_t>(s.weapon);
  vector pos = {5, 5, 5};
  s.robot = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), 0, &pos);
  vm_SetIdentity(&Objects[s.robot].orient);
  s.gun_pos = {5, 5, 6.5f};
  s.gun_dir = {0, 0, 1};
  return s;
}

void teardown() {
  FreeAllObjects();
  FreeAllObjectInfo();
  FreeAllPolyModels();
  cf_ClearSearchPaths();
  ks_test::ClearKitRooms();
}

// Deletes the shots a batch made, outside the timing.
void delete_shots() {
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_WEAPON) ObjDelete(i);
}

void BM_WBFireBattery_200RobotShots(benchmark::State& state) {
  ks_test::TempDir dir("ks-bench-player");
  Scene s = setup_scene(dir);
  object* robot = &Objects[s.robot];
  const static_wb_info* def = &Object_info[robot->id].static_wb[0];
  Game_time = 10;
  for (auto _ : state) {
    for (int i = 0; i < SHOTS; i++) WBFireBattery(robot, def, 0, 0, 1.0f);
    state.PauseTiming();
    delete_shots();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SHOTS);
  teardown();
}
BENCHMARK(BM_WBFireBattery_200RobotShots)->Unit(benchmark::kMicrosecond);

// Baseline: the same shot objects made by ObjCreate at the gun point, and the same two rays.
void BM_ObjCreateWeaponAndRays_200(benchmark::State& state) {
  ks_test::TempDir dir("ks-bench-player");
  Scene s = setup_scene(dir);
  const object& robot = Objects[s.robot];
  const vector flight_end = s.gun_pos + s.gun_dir * (60 * 0.2f);
  for (auto _ : state) {
    for (int i = 0; i < SHOTS; i++) {
      fvi_request req{};
      fvi_result res{};
      req.p0 = &robot.pos;
      req.p1 = &s.gun_pos;
      req.start_room = robot.room;
      req.this_object = static_cast<int16_t>(s.robot);
      req.flags = FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS | FVIQ_SKIP_TRANSIENTS | FVIQ_SKIP_POWERUPS;
      fvi_FindIntersection(&req, &res);
      const int n =
          ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(s.weapon), res.end_room, &s.gun_pos, nullptr, robot.handle);
      fvi_request flight{};
      fvi_result hit{};
      flight.p0 = &s.gun_pos;
      flight.p1 = &flight_end;
      flight.start_room = res.end_room;
      flight.radius = 0.25f;
      flight.this_object = static_cast<int16_t>(n);
      fvi_FindIntersection(&flight, &hit);
      benchmark::DoNotOptimize(hit);
    }
    state.PauseTiming();
    delete_shots();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SHOTS);
  teardown();
}
BENCHMARK(BM_ObjCreateWeaponAndRays_200)->Unit(benchmark::kMicrosecond);

// ---- The exploding ship ----

constexpr int SHIP_ITEMS = 10;
constexpr int SHIP_WEAPONS = 20;

struct ExplodeScene {
  int items[SHIP_ITEMS];
  int ship = -1;
  int thrown = 0;  // powerups one explosion throws out
};

int powerup_kind(const char* name) {
  const int k = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
  return k;
}

// Gives slot 0's ship (made anew) its 20 weapons, each with a powerup of its own and ammunition
// for one throw, and its 10 items.
void arm_ship(ExplodeScene& s) {
  const vector at{5, 5, 5};
  s.ship = ObjCreate(OBJ_PLAYER, 0, 0, &at);
  player& p = Players[0];
  p.objnum = s.ship;
  p.ship_index = 0;
  p.flags = 0;
  p.weapon_flags = (1u << SHIP_WEAPONS) - 1;
  for (int slot = 0; slot < SHIP_WEAPONS; ++slot) p.ammo[slot] = slot < 10 ? 100 : 1;
  p.inventory.Reset(false, INVRESET_ALL);
  p.counter_measures.Reset(false, INVRESET_ALL);
  for (int k : s.items) p.inventory.Add(OBJ_POWERUP, k);
  Room_table[0].last_render_time = Game_time;  // in view: the effects are made
}

ExplodeScene setup_explode(ks_test::TempDir& dir) {
  setup_scene(dir);
  InitVisEffects();
  InitShips();
  AllocShip();
  Player_num = 0;
  Game_time = 10;
  for (player& p : Players) p = player{};
  powerup_kind("Shield");
  powerup_kind("Energy");
  char name[32];
  for (int slot = 0; slot < SHIP_WEAPONS; ++slot) {
    std::snprintf(name, sizeof name, "Gun%d", slot);
    Ships[0].spew_powerup[slot] = powerup_kind(name);
  }
  ExplodeScene s;
  for (int i = 0; i < SHIP_ITEMS; ++i) {
    std::snprintf(name, sizeof name, "Item%d", i);
    s.items[i] = powerup_kind(name);
  }
  arm_ship(s);
  PlayerShipExplode(&Objects[s.ship], 40);
  for (int i = 0; i <= Highest_object_index; ++i) s.thrown += Objects[i].type == OBJ_POWERUP;
  return s;
}

// Everything but the gunner robot goes, and the effects; the ship is armed again.
void clear_explosion(ExplodeScene& s, bool rearm) {
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type != OBJ_NONE && Objects[i].type != OBJ_ROBOT) ObjDelete(i);
  VisEffectDeleteAll();
  if (rearm) arm_ship(s);
}

void teardown_explode() {
  for (player& p : Players) p = player{};
  InitShips();
  teardown();
}

void BM_PlayerShipExplode_10Items20Weapons(benchmark::State& state) {
  ks_test::TempDir dir("ks-bench-player");
  ExplodeScene s = setup_explode(dir);
  clear_explosion(s, true);
  for (auto _ : state) {
    PlayerShipExplode(&Objects[s.ship], 40);
    state.PauseTiming();
    clear_explosion(s, true);
    state.ResumeTiming();
  }
  state.counters["powerups"] = s.thrown;
  teardown_explode();
}
BENCHMARK(BM_PlayerShipExplode_10Items20Weapons)->Unit(benchmark::kMicrosecond);

// The spew alone (shield, energy, weapons and items), without the explosion's effects.
void BM_PlayerSpewInventory_10Items20Weapons(benchmark::State& state) {
  ks_test::TempDir dir("ks-bench-player");
  ExplodeScene s = setup_explode(dir);
  clear_explosion(s, true);
  for (auto _ : state) {
    PlayerSpewInventory(&Objects[s.ship], true, false);
    state.PauseTiming();
    clear_explosion(s, true);
    state.ResumeTiming();
  }
  state.counters["powerups"] = s.thrown;
  teardown_explode();
}
BENCHMARK(BM_PlayerSpewInventory_10Items20Weapons)->Unit(benchmark::kMicrosecond);

// Baseline: the same number of powerups made by ObjCreate at the ship.
void BM_ObjCreatePowerups_AsManyAsTheExplosionThrows(benchmark::State& state) {
  ks_test::TempDir dir("ks-bench-player");
  ExplodeScene s = setup_explode(dir);
  clear_explosion(s, true);
  const object& ship = Objects[s.ship];
  const uint16_t kind = static_cast<uint16_t>(s.items[0]);
  for (auto _ : state) {
    for (int i = 0; i < s.thrown; ++i)
      benchmark::DoNotOptimize(ObjCreate(OBJ_POWERUP, kind, ship.room, &ship.pos, nullptr, ship.handle));
    state.PauseTiming();
    clear_explosion(s, true);
    state.ResumeTiming();
  }
  state.counters["powerups"] = s.thrown;
  teardown_explode();
}
BENCHMARK(BM_ObjCreatePowerups_AsManyAsTheExplosionThrows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The world the object benchmarks stand in: two rooms joined by a portal, an empty terrain, the
// object-kind table and an empty object table. Also two full tables the blast and homing
// benchmarks share: the blast's 1,500 objects in those two rooms, and 300 homing missiles among
// 1,500 objects in one large room or in a grid of rooms.
#pragma once

#include <cstring>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/texture.h"
#include "objects/object.h"
#include "objects/object_kinds.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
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

// The object world with a blast (a camera at (20, 10, 10) with blast values, radius 60) and the
// table filled to 1,500 slots with robots, clutter and shots spread over both rooms, every one in
// the blast's reach, none of them ever killed; returns the blast.
inline object* FillBlastTable() {
  SetupObjectWorld();
  ks_test::BuildKitBoxes();
  InitWeapons();
  Game_difficulty = 2;
  const int robot_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  const int clutter_kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  vector centre = {20, 10, 10};
  int b = ObjCreate(OBJ_CAMERA, 0, 0, &centre);
  object* blast = &Objects[b];
  blast->impact_size = 60;
  blast->impact_generic_damage = 1;
  blast->impact_player_damage = 1;
  blast->impact_force = 10;
  for (int i = 0; Num_used_objects < MAX_OBJECTS; i++) {
    const int room = i % 2;
    vector pos = {room ? 21.0f + static_cast<float>(i % 17) : 1.0f + static_cast<float>(i % 17),
                  1.0f + static_cast<float>((i / 17) % 18), 1.0f + static_cast<float>((i / 306) % 18)};
    const uint8_t type = i % 3 == 0 ? OBJ_ROBOT : i % 3 == 1 ? OBJ_CLUTTER : OBJ_WEAPON;
    const int id = type == OBJ_ROBOT ? robot_kind : type == OBJ_CLUTTER ? clutter_kind : 0;
    int n = ObjCreate(type, static_cast<uint16_t>(id), room, &pos);
    if (n < 0) break;
    object& o = Objects[n];
    o.flags |= OF_DESTROYABLE;
    o.flags &= ~OF_POLYGON_OBJECT;
    o.shields = 1e30f;  // never killed, so every run meets the same table
    o.size = 0.5f;
    o.movement_type = MT_PHYSICS;
    o.phys.mass = 1;
    o.phys.phys_flags = 0;
  }
  return blast;
}

// Where the homing benchmarks' objects live: one box room 600 units a side, or the kit's grid of
// 20 x 20 rooms of 20 units (400 x 20 x 400).
enum class HomingLayout { OneRoom, RoomGrid };

inline float HomingRand(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(game_rand()) / 32767.0f; }

// A player ship, 300 of its homing missiles (cone cosine 0.5) at random places and headings, and
// robots (its enemies) up to 1,500 objects at random places; returns the missiles' slots.
// With `enemies` false the robots have no AI record and take no side: every candidate a search
// finds is turned down.
inline std::vector<int> SetupHomingWorld(HomingLayout layout, bool enemies = true) {
  constexpr int kMissiles = 300;
  Log_threshold = KS_LOG_ERROR;
  angle_InitTables();
  ks_test::ClearKitRooms();
  const bool grid = layout == HomingLayout::RoomGrid;
  const float wide = grid ? 400.0f : 600.0f, high = grid ? 20.0f : 600.0f;
  if (grid)
    ks_test::MakeRoomGrid(20);
  else
    ks_test::MakeBoxRoom(0, {0, 0, 0}, {wide, high, wide});
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  ComputeAABB(true);
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitTextures();
  InitObjectInfoTable();
  InitObjects();
  InitWeapons();
  InitShips();
  AllocShip();
  Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
  for (player& p : Players) p = player{};
  GameModeFlags = 1;
  Game_time = 100;
  game_srand(7);

  const int missile = AllocWeapon();
  Weapons[missile].physics.flags = PF_HOMING;
  Weapons[missile].homing_fov = 0.5f;
  Weapons[missile].size = 0.5f;
  Weapons[missile].life_time = 10;
  Weapons[missile].flags = WF_IMAGE_BITMAP | WF_NO_LOCK_WARNING;
  const int kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);

  // The room holding a point: the one room, or the grid room under it.
  auto room_of = [&](const vector& p) {
    if (!grid) return 0;
    return std::min(static_cast<int>(p.x / 20), 19) + 20 * std::min(static_cast<int>(p.z / 20), 19);
  };
  // Missiles keep 10 units from the walls of the one room and robots 5; 2 in the grid's rooms.
  auto place = [&](float edge) {
    if (grid) edge = 2;
    return vector{HomingRand(edge, wide - edge), HomingRand(edge, high - edge), HomingRand(edge, wide - edge)};
  };
  const vector start{wide / 2, high / 2, 5};
  const int ship = ObjCreate(OBJ_PLAYER, 0, room_of(start), &start);
  std::vector<int> missiles;
  for (int i = 0; i < kMissiles; i++) {
    const vector pos = place(10);
    vector dir{HomingRand(-1, 1), HomingRand(-1, 1), HomingRand(-1, 1)};
    vm_Normalize(&dir);
    matrix m;
    vm_MatrixFromForward(&m, &dir);
    missiles.push_back(
        ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(missile), room_of(pos), &pos, &m, Objects[ship].handle));
  }
  // The robots are the ship's enemies, as in a level: an AI record (the robots' team) and a way
  // to move. Without one an object takes no side, and every candidate of every search would be
  // turned down.
  while (true) {
    const vector pos = place(5);
    const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(kind), room_of(pos), &pos);
    if (n < 0) break;
    if (enemies) ObjSetControlType(&Objects[n], CT_AI);
    Objects[n].movement_type = MT_PHYSICS;
  }
  return missiles;
}

inline void TeardownHomingWorld() {
  FreeAllObjects();
  FreeAllObjectInfo();
  ks_test::ClearKitRooms();
  Game_time = 0;
  GameModeFlags = 0;
}

// The baseline of the homing search: only the cone dot of every missile against every live object
// of the table; how many lie within 60 degrees.
inline int ConeDotsOfEveryPair(const std::vector<int>& missiles) {
  int in_cone = 0;
  for (int n : missiles) {
    const object& h = Objects[n];
    for (int i = 0; i <= Highest_object_index; i++) {
      const object& c = Objects[i];
      if (c.type == OBJ_NONE || &c == &h) continue;
      vector dir = c.pos - h.pos;
      vm_Normalize(&dir);
      in_cone += dir * h.orient.fvec > 0.5f;
    }
  }
  return in_cone;
}

}  // namespace ks_bench

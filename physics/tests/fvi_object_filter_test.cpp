// The object side of a cast against the order it had before the type filters moved to the front
// and doors-only and players-only casts began to walk a room's doors and players alone: the old
// filter chain is kept here as the reference, and random objects, movers, flags and ignore lists,
// in a mine room and over the terrain, must be hit exactly when it admits them; random grids of
// rooms, changed between casts (objects moved, ghosted, killed, retyped, deleted and created),
// must give doors-only and players-only casts the result of the full walk over the same scene.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ai/ai_record.h"
#include "common/dedicated.h"
#include "common/game_mode.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "physics/fvi_local.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "player/weapon_fire.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace {

using fvi_kit::PlaceObject;

// ---- The filter chain as it was: which code an object is tested by, or -1 when it is passed by ----

int ReferenceCode(int objnum, const object* m, uint32_t flags, const int32_t* ignore) {
  const object& o = Objects[objnum];
  auto valid = [](int t) { return t >= 0 && t < COLLISION_TYPES; };
  if (!valid(o.type)) return -1;
  if (!(flags & FVIQ_OBJECTS) && o.type != OBJ_ROOM) return -1;
  if ((flags & FVIQ_SKIP_ROOM_OBJECTS) && o.type == OBJ_ROOM) return -1;
  if (o.flags & (OF_DEAD | OF_NO_OBJECT_COLLISIONS)) return -1;
  if (m == &o) return -1;
  if (m && !valid(m->type)) return -1;
  const int mover = m ? OBJNUM(m) : -1;
  int code;
  if (m) {
    code = Collision_table[m->type][o.type];
    if (code == CR_NONE && Collision_table[o.type][m->type] == CR_NONE) return -1;
  } else {
    if (Collision_ray_row[o.type] == CR_NONE) return -1;
    code = CR_SPHERE_MODEL;
  }
  for (int i = 0; ignore && i < 1500 && ignore[i] != -1; i++)
    if (ignore[i] == objnum) return -1;
  if (ObjectsAreRelated(objnum, mover)) return -1;
  if (m) {
    const auto physics_clutter = [](const object& a) {
      return a.type == OBJ_CLUTTER && (a.phys.phys_flags & PF_GRAVITY) && a.movement_type == MT_PHYSICS;
    };
    if ((physics_clutter(*m) && o.type == OBJ_PLAYER) || (physics_clutter(o) && m->type == OBJ_PLAYER))
      code = CR_SPHERE_SPHERE;
    const uint32_t mflags = m->phys.phys_flags, oflags = o.phys.phys_flags;
    if ((mflags & 0x40000000) && o.type == m->type && o.id == m->id) return -1;
    if ((mflags & 0x20000) && (o.type == OBJ_ROBOT || o.type == OBJ_CLUTTER || (o.type == OBJ_BUILDING && o.ai)))
      return -1;
    if ((oflags & 0x20000) && (o.type == OBJ_CLUTTER || m->type == OBJ_ROBOT || (m->type == OBJ_BUILDING && m->ai)))
      return -1;
    if ((mflags & 0x80000000) && o.movement_type != MT_PHYSICS && o.movement_type != MT_WALKING) return -1;
  } else if (o.type == OBJ_ROBOT) {
    code = (flags & FVIQ_ROBOTS_AS_SPHERES) ? CR_SPHERE_SPHERE : CR_SPHERE_MODEL;
  } else if (o.type == OBJ_PLAYER) {
    code = (flags & FVIQ_PLAYERS_AS_SPHERES) ? CR_SPHERE_SPHERE : CR_SPHERE_MODEL;
  } else if (o.type == OBJ_ROOM) {
    code = (flags & FVIQ_ROOM_OBJECTS_AS_SPHERES) ? CR_SPHERE_SPHERE : CR_SPHERE_ROOM;
  }
  if ((flags & FVIQ_ONLY_DOOR_LIT_OBJECTS) && o.lighting_type != LT_LIGHTMAPS && o.type != OBJ_ROOM) return -1;
  if ((flags & FVIQ_SKIP_POWERUPS) && o.type == OBJ_POWERUP) return -1;
  if ((flags & FVIQ_SKIP_TRANSIENTS) &&
      (o.type == OBJ_FIREBALL || o.type == OBJ_SHARD || o.type == OBJ_WEAPON || o.type == OBJ_SHOCKWAVE))
    return -1;
  if ((flags & FVIQ_SKIP_MOVING_OBJECTS) && (o.movement_type == MT_PHYSICS || o.movement_type == MT_WALKING)) return -1;
  if (o.type != OBJ_ROOM) {
    if ((flags & FVIQ_ONLY_PLAYERS) && o.type != OBJ_PLAYER) return -1;
    if ((flags & FVIQ_ONLY_DOORS) && o.type != OBJ_DOOR) return -1;
  }
  const bool as_sphere = (o.type == OBJ_PLAYER && (flags & FVIQ_PLAYERS_AS_SPHERES)) ||
                         (o.type == OBJ_ROBOT && (flags & FVIQ_ROBOTS_AS_SPHERES));
  return as_sphere ? CR_SPHERE_SPHERE : code;
}

// The query flags that choose objects, each set at random.
uint32_t RandomObjectFlags(std::mt19937& rng) {
  static const uint32_t kFlags[] = {
      FVIQ_OBJECTS,         FVIQ_SKIP_POWERUPS,      FVIQ_SKIP_MOVING_OBJECTS,     FVIQ_ONLY_DOOR_LIT_OBJECTS,
      FVIQ_ONLY_PLAYERS,    FVIQ_ONLY_DOORS,         FVIQ_ROOM_OBJECTS_AS_SPHERES, FVIQ_SKIP_ROOM_OBJECTS,
      FVIQ_SKIP_TRANSIENTS, FVIQ_PLAYERS_AS_SPHERES, FVIQ_ROBOTS_AS_SPHERES};
  std::uniform_real_distribution<float> u(0, 1);
  uint32_t flags = FVIQ_NO_END_ROOM;
  for (uint32_t f : kFlags)
    if (u(rng) < (f == FVIQ_OBJECTS ? 0.85f : 0.15f)) flags |= f;
  return flags;
}

ai_record g_ai;

// Random kind, flags, movement and lighting for an object of the table.
void Randomise(object& o, std::mt19937& rng, bool allow_bad_type) {
  std::uniform_real_distribution<float> u(0, 1);
  // Half of them of the kinds the filters name, the rest of any type.
  static const uint8_t kNamed[] = {OBJ_ROBOT,   OBJ_PLAYER,   OBJ_DOOR,     OBJ_ROOM,      OBJ_POWERUP, OBJ_WEAPON,
                                   OBJ_CLUTTER, OBJ_BUILDING, OBJ_FIREBALL, OBJ_SHOCKWAVE, OBJ_SHARD};
  if (u(rng) < 0.5f)
    o.type = kNamed[static_cast<int>(u(rng) * 11) % 11];
  else
    o.type = static_cast<uint8_t>(allow_bad_type && u(rng) < 0.1f ? 30 : static_cast<int>(u(rng) * COLLISION_TYPES));
  o.id = static_cast<uint16_t>(u(rng) < 0.5f ? 0 : 1);
  o.flags = (u(rng) < 0.05f ? OF_DEAD : 0u) | (u(rng) < 0.05f ? OF_NO_OBJECT_COLLISIONS : 0u);
  const uint8_t moves[] = {MT_NONE, MT_PHYSICS, MT_WALKING};
  o.movement_type = moves[static_cast<int>(u(rng) * 3) % 3];
  o.lighting_type = u(rng) < 0.4f ? LT_LIGHTMAPS : LT_NONE;
  o.phys.phys_flags = (u(rng) < 0.1f ? 0x40000000u : 0u) | (u(rng) < 0.1f ? 0x20000u : 0u) |
                      (u(rng) < 0.1f ? 0x80000000u : 0u) | (u(rng) < 0.3f ? PF_GRAVITY : 0u);
  o.ai = u(rng) < 0.4f ? &g_ai : nullptr;
}

class FviObjectFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_ERROR;  // codes without a test log a warning
    angle_InitTables();
    collide_init_table();
    GameModeFlags = 0;
    ks_test::ClearKitRooms();
    fvi_kit::ResetObjects();
  }
  void TearDown() override {
    fvi_kit::ResetObjects();
    ks_test::ClearKitRooms();
    Log_threshold = KS_LOG_WARNING;
  }
};

// One object in front of the cast, a random mover behind it: hit exactly when the old chain
// admits it by a code that meets spheres (the object has no model, so every code but the room
// codes and the unprogrammed ones ends in the sphere test), in a room and on the terrain.
TEST_F(FviObjectFilters, TheTypeFiltersFirstPassWhatTheOldOrderPassed) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ks_test::BuildKitBoxes();
  Dedicated_server = true;
  AllocTerrainTables();
  Dedicated_server = false;
  fvi_kit::BuildTerrain(fvi_kit::Shape::Flat);
  std::mt19937 rng(8601);
  std::uniform_real_distribution<float> u(0, 1);
  int hits = 0, misses = 0;
  for (int n = 0; n < 6000; n++) {
    fvi_kit::ResetObjects();
    const bool terrain = n % 3 == 2;
    const vector base = terrain ? vector{1000.5f, 200, 1000.5f} : vector{10, 50, 50};
    const int cell = MAKE_ROOMNUM(static_cast<int>(base.z / 16) * TERRAIN_SIZE + static_cast<int>(base.x / 16));
    const vector target = base + vector{40, 0.3f, -0.2f};
    const int tcell = MAKE_ROOMNUM(static_cast<int>(target.z / 16) * TERRAIN_SIZE + static_cast<int>(target.x / 16));
    const int on = PlaceObject(OBJ_ROBOT, target, 3, terrain ? tcell : 0);
    object& o = Objects[on];
    Randomise(o, rng, true);
    // A room object names an unused room, so that its room test meets nothing.
    if (o.type == OBJ_ROOM) o.id = 7;
    object* m = nullptr;
    if (u(rng) < 0.6f) {
      const int mn = PlaceObject(OBJ_ROBOT, base, 0.5f, terrain ? cell : 0);
      m = &Objects[mn];
      Randomise(*m, rng, true);
      if (m->type == OBJ_ROOM) m->id = 7;
      // Toward the object, so that two movers do not count as drawing apart.
      m->phys.velocity = {1, 0, 0};
      if (u(rng) < 0.1f) o.parent = m->handle;
      if (u(rng) < 0.1f) m->parent = o.handle;
    }
    int32_t ignore[3] = {-1, -1, -1};
    const float pick = u(rng);
    if (pick < 0.15f) ignore[0] = on;
    if (pick >= 0.15f && pick < 0.3f) ignore[0] = on + 1;
    const uint32_t flags = RandomObjectFlags(rng);
    const vector p0 = base, p1 = base + vector{80, 0, 0};
    fvi_request req{};
    req.p0 = &p0;
    req.p1 = &p1;
    req.start_room = terrain ? cell : 0;
    req.radius = u(rng) < 0.5f ? 0 : 1;
    req.this_object = static_cast<int16_t>(m ? OBJNUM(m) : -1);
    req.ignore_list = pick < 0.3f ? ignore : nullptr;
    req.flags = flags;
    const int code = ReferenceCode(on, m, flags, req.ignore_list);
    // A mine room's objects are tested only by casts for objects; a cell's room objects always.
    const bool want = code >= 1 && code <= 8 && (terrain || (flags & FVIQ_OBJECTS));
    fvi_result res{};
    const int kind = fvi_FindIntersection(&req, &res);
    const bool got = kind == HK_OBJECT && res.hit_object[0] == on;
    ASSERT_EQ(got, want) << "case " << n << (terrain ? " on the terrain" : " in the room") << ": type " << int{o.type}
                         << ", mover type " << (m ? int{m->type} : -1) << ", flags 0x" << std::hex << flags << ", code "
                         << std::dec << code << ", kind " << kind;
    (got ? hits : misses)++;
  }
  EXPECT_GT(hits, 300);
  EXPECT_GT(misses, 300);
  FreeTerrainTables();
}

// The result of a cast: what was hit, where and how far.
struct Outcome {
  int kind, object, room;
  vector point;
  float distance;
  bool operator==(const Outcome& b) const {
    return kind == b.kind && object == b.object && room == b.room && point.x == b.point.x && point.y == b.point.y &&
           point.z == b.point.z && distance == b.distance;
  }
};

Outcome Cast(const fvi_request& req) {
  fvi_result res{};
  const int kind = fvi_FindIntersection(&req, &res);
  return {kind, kind == HK_NONE ? -1 : res.hit_object[0], kind == HK_FACE ? res.hit_room[0] : -1, res.hit_point,
          res.hit_distance};
}

// Random grids of rooms full of objects of every kind, changed between casts: a doors-only or
// players-only cast meets what the full walk of the visited rooms meets when every object the
// flag passes by is kept out of it another way.
TEST_F(FviObjectFilters, DoorsAndPlayersOnlyCastsMeetWhatTheFullWalkMeets) {
  constexpr int kSide = 5;
  ASSERT_TRUE(ks_test::MakeRoomGrid(kSide));
  ks_test::BuildKitBoxes();
  std::mt19937 rng(8602);
  std::uniform_real_distribution<float> u(0, 1);
  auto in_grid = [&] { return vector{0.5f + u(rng) * 99, 0.5f + u(rng) * 19, 0.5f + u(rng) * 99}; };
  auto room_of = [](const vector& p) {
    return std::clamp(static_cast<int>(p.x / 20), 0, kSide - 1) +
           kSide * std::clamp(static_cast<int>(p.z / 20), 0, kSide - 1);
  };
  const uint8_t kinds[] = {OBJ_ROBOT, OBJ_PLAYER, OBJ_DOOR, OBJ_CLUTTER, OBJ_WEAPON, OBJ_POWERUP, OBJ_BUILDING};
  auto add = [&] {
    const vector p = in_grid();
    const int on = PlaceObject(kinds[static_cast<int>(u(rng) * 7) % 7], p, 0.3f + u(rng) * 3, room_of(p));
    if (on >= 0 && u(rng) < 0.05f) Objects[on].flags |= OF_DEAD;
  };
  int compared = 0, object_hits = 0;
  for (int scene = 0; scene < 60; scene++) {
    fvi_kit::ResetObjects();
    for (int r = 0; r < kSide * kSide; r++) Room_table[r].objects = -1;
    const int count = 20 + static_cast<int>(u(rng) * 200);
    for (int k = 0; k < count; k++) add();
    for (int step = 0; step < 40; step++) {
      // A change of the scene between casts.
      const int victim = static_cast<int>(u(rng) * (Highest_object_index + 1));
      object& v = Objects[victim];
      const float what = u(rng);
      if (v.type == OBJ_NONE || what < 0.25f) {
        add();
      } else if (what < 0.4f) {
        v.pos = in_grid();
        v.aabb_min = v.pos - vector{v.size, v.size, v.size};
        v.aabb_max = v.pos + vector{v.size, v.size, v.size};
        ObjRelink(victim, room_of(v.pos));
      } else if (what < 0.5f) {
        // Back into its own room, at the head of the list again.
        ObjRelink(victim, v.room);
      } else if (what < 0.6f) {
        if (v.type == OBJ_GHOST)
          ObjUnGhostObject(victim);
        else
          ObjGhostObject(victim);
      } else if (what < 0.7f) {
        v.flags ^= OF_DEAD;
      } else if (what < 0.8f) {
        v.type = kinds[static_cast<int>(u(rng) * 7) % 7];
        ObjTypeChanged();
      } else if (what < 0.9f) {
        ObjUnlink(victim);
        v.type = OBJ_NONE;
        ObjFree(victim);
      }
      // A few casts in this state, each compared with its full-walk twin.
      for (int c = 0; c < 5; c++) {
        const vector p0 = in_grid();
        vector p1 = in_grid();
        if (u(rng) < 0.3f) p1 = p0 + (p1 - p0) * 0.2f;
        uint32_t flags = RandomObjectFlags(rng) | FVIQ_OBJECTS;
        flags |= u(rng) < 0.5f ? FVIQ_ONLY_DOORS : FVIQ_ONLY_PLAYERS;
        if (u(rng) < 0.1f) flags |= FVIQ_ONLY_DOORS | FVIQ_ONLY_PLAYERS;
        fvi_request req{};
        req.p0 = &p0;
        req.p1 = &p1;
        req.start_room = room_of(p0);
        req.radius = u(rng) < 0.5f ? 0 : 0.5f + u(rng);
        req.this_object = -1;
        req.flags = flags;
        const Outcome got = Cast(req);
        // The twin: no type flag, the objects it would pass by kept out by their collision flag.
        std::vector<int> kept_out;
        for (int i = 0; i <= Highest_object_index; i++) {
          object& o = Objects[i];
          if (o.type == OBJ_NONE || o.type == OBJ_ROOM || (o.flags & OF_NO_OBJECT_COLLISIONS)) continue;
          const bool passes = (!(flags & FVIQ_ONLY_DOORS) || o.type == OBJ_DOOR) &&
                              (!(flags & FVIQ_ONLY_PLAYERS) || o.type == OBJ_PLAYER);
          if (passes) continue;
          o.flags |= OF_NO_OBJECT_COLLISIONS;
          kept_out.push_back(i);
        }
        fvi_request twin = req;
        twin.flags &= ~(FVIQ_ONLY_DOORS | FVIQ_ONLY_PLAYERS);
        const Outcome want = Cast(twin);
        for (int i : kept_out) Objects[i].flags &= ~OF_NO_OBJECT_COLLISIONS;
        ASSERT_TRUE(got == want) << "scene " << scene << " step " << step << ": kind " << got.kind << " object "
                                 << got.object << " for kind " << want.kind << " object " << want.object;
        compared++;
        object_hits += want.kind == HK_OBJECT;
      }
    }
  }
  EXPECT_EQ(compared, 60 * 40 * 5);
  EXPECT_GT(object_hits, 300) << "the casts meet doors and players often enough to tell";
}

// A room's list can come back to the same head with a door added behind it (the door linked, then
// the old head relinked in front): the doors the cast tests must still hold the new one.
TEST_F(FviObjectFilters, ADoorAddedBehindARelinkedHeadIsStillMet) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ks_test::BuildKitBoxes();
  const int head = PlaceObject(OBJ_ROBOT, {20, 80, 80}, 1, 0);
  const vector p0{10, 50, 50}, p1{90, 50, 50};
  fvi_request req{};
  req.p0 = &p0;
  req.p1 = &p1;
  req.start_room = 0;
  req.this_object = -1;
  req.flags = FVIQ_OBJECTS | FVIQ_ONLY_DOORS;
  EXPECT_EQ(Cast(req).kind, HK_NONE) << "no door yet";
  const int door = PlaceObject(OBJ_DOOR, {50, 50, 50}, 3, 0);
  ObjRelink(head, 0);
  ASSERT_EQ(Room_table[0].objects, head);
  const Outcome met = Cast(req);
  EXPECT_EQ(met.kind, HK_OBJECT);
  EXPECT_EQ(met.object, door);
}

}  // namespace

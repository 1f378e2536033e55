// The collision table's contents: which object types meet which, and how the query tests them.
#include "physics/collide_table.h"

#include <cstring>

#include "objects/object.h"

// Two lookup tables tell the movement query whether and how to test a pair of object types. Both
// start out zero, which means no collision, so collide_init_table has to run before anything can
// hit. It clears them, fills the row and column of room objects, then writes the pairs listed
// below and finally the types a ray can hit.
CollisionResult Collision_table[COLLISION_TYPES][COLLISION_TYPES];
CollisionResult Collision_ray_row[COLLISION_TYPES];

namespace {

// One entry covers one order of the pair. Either object may be the one moving, so a pair of
// different types is listed twice, with the sphere and model roles swapped: robot against weapon
// is CR_MODEL_SPHERE, weapon against robot is CR_SPHERE_MODEL. An entry without its mirror would
// make the hit depend on who moved.
struct pair_entry {
  uint8_t mover, other;
  CollisionResult code;
};

// Type 0 has no name of its own in the object table; it moves like a ship against robots, players
// and shots.
constexpr pair_entry kPairs[] = {
    {0, OBJ_ROBOT, CR_MODEL_SPHERE},
    {0, OBJ_PLAYER, CR_MODEL_SPHERE},
    {0, OBJ_WEAPON, CR_MODEL_SPHERE},
    {0, OBJ_POWERUP, CR_SPHERE_SPHERE},
    {OBJ_FIREBALL, OBJ_PLAYER, CR_SPHERE_MODEL},
    {OBJ_ROBOT, 0, CR_SPHERE_MODEL},
    {OBJ_ROBOT, OBJ_ROBOT, CR_SPHERE_SPHERE},
    {OBJ_ROBOT, OBJ_PLAYER, CR_MODEL_SPHERE},
    {OBJ_ROBOT, OBJ_WEAPON, CR_MODEL_SPHERE},
    {OBJ_ROBOT, OBJ_CLUTTER, CR_SPHERE_MODEL},
    {OBJ_ROBOT, OBJ_BUILDING, CR_SPHERE_MODEL},
    {OBJ_ROBOT, OBJ_DOOR, CR_SPHERE_MODEL},
    {OBJ_PLAYER, 0, CR_SPHERE_MODEL},
    {OBJ_PLAYER, OBJ_FIREBALL, CR_MODEL_SPHERE},
    {OBJ_PLAYER, OBJ_ROBOT, CR_SPHERE_MODEL},
    {OBJ_PLAYER, OBJ_PLAYER, CR_SPHERE_SPHERE},
    {OBJ_PLAYER, OBJ_WEAPON, CR_MODEL_SPHERE},
    {OBJ_PLAYER, OBJ_POWERUP, CR_SPHERE_SPHERE},
    {OBJ_PLAYER, OBJ_CLUTTER, CR_SPHERE_MODEL},
    {OBJ_PLAYER, OBJ_MARKER, CR_SPHERE_SPHERE},
    {OBJ_PLAYER, OBJ_BUILDING, CR_SPHERE_MODEL},
    {OBJ_PLAYER, OBJ_DOOR, CR_SPHERE_MODEL},
    {OBJ_WEAPON, 0, CR_SPHERE_MODEL},
    {OBJ_WEAPON, OBJ_ROBOT, CR_SPHERE_MODEL},
    {OBJ_WEAPON, OBJ_PLAYER, CR_SPHERE_MODEL},
    {OBJ_WEAPON, OBJ_WEAPON, CR_SPHERE_SPHERE},
    {OBJ_WEAPON, OBJ_CLUTTER, CR_SPHERE_MODEL},
    {OBJ_WEAPON, OBJ_BUILDING, CR_SPHERE_MODEL},
    {OBJ_WEAPON, OBJ_DOOR, CR_SPHERE_MODEL},
    {OBJ_POWERUP, 0, CR_SPHERE_SPHERE},
    {OBJ_POWERUP, OBJ_PLAYER, CR_SPHERE_SPHERE},
    {OBJ_CLUTTER, OBJ_ROBOT, CR_MODEL_SPHERE},
    {OBJ_CLUTTER, OBJ_PLAYER, CR_MODEL_SPHERE},
    {OBJ_CLUTTER, OBJ_WEAPON, CR_MODEL_SPHERE},
    {OBJ_CLUTTER, OBJ_CLUTTER, CR_SPHERE_SPHERE},
    {OBJ_CLUTTER, OBJ_BUILDING, CR_SPHERE_MODEL},
    {OBJ_CLUTTER, OBJ_DOOR, CR_SPHERE_MODEL},
    {OBJ_MARKER, OBJ_PLAYER, CR_SPHERE_SPHERE},
    {OBJ_BUILDING, OBJ_ROBOT, CR_MODEL_SPHERE},
    {OBJ_BUILDING, OBJ_PLAYER, CR_MODEL_SPHERE},
    {OBJ_BUILDING, OBJ_WEAPON, CR_MODEL_SPHERE},
    {OBJ_BUILDING, OBJ_CLUTTER, CR_MODEL_SPHERE},
    {OBJ_BUILDING, OBJ_DOOR, CR_SPHERE_MODEL},
    {OBJ_DOOR, OBJ_ROBOT, CR_MODEL_SPHERE},
    {OBJ_DOOR, OBJ_PLAYER, CR_MODEL_SPHERE},
    {OBJ_DOOR, OBJ_WEAPON, CR_MODEL_SPHERE},
    {OBJ_DOOR, OBJ_CLUTTER, CR_MODEL_SPHERE},
    {OBJ_DOOR, OBJ_BUILDING, CR_MODEL_SPHERE},
};

// Types left out, such as fireballs and markers, let rays pass through.
constexpr uint8_t kRayTypes[] = {OBJ_ROBOT,   OBJ_PLAYER,   OBJ_WEAPON, OBJ_POWERUP,
                                 OBJ_CLUTTER, OBJ_BUILDING, OBJ_DOOR,   OBJ_ROOM};

}  // namespace

void collide_init_table() {
  // Filling by bytes works because a code is one byte wide.
  std::memset(Collision_table, CR_NONE, sizeof Collision_table);
  std::memset(Collision_ray_row, CR_NONE, sizeof Collision_ray_row);
  // Every mover meets room objects through their rooms, and a room object meets everything so.
  for (int t = 0; t < COLLISION_TYPES; t++) {
    // This covers types that kPairs does not mention at all. The list has no room entries, so the
    // next loop does not overwrite these.
    Collision_table[t][OBJ_ROOM] = CR_SPHERE_ROOM;
    Collision_table[OBJ_ROOM][t] = CR_SPHERE_ROOM;
  }
  for (const pair_entry& e : kPairs) Collision_table[e.mover][e.other] = e.code;
  // A ray has no type of its own, so a single row indexed by the hit object is enough.
  for (uint8_t t : kRayTypes) Collision_ray_row[t] = CR_SPHERE_MODEL;
}

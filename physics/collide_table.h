// The collision table: for each pair of object types (the moving object's, the other's) the one-byte
// code that says how the movement query tests the pair, and one row for rays (queries without a
// moving object) by the hit object's type.
#pragma once

#include <cstdint>

// Collision codes the table holds; the query also accepts 4 and 5 (as 2 and 3), 6 to 8 (as 1) and
// 10 (as 9).
using CollisionResult = uint8_t;
constexpr CollisionResult CR_NONE = 0;           // the pair does not collide
constexpr CollisionResult CR_SPHERE_SPHERE = 1;  // sphere against sphere
constexpr CollisionResult CR_SPHERE_MODEL = 2;   // the mover's sphere against the other's model faces
constexpr CollisionResult CR_MODEL_SPHERE = 3;   // the other's sphere against the mover's model faces
constexpr CollisionResult CR_SPHERE_ROOM = 9;    // the mover's sphere against a room object's room

// Rows and columns of the table: object types 0 to 25.
constexpr int COLLISION_TYPES = 26;
// [moving object's type][other object's type].
extern CollisionResult Collision_table[COLLISION_TYPES][COLLISION_TYPES];
// [hit object's type]: non-zero for the types a ray can hit.
extern CollisionResult Collision_ray_row[COLLISION_TYPES];

// Fills both tables with the game's pairs (everything else 0). Safe to call again.
void collide_init_table();

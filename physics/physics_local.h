// Helpers the simulations and collision responses of this folder share: the small-value limit of
// the integration, the safe conversions of computed angles, the surface hit, the velocity checks
// after a response, and posing an object's model.
#pragma once

#include "platform/fix.h"
#include "platform/vecmat.h"

struct object;
struct poly_model;

// Mass, drag or rotational drag below this counts as none (the ballistic formulas apply).
constexpr float PHYS_EPSILON = 2.220446049250313e-16f;

// A computed angle truncated through a 32-bit integer and wrapped to 16 bits; a non-finite value
// gives 0 (a negative or huge float never reaches the unsigned angle directly).
angle AngleFromWrapped(double v);
angle AngleFromFloat(float v);
// True when all three components are finite.
bool IsFiniteVector(const vector& v);

// Texture flags of the surface hit: a room face's texture or the terrain cell's tile, with the
// texture number in *texture (-1 none). 0 and -1 for anything out of range.
uint32_t PhysSurfaceFlags(int hit_room, int hit_face, int* texture);
// Cuts a runaway (a component of 100,000 or more; to 10,000 units a second) or non-finite (to zero)
// velocity after a wall response; the message goes out at warning level when warn is set.
void PhysCheckVelocity(object* obj, bool warn);
// Faces the object along its velocity (its up vector the guide); nothing at zero velocity.
void PhysFaceVelocity(object* obj);
// The hit speed of a wall hit (the speed into the wall over the pass, 0 when no time was used) and,
// for an object with a hit_dot_limit above 0, the cosine between the normal and the way back.
float PhysWallHitSpeed(const object* obj, const vector& start_pos, float time_used, const vector& n, float* hit_dot);
// The object's model when it can be posed (a used slot with 1 to MAX_SUBOBJECTS submodels), else null.
poly_model* PhysPosableModel(const object* obj);
// Poses the model in the object's current animation.
void PhysPoseObjectModel(const object* obj, poly_model* pm);
// Carries a point (may be null) and ndirs directions of submodel sn's frame out through its posed
// ancestors into the object's frame. A parent chain that loops or leaves the model is cut.
void PhysSubmodelToObject(const poly_model* pm, int sn, vector* point, vector* dirs, int ndirs);
// Whether a walker of the size may step from start (a room, or a terrain cell with bit 31) to goal
// (a cell with bit 31, -1 off the grid): true in a room; else the start, the goal and every cell
// of the line between them with those within trunc(size / 16 + 1) across it must be walkable (both
// triangle normals' y at least 0.6). A goal off the grid is not walkable.
bool PhysTerrainWalkable(int start, int goal, float size);

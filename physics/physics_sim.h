// The movement simulations the object frame runs: the flying simulation, the walking simulation
// and the linked frame of an object fixed to another; the integration step they share, impulses
// from outside (blasts, recoil, game modules), the movement of visual effects and the conversions
// between rotation rates and an axis with a speed.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// Objects moved by a simulation this frame, collision passes cast this frame and visual effects
// cast this frame; the game frame sets them to 0.
extern int32_t Physics_sim_count;
extern int32_t Physics_pass_count;
extern int32_t Physics_effect_count;

// Moves an MT_PHYSICS object through Frametime: wiggle, forces, rotation, then up to 9 (player
// ships) or 5 collision passes with their responses; moves its attached children.
void do_physics_sim(object* obj);
// Moves an MT_WALKING object for one frame: its velocity kept in the plane of its up vector, up to
// 9 (player ships) or 5 passes of casts, its feet stood on the ground at each step; a goal over
// too steep terrain, off the grid or that would tilt the stance past about 45 degrees stops it.
void do_walking_sim(object* obj);
// Places an MT_OBJ_LINKED object on its parent's posed submodel; a missing parent or submodel
// marks it dead.
void DoPhysLinkedFrame(object* obj);
// World position (and normal) of ground point ground_num of the object's polygon model, posed in its
// current animation; either output may be null. False when the number had to be replaced by 0
// (logged) or the object has no usable ground points (not drawn as a model nor a player's ship, or
// a model without ground points: the object's position and forward vector); a null object gives
// zeroed outputs and false.
bool PhysCalcGround(vector* ground_point, vector* ground_normal, object* obj, int ground_num);
// Stands the walker's feet (its model's first three ground points when it has five, else ground
// point 0) on the ground with the object at pos and orient for the moment: both are adjusted (a
// single point is dropped straight down within 3 x size and levelled to its heading; three feet
// tilt the orientation to the plane of their contacts). False when a foot found no ground or only
// ground too steep (pos and orient may be partly adjusted); null arguments give false.
bool PhysComputeWalkerPosOrient(object* obj, vector* pos, matrix* orient);

// One integration step of t seconds under force: the object's velocity and position give the new
// position, velocity and displacement (drag toward force / drag, or ballistic when mass or drag
// is about 0, the force then taken as an acceleration).
void PhysPredictPosition(const object* obj, vector* new_pos, vector* new_vel, vector* displacement, const vector* force,
                         float t);
// Adds force / mass to the velocity of an object that may be pushed here (weapon: the pushing
// weapon's number, -1 none).
void phys_apply_force(object* obj, const vector* force, int16_t weapon);
// The game-module table's operation beside phys_apply_force: does nothing.
void phys_null_op(object* obj, const vector* force, int16_t weapon);
// Moves visual effect visnum through Frametime; relinks it or, at a door or outside every room,
// deletes it. Numbers outside the pool and free slots are left alone.
void do_vis_effect_sim(int visnum);
// Rotation rates (angle units per second) to a unit axis and radians per second; zero rates give
// the axis (0, 1, 0) and speed 0. Non-finite rates give speed 0.
void PhysRotVelToAxisAngle(const vector* rotvel, vector* axis, float* speed);
// A unit axis and radians per second to rotation rates; speed 0 gives zero rates.
void PhysAxisAngleToRotVel(const vector* axis, float speed, vector* rotvel);

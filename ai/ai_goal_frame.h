// The per-frame goal upkeep of an AI object and the movement its goals drive: reach tests, goal
// completion and failure, wander targets, designer-path goals, path rebuilds, then the blend of
// dodging, melee, avoidance and the driving goal into one move, flocking, and the turn that follows.
// The AI frame calls AIScanNeighbours, GoalDoFrame and ai_move in that order for each robot.
#pragma once

#include "platform/vecmat.h"

struct object;
struct ai_goal;

// The two nearest visible friends of the robot being processed (nearest first); AIScanNeighbours
// overwrites it for every robot.
struct flock_friend_list {
  int count;  // 0..2
  object* friends[2];
  float dist[2];  // surface to surface, at least 0
  vector dir[2];  // unit direction from the robot
};
extern flock_friend_list Flock_friends;

// Keeps the goal slots current for one frame (measures, reaches, completes and fails goals, picks
// wander targets, keeps designer-path goals on their path, rebuilds the driving goal's path).
void GoalDoFrame(object* obj);
// A new wander target for a wander goal that drives the object (a random room of its group, or a
// random terrain cell outside); the goal's path is built on the way.
void GoalPickWanderTarget(object* obj, ai_goal* goal);

// Fills Flock_friends for a flocking robot or one that scans for friends.
void AIScanNeighbours(object* obj);
// One frame of movement from the robot's goals, then its turn.
void ai_move(object* obj);
// A unit direction that takes `me` out of `other`'s way (range: how far to stand off); false
// unless `me` flies or walks.
bool AIComputeAvoidVector(vector* out, object* me, object* other, float range);
// Raises *factor to the speed class factor of goal flags (bits 30 and 31).
void AIGoalSpeedFactor(object* obj, uint32_t goal_flags, float* factor);
// The weight of a goal now: its influence, asked from the scripts, ramped by distance and held
// at its minimum as its flags say.
float GoalGetInfluence(object* obj, ai_goal* goal);
// The turn a goal asks for (slot -1: none).
void AIOrientToGoal(object* obj, int slot);
void AIFaceTarget(object* obj);
void AIFaceVelocity(object* obj);
// Whether a robot with a live target counts as somewhere it can act: anywhere but room 0, and in
// room 0 only when that room has a portal.
bool AIInRoomWithPortals(const object* obj);
// The flocking terms of one friend at distance d (direction u) added into *sum.
void AIFlockSeparation(vector* sum, float d, const vector* u);
void AIFlockAlignment(vector* sum, float d, const object* other);
void AIFlockCohesion(vector* sum, float d, object* me, object* other);

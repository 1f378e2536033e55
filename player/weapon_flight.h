// Shots in flight and at their end: the per-frame update of a weapon object (parent immunity,
// thrust and homing, smoke trail, particles, growth), the homing search with its lock warning and
// chaff, the explosion at an impact or detonation, the child weapons an impact or detonation
// throws, and the robot some shots release.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// Turn scale of robots' homing shots per difficulty level (a player's shots turn at 1).
extern const float Homing_turn_scale[5];

// The homing target: keeps object.weapon_track_handle up to date (checked at most every 0.25 s,
// searched at most every 0.2 s) and gives the object to steer at, or null. Plays the lock warning
// when the target is the local player's ship. A null or non-weapon object gives null.
object* HomingFindTarget(object* shot);
// Sets the turning thrust (or turns the shot directly, for shots without turning drag) towards
// the target; nothing without a target.
void HomingTurnTowards(object* shot, object* target);
// Turning thrust to zero, then HomingTurnTowards(shot, HomingFindTarget(shot)).
void HomingFrame(object* shot);

// The explosion of a shot at an impact or at its life's end: the blast, the impact ring and the
// explosion effect. normal, hit point and hit object may be null (normal: the shot's forward
// vector; hit point: the shot's position). Beams make none.
void CreateWeaponImpactEffects(object* shot, const vector* normal, const vector* hit_point, object* hit);
// The child weapons an impact throws off a surface of the given normal (null: the shot's forward
// vector): fanned within 90 degrees of it, or aimed at a target with WF_SPAWN_AT_TARGET.
void CreateWeaponSpawns(object* shot, const vector* normal);
// The child weapons of a detonation: one along the shot's forward vector, the rest on a cone of
// 22.5 degrees around it.
void CreateDetonateSpawns(object* shot);
// The nearest enemy within 250 units in clear sight of the shot that its children aim at, or null.
object* FindSpawnTarget(object* shot);
// The robot a shot releases (weapon.robot_spawn), parented to the shot's topmost live ancestor;
// nothing on a network client. Always 0.
int CreateRobotSpawnFromWeapon(object* shot);

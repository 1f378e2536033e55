// Firing: the gun point on an object's animated model, a shot fired from one gun with the AI's
// scatter and everything told about it, the creation of the shot with its speed and thrust, the
// instant hit of beams, and the pair test of objects that must not collide.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// Difficulty levels 0 (trainee) to 4.
constexpr int NUM_DIFFICULTY_LEVELS = 5;
// Per difficulty: how fast robots' shots fly, and the least scatter of their aim.
extern const float Robot_shot_speed_scale[NUM_DIFFICULTY_LEVELS];
extern const float Robot_min_spread_factor[NUM_DIFFICULTY_LEVELS];
// The single-player difficulty level (0..4) the game runs at.
extern uint8_t Game_difficulty;
// The difficulty that applies now: the netgame's in a network game, else Game_difficulty; bounded
// to 0..4.
int WeaponDifficultyLevel();

// Gun number that fires from the object's centre along its forward vector.
constexpr int GUN_CENTER = -1;
// The world position and direction of gun `gun` on the object's model in its current animation
// pose; true when found. Otherwise (no model, no gun points, a gun out of range) both outputs get
// the object's position and forward vector and the result is false. Either output may be null.
bool WeaponCalcGun(vector* pos, vector* dir, object* obj, int gun);
// Creates the shot of weapon `weapon` at pos flying along dir (null: along the parent's up-vector
// frame) with parent as its shooter; the shot's object number, or -1 when the parent is dead, the
// way to pos is blocked, the weapon is unused or the table is full.
int CreateAndFireWeapon(const vector* pos, const vector* dir, object* parent, int weapon);
// The sights a shot's firing adds besides its sound: the muzzle flash of a weapon that has one and
// the Mass Driver's trail to what its ray hits. A replayed shot shows them as the live one did.
void WeaponFireEffects(object* obj, int weapon, const vector* pos, const vector* dir);
// What a shot flying with the inherit-velocity flag takes of its shooter's velocity: all of the
// forward part when it moves ahead, a tenth of the sideways and vertical parts.
vector WeaponInheritedVelocity(const object* shooter);
// FireWeaponFromObject, declared in player/player.h with the player code, is defined here.

// The amount the spread of an AI firer's aim (in angle units) comes to for a fire spread, the
// difficulty level and whether it fights on the players' side; 0 means no scatter.
int WeaponAISpread(float fire_spread, int difficulty, bool player_team);

// True when objects a and b must not collide with each other: a shot and its shooter's family,
// attached parts, a player and chaff, and the other pair rules of the weapon code. False for a
// number outside the object table.
bool ObjectsAreRelated(int a, int b);

// Blasts: the concussive force that pushes and damages what stands around an exploding object, and
// the shockwave object that spreads it over the blast's impact time, hitting each object once.
#pragma once

#include <cstdint>

struct object;

// Pushes and damages every eligible object within the blast's reach and in its line of sight, both
// falling off linearly with distance. The blast values are the object's impact fields; attacker
// (a handle, -1 none) is credited; player damage is multiplied by player_scale.
void DoConcussiveForce(object* blast, uint32_t attacker, float player_scale);
// The blast of an exploding object: at once when its impact time is 0 or less, otherwise a
// shockwave object owned by the topmost owner of handle. A full object table drops the blast.
void CreateShockwaveObject(object* obj, uint32_t handle);

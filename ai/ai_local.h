// Internals the AI's files share: the kind a record is seeded from, sound and random helpers, and
// the steps of later AI work (paths, wander targets) that the record and goal code already call.
#pragma once

#include <cstdint>

#include "ai/ai_record.h"
#include "platform/vecmat.h"

struct ai_info;
struct anim_entry;
struct object;

// The kind's AI settings of a generic object, or null.
const ai_info* AIKindSettings(const object* obj);
// The kind's animation entry of a movement class and state, or null (bad class or state, no table).
const anim_entry* AIAnimEntry(const object* obj, int movement_class, int state);
// A game_rand value scaled to 0..1.
float AIRand01();
// Plays one of the robot's voice sounds on it (priority 2, volume 1, once); queues it for the
// clients on a server (at net_priority) and writes it into a recorded demo (volume 0.5).
void AIPlayVoice(object* obj, int sound, int net_priority);
// A finite copy of a float read from outside (kind pages, scripts, saved records): NaN gives 0,
// infinities the largest finite value of their sign.
float AIFinite(float v);
// The live AI-controlled object a handle names, or null.
object* AIObjectOf(uint32_t handle);

// The BOA index of a room, terrain cell or BOA index: a room in use, a region, or a cell's region;
// -1 for anything else (-1, an unused room, a cell off the grid, a number past the regions).
int AIBoaIndex(int n);
// The BOA index of the terrain region under a point; -1 off the grid.
int AIRegionUnder(const vector& p);

// A ray (or a sphere of radius) from the robot to a point with the query flags, ignoring the robot
// and the objects attached to it: true when it hits nothing, or only `target` (may be null).
bool AIRayReaches(object* obj, const vector& to, object* target, float radius, uint32_t flags);

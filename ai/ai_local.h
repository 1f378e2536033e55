// Internals the AI's files share: the kind a record is seeded from, sound and random helpers, and
// the steps of later AI work (paths, wander targets) that the record and goal code already call.
#pragma once

#include <cstdint>

#include "ai/ai_record.h"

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

// Empties the AI path without releasing anything.
void AIPathInit(ai_path* path);
// Releases the AI path's pieces and empties it. Until the dynamic path pool exists no piece holds
// anything outside the record, so this empties it.
void AIPathFree(ai_path* path);
// Builds a path for a goal towards an object; false when none was built (always, until the path
// builder exists).
bool AIPathAllocPath(object* obj, ai_goal* goal);
// Chooses a new wander target for a wander goal; does nothing until the wander rooms exist.
void GoalPickWanderTarget(object* obj, ai_goal* goal);

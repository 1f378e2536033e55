// The script functions that steer robots: the AI record's values, power, type, turning, custom
// animation, searches, distances, reachability and friend-or-foe, and the goal functions (add,
// enablers, clear, flags, circle distance, path following, the goal slots' values). Modules reach
// them through the table of game functions; every one checks its handle and logs its refusals.
#pragma once

#include <cstdint>

#include "scripting/script_api.h"

// ---- The AI ----

// One field of a robot's AI record by opcode (0 top speed ... 53 last time the target was heard);
// any nonzero op reads but for the flags and status words (51, 52: set, get, set bits, clear bits).
// CT_AI and CT_DYING_AI objects only.
void osipf_AIValue(uint32_t handle, uint8_t op, uint8_t opcode, void* value);
// Switches the AI of the object and of what hangs on it on or off: 0, or -1 for a dead handle.
int32_t osipf_AIPowerSwitch(uint32_t handle, uint8_t on);
// One turn step towards an orientation given by a forward vector (with an optional up) or an up
// vector alone; the step's result. 0 for a bad object or two null vectors.
uint8_t osipf_AITurnTowardsVectors(uint32_t handle, msafe_vector* forward, msafe_vector* up);
// Installs an AI type 0..8 (its preset goals); any other type is ignored.
void osipf_AISetType(uint32_t handle, int32_t type);
// A place where the hider may hide from the viewer, with its room in *room: the hider's own.
msafe_vector osipf_AIFindHidePos(uint32_t hider, uint32_t viewer, float time, int32_t* room);
uint32_t osipf_AIFindObjOfType(uint32_t handle, int32_t type, int32_t id, uint8_t skip_same_room, uint32_t parent);
// The path point of a room, or a point 15..35 above a terrain cell's ground; (0, 0, 0) otherwise.
msafe_vector osipf_AIGetRoomPathPoint(int32_t room);
int32_t osipf_AIFindEnergyCenter(uint32_t handle);
// The path distance between the rooms of two objects, 0 when there is no path.
float osipf_AIGetDistToObj(uint32_t from, uint32_t to);
// Plays frames start..end in cycle seconds as the robot's next animation (flags 0x10: at once).
void osipf_ObjectCustomAnim(uint32_t handle, float start, float end, float cycle_time, uint8_t flags, int16_t sound,
                            uint8_t next_anim);
bool osipf_AIIsObjFriend(uint32_t handle, uint32_t other);
bool osipf_AIIsObjEnemy(uint32_t handle, uint32_t other);
// The slot 0..9 of the goal that drives the robot, -1 none.
int8_t osipf_AIGetCurGoalIndex(uint32_t handle);
bool osipf_AIIsDestReachable(uint32_t handle, int32_t room);
bool osipf_AIIsObjReachable(uint32_t handle, uint32_t target);

// ---- Goals ----

// Adds a goal; the type's further arguments follow (ScriptAIGoalAddFn in the ABI header). The slot,
// 0 for a command taken, or -1.
int32_t osipf_AIGoalAdd(uint32_t handle, int32_t type, int32_t level, float influence, int32_t guid, int32_t flags,
                        ...);
int32_t osipf_AIGoalAddEnabler(uint32_t handle, int32_t slot, int32_t kind, float weight, float param, void* value);
// Clears one goal slot 0..9, or all for a negative slot.
void osipf_AIGoalClear(uint32_t handle, int32_t slot);
// Sets (set nonzero) or clears the mask's bits of a used slot's flags; the slot's flags after.
uint32_t osipf_AISetGoalFlags(uint32_t handle, int32_t slot, uint32_t mask, uint8_t set);
void osipf_AISetGoalCircleDist(uint32_t handle, int32_t slot, float distance);
// A goal following a whole game path (backwards with GF_FOLLOW_REVERSE); the slot or -1.
int32_t osipf_AIGoalFollowPathSimple(uint32_t handle, int32_t path, int32_t guid, uint32_t flags, int32_t level);
// One field of a goal slot by opcode (0 type ... 51 the first eight parameter bytes); index picks an
// enabler 0..4 or a ramp entry 0..3. An unused slot answers opcode 50 alone.
void osipf_AIGoalValue(uint32_t handle, uint8_t slot, uint8_t op, uint8_t opcode, void* value, uint8_t index);

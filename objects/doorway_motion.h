// Doorways in motion: opening, moving and stopping door rooms' doorways with their open and close
// sounds and their door objects' script events, the per-frame update of the moving ones, and who
// may open a door by the keys a player or robot holds. The doorway record, its locks, state and
// active list are the world's (world/doorway.h).
#pragma once

#include <cstdint>

#include "world/doorway.h"

struct object;

// Starts opening a stopped or closing doorway (auto-closing when DWF_AUTOCLOSE); plays the open
// sound and tells the door's script. Locks and keys are the caller's to check.
void DoorwayOpenByHandle(uint32_t door_handle);
// Moves the doorway towards position p (nothing but the target changes when p is the position).
void DoorwayMoveToPosition(uint32_t door_handle, float p);
// Stops the doorway where it stands, silences it and takes it off the active list.
void DoorwayStopByHandle(uint32_t door_handle);
// Whether the opener (a weapon counts as the object that fired it) may open the door: never when
// locked; always when no key is needed; else by the opener's keys (a player's key byte, Robot_keys
// for robots), all of keys_needed or, with DWF_KEY_ANY, one of them.
bool DoorwayCanOpen(uint32_t door_handle, uint32_t opener_handle);
// Stops the door object's current sound and starts the open or close sound at the point of the
// movement it has reached.
void DoorwayPlaySound(object* door_obj);
// Advances every doorway on the active list by the frame time (once per game frame).
void UpdateActiveDoorways();
// Level start: every moving doorway goes to its target (a waiting one stays open) and stops; the
// active list empties.
void DoorwayStopAll();
// Whether the room's door stops the object (null: whether it is locked and less than half open).
bool BOAIsDoorBlocking(object* obj, int roomnum);

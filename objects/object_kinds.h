// Setting objects up from their kinds' records: generic objects (robots, powerups, clutter,
// buildings) from the object-info table, player ships from the ship table, weapons from the weapon
// table and doors from the door table; and the change of an object's control type.
#pragma once

#include <cstdint>

struct object;

// Each returns 1 when the object was set up, 0 when it cannot be made (the creation then fails).
// A generic object: its kind's record, or record 0 when that one is unused (0 when neither is).
// Draws one game random number first, whatever happens next.
int ObjInitGeneric(object* obj, bool reinit);
// A player ship for player number id. An invalid ship index is repaired in the player record and
// this creation returns 0.
int ObjInitPlayer(object* obj);
// A weapon of weapon number id (0 for 200 or more).
int ObjInitWeapon(object* obj);
// A door of door number id (0 for an id of 60 or more, or an unused door).
int ObjInitDoor(object* obj, bool reinit);
// Sets the control type; AI control gets an AI record and the turret arrays, AI objects and player
// ships their weapon-battery records when they have none.
void ObjSetControlType(object* obj, uint8_t control_type);
// Runs the type-specific set-up again (reinit) for every live object, after the tables changed.
void ObjReinitAll();

// What the multisafe getter, setter and pickups share inside multiplayer/: the weapon-slot and
// energy limits, the validity tests of rooms, portals and players, the inventory lookup and the
// setter's dispatch.
#pragma once

#include <cstdint>

#include "common/game_mode.h"
#include "scripting/script_api.h"

class Inventory;
struct inven_item;
struct object;
struct player;
struct portal;
struct room;

// Weapon slots of a player that scripts and powerups address: primaries 0..9, secondaries 10..19.
constexpr int MSAFE_WEAPON_SLOTS = 20;
constexpr int MSAFE_FIRST_SECONDARY = 10;
// The most energy a pickup or bonus brings a player to.
constexpr float MSAFE_MAX_ENERGY = 200;

// The room of a valid room number (in range and in use), else null; terrain cells are no rooms.
room* MsafeRoom(int32_t roomnum);
// A valid portal of a valid room, else null.
portal* MsafePortal(int32_t roomnum, int32_t portalnum);
// The player record of a player ship (type 4 whose kind index is a player number), else null.
player* MsafePlayerOfShip(const object* obj);
// The player field that ids 21 and 24..28 read and set: the energy or one of the five scales.
float& MsafePlayerValue(player& pl, uint8_t id);
// The ship of a player slot that scripts may address: in a network game a connected, playing slot
// (with observers only when allowed); in single player slot 0 only. Null otherwise.
object* MsafeAddressableShip(int slot, bool allow_observer);
// The first entry of a type and kind in an inventory, else null.
const inven_item* MsafeFindEntry(const Inventory& inv, int type, int id);
// Performs the change of one state id; true when the call is to be passed on.
// The test record's watch of msafe_CallFunction (multi_objects.h), before the call acts.
void WatchMsafeCall(uint8_t id, const msafe_struct* params);
bool MsafePerform(uint8_t id, msafe_struct* ms);
// MsafePerform for the weather, sound, HUD, level, door, trigger, inventory and weapon ids
// (100..251, but the goal state); true for an id it does not handle.
bool MsafePerformLevel(uint8_t id, msafe_struct* ms);
// Whether an id can address one player (its state on).
bool MsafePlayerTargeted(uint8_t id);

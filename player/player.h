// The player records as far as the object code reads them, and the players' code that object
// creation and deletion call. The players' code grows the record to its full layout; until then
// the calls below do nothing but what is written, and a test may install an observer
// (Player_code_observer).
#pragma once

#include <cstdint>

struct object;

constexpr int MAX_PLAYERS = 32;
// Weapon batteries of a player ship.
constexpr int MAX_PLAYER_WEAPONS = 21;

struct player {
  int32_t ship_index;       // index of the ship kind in Ships
  uint8_t num_low_bit;      // the player number's lowest bit (set when the ship object is made)
  object* guided_missile;   // the guided missile the player is flying, or null
  object* timeout_missile;  // the timeout missile in flight, or null
  uint8_t keys;             // key bits the player holds (doors ask for them)
};

extern player Players[MAX_PLAYERS];
// The local player's number.
extern int32_t Player_num;
// Slot of the auxiliary camera object, -1 none.
extern int32_t Aux_camera_objnum;
// Model of dropped markers, -1 until the markers are set up.
extern int32_t Marker_polynum;

// Clears an object's live weapon-battery state (its weapon_batteries records).
void WBClearInfo(object* obj);
// Removes an object handle from every player's inventory.
void InventoryRemoveObject(uint32_t handle);

// What a test installs to watch the calls above (null members are not called).
struct player_code_observer {
  void (*wb_clear_info)(object* obj);
  void (*inventory_remove)(uint32_t handle);
};
extern player_code_observer Player_code_observer;

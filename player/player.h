// The player records as far as the object code reads them, and the players' code that object
// creation and deletion call. The players' code grows the record to its full layout; until then
// the calls below do nothing but what is written; tests record them through
// PlayerCodeInstallTestCalls.
#pragma once

#include <cstdint>

struct object;

constexpr int MAX_PLAYERS = 32;
// Weapon batteries of a player ship.
constexpr int MAX_PLAYER_WEAPONS = 21;
// player::flags bits.
constexpr uint32_t PLAYER_FLAGS_DYING = 0x4;  // the death sequence is running
constexpr uint32_t PLAYER_FLAGS_DEAD = 0x8;   // the ship exploded and waits for the respawn

struct player {
  int32_t ship_index;       // index of the ship kind in Ships
  uint8_t num_low_bit;      // the player number's lowest bit (set when the ship object is made)
  object* guided_missile;   // the guided missile the player is flying, or null
  object* timeout_missile;  // the timeout missile in flight, or null
  uint32_t flags;           // PLAYER_FLAGS_ bits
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

// The calls above as a record, for tests.
struct player_code_calls {
  void (*wb_clear_info)(object* obj);
  void (*inventory_remove)(uint32_t handle);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void PlayerCodeInstallTestCalls(const player_code_calls* calls);

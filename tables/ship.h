// The ship table: 30 kinds of player ship, filled from ship pages. The players' code copies a
// ship's physics values, size and models into a player's object and fires its batteries; the
// menus and the multiplayer code find ships by name and index. Slots are never compacted.
#pragma once

#include <cstdint>

#include "player/weapon_battery_info.h"
#include "tables/page_subrecords.h"

constexpr int MAX_SHIPS = 30;
constexpr int SHIP_NAME_LEN = 36;  // 35 characters kept and a NUL
// ship_flags bit: the ship is in the default set of allowed ships.
constexpr int32_t SF_DEFAULT_ALLOW = 0x1;

// One kind of player ship. Defaults are those of a freshly allocated slot.
struct ship {
  char name[SHIP_NAME_LEN];  // unique, matched without case
  float size;                // 4.0
  physics_info phys_info;    // cleared, impact_dot_limit -1.0
  int32_t model_handle;      // -1 none
  int32_t dying_model_handle;
  int32_t medium_model_handle;
  int32_t low_model_handle;
  float full_detail_distance;    // 75.0
  float medium_detail_distance;  // 120.0
  static_wb_info static_wb[MAX_WBS_PER_OBJ];
  uint8_t battery_flags[MAX_WBS_PER_OBJ];  // read by the players' weapon code
  int32_t max_ammo[MAX_WBS_PER_OBJ];
  int32_t firing_sound[MAX_WBS_PER_OBJ];  // looped while the battery fires, -1 none
  int32_t shot_sound[MAX_WBS_PER_OBJ];    // played when the battery fires, -1 none
  int32_t spew_powerup[MAX_WBS_PER_OBJ];  // object kind of a powerup, -1 none
  char cockpit_name[SHIP_NAME_LEN];
  char aux_name[SHIP_NAME_LEN];
  float damage_scale;  // 1.0
  int32_t ship_flags;  // SF_ bits
  uint8_t used;
};

extern ship Ships[MAX_SHIPS];
// Slots in use.
extern int Num_ships;

// Clears all 30 records; none in use.
void InitShips();
// Takes the first unused slot from 0 up, gives it the defaults and marks it used. The slot, or -1
// when all 30 are used.
int AllocShip();
// Frees a used slot: the count drops, the used flag and the name are cleared. Others are ignored.
void FreeShip(int slot);
// -1 when no ship is loaded; else the first used slot from 1 up, or 0 when only slot 0 is used.
int GetNextShip();
// -1 when no ship is loaded; else (n taken as at most 30) the highest used slot below n, else the
// highest used slot above n, else n.
int GetPrevShip(int n);
// The used slot whose name equals name (case ignored), or -1.
int FindShipName(const char* name);
// Registers a ship model by file name without reading it yet; its handle, or -1.
int LoadShipModel(const char* name);
// The slot's model, or -1 for a slot outside the table.
int GetShipModel(int slot);

// The ship table: 30 kinds of player ship, filled from ship pages. Object creation reads a ship's
// models, size and physics values when it makes a player's ship object.
#pragma once

#include <cstdint>

#include "player/weapon_battery_info.h"
#include "tables/page_subrecords.h"

constexpr int MAX_SHIPS = 30;
constexpr int SHIP_NAME_LEN = 36;

struct ship {
  char name[SHIP_NAME_LEN];
  float size;
  physics_info phys_info;
  int32_t model_handle;
  int32_t dying_model_handle;
  int32_t medium_model_handle;
  int32_t low_model_handle;
  float full_detail_distance;
  float medium_detail_distance;
  static_wb_info static_wb[MAX_WBS_PER_OBJ];
  uint8_t battery_flags[MAX_WBS_PER_OBJ];
  int32_t max_ammo[MAX_WBS_PER_OBJ];
  int32_t firing_sound[MAX_WBS_PER_OBJ];
  int32_t shot_sound[MAX_WBS_PER_OBJ];
  int32_t spew_powerup[MAX_WBS_PER_OBJ];
  char cockpit_name[SHIP_NAME_LEN];
  char aux_name[SHIP_NAME_LEN];
  float damage_scale;
  int32_t ship_flags;
  uint8_t used;
};

extern ship Ships[MAX_SHIPS];

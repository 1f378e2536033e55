// Saved-game images of a player's records: the player record (536 bytes, packed field by field in
// record order, its object references as handles and its inventories as zeros) and one weapon
// battery's state (108 bytes). Unpack refuses values the player code cannot run: counts and
// indices beyond their arrays, a callsign without its NUL, floats that are not finite.
#pragma once

#include <cstdint>

#include "player/player.h"
#include "player/weapon_battery_info.h"

constexpr int PLAYER_IMAGE_SIZE = 536;
constexpr int DYNAMIC_WB_IMAGE_SIZE = 108;
// Where the image keeps the guided missile's handle (0 none).
constexpr int PLAYER_IMAGE_GUIDED_AT = 460;

void PlayerPack(const player& p, uint8_t out[PLAYER_IMAGE_SIZE]);
// Writes every field but the inventories (which stay as they are), the two missile references
// (handed back as handles, 0 none, for the caller to resolve) and the logo texture slot (a slot
// of the running program).
bool PlayerUnpack(const uint8_t in[PLAYER_IMAGE_SIZE], player* out, uint32_t* guided_handle, uint32_t* timeout_handle);

void DynamicWBPack(const dynamic_wb_info& wb, uint8_t out[DYNAMIC_WB_IMAGE_SIZE]);
bool DynamicWBUnpack(const uint8_t in[DYNAMIC_WB_IMAGE_SIZE], dynamic_wb_info* out);

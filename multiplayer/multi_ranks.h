// Small services of the server to its clients: rank points and rank changes in tracker games, the
// order to fly another ship, the stripping of a player's weapons, broken glass, and the guidebot
// that replaces a leaving player's. The simulation's part of them (ranks after a kill, the strip,
// the ability removal, the guidebot release) is declared in multi_objects.h.
#pragma once

#include <cstdint>

constexpr uint8_t MP_REMOVE_ABILITY = 113;
constexpr uint8_t MP_CHANGE_RANK = 117;
constexpr uint8_t MP_INITIAL_RANK = 120;
constexpr uint8_t MP_STRIP_PLAYER = 122;
constexpr int MP_REMOVE_ABILITY_LEN = 11;
constexpr int MP_INITIAL_RANK_LEN = 8;
constexpr int MP_STRIP_PLAYER_LEN = 4;
// An announcement's text is cut to this many characters.
constexpr int MULTI_RANK_TEXT_MAX = 254;
// Rank points from which each rank index 1..9 starts.
constexpr float MULTI_RANK_BANDS[9] = {600, 900, 1200, 1500, 1800, 2100, 2400, 2600, 3000};

// The rank index 0..9 of some points (negative, or no number: 0).
int MultiRankIndex(float points);
// The tier 1..10 of some points, cut to a whole number first.
int MultiGetRankTier(float points);
// Server: MP_CHANGE_RANK with the announcement and the player's current points to every playing
// client, then the same packet handled here.
void MultiSendChangeRank(int slot, const char* text, bool promoted);
// Server: orders a joining client to fly the named ship instead of the one it asked for.
void MultiSendBashPlayerShip(int slot, const char* ship_name);
// The handlers of 112, 113, 117, 118, 120 and 122 (called with the level's handlers).
void MultiInstallRankHandlers();

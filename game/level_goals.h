// The level goals: up to 32 goals of up to 12 items each, completed when the world reports an event
// on a watched room, object or trigger, or by the whole team's position, announced once, sorted into
// the primary and secondary lists, and stored as the versioned goal block of levels and saved games.
#pragma once

#include <cstdint>

// The goal records, the goal table Level_goals and its calls are declared in game/game_calls.h:
// the world, the simulation and the multisafe calls inform and set the goals.
#include "game/game_calls.h"

// Global goal flag: the announcement that no primary goal is left has been made.
constexpr uint32_t LGG_PRIMARIES_DONE = 0x2;

// Longest texts the goal block holds.
constexpr int GOAL_NAME_MAX = 255;
constexpr int GOAL_TEXT1_MAX = 255;
constexpr int GOAL_TEXT23_MAX = 2559;
// Version the goal block is written in.
constexpr int GOAL_BLOCK_VERSION = 4;

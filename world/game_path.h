// Game paths: named point sequences that level designers place for robots, cinematics and
// scripts, in a fixed table of 300 that the level file's PATH chunk fills.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

constexpr int MAX_GAME_PATHS = 300;         // records of Game_paths
constexpr int MAX_NODES_PER_PATH = 100;     // nodes a path holds
constexpr int MAX_GAME_PATH_NAME_LEN = 35;  // name field, terminating zero included

// One point of a path.
struct game_path_node {
  vector pos;     // the point
  int32_t room;   // room (or terrain cell, bit 31) of the point
  int32_t flags;  // as stored in the level file
  vector fvec;    // forward direction at the point
  vector uvec;    // up direction at the point
};

// One path.
struct game_path {
  game_path_node* nodes;              // heap array for MAX_NODES_PER_PATH nodes, null when unused
  int32_t num_nodes;                  // nodes in use
  char name[MAX_GAME_PATH_NAME_LEN];  // at most 34 characters and a terminating zero
  uint8_t flags;                      // as stored in the level file
  uint8_t used;                       // 1 while the record holds a path
};

// The table and the number of paths the level brought.
extern game_path Game_paths[MAX_GAME_PATHS];
extern int32_t Num_game_paths;

// Frees every used path (not on the first call since program start) and clears the table.
void ResetGamePaths();
// Frees one used path and uncounts it; nothing for a path not in use or a number out of range.
void FreeGamePath(int n);
// Takes path n (0..MAX_GAME_PATHS-1, not in use) for the level reader: allocates its node array,
// names it (cut to 34 characters), sets flags, marks it used and counts it. False when n is out of
// range, in use, or memory runs out.
bool AllocGamePath(int n, const char* name, uint8_t flags);
// The first used path whose name equals name without regard to case; -1 when none or name is null.
int FindGamePathByName(const char* name);

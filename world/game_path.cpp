// The game-path table: reset, free and look-up by name.
#include "world/game_path.h"

#include <strings.h>

#include <cstring>

#include "platform/log.h"
#include "platform/mem.h"

// Keeps a fixed table in which a record's used flag decides whether it owns a heap node array;
// taking and freeing a record keep flag, array and count in step. The first reset clears flags
// without freeing, so it has to come before any path is taken.
game_path Game_paths[MAX_GAME_PATHS];
int32_t Num_game_paths = 0;

namespace {
bool g_paths_reset_once = false;
}

void FreeGamePath(int n) {
  // The used test makes a second free of the same path harmless: the count drops once per path.
  if (n < 0 || n >= MAX_GAME_PATHS || !Game_paths[n].used) return;
  game_path& p = Game_paths[n];
  mem_Free(p.nodes);
  p.nodes = nullptr;
  LOG_DEBUG("Path %d lost some", n);
  p.num_nodes = 0;
  p.used = 0;
  Num_game_paths--;
}

void ResetGamePaths() {
  if (g_paths_reset_once) {
    for (int i = 0; i < MAX_GAME_PATHS; i++) FreeGamePath(i);
  }
  g_paths_reset_once = true;
  for (game_path& p : Game_paths) {
    p.num_nodes = 0;
    p.used = 0;
  }
  Num_game_paths = 0;
}

bool AllocGamePath(int n, const char* name, uint8_t flags) {
  if (n < 0 || n >= MAX_GAME_PATHS || Game_paths[n].used) return false;
  game_path& p = Game_paths[n];
  p.nodes = static_cast<game_path_node*>(mem_Alloc(static_cast<int>(sizeof(game_path_node) * MAX_NODES_PER_PATH)));
  // Leaving here keeps the record unused and uncounted, so the slot can be tried again.
  if (!p.nodes) return false;
  std::memset(static_cast<void*>(p.nodes), 0, sizeof(game_path_node) * MAX_NODES_PER_PATH);
  // A 40-character name gives len 34, and the terminating zero lands in name[34], the last byte.
  size_t len = name ? strnlen(name, MAX_GAME_PATH_NAME_LEN - 1) : 0;
  if (len) std::memcpy(p.name, name, len);
  p.name[len] = '\0';
  p.num_nodes = 0;
  p.flags = flags;
  p.used = 1;
  Num_game_paths++;
  return true;
}

int FindGamePathByName(const char* name) {
  if (!name) return -1;
  // Scans the whole table because callers choose the slot numbers, so used records can have gaps
  // between them.
  for (int i = 0; i < MAX_GAME_PATHS; i++) {
    if (Game_paths[i].used && strcasecmp(Game_paths[i].name, name) == 0) return i;
  }
  return -1;
}

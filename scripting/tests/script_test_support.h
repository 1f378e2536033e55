// What the script-function tests share: caller storage prefilled with 0xCC that tells how many
// bytes a get wrote, and a run of the game probe module's InitializeDLL with its settings in the
// environment, its trace the oracle.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "scripting/script_modules.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/script_world_kit.h"
#include "tests/support/world_kit.h"
#include "world/terrain.h"

namespace script_test {

constexpr uint8_t kFill = 0xCC;
constexpr size_t kStorage = 512;

// Storage prefilled with 0xCC; how many leading bytes a call changed (a value never ends in a 0xCC
// byte here, so the last changed byte ends what was written).
struct storage {
  uint8_t bytes[kStorage];
  storage() { memset(bytes, kFill, sizeof bytes); }
  size_t written() const {
    size_t n = kStorage;
    while (n > 0 && bytes[n - 1] == kFill) n--;
    return n;
  }
  bool untouched() const { return written() == 0; }
  template <typename T>
  T as() const {
    T v;
    memcpy(&v, bytes, sizeof v);
    return v;
  }
};

// A new object kind of a type and name; an AI kind (controlled by the AI, with physics) gets weapon
// battery definitions when weapons is set. Its index, or -1.
inline int Kind(uint8_t type, const char* name, bool ai = false, bool weapons = false) {
  const int k = AllocObjectInfo(type, ai, weapons, ai);
  EXPECT_GE(k, 0);
  if (k < 0) return k;
  snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
  if (ai) Object_info[k].flags |= OIF_CONTROL_AI | OIF_USES_PHYSICS;
  return k;
}

// A single-player game at time 3 in two rooms joined by a portal, with empty object, kind, ship,
// player and model tables, models and files looked up in search_dir, and no paths, matcens or level
// goals; false when the rooms or the search path could not be made.
inline bool MakeTwoRoomWorld(const std::string& search_dir) {
  ks_test::ClearKitRooms();
  if (!ks_test::MakeTwoRoomsWithPortal(0, 1)) return false;
  ks_test::BuildKitBoxes();
  for (terrain_cell& c : Terrain_cells) c.objects = -1;
  InitObjectInfoTable();
  memset(Ships, 0, sizeof Ships);
  for (player& p : Players) p = player{};
  Player_num = 0;
  GameModeFlags = 1;
  Netgame = {};
  DemoState = DS_NONE;
  Game_time = 3.0f;
  InitObjects();
  collide_init_table();
  angle_InitTables();
  cf_ClearSearchPaths();
  if (!cf_AddSearchPath(search_dir.c_str())) return false;
  InitPolyModels();
  ks_test::ClearScriptWorld();
  return true;
}

// Frees what the tests' worlds made: objects, kinds, models, the search paths and the rooms.
inline void FreeTestWorld() {
  FreeAllObjects();
  FreeAllObjectInfo();
  FreeAllPolyModels();
  cf_ClearSearchPaths();
  ks_test::ClearKitRooms();
}

// Loads the game probe (modules/ks_probe_game.so) on its own, runs its InitializeDLL with a freshly
// filled table and the settings in the environment (and KS_PROBE_TRACE naming trace_file), unloads
// it and answers the trace lines that start with prefix.
inline std::vector<std::string> RunGameProbe(const std::vector<std::pair<std::string, std::string>>& settings,
                                             const std::string& trace_file, const std::string& prefix) {
  ScriptApiTable table{};
  Daravu_FillApiTable(&table);
  const std::string path = std::string(KS_BINARY_DIR) + "/modules/ks_probe_game.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    ADD_FAILURE() << dlerror();
    return {};
  }
  auto init = reinterpret_cast<int32_t (*)(ScriptApiTable*)>(dlsym(lib, "InitializeDLL"));
  EXPECT_NE(init, nullptr);
  setenv("KS_PROBE_TRACE", trace_file.c_str(), 1);
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
  if (init) EXPECT_EQ(init(&table), 1);
  for (const auto& [name, value] : settings) unsetenv(name.c_str());
  unsetenv("KS_PROBE_TRACE");
  dlclose(lib);
  std::ifstream in(trace_file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace script_test

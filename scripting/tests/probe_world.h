// The small world the scripting tests run the probe modules in: the probes copied into a temporary
// base directory as "lvl" (the level probe), "robots" and "other" (game probes), this machine the
// server, two triggers (face 1 holds the level probe's script 7) and an object kind "probe" whose
// default script is in "robots". Shared by the event and state tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_timers.h"
#include "tests/support/tempdir.h"
#include "world/door_table.h"
#include "world/trigger.h"

namespace probe_world {

// The probes' settings in the environment.
inline void ClearProbeSettings() {
  for (const char* name : {"KS_PROBE_ANSWERS", "KS_PROBE_TIMER", "KS_PROBE_STATE"}) unsetenv(name);
}

// Builds the world in base (the probes trace to base/trace.txt); the probe kind's index, -1 when
// no kind could be made.
inline int Start(const ks_test::TempDir& base) {
  namespace fs = std::filesystem;
  snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
  setenv("KS_PROBE_TRACE", base.file("trace.txt").c_str(), 1);
  ClearProbeSettings();
  GameModeFlags = 1;
  Netgame.local_role = LR_SERVER;
  const fs::path modules = fs::path(KS_BINARY_DIR) / "modules";
  fs::copy_file(modules / "ks_probe_level.so", base.file("lvl.so"), fs::copy_options::overwrite_existing);
  fs::copy_file(modules / "ks_probe_game.so", base.file("robots.so"), fs::copy_options::overwrite_existing);
  fs::copy_file(modules / "ks_probe_game.so", base.file("other.so"), fs::copy_options::overwrite_existing);
  InitObjects();
  InitObjectInfoTable();
  ResetDoorTable();
  InitTriggers();
  Num_triggers = 2;
  for (int i = 0; i < 2; i++) {
    Triggers[i].room = 0;
    Triggers[i].face = i;
  }
  Daravu_InitModuleLoader();
  Daravu_ClearAllTimers();
  Daravu_EnableEventDelivery();
  Daravu_EnableCreateEvents();
  const int kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  if (kind < 0) return -1;
  snprintf(Object_info[kind].name, sizeof Object_info[kind].name, "probe");
  snprintf(Object_info[kind].module_name, sizeof Object_info[kind].module_name, "robots");
  return kind;
}

// Ends the level, frees every module and clears what Start set.
inline void End() {
  GameModeFlags = 1;
  Daravu_CleanupLevel();
  Daravu_ShutdownModuleLoader();
  InitObjects();
  FreeAllObjectInfo();
  ResetDoorTable();
  InitTriggers();
  Daravu_ClearAllTimers();
  GameModeFlags = 0;
  unsetenv("KS_PROBE_TRACE");
  ClearProbeSettings();
  Base_directory[0] = 0;
}

}  // namespace probe_world

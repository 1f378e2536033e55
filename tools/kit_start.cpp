// The start-up's data steps in the game's order, on a kit directory.
#include "tools/kit_start.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "files/vclip.h"
#include "platform/game_globals.h"
#include "game/game_main.h"
#include "game/mission.h"
#include "objects/fireball.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "render/polymodel.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "sound/sound_files.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tests/support/level_setup.h"
#include "tools/kit.h"
#include "tools/kit_strings.h"
#include "world/door_table.h"
#include "world/room.h"
#include "world/terrain.h"

namespace ks_kit {

int StartKitData(const std::string& dir) {
  std::snprintf(Base_directory, sizeof Base_directory, "%s", dir.c_str());
  cf_ClearSearchPaths();
  bm_InitBitmaps();
  ks_test::StartLevelWorld();
  if (mng_InitTableFiles() != 1) return 0;
  const int hog = cf_MountLibrary(std::filesystem::path(Base_directory) / KIT_BASE_ARCHIVE);
  InitObjectInfoTable();
  InitWeapons();
  ResetVClipTable();
  InitMission();
  InitShips();
  InstallSeams();
  ClearSoundTables();
  InitPolyModels();
  ResetDoorTable();
  InitGamefiles();
  return hog > 0 ? hog : 0;
}

bool LoadKitTables() {
  if (mng_LoadAllPages(0) != 1) return false;
  InitObjectSystem();
  InitFireballs();
  InitPlayers();
  return true;
}

namespace {
// The table KitStringTable put in the global one, freed by the next call.
char** g_kit_strings = nullptr;
}  // namespace

int KitStringTable() {
  if (String_table && String_table == g_kit_strings)
    FreeStringTable(String_table, String_table_count);
  else if (String_table)
    FreeGlobalStringTable();
  String_table = g_kit_strings = nullptr;
  String_table_count = 0;
  // Read with the game's string-file reader, not its start-up load, which acts once per process: a
  // game started after this (in a forked child) loads the table itself, as a fresh one does.
  char** table = nullptr;
  int count = 0;
  if (!CreateStringTable(KIT_STRING_FILE, &table, &count) || count <= 0) {
    FreeStringTable(table, count);
    return 0;
  }
  String_table = g_kit_strings = table;
  String_table_count = count;
  return count;
}

int StartKitModules(const std::string& temp_dir) {
  std::error_code ec;
  std::filesystem::create_directories(temp_dir, ec);
  Temp_directory = temp_dir;
  Daravu_InitModuleLoader();
  const int hog = cf_MountLibrary(std::filesystem::path(Base_directory) / KIT_MODULE_ARCHIVE);
  if (hog <= 0) return 0;
  if (Daravu_ExtractScriptsFromHog(hog, false) <= 0) {
    cf_UnmountLibrary(hog);
    return 0;
  }
  Script_event_mask |= SCRIPT_EVENTS_LEVEL;
  return hog;
}

void StopKitModules(int hog) {
  Daravu_ShutdownModuleLoader();
  Daravu_ClearExtractedScripts(false);
  if (hog > 0) cf_UnmountLibrary(hog);
  Temp_directory.clear();
}

void StopKitData(int hog) {
  ResetMission();
  FreeAllRooms();
  FreeAllObjects();
  InitObjects();
  // The terrain's lightmap handles outlive a later lm_InitLightmaps, which frees what they name: a
  // game started after this one (in a forked child) would take them for its own.
  FreeTerrainTables();
  FreeAllObjectInfo();
  // The tables StartKitData set up afresh, emptied again: the game's own start-up fills them without
  // emptying them first, and a network game's join digest counts every ship in use.
  InitWeapons();
  ResetVClipTable();
  InitShips();
  ResetDoorTable();
  InitGamefiles();
  FreeAllPolyModels();
  ClearSoundTables();
  if (hog > 0) cf_UnmountLibrary(hog);
  cf_ClearSearchPaths();
  Base_directory[0] = 0;
}

}  // namespace ks_kit

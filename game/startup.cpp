// System start-up: the tuning before the game main, the two start-up halves and their helpers (I/O
// and directories, the temporary directory, the string table). Every step runs through
// RunMainStep, which names it in the debug log; every failure that leaves the game unable to
// run ends the program through Error.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "files/bitmap.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "game/cinematic.h"
#include "game/frame_time.h"
#include "platform/game_globals.h"
#include "game/game_main.h"
#include "game/game_main_local.h"
#include "common/game_mode.h"
#include "game/game_settings.h"
#include "game/init_message.h"
#include "game/mission.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "menus/pilot_menu.h"
#include "multiplayer/multi_packets.h"
#include "common/netgame.h"
#include "net/networking.h"
#include "objects/fireball.h"
#include "objects/vis_effect.h"
#include "objects/matcen.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/appdatabase.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "player/controls.h"
#include "player/player.h"
#include "tables/ship.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "scripting/script_modules.h"
#include "common/dedicated.h"
#include "services/server.h"
#include "gamesound/ambient.h"
#include "gamesound/hlsound.h"
#include "sound/movie.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "sound/voices.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "telcom/telcom.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "ui/ui_skin.h"
#include "view/screen_mode.h"
#include "world/door_table.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

program_version Program_version{};
float Mouse_sensitivity = 0;
float Mouselook_sensitivity = 0;
bool Use_multi_bitmaps = true;

namespace {

// String-table entries of start-up.
constexpr int TXT_LOADING_TABLES = 123;
constexpr int TXT_TABLE_FILE_ERROR = 124;
constexpr int TXT_INIT_GAME = 125;
constexpr int TXT_DEDICATED_CONFIG = 558;

// Degrees to angle units (65536 to a turn).
constexpr float DEGREES_TO_ANGLE = 182.04444885253906f;
// The value written and read back by the temporary directory's test.
constexpr int32_t TEMP_TEST_VALUE = 86;
// The longest minimum frame interval "-framecap" can ask for, in milliseconds.
constexpr int32_t MAX_FRAME_CAP_MS = 1000;

bool g_expansion = false;
int g_script_hog = 0;
bool g_strings_loaded = false;

// The number after the option, when it is a whole decimal number; false for a missing value, text
// or anything after the digits.
bool ArgNumber(int index, double* value) {
  const char* text = GetArgValue(index);
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const double v = strtod(text, &end);
  if (end == text || *end || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// A port from "+host", "-useport" or "-tqrport": false (with a warning) outside 1..65535.
bool ArgPort(int index, uint16_t* port) {
  double v = 0;
  if (!ArgNumber(index, &v) || v != std::floor(v) || v < 1 || v > 65535) {
    LOG_WARNING("Ignoring %s: \"%s\" is not a port from 1 to 65535.", GetArg(index), GetArgValue(index));
    return false;
  }
  *port = static_cast<uint16_t>(v);
  return true;
}

// Base directory: "-setdir", else the executable's directory with "-useexedir", else the current
// directory.
void ChooseBaseDirectory() {
  if (int i = FindArg("-setdir"); i && *GetArgValue(i)) {
    // A relative directory is taken from where the game was started, once: the game later makes
    // the base directory its working directory and builds every path on it.
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(GetArgValue(i), ec);
    snprintf(Base_directory, sizeof Base_directory, "%s", ec ? GetArgValue(i) : dir.lexically_normal().c_str());
  } else if (FindArg("-useexedir")) {
    char path[BASE_DIRECTORY_SIZE];
    if (!ddio_GetBinaryPath(path, sizeof path)) Error("Failed to get executable path\n");
    std::string dir = std::filesystem::path(path).parent_path().string();
    snprintf(Base_directory, sizeof Base_directory, "%s", dir.c_str());
    LOG_INFO("Using working directory of %s", Base_directory);
  } else {
    ddio_StoreCurrentDir();
  }
}

// Mounts name from the base directory; its handle, 0 when missing.
int MountBaseArchive(const char* name) { return cf_MountLibrary(std::filesystem::path(Base_directory) / name); }

[[noreturn]] void TempDirectoryError() {
  Error("Unable to set temporary directory to: \"%s\"", Temp_directory.string().c_str());
}

// Writes the test value into a new file in the temporary directory, reads it back and removes it.
void TestTempDirectory() {
  std::filesystem::path name;
  try {
    name = ddio_MakeTempFileName(Temp_directory, "kst");
  } catch (const std::filesystem::filesystem_error& e) {
    LOG_WARNING("%s", e.what());
  }
  if (name.empty()) {
    LOG_WARNING("Unable to get temp file name");
    TempDirectoryError();
  }
  std::error_code ec;
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) {
    LOG_WARNING("Unable to open temp file name for writing");
    std::filesystem::remove(name, ec);
    TempDirectoryError();
  }
  const int32_t value = TEMP_TEST_VALUE;
  const bool written = fwrite(&value, sizeof value, 1, f) == 1;
  if (fclose(f) != 0 || !written) {
    LOG_WARNING("Unable to open temp file name for writing");
    std::filesystem::remove(name, ec);
    TempDirectoryError();
  }
  f = fopen(name.c_str(), "rb");
  if (!f) {
    LOG_WARNING("Unable to open temp file name for reading");
    std::filesystem::remove(name, ec);
    TempDirectoryError();
  }
  int32_t back = 0;
  if (fread(&back, sizeof back, 1, f) != 1 || back != TEMP_TEST_VALUE) {
    LOG_WARNING("Temp file verify failed");
    fclose(f);
    std::filesystem::remove(name, ec);
    TempDirectoryError();
  }
  fclose(f);
  if (!std::filesystem::remove(name, ec) || ec) {
    LOG_WARNING("Unable to remove %s: %s", name.c_str(), ec ? ec.message().c_str() : "not found");
    TempDirectoryError();
  }
}

}  // namespace

void PreInitKSSystems() {
  InitErrorReporting();
  if (FindArg("-lowmem")) Low_memory_mode = true;
  if (FindArg("-superlowmem")) Low_memory_mode = Super_low_memory_mode = true;
  if (FindArg("-dedicated")) Low_memory_mode = true;
  mem_Init();
  // After mem_Init, so it wins over the machine's own choice.
  if (FindArg("-himem")) Low_memory_mode = Super_low_memory_mode = false;
  ReadTuningOptions();
  // Before any text is queued.
  grtext_UnscrambleWordList();
}

void ReadTuningOptions() {
  if (FindArg("-nomultibmp")) Use_multi_bitmaps = false;
  double value = 0;
  // Read and logged only: the frame cap below decides the minimum frame time.
  if (int i = FindArg("-limitframe"); i && ArgNumber(i, &value) && std::fabs(value) < 1e9)
    LOG_INFO("PreInitKSSystems: Using %d as a minimum frametime", static_cast<int>(value));
  Frame_cap_ms = 16;
  int i = FindArg("-framecap");
  if (i && ArgNumber(i, &value) && value > 0) {
    // Below one frame a second the interval is held to one second, so that it always fits.
    const float ms = (1.0f / static_cast<float>(value)) * 1000.0f;
    Frame_cap_ms = ms < MAX_FRAME_CAP_MS ? static_cast<int32_t>(ms) : MAX_FRAME_CAP_MS;
    LOG_INFO("PreInitKSSystems: Using %d as a minimum frametime", Frame_cap_ms);
  } else {
    LOG_INFO("PreInitKSSystems: Using default framecap of 60");
  }
  if (int m = FindArg("-mlooksens"); m && ArgNumber(m, &value)) {
    Mouselook_sensitivity = static_cast<float>(value) * DEGREES_TO_ANGLE;
    LOG_INFO("PreInitKSSystems: Using mouselook sensitivity of %f", Mouselook_sensitivity);
  }
  if (int m = FindArg("-mousesens"); m && ArgNumber(m, &value)) {
    Mouse_sensitivity = static_cast<float>(value);
    LOG_INFO("PreInitKSSystems: Using mouse sensitivity of %f", Mouse_sensitivity);
  }
}

void ReadPortOptions() {
  int i = FindArg("+host");
  if (!i) i = FindArg("-useport");
  if (i) ArgPort(i, &Game_port);
  // A copy of the game started without a port moves off a busy default by itself; a server keeps
  // the port its players were told.
  Game_port_may_move = !i && !FindArg("-dedicated");
  if (int t = FindArg("-tqrport")) ArgPort(t, &Tracker_port);
}

void InitIOSystems() {
  ChooseBaseDirectory();
  ddio_RestoreCurrentDir();
  if (App) App->set_defer_handler(GameDeferHandler);
  ShowInitMessage("Initializing DDIO systems.", -1);
  if (!RunMainStep("ddio_Init", [] {
        ddio_init_info info{};
        info.obj = App;
        return ddio_Init(&info);
      }))
    Error("I/O initialization failed.");
  ShowInitMessage("Reading settings.", -1);
  RunMainStep("LoadGameSettings", [] {
    LoadGameSettings();
    ks_SetQuitHook(GameQuitHook);
  });
  ShowInitMessage("Setting up temp directory.", -1);
  RunMainStep("SetupTempDirectory", SetupTempDirectory);
  LOG_DEBUG("Removing any temp files left over from last execution");
  RunMainStep("DeleteTempFiles", DeleteTempFiles);
  if (!RunMainStep("mng_InitTableFiles", [] { return mng_InitTableFiles() != 0; }))
    Error("%s", TableText(TXT_TABLE_FILE_ERROR, "Unable to set up the table files."));
  ShowInitMessage("Checking for HOG files.", -1);
  RunMainStep("MountDataArchives", MountDataArchives);
  ShowInitMessage("Initializing debug graph.", -1);
  ShowInitMessage("Initializing DARAVU.", -1);
  RunMainStep("Daravu_InitModuleLoader", Daravu_InitModuleLoader);
  RunMainStep("Daravu_ExtractScriptsFromHog", [] { Daravu_ExtractScriptsFromHog(g_script_hog, false); });
}

void SetupTempDirectory() {
  LOG_INFO("Setting up temp directory");
  std::error_code ec;
  if (int i = FindArg("-tempdir"); i && *GetArgValue(i)) {
    Temp_directory = GetArgValue(i);
  } else {
    std::filesystem::path user = ddio_UserTempDirectory(ec);
    if (user.empty()) Error("Could not find temporary directory: \"%s\"", ec.message().c_str());
    Temp_directory = user / "Kestrun3" / "cache";
  }
  std::filesystem::create_directories(Temp_directory, ec);
  if (ec || !std::filesystem::is_directory(Temp_directory, ec))
    Error("Could not create temporary directory: \"%s\"", Temp_directory.string().c_str());
  TestTempDirectory();
  LOG_INFO("Temp directory set to: %s", Temp_directory.string().c_str());
  bool locked = false;
  try {
    locked = ddio_AcquireLockFile(Temp_directory);
  } catch (const std::filesystem::filesystem_error& e) {
    LOG_WARNING("%s", e.what());
  }
  if (!locked) {
    // The usual cause is a second copy started by the same user: say so, and how to run it anyway.
    const uint32_t holder = ddio_LockFileHolder(Temp_directory);
    char who[160];
    if (holder)
      snprintf(who, sizeof who, "Another copy of Kestrun 3 (process %u) is using this directory.", holder);
    else
      snprintf(who, sizeof who, "Another copy of Kestrun 3 may be using this directory.");
    const char how[] = "To run this copy beside it, give it a temporary directory of its own: -tempdir <dir>";
    LOG_ERROR("Lock file NOT created in temp dir %s", Temp_directory.string().c_str());
    LOG_ERROR("%s %s", who, how);
    Error("Unable to set temporary directory to: \"%s\"\nUnable to create lock file\n%s\n%s",
          Temp_directory.string().c_str(), who, how);
  }
  ddio_RestoreCurrentDir();
}

void DeleteTempFiles() {
  // The names are gathered first, so that removing does not disturb the walk.
  std::vector<std::filesystem::path> found;
  try {
    ddio_ForEachMatchingFile(Temp_directory, "ks[smocti].+\\.tmp",
                             [&found](const std::filesystem::path& p) { found.push_back(p); });
  } catch (const std::filesystem::filesystem_error& e) {
    LOG_WARNING("Unable to list temporary files in %s: %s", Temp_directory.string().c_str(), e.what());
  }
  for (const std::filesystem::path& p : found) {
    std::error_code ec;
    if (!std::filesystem::remove(p, ec) || ec)
      LOG_WARNING("Unable to remove temporary file %s: %s\n", p.string().c_str(),
                  ec ? ec.message().c_str() : "not found");
  }
}

void InitStringTable() {
  int32_t language = 0;
  if (Database && !Database->read("LanguageType", &language, 4)) language = 0;
  if (language < 0 || language >= MAX_LANGUAGES) language = 0;
  SetLanguage(language);
  if (g_strings_loaded) return;
  // The table falls back to language 0 itself and restores the configured language.
  const int count = LoadGlobalStringTable();
  if (count <= 0) Error("Couldn't find the string table %s, or it holds no strings.", "KS.STR");
  g_strings_loaded = true;
  LOG_INFO("%d strings loaded from the string tables", count);
}

void MountDataArchives() {
  MountBaseArchive("ks.hog");
  if (!MountBaseArchive("extra1.hog")) MountBaseArchive("extra.hog");
  int expansion = MountBaseArchive("zand.hog");
  if (!expansion) expansion = MountBaseArchive("extra.hog");
  g_expansion = expansion != 0;
  Pilot_expansion_mounted = Expansion_present;
  MountBaseArchive("extra13.hog");
  g_script_hog = MountBaseArchive("ks-win.hog");
  if (int i = FindArg("-mission"); i && *GetArgValue(i)) {
    std::filesystem::path file = std::filesystem::path(GetArgValue(i)).filename().replace_extension(".mnk");
    std::filesystem::path path = std::filesystem::path(Base_directory) / "missions" / file;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists || ec == std::errc::permission_denied) cf_MountLibrary(path);
  }
}

bool Expansion_present() { return g_expansion; }

void InitCoreSystems() {
  ReadPortOptions();
  ShowInitMessage("Initializing I/O system.", -1);
  InitIOSystems();
  RunMainStep("InitStringTable", InitStringTable);

  ShowInitMessage("Initializing GFX", -1);
  RunMainStep("bm_InitBitmaps", bm_InitBitmaps);
  if (!RunMainStep("InitTextures", [] { return InitTextures() != 0; })) Error("Failed to initialize texture system.");

  ShowInitMessage("Loading fonts.", -1);
  RunMainStep("InitGameFonts", InitGameFonts);
  SetInitMessageScreenReady();

  RunMainStep("InitObjectInfoTable", InitObjectInfoTable);
  RunMainStep("ResetVClipTable", ResetVClipTable);
  RunMainStep("InitRooms", InitRooms);
  if (!Dedicated_server) RunMainStep("InitLightmapEntryPool", InitLightmapEntryPool);
  RunMainStep("InitFaceExtras", InitFaceExtras);
  RunMainStep("InitDynamicLighting", InitDynamicLighting);
  RunMainStep("InitMission", InitMission);
  RunMainStep("InitShips", InitShips);
  RunMainStep("fvi_InstallWorldQueries", InstallSeams);
  RunMainStep("InitMatcens", InitMatcens);
  RunMainStep("angle_InitTables", angle_InitTables);
  RunMainStep("game_srand", [] { game_srand(static_cast<int>(time(nullptr))); });
  RunMainStep("ClearSoundTables", ClearSoundTables);
  RunMainStep("AllocTerrainTables", AllocTerrainTables);
  RunMainStep("InitPolyModels", [] { InitPolyModels(); });
  RunMainStep("ResetDoorTable", ResetDoorTable);
  RunMainStep("InitGamefiles", InitGamefiles);
  if (!FindArg("-nonetwork")) {
    RunMainStep("nw_InitNetworking", nw_InitNetworking);
    RunMainStep("nw_InitSockets", nw_InitSockets);
  }
  if (int i = FindArg("-timeout")) {
    double minutes = 0;
    if (ArgNumber(i, &minutes) && minutes >= 0 && minutes <= 1e6) {
      Dedicated_timeout = static_cast<int>(minutes);
      Last_network_activity = timer_GetSeconds();
    } else {
      LOG_WARNING("Ignoring -timeout: \"%s\" is not a number of minutes.", GetArgValue(i));
    }
  }
  RunMainStep("gspy_Init", gspy_Init);
  RunMainStep("InitSoundLib", [] { Sound_system.InitSoundLib(App); });
  RunMainStep("InitMovieLayer", [] { InitMovieLayer(); });
}

void InitGameSystems() {
  RunMainStep("Cinematic_Init", Cinematic_Init);
  ShowInitMessage(GetTableString(TXT_LOADING_TABLES), -1);
  if (!RunMainStep("mng_LoadAllPages", [] { return mng_LoadAllPages(1) != 0; }))
    Error("Cannot load table file %s.", mng_table_filename);
  ShowInitMessage(GetTableString(TXT_INIT_GAME), -1);
  RunMainStep("Current_pilot.clean", [] { Current_pilot.clean(true); });
  RunMainStep("InitObjectSystem", InitObjectSystem);
  RunMainStep("InitVisEffects", InitVisEffects);

  SetInitMessageStep(GetTableString(TXT_INIT_GAME), 0.1f);
  RunMainStep("InitFireballs", InitFireballs);
  // The models' engine glow is the thrust ball's image.
  Model_glow_bitmap = Fireballs[FB_THRUST_BALL].image;
  ShowInitMessageProgress(1);

  RunMainStep("InitTriggers", InitTriggers);
  RunMainStep("InitVoices", [] { InitVoices(); });
  if (FindArg("-nomusic"))
    RunMainStep("KSMusicInit off", [] { KSMusicInit(false); });
  else
    RunMainStep("KSMusicInit on", [] { KSMusicInit(true); });
  RunMainStep("ReadAmbientData", ReadAmbientData);

  SetInitMessageStep(GetTableString(TXT_INIT_GAME), 0.4f);
  RunMainStep("TelComInit", TelComInit);
  RunMainStep("InitFrameTime", InitFrameTime);
  if (int i = FindArg("-aspect")) {
    double aspect = 0;
    if (ArgNumber(i, &aspect) && aspect > 0) g3_AspectOverride = static_cast<float>(aspect);
  }
  RunMainStep("ForceInit", ForceInit);
  RunMainStep("start the UI", [] {
    ui_Init(game_font_table[BRIEFING_FONT], 640, 480);
    ui_LoadCursor();
    newui_LoadDialogBitmaps();
  });
  RunMainStep("InitControls", InitControls);
  static bool close_registered = false;
  if (!close_registered) {
    close_registered = true;
    atexit(CloseControls);
    atexit(ui_Close);
    atexit(newui_FreeBitmapCache);
  }
  RunMainStep("InitPlayers", InitPlayers);

  SetInitMessageStep(GetTableString(TXT_INIT_GAME), 0.5f);
  RunMainStep("marker.bof", [] { Marker_polynum = LoadPolyModel("marker.bof", 0); });
  ShowInitMessageProgress(1);

  RunMainStep("PPic_InitDatabase", PPic_InitDatabase);
  FunctionMode = 5;
  // A game hosted from the menus starts from a new game's settings (packet rate, players, respawn
  // time): a connection module's host step and the game options window build on them.
  MultiSetDefaultNetgame();
  if (Dedicated_server) {
    GameModeFlags |= 0x24;
    Netgame.local_role = LR_SERVER;
    if (!RunMainStep("InitDedicatedServer", InitDedicatedServer)) {
      PrintDedicatedMessage("%s\n", GetTableString(TXT_DEDICATED_CONFIG));
      Error("Cannot load Dedicated Server config file.");
    }
  }
  MarkSystemsInitialised();
  FreeIntroPicture();
  RunMainStep("LoadControlBindingNames", LoadControlBindingNames);
}

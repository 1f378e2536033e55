// The game module: the dynamic library of a multiplayer game type, its loader (files
// "netgames/NAME.ksm": a library, or a HOG2 archive holding "NAME.so"), the information the menus
// ask of it, and the numbered events raised into it through the one shared dllinfo record.
// Modules are trusted local code: they are loaded only from the base directory's "netgames".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/module.h"
#include "platform/vecmat.h"

// Events raised into the game module (dllinfo fields as each raiser documents).
constexpr int GME_PLAYER_KILLED = 1280;
constexpr int GME_PLAYER_EXPLODED = 1281;
constexpr int GME_OBJECT_COLLIDED = 1282;
constexpr int GME_PLAYER_ROOM_CHANGED = 1283;
constexpr int GME_PLAYER_ENTERED = 1284;
constexpr int GME_PLAYER_LEFT = 1285;
constexpr int GME_GAME_CREATED = 1286;
constexpr int GME_LEVEL_STARTED = 1288;
constexpr int GME_OBJECT_DAMAGED = 1296;
constexpr int GME_JOIN_REQUEST = 1297;
constexpr int GME_PLAYER_CONTROLS = 1298;
constexpr int GME_WALL_COLLIDED = 1299;
constexpr int GME_OBJECT_ROOM_CHANGED = 1300;
constexpr int GME_OBJECT_DELETED = 1301;
constexpr int GME_OBJECT_DESTROYED = 1302;
constexpr int GME_CHOOSE_TEAM = 1303;
constexpr int GME_RELAY_OBJECT_COLLIDED = 1546;
constexpr int GME_RELAY_PLAYER_ROOM_CHANGED = 1547;
constexpr int GME_CUSTOM_DATA = 1552;
constexpr int GME_HUD_FRAME = 1553;
constexpr int GME_KEY = 1554;
constexpr int GME_INPUT_COMMAND = 1555;
constexpr int GME_LEVEL_ENDED = 1557;
constexpr int GME_RESULTS_FRAME = 1558;
constexpr int GME_MENU_REQUEST = 1561;
constexpr int GME_WEAPON_FIRED = 1568;
constexpr int GME_OBSERVER_STARTED = 1569;
constexpr int GME_OBSERVER_ENDED = 1570;
constexpr int GME_NAME_COLOR = 1571;
constexpr int GME_FRAME = 1572;
constexpr int GME_LEAVING = 1573;
constexpr int GME_RELAY_WALL_COLLIDED = 1574;
constexpr int GME_RELAY_OBJECT_ROOM_CHANGED = 1575;
constexpr int GME_TAUNT_PLAYED = 1578;
constexpr int GME_MACRO_MESSAGE = 1579;

// The object code's names of three of them.
constexpr int EVT_GAMEPLAYERCHANGESEG = GME_PLAYER_ROOM_CHANGED;
constexpr int EVT_GAMEOBJCHANGESEG = GME_OBJECT_ROOM_CHANGED;
constexpr int EVT_GAMEOBJDESTROYED = GME_OBJECT_DELETED;

// The one process-wide event record (96 bytes; modules read it in this layout). Fields an event
// does not name keep what an earlier event left in them.
struct dllinfo {
  int32_t subject_handle;  // the object the event is about, -1 none
  int32_t other_handle;    // the other object, -1 none
  void* data;
  char* text;
  int32_t key;
  int32_t result;  // the module's answer; 0 before every call
  float float_value;
  int32_t padding;
  int64_t int_value;
  vector hit_point;
  vector hit_normal;
  float hit_speed;
  float hit_dot;
  int32_t hit_room;
  int32_t hit_face;
  int32_t new_room;  // room or cell an object moved into
  int32_t old_room;  // room or cell it left
};
static_assert(sizeof(dllinfo) == 96 && offsetof(dllinfo, data) == 8 && offsetof(dllinfo, text) == 16 &&
                  offsetof(dllinfo, result) == 28 && offsetof(dllinfo, float_value) == 32 &&
                  offsetof(dllinfo, int_value) == 40 && offsetof(dllinfo, hit_point) == 48 &&
                  offsetof(dllinfo, hit_normal) == 60 && offsetof(dllinfo, hit_speed) == 72 &&
                  offsetof(dllinfo, hit_room) == 80 && offsetof(dllinfo, new_room) == 88 &&
                  offsetof(dllinfo, old_room) == 92,
              "game modules read the event record in this layout");

extern dllinfo DLLInfo;

// What a module says of itself (428 bytes, written by the module in this layout).
constexpr uint32_t GMI_TEAMS_VALID = 0x1;      // maximum_teams and preferred_teams mean something
constexpr uint32_t GMI_PREFERRED_VALID = 0x2;  // preferred_teams means something
constexpr int GAME_MODULE_REQUIREMENTS_LEN = 384;
struct game_module_info {
  uint32_t flags;
  int32_t maximum_teams;
  int32_t preferred_teams;
  char unused[32];
  char requirements[GAME_MODULE_REQUIREMENTS_LEN];  // comma-separated mission keywords
};
static_assert(sizeof(game_module_info) == 428 && offsetof(game_module_info, maximum_teams) == 4 &&
                  offsetof(game_module_info, preferred_teams) == 8 && offsetof(game_module_info, requirements) == 44,
              "game modules write their information in this layout");

// Size of the buffer GetDLLRequirements fills, with its NUL.
constexpr int GAME_REQUIREMENTS_BUFFER = 300;

// A game-module library as loaded: the library, the archive mounted for it (0 none) and the
// temporary copy it was loaded from (empty when loaded from the ".ksm" itself).
struct game_module_library {
  module_handle library;
  int archive = 0;
  std::filesystem::path temp_copy;
};

// Finds and loads "netgames/NAME.ksm" below the base directory (name may carry any extension; the
// file is found without regard to case). Refuses empty names and names holding '/', '\', ':' or
// "..". An archive's "NAME.so" is copied from that archive only into the per-user temporary
// directory; every file passes the module check before it is opened. True on success; on failure
// the record is left empty and nothing stays mounted or copied.
bool InitGameModule(const char* name, game_module_library* out);
// Unloads the library, unmounts its archive and deletes the temporary copy ("Couldn't delete the
// tmp dll" when that fails); the record is left empty. An empty record does nothing.
void CloseGameModule(game_module_library* lib);

// Makes the named module the current one (a loaded one is freed first); teams -1 takes the count
// from the module's information (1 when it cannot be had). 1 on success; 0 when the module does
// not load, lacks one of its four exports or refuses in DLLGameInit, and then no module is loaded.
int LoadGameDLL(const char* name, int teams);
// Unloads the current module, if any (DLLGameClose when its DLLGameInit ran).
void FreeGameDLL();
// Whether a game module is loaded (between a successful LoadGameDLL and FreeGameDLL).
bool GameModuleLoaded();
// Raises an event into the loaded module (result cleared first); nothing without a module or for
// a null record.
void CallGameDLL(int event, dllinfo* info);

// Loads the module just long enough to call its DLLGetGameInfo on the zeroed record; true on
// success. Use only while no module is loaded for play, or for another module than that one.
bool GetDLLGameInfo(const char* name, game_module_info* info);
// Copies the module's requirements into buffer (GAME_REQUIREMENTS_BUFFER bytes), cut at the last
// comma when longer; the number of listed requirements (an empty text counts 1), or -1 when the
// module's information cannot be had (buffer untouched).
int GetDLLRequirements(const char* name, char* buffer);
// The number of teams a module's information asks for (1 to 4); team_game (may be null) receives
// whether the module plays teams, maximum (may be null) the most teams it plays (1 to 4).
int GameModuleTeams(const game_module_info& info, bool* team_game, int* maximum = nullptr);
// A module reports a fatal problem (null: "<No Reason Given>"): logged, and the game is left on
// the next multiplayer frame (NGF_LEAVE_REQUESTED).
void DLLFatalError(const char* text);
// Fills the module's 512-slot function table (the module calls it from DLLGameInit): slots 0-380,
// 461-489 and 511 (services/module_api.h numbers them); the others keep what the module put there.
void GetGameAPI(void** table);

// game/'s functions of the table (game/ sits above services/), installed by the game's start-up;
// until then their slots answer nothing (an empty text, 0).
struct game_api_game_calls {
  void (*game_frame)() = nullptr;
  void (*cycle_small_view)(int window) = nullptr;
  const char* (*get_mission_name)(const char* path) = nullptr;
  int (*is_multiplayer_mission)(const char* path) = nullptr;
};
void GameApiInstallGameCalls(const game_api_game_calls* calls);

// An in-process stand-in for a module library, for tests of the code that raises events.
struct game_module_calls {
  void (*call)(int event, dllinfo* info);
  // When not null: DLLGameInit's "ok" for a load (0 refuses it).
  int (*load)(const char* name, int teams) = nullptr;
};
// Tests only: while a record is installed (copied), LoadGameDLL takes it as the module instead of
// a file (no information is read: teams -1 counts 1) and CallGameDLL delivers to its call when that
// is not null, after the result is cleared. Null removes it. The program never installs one.
void GameModuleInstallTestCalls(const game_module_calls* calls);

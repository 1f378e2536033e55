// The game module: its loader, its information and the events raised into it. One module is the
// current one at a time; GetDLLGameInfo loads a second copy of its own for a moment.
#include "services/game_module.h"

#include <cstring>
#include <string>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "platform/log.h"
#include "scripting/script_modules.h"
#include "services/connection_module.h"
#include "services/services_local.h"

// Loads a game module from its library, looks up its four entry points and passes events to it
// until it is freed. The state is in g_module, which LoadGameDLL fills and FreeGameDLL resets;
// CallGameDLL does nothing while no module is loaded. With test calls installed, a load uses them
// in place of a library. GetDLLGameInfo and GetDLLRequirements leave g_module alone, so they can
// be used at any time.
dllinfo DLLInfo{};

namespace {

using game_init_fn = void (*)(void (*)(void**), bool*, int);
using game_call_fn = void (*)(int, dllinfo*);
using game_close_fn = void (*)();
using game_info_fn = void (*)(game_module_info*);

struct current_module {
  game_module_library lib;
  game_init_fn init = nullptr;
  game_call_fn call = nullptr;
  game_close_fn close = nullptr;
  game_info_fn info = nullptr;
  bool loaded = false;
  // DLLGameInit ran, so DLLGameClose belongs to the unload.
  bool initialised = false;
  // The test stand-in is the module: no library, no script entry points.
  bool in_process = false;
};

current_module g_module;
bool g_test_installed = false;
game_module_calls g_test_calls{};

// Returns null after logging if the export is missing, so callers must check. The bytes passed
// match four for each parameter: 12 for the three of DLLGameInit, 0 for DLLGameClose.
template <typename F>
F find_export(module_handle* lib, const char* name, unsigned char bytes) {
  void* symbol = module_GetSymbol(lib, name, bytes);
  if (!symbol) LOG_FATAL("Couldn't get a handle to the dll function %s!", name);
  return reinterpret_cast<F>(symbol);
}

}  // namespace

// Copies the table, so the caller need not keep it; null removes it. A module that is already
// loaded stays loaded.
void GameModuleInstallTestCalls(const game_module_calls* calls) {
  g_test_installed = calls != nullptr;
  g_test_calls = calls ? *calls : game_module_calls{};
}

// On success the caller owns the library in out and must give it to CloseGameModule.
bool InitGameModule(const char* name, game_module_library* out) {
  return services_local::OpenModuleLibrary(name, "netgames", ".ksm", "ksm", out);
}

void CloseGameModule(game_module_library* lib) {
  if (lib) services_local::CloseModuleLibrary(lib);
}

// Without valid team data the answer is 1. Otherwise the maximum is held to 1 to 4 and the default
// is 2 teams: a maximum of 6 becomes 4, and a preference of 3 then gives 3, one of 9 gives 4.
// team_game follows the maximum, so it is true even if the module prefers 1 team. Both outputs may
// be null.
int GameModuleTeams(const game_module_info& info, bool* team_game, int* most) {
  int teams = 1;
  int maximum = 1;
  if (info.flags & GMI_TEAMS_VALID) {
    maximum = info.maximum_teams < 2 ? 1 : info.maximum_teams > 4 ? 4 : info.maximum_teams;
    teams = maximum == 1 ? 1 : 2;
    if ((info.flags & GMI_PREFERRED_VALID) && info.preferred_teams >= 0)
      teams = info.preferred_teams <= 1 ? 1 : info.preferred_teams < maximum ? info.preferred_teams : maximum;
    if (maximum == 1) teams = 1;
  }
  if (team_game) *team_game = maximum != 1;
  if (most) *most = maximum;
  return teams;
}

// Frees the current module first, so a failed load leaves none. Returns 1 on success and 0 on
// failure.
int LoadGameDLL(const char* name, int teams) {
  FreeGameDLL();
  if (g_test_installed) {
    if (!services_local::ModuleNameIsSafe(name)) return 0;
    if (g_test_calls.load && !g_test_calls.load(name, teams)) return 0;
    g_module.loaded = g_module.in_process = true;
    return 1;
  }
  // -1 asks the module itself for its team count, through a short-lived copy; if that fails, 1 is
  // used.
  if (teams == -1) {
    game_module_info info;
    teams = GetDLLGameInfo(name, &info) ? GameModuleTeams(info, nullptr) : 1;
  }
  LOG_DEBUG("Loading '%s', setting up for %d teams", name ? name : "", teams);
  if (!InitGameModule(name, &g_module.lib)) return 0;
  // Set before the exports are looked up, because FreeGameDLL returns early without it and would
  // leave the library open on a failure.
  g_module.loaded = true;
  module_handle* lib = &g_module.lib.library;
  if (!(g_module.init = find_export<game_init_fn>(lib, "DLLGameInit", 12)) ||
      !(g_module.call = find_export<game_call_fn>(lib, "DLLGameCall", 8)) ||
      !(g_module.close = find_export<game_close_fn>(lib, "DLLGameClose", 0)) ||
      !(g_module.info = find_export<game_info_fn>(lib, "DLLGetGameInfo", 4))) {
    FreeGameDLL();
    return 0;
  }
  bool ok = true;
  // Set before the call, so a module whose init reports failure still gets its DLLGameClose.
  g_module.initialised = true;
  g_module.init(GetGameAPI, &ok, teams);
  if (!ok) {
    LOG_FATAL("DLLGameInit returned false, couldn't init DLL");
    FreeGameDLL();
    return 0;
  }
  Daravu_LoadMissionModule(name, lib);
  return 1;
}

// The module closes itself while its code is still loaded, and the library goes last. The reset at
// the end makes a second call do nothing.
void FreeGameDLL() {
  if (!g_module.loaded) return;
  if (g_module.initialised && g_module.close) g_module.close();
  if (!g_module.in_process) {
    // The script layer borrows the library: it lets go of it before the library goes.
    if (!NetworkGame() || Netgame.local_role == LR_SERVER) Daravu_UnloadMissionModule();
    CloseGameModule(&g_module.lib);
  }
  g_module = current_module{};
}

bool GameModuleLoaded() { return g_module.loaded; }

// The result is zeroed before the module runs, so an event it leaves unanswered does not return
// the result of an earlier one.
void CallGameDLL(int event, dllinfo* info) {
  if (!g_module.loaded || !info) return;
  if (g_module.in_process) {
    info->result = 0;
    if (g_test_calls.call) g_test_calls.call(event, info);
    return;
  }
  if (!g_module.call) return;
  info->result = 0;
  ModuleTableFlagsToModule();
  g_module.call(event, info);
}

// Reads the information without running DLLGameInit. info is zeroed first, so after a failure its
// flags are clear and GameModuleTeams answers 1.
bool GetDLLGameInfo(const char* name, game_module_info* info) {
  memset(info, 0, sizeof *info);
  game_module_library lib;
  if (!InitGameModule(name, &lib)) return false;
  const auto get_info = find_export<game_info_fn>(&lib.library, "DLLGetGameInfo", 4);
  if (get_info) get_info(info);
  CloseGameModule(&lib);
  return get_info != nullptr;
}

// buffer must hold GAME_REQUIREMENTS_BUFFER bytes. Returns the number of entries, or -1 with
// buffer untouched if the module cannot be read.
int GetDLLRequirements(const char* name, char* buffer) {
  game_module_info info;
  if (!GetDLLGameInfo(name, &info)) {
    LOG_WARNING("Unable to get %s's requirements", name ? name : "");
    return -1;
  }
  // The module need not terminate its text.
  const size_t length = strnlen(info.requirements, sizeof info.requirements);
  constexpr size_t kRoom = GAME_REQUIREMENTS_BUFFER - 1;
  size_t kept = length < kRoom ? length : kRoom;
  memcpy(buffer, info.requirements, kept);
  buffer[kept] = 0;
  if (length > kRoom) {
    LOG_FATAL("Too small of a buffer to fill in all requirements!...need %d", static_cast<int>(length + 1));
    // No requirement is cut in half: the list ends at its last whole entry.
    const char* comma = strrchr(buffer, ',');
    // With room for 8 characters, "ab,cd,efgh" is first cut to "ab,cd,ef" and here to "ab,cd".
    // Without a comma nothing is kept.
    kept = comma ? static_cast<size_t>(comma - buffer) : 0;
    buffer[kept] = 0;
  }
  // Counts the commas plus one, so "ab,cd" gives 2 and an empty list gives 1.
  int count = 1;
  for (size_t i = 0; i < kept; i++) count += buffer[i] == ',';
  return count;
}

// Only logs and raises a request flag, so control returns to the module that called; the game is
// not left from here.
void DLLFatalError(const char* text) {
  LOG_FATAL("DLL Fatal Error: %s", text ? text : "<No Reason Given>");
  Netgame.flags |= NGF_LEAVE_REQUESTED;
}

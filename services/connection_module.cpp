// The connection module: its loader, the call codes and the score events reported to it. The
// program owns the buffers and flags the module reads and writes through its table.
#include "services/connection_module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "multiplayer/multi_level.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "services/services_local.h"

namespace fs = std::filesystem;

// Keeps one connection module at a time in g_conn and routes control to it. LoadMultiDLL replaces
// the loaded one, resolves its entry points and runs its init with GetMultiAPI; DLLMultiCall then
// drives it by code, with the flags copied out before the call and back after it, until
// FreeMultiDLL closes it. Score events take a separate path through send_score_event, which drops
// them unless a network game is on, Score_events_enabled is set and the module has a score entry.
char Tracker_login[TRACKER_LOGIN_LEN] = "";
char Tracker_password[TRACKER_PASSWORD_LEN] = "";
char Connect_address[CONNECT_ADDRESS_LEN] = "";
char Connect_port[CONNECT_PORT_LEN] = "";
char Connection_info_text[CONNECTION_INFO_TEXTS][CONNECTION_INFO_TEXT_LEN] = {};
char Hosting_lobby[HOSTING_LOBBY_LEN] = "global";
int32_t Multi_game_ready = 0;
int32_t Score_events_enabled = 0;

namespace {

using multi_init_fn = void (*)(void (*)(void**));
using multi_call_fn = void (*)(int);
using multi_close_fn = void (*)();
using multi_score_fn = void (*)(int, void*);

struct connection_module {
  game_module_library lib;
  multi_init_fn init = nullptr;
  multi_call_fn call = nullptr;
  multi_close_fn close = nullptr;
  multi_score_fn score = nullptr;
  bool loaded = false;
};

connection_module g_conn;
// The first frame's score-server and game-id texts go once a run.
bool g_first_frame_told = false;

// The result is cut to fit and terminated: a 25-character callsign in a 20-byte field keeps its
// first 19.
void copy_text(char* to, size_t size, const char* from) { snprintf(to, size, "%s", from ? from : ""); }

void send_score_event(int code, void* data) {
  if (!MultiScoreEventsDisabled() && g_conn.score) g_conn.score(code, data);
}

// A left-over copy of an earlier run, which ended before it could delete it.
void remove_stale_copy(const fs::path& file) {
  std::error_code ec;
  // Removing a file that is already gone returns false with no error set, so only real failures
  // are logged.
  if (!fs::remove(file, ec) && ec)
    LOG_ERROR("Unable to remove temporary file %s: %s", file.c_str(), ec.message().c_str());
}

}  // namespace

bool LoadMultiDLL(const char* name) {
  MultiFlushIncoming();
  FreeMultiDLL();
  if (Base_directory[0]) {
    try {
      ddio_ForEachMatchingFile(fs::path(Base_directory) / "online", ".+\\.tmp", remove_stale_copy);
    } catch (const fs::filesystem_error& e) {
      // A failed directory walk is only logged; loading goes on without the cleanup.
      LOG_ERROR("Unable to remove temporary file %s: %s", e.path1().c_str(), e.what());
    }
  }
  if (!services_local::OpenModuleLibrary(name, "online", ".ksc", "ksc", &g_conn.lib)) return false;
  // Set before the symbols are looked up, because FreeMultiDLL returns at once while this is false
  // and the failure path below needs it to close the library.
  g_conn.loaded = true;
  module_handle* lib = &g_conn.lib.library;
  const char* missing = nullptr;
  if (!(g_conn.init = reinterpret_cast<multi_init_fn>(module_GetSymbol(lib, "DLLMultiInit", 4))))
    missing = "DLLMultiInit";
  else if (!(g_conn.call = reinterpret_cast<multi_call_fn>(module_GetSymbol(lib, "DLLMultiCall", 4))))
    missing = "DLLMultiCall";
  else if (!(g_conn.close = reinterpret_cast<multi_close_fn>(module_GetSymbol(lib, "DLLMultiClose", 0))))
    missing = "DLLMultiClose";
  if (missing) {
    LOG_FATAL("Couldn't get a handle to the dll function %s!", missing);
    FreeMultiDLL();
    return false;
  }
  if (Tracker_login[0] && Database) Database->write("TrackerLogin", Tracker_login, 0);
  if (Tracker_password[0] && !TrackerPasswordWrite(Database, Tracker_password))
    LOG_WARNING("The tracker password was not stored: it cannot be protected");
  // Must come before init, so the module starts with this lobby and not one left by an earlier
  // module.
  if (!Dedicated_server) copy_text(Hosting_lobby, sizeof Hosting_lobby, "global");
  g_conn.init(GetMultiAPI);
  ModuleTableFlagsFromModule();
  // Looked up after init because this entry is optional: its absence matters only if
  // Score_events_enabled is set by then, and even so the load succeeds.
  g_conn.score = reinterpret_cast<multi_score_fn>(module_GetSymbol(lib, "DLLMultiScoreEvent", 8));
  if (Score_events_enabled && !g_conn.score) {
    LOG_FATAL("Couldn't get a handle to the dll function DLLMultiScoreCall!");
    Score_events_enabled = 0;
  }
  return true;
}

void FreeMultiDLL() {
  if (!g_conn.loaded) return;
  // Null when a failed load stopped before finding it. It has to run before the library closes,
  // since its code lives there.
  if (g_conn.close) g_conn.close();
  services_local::CloseModuleLibrary(&g_conn.lib);
  // Clears every entry pointer along with the loaded flag, so none can point into the closed
  // library.
  g_conn = connection_module{};
}

bool MultiDLLLoaded() { return g_conn.loaded; }

void DLLMultiCall(int code) {
  // The menus and the connect path read the flag afterwards: only this call may set it.
  if (code == MULTI_CALL_MENU || code == MULTI_CALL_CONNECT) Multi_game_ready = 0;
  // Comes after the reset above, so a connect with no module loaded still leaves Multi_game_ready
  // at 0.
  if (!g_conn.loaded || !g_conn.call) return;
  ModuleTableFlagsToModule();
  g_conn.call(code);
  ModuleTableFlagsFromModule();
}

bool MultiScoreEventsDisabled() { return !NetworkGame() || !Score_events_enabled; }

void MultiSendScoreEventKill(const char* killer, const char* victim) {
  if (MultiScoreEventsDisabled()) return;
  score_event_kill kill{};
  copy_text(kill.killer, sizeof kill.killer, killer);
  copy_text(kill.victim, sizeof kill.victim, victim);
  send_score_event(MSE_KILL, &kill);
}

void MultiSendScoreEventLevelEnd() {
  if (MultiScoreEventsDisabled()) return;
  score_event_level_end table{};
  for (const player& p : Players) {
    if (!p.callsign[0]) continue;
    // The count doubles as the next free index, which packs the table: callsigns in slots 0 and 3
    // alone fill entries 0 and 1, count 2.
    const int n = table.count++;
    copy_text(table.callsigns[n], sizeof table.callsigns[n], p.callsign);
    table.deaths[n] = p.level_deaths;
    table.positive_awards[n] = p.positive_awards;
  }
  send_score_event(MSE_LEVEL_END, &table);
}

void MultiSendScoreEventFrame() {
  if (MultiScoreEventsDisabled()) return;
  if (!g_first_frame_told) {
    // Reached only with score events on, so earlier frames without them do not use up the one
    // sending.
    g_first_frame_told = true;
    for (const auto& [option, code] : {std::pair{"-scoreserver", MSE_SCORE_SERVER}, std::pair{"-gameid", MSE_GAME_ID}})
      if (const int arg = FindArg(option); arg > 0) send_score_event(code, const_cast<char*>(GetArgValue(arg)));
  }
  send_score_event(MSE_FRAME, nullptr);
}

void MultiSendScoreEventEntered(int slot) {
  if (slot >= 0 && slot < MAX_PLAYERS) send_score_event(MSE_ENTERED, Players[slot].callsign);
}

void MultiSendScoreEventLeft(int slot) {
  if (slot >= 0 && slot < MAX_PLAYERS) send_score_event(MSE_LEFT, Players[slot].callsign);
}

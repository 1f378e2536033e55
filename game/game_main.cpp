// The game main and the function-mode loop, play with its clean-up, the deferred-work handler and
// the suspend/resume pair. The start-up halves live in startup.cpp.
#include "game/game_main.h"

#include <cstdio>
#include <string>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/frame_time.h"
#include "platform/game_globals.h"
#include "game/game_main_local.h"
#include "common/game_mode.h"
#include "game/game_frame.h"
#include "game/game_sequencer.h"
#include "game/game_settings.h"
#include "common/game_time.h"
#include "game/init_message.h"
#include "game/mission.h"
#include "game/game_keys.h"
#include "game/mission_info.h"
#include "game/game_frame.h"
#include "menus/controls_menu.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "net/networking.h"
#include "physics/fvi.h"
#include "platform/appdatabase.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/inventory.h"
#include "player/player.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "services/server.h"
#include "gamesound/hlsound.h"
#include "sound/movie.h"
#include "sound/music.h"
#include "tables/addon.h"
#include "telcom/telcom.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/screen_mode.h"

namespace {

// String-table entries of the game main.
constexpr int TXT_FILE_ERROR_FORMAT = 86;
constexpr int TXT_FILE_ERROR_READING = 87;
constexpr int TXT_FILE_ERROR_WRITING = 88;
constexpr int TXT_ERROR = 134;
constexpr int TXT_MODULE_LOAD_FAILED = 527;
constexpr int TXT_MODULE_LOAD_FAILED_BOX = 528;

bool g_systems_initialised = false;

// What ShutdownKS suspended, for RestartKS.
struct suspended_state {
  bool game_paused = false;
  bool controls_active = false;
  bool cursor_shown = false;
  int screen_mode = 0;
  ui_frame_callback ui_callback = nullptr;
};
suspended_state g_suspended;
// Holds the control configuration across a shutdown and restart of the systems.
pilot g_control_pilot;

// Joins the base directory's "movies" folder and name, with one separator.
std::string MoviePath(const char* name) {
  std::string path = Base_directory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "movies/" + name;
}

void WriteVersionKeys() {
  Program_version.kind = 2;
  Program_version.major = 1;
  Program_version.minor = 6;
  Program_version.build = 0;
  Program_version.flags &= static_cast<uint8_t>(~0x3f);
  // A second view of the settings file: writing through it puts the keys into the file at once.
  vkLnxAppDatabase second(Database);
  if (!second.lookup_record("Version")) Error("Unable to find version key for %s", "Kestrun 3");
  second.write("Major", 1);
  second.write("Minor", 6);
  second.write("Build", 0);
}

// SetScreenMode as a step named after the mode.
void ScreenModeStep(int mode) {
  char name[32];
  snprintf(name, sizeof name, "SetScreenMode %d", mode);
  RunMainStep(name, [mode] { SetScreenMode(mode); });
}

// The start-up movies are optional: a base directory without one starts without it.
void PlayStartupMovie(const char* name) {
  const std::string path = MoviePath(name);
  if (cf_Exists(path) == 0) {
    LOG_INFO("No start-up movie %s: not shown.", path.c_str());
    return;
  }
  PlayMovie(path.c_str());
}

void Intro() {
  if (Dedicated_server) return;
  ScreenModeStep(3);
  if (!FindArg("-nointro")) {
    RunMainStep("dolby1.mv8", [] { PlayStartupMovie("dolby1.mv8"); });
    RunMainStep("intro.mve", [] { PlayStartupMovie("intro.mve"); });
  }
  ScreenModeStep(2);
  RunMainStep("IntroScreen", IntroScreen);
}

// The temporary directory's lock goes with the program, however it ends normally.
void ReleaseTempDirectory() {
  static bool done = false;
  if (Temp_directory.empty() || done) return;
  done = true;
  bool released = false;
  try {
    released = ddio_ReleaseLockFile(Temp_directory);
  } catch (const std::filesystem::filesystem_error&) {
  }
  if (!released) LOG_WARNING("Cannot delete lock file in temp dir %s", Temp_directory.string().c_str());
}

// The rest of Kestrun3 after the version keys; a file error escaping it is fatal.
void RunGame() {
  InitCoreSystems();
  Intro();
  InitGameSystems();
  FunctionMode = 5;
  RunFunctionModeLoop();
  RunMainStep("SaveCurrentPilotAtExit", SaveCurrentPilotAtExit);
  ReleaseTempDirectory();
  RunMainStep("SaveGameSettings", SaveGameSettings);
}

void LeaveFunctionModeLoop() {
  RunMainStep("KillSoundLib", [] { Sound_system.KillSoundLib(true); });
  RunMainStep("empty the inventories", [] {
    for (player& p : Players)
      for (Inventory* inv : {&p.inventory, &p.counter_measures}) inv->RemoveAll();
  });
  RunMainStep("FreeMultiDLL", FreeMultiDLL);
  // The program ends with _exit, so the exit hook of the controls never runs on a normal quit.
  RunMainStep("CloseControls", CloseControls);
  // The stock dialogs' window and an open status window go while the renderer still runs.
  RunMainStep("CloseStockDialogs", CloseStockDialogs);
  ScreenModeStep(0);
}

// A game module that did not load: a client shows the message screen and box and returns to the
// menu. A server, which would play again at once and fail again without end, quits instead.
void ModuleLoadFailed() {
  if (Dedicated_server) {
    LOG_ERROR("PlayGame: the game module %s did not load; the server quits.", Game_module_name);
    FunctionMode = 6;
  } else {
    ui_frame_callback previous = GetUICallback();
    SetUICallback([] { rend_ClearScreen(0); });
    ShowMessageScreen(GetTableString(TXT_MODULE_LOAD_FAILED), nullptr, true);
    DoMessageBox(GetTableString(TXT_ERROR), GetTableString(TXT_MODULE_LOAD_FAILED_BOX), MBOX_OK);
    SetUICallback(previous);
    FunctionMode = 5;
  }
  if (NetworkGame()) {
    for (netplayer& p : NetPlayers) p.flags &= ~NPF_CONNECTED;
    GameModeFlags = 1;
  }
}

}  // namespace

// Text 86 must hold exactly three "%s" (kind, file, message): table texts are data and never used
// as a format. The file the error names is closed (and freed) by the time the error gets here, so
// its name is the copy the error keeps.
std::string FileErrorText(const cfile_error* e) {
  const char* kind = e && e->kind == CFE_READING ? TableText(TXT_FILE_ERROR_READING, "reading")
                                                 : TableText(TXT_FILE_ERROR_WRITING, "writing");
  const char* name = e && e->name && *e->name ? e->name : "(unknown)";
  const char* fields[3] = {kind, name, e && e->message ? e->message : ""};
  std::string format = TableText(TXT_FILE_ERROR_FORMAT, "");
  int count = 0;
  for (size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 2)) {
    if (at + 1 < format.size() && format[at + 1] == 's')
      count++;
    else
      count = 100;
  }
  if (count != 3) format = "Error %s file %s: %s";
  std::string out;
  int field = 0;
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += fields[field++];
      i++;
    } else {
      out += format[i];
    }
  }
  return out;
}

char Game_module_name[GAME_MODULE_NAME_SIZE] = "";
int32_t Game_module_teams = 1;

void LogMainStep(const char* name) { LOG_DEBUG("%s", name); }

void MarkSystemsInitialised() { g_systems_initialised = true; }

void GameDeferHandler(bool active) {
  if (active) ddio_PumpEvents();
  // The DirectPlay transport is never available, so the game's own transport always runs.
  nw_DoReceiveCallbacks();
  nw_ReliableResend();
}

void GameQuitHook() {
  SaveGameSettings();
  Current_pilot.flush(false);
  ReleaseTempDirectory();
}

void InstallSeams() {
  fvi_InstallWorldQueries();
  static const movie_view_calls movie_view{
      [](int x1, int y1, int x2, int y2, bool clear, bool push) { StartFrame(x1, y1, x2, y2, clear, push); },
      [] { EndFrame(); }};
  MovieSetViewCalls(&movie_view);
  // The modal UI frame's menu sound and screenshot steps, and the screen mode the stock dialogs
  // keep, live above the UI toolkit.
  static const newui_frame_calls frame_calls{[] { Sound_system.BeginSoundFrame(false); },
                                             [] { Sound_system.EndSoundFrame(); }, TakeScreenshot, GetScreenMode,
                                             [](int mode) { SetScreenMode(mode); }};
  newui_InstallFrameCalls(&frame_calls);
  static const game_api_game_calls game_api_calls{GameFrame, CycleSmallView, GetMissionName, IsMultiplayerMission};
  GameApiInstallGameCalls(&game_api_calls);
  static const controls_menu_game_calls controls_menu_calls{GameFrame, RunMusicFrame};
  ControlsMenuInstallGameCalls(&controls_menu_calls);
  // The TelCom asks the game flow for the level's briefing, its number, the mission's flags, and a
  // game frame while a network game runs on behind it.
  static const telcom_game_calls telcom_calls{
      [] {
        return Current_level && Current_level->briefname ? static_cast<const char*>(Current_level->briefname) : nullptr;
      },
      [] { return static_cast<int>(Current_mission.cur_level); }, [] { return Current_mission.game_state_flags; },
      GameFrame};
  TelComInstallGameCalls(&telcom_calls);
}

void Kestrun3() {
  try {
    WriteVersionKeys();
    RunGame();
  } catch (cfile_error* e) {
    Error("%s", FileErrorText(e).c_str());
  }
}

void RunFunctionModeLoop() {
  LOG_INFO("Running the function-mode loop.");
  for (bool leave = false; !leave;) {
    // A dedicated server never shows the menu: it plays again after every game until told to quit.
    if (Dedicated_server && FunctionMode != 1 && FunctionMode != 6) FunctionMode = 1;
    switch (FunctionMode) {
      case 1:
        SequencerState = 1;
        PlayGame();
        break;
      case 2:
        SequencerState = 5;
        PlayGame();
        break;
      case 5: leave = RunMainStep("MainMenu", MainMenu); break;
      case 6: leave = true; break;
      case 7:
        SequencerState = 9;
        PlayGame();
        break;
      case 9:
        RunMainStep("Credits_Display", Credits_Display);
        FunctionMode = 5;
        break;
      default: break;
    }
  }
  LeaveFunctionModeLoop();
}

void PlayGame() {
  RunMainStep("InitHUD", InitHUD);
  bool loaded = true;
  if (Game_module_name[0]) {
    char name[255];
    snprintf(name, sizeof name, "%s", Game_module_name);
    loaded = RunMainStep("LoadGameDLL", [&name] { return LoadGameDLL(name, Game_module_teams) != 0; });
  }
  if (!loaded) {
    ModuleLoadFailed();
  } else {
    Frametime = 0.1f;
    Menu_active = false;
    // The log names the state the sequencer starts from.
    char step[32];
    snprintf(step, sizeof step, "GameSequencer %d", SequencerState);
    RunMainStep(step, GameSequencer);
  }
  RunMainStep("mng_FreeAddonTables", mng_FreeAddonTables);
  RunMainStep("ResetMission", ResetMission);
  RunMainStep("FreeGameDLL", FreeGameDLL);
  RunMainStep("CloseHUD", CloseHUD);
  RunMainStep("ui_RemoveAllWindows", ui_RemoveAllWindows);
  // With a game controller, the player's controls stop with the game.
  if (Control_system_ready) RunMainStep("SuspendControls", SuspendControls);
}

void ShutdownKS() {
  if (!g_systems_initialised) return;
  LOG_INFO("Shutting down KS...");
  RunMainStep("ForceShutdown", ForceShutdown);
  g_suspended.controls_active = Controls_active;
  if (FunctionMode != 1) {
    RunMainStep("KSMusicPause", KSMusicPause);
    RunMainStep("PauseSounds", [] { Sound_system.PauseSounds(false); });
  } else if (!NetworkGame()) {
    g_suspended.game_paused = Game_paused != 0;
    if (g_suspended.game_paused)
      RunMainStep("KSMusicPause", KSMusicPause);
    else
      RunMainStep("PauseGame", PauseGame);
  }
  RunMainStep("StoreControlConfig", [] { StoreControlConfig(&g_control_pilot); });
  RunMainStep("CloseControls", CloseControls);
  g_suspended.cursor_shown = ui_IsCursorVisible();
  g_suspended.screen_mode = Screen_mode;
  g_suspended.ui_callback = GetUICallback();
  ScreenModeStep(0);
  RunMainStep("ddio_Close", ddio_Close);
}

void RestartKS() {
  if (!g_systems_initialised) return;
  LOG_INFO("Restarting KS...");
  if (!RunMainStep("ddio_Init", [] {
        ddio_init_info info{};
        info.obj = App;
        return ddio_Init(&info);
      }))
    Error("I/O initialization failed.");
  RunMainStep("ddio_FlushKeyboard", ddio_FlushKeyboard);
  ScreenModeStep(g_suspended.screen_mode);
  SetUICallback(g_suspended.ui_callback);
  if (g_suspended.cursor_shown && !ui_IsCursorVisible()) ui_ShowCursor();
  RunMainStep("InitControls", InitControls);
  RunMainStep("ApplyControlConfig", [] { ApplyControlConfig(&g_control_pilot); });
  if (FunctionMode != 1) {
    RunMainStep("ResumeSounds", [] { Sound_system.ResumeSounds(); });
    RunMainStep("KSMusicResume", KSMusicResume);
  } else if (!NetworkGame()) {
    if (g_suspended.game_paused)
      RunMainStep("KSMusicResume", KSMusicResume);
    else
      RunMainStep("ResumeGame", ResumeGame);
  }
  if (g_suspended.controls_active) RunMainStep("ResumeControls", ResumeControls);
  RunMainStep("ForceRestart", ForceRestart);
}

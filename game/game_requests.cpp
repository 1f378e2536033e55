// Game-interface requests served between frames (see game_requests.h).
#include "game/game_requests.h"

#include <strings.h>

#include "files/stringtable.h"
#include "game/debug_graph.h"
#include "game/frame_time.h"
#include "game/game_frame.h"
#include "common/game_mode.h"
#include "game/game_sequencer.h"
#include "game/mission.h"
#include "game/mission_local.h"
#include "menus/menus.h"
#include "multiplayer/multi_level.h"
#include "player/controls.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "savegame/gamesave.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "telcom/telcom.h"
#include "ui/ui_system.h"
#include "view/view_objects.h"

namespace {

// Runs the dialogs and screens that open over a running game. ProcessGameInterfaceRequest wraps
// Serve in a fixed set-up and tear-down: UI transparency, the per-frame callback, the controls
// and, in single player, the pause. Serve picks the handler by request number. A handler that ends
// play does not unwind the level itself; it writes FunctionMode or the sequencer's state, which
// the sequencer acts on once the request has returned. OpenInGameInterface and
// CloseInGameInterface are a lighter form of the same bracket and must be called as a pair.
constexpr int SINGLE_PLAYER = 1;
constexpr uint8_t REQUEST_ALPHA = 226;
constexpr uint8_t NORMAL_ALPHA = 192;
constexpr int CLEAR_FRAMES = 4;
constexpr int MODULE_MENU_EVENT = 0x619;

// Runs a dialog with the UI mouse cursor shown (and hidden again when it was hidden before).
template <typename F>
void WithCursor(F dialog) {
  const bool was_shown = ui_ShowCursor();
  dialog();
  if (!was_shown) ui_HideCursor();
}

// The status window stays up until the TelCom screen has returned, and closes after the cursor is
// back as it was.
void OpenTelCom(int screen) {
  ShowStatusWindow(msn_TableText(830, "Entering the TelCom..."));
  WithCursor([screen] { TelComShowMode(screen, true, false); });
  CloseStatusWindow();
}

// Leaving the level: asks first, and leaves only when the player says so.
void LeaveLevel() {
  const bool training = Current_mission.filename && strcasecmp(Current_mission.filename, "training.mnk") == 0;
  // The three-way question is asked only while Training_continue is set; any other level gets a
  // plain yes or no.
  if (training && Training_continue) {
    const ui_box_button buttons[] = {{msn_TableText(799, "Main mission"), 31},
                                     {msn_TableText(800, "Main menu"), 30},
                                     {msn_TableText(4, "Cancel"), 1}};
    const int answer = DoCustomMessageBox(msn_TableText(797, "Leaving training"),
                                          msn_TableText(798, "Where do you want to go?"), 3, buttons);
    // The answer is the button's position: 0 leaves with Training_continue still true, 1 clears it
    // first, and 2 returns before anything has changed.
    if (answer == 2) return;
    if (answer == 1) Training_continue = false;
  } else {
    if (!DoMessageBox(msn_TableText(544, "Leave the level"), msn_TableText(545, "Do you want to leave this level?"),
                      MBOX_YES_NO))
      return;
  }
  Demo_loop = false;
  // The range test guards the Players index. A death in progress is ended first, and announced
  // while the network game has not been left yet.
  if (Player_num >= 0 && Player_num < MAX_PLAYERS &&
      (Players[Player_num].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD))) {
    EndPlayerDeath(Player_num);
    if (NetworkGame()) MultiSendEndPlayerDeath();
  }
  if (NetworkGame()) MultiLeaveGame();
  // Mode 5 is neither 1 nor 4, so GameSequencer's loop stops after the current pass.
  FunctionMode = 5;
  Sound_system.StopAllSounds();
}

// Stops nothing itself: in single player the caller has already paused the game, and the box only
// holds that state until it is answered.
void Pause() {
  if (NetworkGame()) {
    AddHUDMessage("%s", msn_TableText(542, "Only the server can pause a network game."));
    return;
  }
  const ui_box_button ok[] = {{msn_TableText(3, "OK"), 69}};
  DoCustomMessageBox(msn_TableText(109, "Paused"), msn_TableText(543, "The game is paused."), 1, ok);
}

void Serve(int request) {
  switch (request) {
    case GIR_OPTIONS: WithCursor(OptionsMenu); break;
    case GIR_PAUSE: Pause(); break;
    case GIR_HELP: WithCursor(ShowHelpDialog); break;
    case GIR_GUIDEBOT: WithCursor(ShowGuidebotMenu); break;
    case GIR_TELCOM: OpenTelCom(-3); break;
    case GIR_TELCOM_CONTROLS: OpenTelCom(3); break;
    case GIR_TELCOM_MODULE: OpenTelCom(2); break;
    case GIR_LEAVE_LEVEL: WithCursor(LeaveLevel); break;
    case GIR_MODULE_MENU:
      WithCursor([] {
        // DLLInfo is shared by the module calls, so handles and result are reset to keep values of
        // an earlier event out of this one.
        DLLInfo.subject_handle = -1;
        DLLInfo.other_handle = -1;
        DLLInfo.result = 0;
        CallGameDLL(MODULE_MENU_EVENT, &DLLInfo);
      });
      break;
    case GIR_SAVE: WithCursor(SaveGameDialog); break;
    case GIR_LOAD: WithCursor(LoadGameDialog); break;
    case GIR_DEMO_RECORD: WithCursor(DemoToggleRecording); break;
    case GIR_DEMO_END:
      ShowDemoEndDialog();
      FunctionMode = 5;
      break;
    case GIR_DEMO_REPLAY: FunctionMode = 5; break;
    case GIR_LEVEL_WARP: {
      const int level = ShowLevelSelectDialog(-1);
      // -1 means no level was chosen. The target is stored before state 8 is set, because that
      // state reads it on the next pass.
      if (level != -1) {
        Warp_target_level = level;
        SetSequencerState(8);
      }
      break;
    }
    case GIR_DEBUG_GRAPHS: DebugGraph_Dialog(); break;
    default: break;
  }
}

}  // namespace

void GameInterfaceFrame() {
  GameFrame();
  // Keeps the previous state current while the sequencer's own pass is held up inside a dialog.
  Last_sequencer_state = SequencerState;
}

void ProcessGameInterfaceRequest() {
  const int request = GameInterfaceRequest;
  if (!request) return;
  UI_window_alpha = REQUEST_ALPHA;
  SetUICallback(GameInterfaceFrame);
  SuspendControls();
  UI_abort_flag = 0;
  // An exact comparison, not a bit test: a further mode flag beside this one means no pause.
  if (GameModeFlags == SINGLE_PLAYER) {
    PauseGame();
    KSMusicResume();
  }
  Serve(request);
  if (GameModeFlags == SINGLE_PLAYER) ResumeGame();
  ResumeControls();
  SetUICallback(nullptr);
  // Cleared only after serving, so a request written by a frame drawn behind the dialog is dropped
  // with it.
  GameInterfaceRequest = 0;
  UI_window_alpha = NORMAL_ALPHA;
  Clear_screen = CLEAR_FRAMES;
}

void OpenInGameInterface() {
  // Uses GameFrame directly, so Last_sequencer_state is left alone here, unlike while a request is
  // served.
  SetUICallback(GameFrame);
  SuspendControls();
  Game_interface_open = true;
  UI_abort_flag = 0;
  if (GameModeFlags == SINGLE_PLAYER) PauseGame();
}

void CloseInGameInterface() {
  if (GameModeFlags == SINGLE_PLAYER) ResumeGame();
  Game_interface_open = false;
  ResumeControls();
  SetUICallback(nullptr);
  Clear_screen = CLEAR_FRAMES;
}

// The game sequencer's state machine (see game_sequencer.h).
#include "game/game_sequencer.h"

#include "files/stringtable.h"
#include "game/frame_time.h"
#include "game/game_frame.h"
#include "game/game_keys.h"
#include "game/game_main.h"
#include "common/game_mode.h"
#include "game/game_requests.h"
#include "game/level_flow.h"
#include "game/mission.h"
#include "game/mission_local.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "multiplayer/multi_level.h"
#include "platform/args.h"
#include "platform/error.h"
#include "player/controls.h"
#include "player/player.h"
#include "tables/ship.h"
#include "savegame/demo.h"
#include "savegame/gamesave.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "tables/addon.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/view_objects.h"
#include "view/screen_mode.h"

// Drives a game from level to level. GameSequencer repeats GameSequencerPass while FunctionMode is
// 1 or 4; each pass acts on one state and usually names the next, so a won level goes 6, 2, 3, 4.
// SequencerState says what to do within play, while FunctionMode decides whether play goes on, and
// a handler leaves by changing the latter. Leaving the loop leads to the pilot's save and the
// level clean-up. This variable hands the chosen level from the warp request to state 8.
int Warp_target_level = -1;

namespace {

constexpr int SINGLE_PLAYER = 1;
constexpr int TXT_ERROR_TITLE = 134;
constexpr int TXT_NO_LOAD_IN_NETGAME = 59;
constexpr int TXT_LOAD_FAILED = 335;
constexpr int TXT_GAME_LOADED = 835;
constexpr int NEW_GAME_EVENT = 0x506;
constexpr char kDefaultShip[] = "Zede-DI";

void NewGame() {
  SetCurrentLevel(Current_mission.cur_level);
  Game_module_name[0] = 0;
  Game_module_teams = 1;
  if (GameModeFlags == SINGLE_PLAYER) {
    Player_num = 0;
    const int ship = FindShipName(kDefaultShip);
    // A negative index means the ship was not found; the player then keeps the present one.
    if (ship >= 0) Players[Player_num].ship_index = ship;
  } else if (NetworkGame() && GameModuleLoaded()) {
    DLLInfo.result = 0;
    CallGameDLL(NEW_GAME_EVENT, &DLLInfo);
  }
  mng_LoadAddonPages();
  ResetPlayerShip(Player_num, 0);
  player& me = Players[Player_num];
  // Switches off only this player's bit: for player 2 the mask is 1 << 2 = 4, and the other
  // players' bits stay.
  Typing_players &= ~(1u << Player_num);
  me.score = 0;
  me.deaths = 0;
  me.reserved_count = 0;
  InitSmallViews(true);
  LastSaveSlot = -1;
}

void LoadLevel() {
  CheckHogfile();
  // The level is loaded only when the intro returned true; a false from either call takes the way
  // out below.
  if (DoLevelIntro() && LoadAndStartLevel()) {
    SetSequencerState(4);
    return;
  }
  if (NetworkGame()) MultiLeaveGame();
  Return_to_multiplayer_menu = false;
  UI_abort_flag = 0;
  // A dedicated server never shows the menu and would start the same game again without end: it
  // quits instead.
  FunctionMode = Dedicated_server ? 6 : 5;
}

void LoadSavedGame() {
  if (NetworkGame()) {
    DoMessageBox(msn_TableText(TXT_ERROR_TITLE, "Error"),
                 msn_TableText(TXT_NO_LOAD_IN_NETGAME, "A saved game cannot be loaded in a network game."), MBOX_OK);
    // Back to playing: FunctionMode is untouched, so the network game carries on.
    SetSequencerState(4);
    return;
  }
  KSMusicEnd();
  PauseGame();
  // Zero means loaded; any other result is passed on to build the failure text.
  if (const int result = LoadGameState(); result != 0) {
    DoMessageBox(msn_TableText(TXT_ERROR_TITLE, "Error"),
                 LoadGameFailureText(msn_TableText(TXT_LOAD_FAILED, "The game did not load."), result).c_str(),
                 MBOX_OK);
    FunctionMode = 5;
  } else {
    AddHUDMessage("%s", msn_TableText(TXT_GAME_LOADED, "Game loaded."));
    SetSequencerState(4);
    SetScreenMode(SM_GAME);
    SetHUDMode(GetHUDMode());
  }
  // Reached after success and failure alike, so the PauseGame above is always matched.
  ResumeGame();
}

void EndLevelAndGo(int outcome, int next) {
  // A demo recorded to its level's end plays to it: the demo ends there, not the mission. The
  // file's end may have come in the level's last frame, its request for the end dialog waiting.
  const bool demo_played =
      DemoState == DS_PLAYING || GameInterfaceRequest == GIR_DEMO_END || GameInterfaceRequest == GIR_DEMO_REPLAY;
  SuspendControls();
  EndLevel(outcome);
  SetSequencerState(next);
  // Comes after SetSequencerState so that a state or mode chosen for the demo's end is not
  // overwritten by next.
  if (demo_played) DemoEndsWithItsLevel();
}

}  // namespace

void GameSequencerPass() {
  // Copied because the handlers change SequencerState, while the last line must record the state
  // that was acted on.
  const int state = SequencerState;
  switch (state) {
    case 1:
      NewGame();
      SetSequencerState(3);
      break;
    case 2:
      SetNextLevel();
      SetSequencerState(3);
      break;
    case 3: LoadLevel(); break;
    case 4:
      // True for one pass per load: the pass in state 3 leaves 3 as the last state, and this pass
      // then leaves 4.
      if (Last_sequencer_state == 3) Sound_system.ResumeSounds();
      if (GameInterfaceRequest) {
        ProcessGameInterfaceRequest();
      } else {
        GameDeferHandler(true);
        GameFrame();
      }
      break;
    case 5: LoadSavedGame(); break;
    case 6:
      EndLevelAndGo(LEVEL_END_WON, 2);
      // Overrides the state 2 just set, since mode 6 ends the loop before another pass can run.
      if (FindArg("-doonelevel")) FunctionMode = 6;
      break;
    case 7: EndLevelAndGo(LEVEL_END_RESTART, 3); break;
    case 8:
      EndLevelAndGo(LEVEL_END_WARP, 3);
      // Set after the level has ended, so that EndLevel still works with the level being left as
      // the current one.
      SetCurrentLevel(Warp_target_level);
      break;
    case 9:
      if (DemoPlaybackFile())
        SetSequencerState(4);
      else
        FunctionMode = 5;
      break;
    default: break;
  }
  Last_sequencer_state = state;
}

void GameSequencer() {
  // Modes 2 and 7 also lead into play; without this change the loop below would not run at all for
  // them.
  if (FunctionMode == 2 || FunctionMode == 7) FunctionMode = 1;
  while (FunctionMode == 1 || FunctionMode == 4) GameSequencerPass();
  if (!Dedicated_server) {
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
  EndLevelCleanup();
  GameModeFlags = 0;
}

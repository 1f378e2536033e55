// The game-interface requests that ask through a message box, answered by keys on the real boxes:
// the pause of a single-player game, leaving the level (yes, no, Escape) and the training
// mission's three-way choice by its hot keys; in a network game the game runs on while the box asks,
// and only a yes leaves the game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "game/game_requests.h"
#include "game/game_sequencer.h"
#include "game/mission.h"
#include "game/tests/gl/game_screen_fixture.h"
#include "menus/menus.h"
#include "multiplayer/multi_level.h"
#include "platform/game_globals.h"
#include "platform/mem.h"
#include "player/player.h"
#include "tests/support/skin_builder.h"
#include "tests/support/ui_harness.h"
#include "ui/newui.h"
#include "ui/ui_system.h"

namespace {

bool g_paused_while_asking = false;
std::vector<std::string> g_sent;

class RequestBoxes : public GameScreenTest {
 protected:
  void SetUp() override {
    GameScreenTest::SetUp();
    if (HasFatalFailure()) return;
    ks_test::SetUpUiInput();
    clock_ = std::make_unique<ks_test::VirtualClock>();
    ASSERT_TRUE(ks_test::WriteSkins(dir_.path()));
    ui_Init(game_font_table[0], 640, 480);
    newui_InitBitmapCache();
    // The missions folder InitMission makes goes below a base directory of the test's own.
    saved_base_ = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    InitMission();
    // The boxes are shown and answered here (the test main sets the unattended switch).
    unsetenv("KS_NO_MESSAGEBOX");
    Player_num = 0;
    Players[0].flags = 0;
  }
  void TearDown() override {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    ui_Close();
    newui_FreeBitmapCache();
    SetUICallback(nullptr);
    UI_abort_flag = 0;
    GameModeFlags = 0;
    FunctionMode = 0;
    Training_continue = false;
    ResetMission();
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    clock_.reset();
    GameScreenTest::TearDown();
  }

  std::unique_ptr<ks_test::VirtualClock> clock_;
  std::string saved_base_;
};

TEST_F(RequestBoxes, AnsweredByKeys) {
  struct row {
    const char* name;
    int request;
    const char* mission;
    bool training_continue;
    SDL_Keycode key;
    int function_mode;
    bool training_after;
  };
  const row rows[] = {
      {"pause, ended by the Pause key", GIR_PAUSE, "t.msn", false, SDLK_PAUSE, 1, false},
      {"leave: Y", GIR_LEAVE_LEVEL, "t.msn", false, SDLK_y, 5, false},
      {"leave: N", GIR_LEAVE_LEVEL, "t.msn", false, SDLK_n, 1, false},
      {"leave: Escape", GIR_LEAVE_LEVEL, "t.msn", false, SDLK_ESCAPE, 1, false},
      {"training: Escape keeps playing", GIR_LEAVE_LEVEL, "training.mnk", true, SDLK_ESCAPE, 1, true},
      {"training: main mission", GIR_LEAVE_LEVEL, "training.mnk", true, SDLK_s, 5, true},
      {"training: main menu", GIR_LEAVE_LEVEL, "training.mnk", true, SDLK_a, 5, false},
      {"training without continuation asks yes or no", GIR_LEAVE_LEVEL, "training.mnk", false, SDLK_y, 5, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mem_Free(Current_mission.filename);
    Current_mission.filename = static_cast<char*>(mem_Alloc(32));
    snprintf(Current_mission.filename, 32, "%s", r.mission);
    GameModeFlags = 1;  // a single-player game
    FunctionMode = 1;
    SequencerState = 4;
    Training_continue = r.training_continue;
    g_paused_while_asking = false;
    ks_test::UiScript script;
    // The request's frame callback draws the game; here it only notes that the game is paused.
    script.Call(0, [] { SetUICallback([] { g_paused_while_asking = Game_paused != 0; }); });
    script.Key(2, r.key);
    script.Install();
    GameInterfaceRequest = r.request;
    ProcessGameInterfaceRequest();
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_TRUE(g_paused_while_asking);
    EXPECT_EQ(FunctionMode, r.function_mode);
    EXPECT_EQ(Training_continue, r.training_after);
    EXPECT_EQ(Game_paused, 0);
    EXPECT_EQ(GetUICallback(), nullptr);
    EXPECT_EQ(UI_window_alpha, 192);
  }
}

TEST_F(RequestBoxes, LeavingANetworkGameSendsTheLeaveOnlyOnYes) {
  static const multi_level_calls multi{nullptr, nullptr, nullptr, [](const char* name) { g_sent.emplace_back(name); },
                                       nullptr};
  MultiLevelInstallTestCalls(&multi);
  mem_Free(Current_mission.filename);
  Current_mission.filename = static_cast<char*>(mem_Alloc(32));
  snprintf(Current_mission.filename, 32, "%s", "t.msn");
  for (const auto& [key, leaves] : {std::pair{SDLK_n, false}, std::pair{SDLK_y, true}}) {
    SCOPED_TRACE(leaves ? "yes" : "no");
    GameModeFlags = NETWORK_GAME;
    FunctionMode = 1;
    SequencerState = 4;
    g_sent.clear();
    g_paused_while_asking = true;
    ks_test::UiScript script;
    script.Call(0, [] { SetUICallback([] { g_paused_while_asking = Game_paused != 0; }); });
    script.Key(2, key);
    script.Install();
    GameInterfaceRequest = GIR_LEAVE_LEVEL;
    ProcessGameInterfaceRequest();
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_FALSE(g_paused_while_asking) << "a network game is never paused by a box";
    EXPECT_EQ(FunctionMode, leaves ? 5 : 1);
    EXPECT_EQ(g_sent, leaves ? std::vector<std::string>{"leave"} : std::vector<std::string>{});
  }
  MultiLevelInstallTestCalls(nullptr);
}

}  // namespace

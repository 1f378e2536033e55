// The game keys pushed into the key queue: what each stage does while the player is alive, dying,
// dead before and after the respawn wait and while a demo plays back; the 3D window at its size
// limits; the small views' cycle; the buttons of a dead player; chat input and the game module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cheats.h"
#include "game/frame_time.h"
#include "objects/game_events.h"
#include "game/game_keys.h"
#include "common/game_mode.h"
#include "game/game_requests.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/player.h"
#include "player/player_death.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "tests/support/level_setup.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/world_kit.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "view/hud_input.h"
#include "view/view_objects.h"
#include "world/room.h"

namespace {

// Types a marker character into the cheat input; CheatsSaw then tells whether the next key read
// reached it after the marker.
void MarkCheatInput() { CheatKeyTyped(ddio_AsciiToKeyCode('z')); }
bool CheatsSaw(int key) {
  const char* typed = CheatKeyBuffer();
  const int c = key < 127 ? ddio_KeyCodeToAscii(key) : 255;
  return typed[13] == 'z' && static_cast<unsigned char>(typed[14]) == (c > 0 ? c : 255);
}
bool CheatsSawNothing() { return CheatKeyBuffer()[14] == 'z'; }

// A controller that answers a pressed joystick button when told to.
class ButtonController : public ks_test::ScriptedController {
 public:
  uint32_t detect_input(int type) override {
    asked++;
    return type == CTI_JOY_BUTTON && pressed ? 0x00FF0001u : CTLR_NOTHING_DETECTED;
  }
  bool pressed = false;
  int asked = 0;
};

class GameKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_FATAL;
    Dedicated_server = false;
    GameModeFlags = 1;
    GameInterfaceRequest = 0;
    Game_interface_open = false;
    DemoState = DS_NONE;
    Hud_chat_typing = false;
    Player_num = 0;
    Players[0].flags = 0;
    Game_time = 100;
    ClearAllEvents();
    Controller = &controller_;
    MarkCheatInput();
    while (ddio_PopKey()) {
    }
    ProcessKeys();  // the keys see the player alive
  }
  void TearDown() override {
    // A respawn queues the zoom's timed events: none outlives the test.
    ClearAllEvents();
    Player_object = Viewer_object = nullptr;
    // The small views the keys opened, and the rear views the pilot chose, do not reach the next
    // level start.
    InitSmallViews(true);
    Current_pilot.rear_view_left = Current_pilot.rear_view_right = false;
    FreeAllRooms();
    Hud_chat_typing = HUD_INPUT_OFF;
    Controller = nullptr;
    Players[0].flags = 0;
    DemoState = DS_NONE;
    GameModeFlags = 0;
    Log_threshold = KS_LOG_WARNING;
  }
  // Pushes one key and handles the queue.
  void Press(int key) {
    ddio_PushKey(key);
    ProcessKeys();
  }

  ButtonController controller_;
};

// The stages: which keys act while the player is alive, dying, dead before and after 3 s, and
// while a demo plays back. Each row names the request a key raises (0 none) per state.
TEST_F(GameKeys, KeysByStage) {
  enum { ALIVE, DYING, DEAD_EARLY, DEAD_LATE, DEMO, STATES };
  struct row {
    const char* name;
    int key;
    int request[STATES];
  };
  const std::vector<row> rows = {
      {"Esc", KEY_ESC, {8, 8, 8, 8, 8}},
      {"F1", KEY_F1, {3, 3, 3, 3, 3}},
      {"F2", KEY_F2, {1, 1, 1, 1, 1}},
      {"F5", KEY_F5, {12, 12, 12, 12, 12}},
      {"pause", KEY_PAUSE, {2, 2, 2, 2, 2}},
      {"Shift+Tab", KEY_TAB | KEY_SHIFTED, {5, 5, 5, 5, 5}},
      {"Alt+F3", KEY_F3 | KEY_ALTED, {11, 11, 11, 11, 11}},
      {"F4", KEY_F4, {4, 0, 0, 0, 4}},
      {"Alt+F2", KEY_F2 | KEY_ALTED, {10, 0, 0, 0, 10}},
      {"a letter", KEY_Q, {0, 0, 0, 0, 0}},
  };
  for (int state = 0; state < STATES; state++) {
    for (const row& r : rows) {
      SetUp();
      if (state == DYING) Players[0].flags = PLAYER_FLAGS_DYING;
      if (state == DEAD_EARLY || state == DEAD_LATE) Players[0].flags = PLAYER_FLAGS_DEAD;
      if (state == DEMO) DemoState = DS_PLAYING;
      Player_death_info[0].start_time = Game_time;  // the death starts now
      if (state == DEAD_LATE) Game_time += RESPAWN_WAIT_SECONDS;
      Press(r.key);
      EXPECT_EQ(GameInterfaceRequest, r.request[state]) << r.name << " in state " << state;
      EXPECT_TRUE(CheatsSaw(r.key)) << r.name << " in state " << state;
      // Nothing more is read while a request is pending.
      Press(KEY_F1);
      EXPECT_EQ(GameInterfaceRequest, r.request[state] ? r.request[state] : 3) << r.name;
    }
  }
}

// Space respawns a dead player only once 3 s have passed since the death; before that it does
// nothing at all; a living player's Space goes on to the later stages (in demo playback the viewer
// becomes the player's ship).
TEST_F(GameKeys, SpaceRespawnsAfterThreeSeconds) {
  Players[0].flags = PLAYER_FLAGS_DEAD;
  Player_death_info[0].start_time = Game_time;
  Game_time += 2.9f;
  Press(KEY_SPACE);
  EXPECT_EQ(controller_.flushes, 0);
  Game_time += 0.1f;
  EXPECT_FLOAT_EQ(SecondsSinceDeath(), 3.0f);
  Press(KEY_SPACE);
  EXPECT_EQ(controller_.flushes, 1);  // the respawn flushes the controls

  Players[0].flags = 0;
  ks_test::StartLevelWorld();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  vector pos{5, 5, 5};
  const int ship = ObjCreate(OBJ_VIEWER, 0, 0, &pos);  // stands for the player's ship
  const int camera = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
  ASSERT_GE(ship, 0);
  ASSERT_GT(camera, ship);
  Player_object = &Objects[ship];
  Viewer_object = &Objects[camera];
  DemoState = DS_PLAYING;
  Press(KEY_SPACE);
  EXPECT_EQ(Viewer_object, Player_object);
  // The viewer keys walk once round: the next camera, then none of a missing type keeps the viewer.
  Press(KEY_C);
  EXPECT_EQ(Viewer_object, &Objects[camera]);
  Press(KEY_R);
  EXPECT_EQ(Viewer_object, &Objects[camera]);
  Press(KEY_DOWN);
  EXPECT_EQ(Game_paused, 1);
  Press(KEY_UP);
  EXPECT_EQ(Game_paused, 0);
  Press(KEY_LEFT | KEY_CTRLED);
  EXPECT_EQ(GameInterfaceRequest, GIR_DEMO_REPLAY);
  EXPECT_TRUE(Demo_restart);
  Demo_restart = false;
  Player_object = Viewer_object = nullptr;
}

// A dead player's joystick or mouse button respawns after 3 s, not before.
TEST_F(GameKeys, ButtonsOfADeadPlayer) {
  controller_.pressed = true;
  ProcessButtons();  // alive: not even asked
  EXPECT_EQ(controller_.asked, 0);
  Players[0].flags = PLAYER_FLAGS_DEAD;
  Player_death_info[0].start_time = Game_time;
  ProcessButtons();
  EXPECT_EQ(controller_.flushes, 0);
  Game_time += 3;
  ProcessButtons();
  EXPECT_EQ(controller_.flushes, 1);
}

// The wait counts from the death's own start, not from the first frame the keys look: a death that
// began 3 s before the keys first see the dead player respawns at once, one that began 2 s before
// does not; alive, no time has passed.
TEST_F(GameKeys, TheWaitCountsFromTheDeathsStart) {
  const struct {
    float began_ago;
    int flushes;
  } cases[] = {{3.0f, 1}, {2.0f, 0}, {10.0f, 1}, {0.0f, 0}};
  controller_.pressed = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.began_ago);
    SetUp();
    Game_time = 50;
    Players[0].flags = 0;
    EXPECT_EQ(SecondsSinceDeath(), 0.0f);
    Player_death_info[0].start_time = Game_time - c.began_ago;
    Players[0].flags = PLAYER_FLAGS_DEAD;
    EXPECT_FLOAT_EQ(SecondsSinceDeath(), c.began_ago);
    const int before = controller_.flushes;
    Press(KEY_SPACE);
    EXPECT_EQ(controller_.flushes - before, c.flushes);
  }
}

// Minus shrinks the window by a sixteenth of the screen down to 10/22 of it, Equals grows it back
// to the screen's size; the window stays centred and the pilot keeps its size.
TEST_F(GameKeys, TheWindowAtItsSizeLimits) {
  Max_window_w = 640;
  Max_window_h = 480;
  Game_window_w = 640;
  Game_window_h = 480;
  Press(KEY_MINUS);
  EXPECT_EQ(Game_window_w, 600);
  EXPECT_EQ(Game_window_h, 450);
  EXPECT_EQ(Game_window_x, 20);
  EXPECT_EQ(Game_window_y, 15);
  for (int i = 0; i < 20; i++) Press(KEY_MINUS | KEY_SHIFTED);
  EXPECT_EQ(Game_window_w, 640 * 10 / 22);
  EXPECT_EQ(Game_window_h, 480 * 10 / 22);
  EXPECT_EQ(Current_pilot.game_window_w, 640 * 10 / 22);
  for (int i = 0; i < 20; i++) Press(KEY_EQUALS);
  EXPECT_EQ(Game_window_w, 640);
  EXPECT_EQ(Game_window_h, 480);
  EXPECT_EQ(Game_window_x, 0);
  EXPECT_EQ(Current_pilot.game_window_h, 480);
}

// Without guidebot and markers a small view cycles off, rear view, off; the rear-view choice is
// remembered and restored at the next level start.
TEST_F(GameKeys, SmallViewsCycle) {
  ks_test::StartLevelWorld();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  vector pos{5, 5, 5};
  const int ship = ObjCreate(OBJ_VIEWER, 0, 0, &pos);  // stands for the player's ship
  ASSERT_GE(ship, 0);
  Player_object = &Objects[ship];
  ResetSmallViews();
  InitSmallViews(true);
  Press(KEY_F1 | KEY_SHIFTED);
  EXPECT_EQ(Small_view_modes[SVW_LEFT], SVM_REAR);
  EXPECT_TRUE(SmallViewIsOpen(SVW_LEFT));
  EXPECT_TRUE(Current_pilot.rear_view_left);
  Press(KEY_F1 | KEY_SHIFTED);
  EXPECT_EQ(Small_view_modes[SVW_LEFT], SVM_OFF);
  EXPECT_FALSE(SmallViewIsOpen(SVW_LEFT));
  EXPECT_FALSE(Current_pilot.rear_view_left);
  Press(KEY_F2 | KEY_SHIFTED);
  EXPECT_TRUE(Current_pilot.rear_view_right);
  // A new level: every view closed, the remembered rear view comes back.
  ResetSmallViews();
  Small_view_modes[SVW_RIGHT] = SVM_OFF;
  InitSmallViews(false);
  RestoreSmallViews();
  EXPECT_EQ(Small_view_modes[SVW_RIGHT], SVM_REAR);
  EXPECT_TRUE(SmallViewIsOpen(SVW_RIGHT));
  // Dying: the small-view keys do nothing.
  Players[0].flags = PLAYER_FLAGS_DYING;
  Press(KEY_F2 | KEY_SHIFTED);
  EXPECT_EQ(Small_view_modes[SVW_RIGHT], SVM_REAR);
  Current_pilot.rear_view_right = false;
  Player_object = nullptr;
}

// Chat input takes every key while typing; F8 starts it in a network game only; a game module that
// takes a key empties the queue; nothing is read on a dedicated server or with the interface open.
TEST_F(GameKeys, ChatModuleAndWhenNoKeyIsRead) {
  Press(KEY_F8);
  EXPECT_FALSE(Hud_chat_typing);
  GameModeFlags = 4;
  Press(KEY_F8);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_ALL);
  MarkCheatInput();
  Press(KEY_ESC);
  EXPECT_EQ(GameInterfaceRequest, 0);
  EXPECT_TRUE(CheatsSawNothing());
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_OFF) << "Esc ends the line";
  Num_teams = 2;
  Press(KEY_F8 | KEY_CTRLED);
  EXPECT_EQ(Hud_chat_typing, HUD_INPUT_TEAM);
  Num_teams = 1;
  Hud_chat_typing = HUD_INPUT_OFF;

  // A game module that takes a key: the key goes no further and the keyboard is flushed.
  static int module_keys;
  module_keys = 0;
  static const game_module_calls module{[](int event, dllinfo* info) {
    if (event != 0x612) return;
    module_keys++;
    info->result = info->key == KEY_ESC;
  }};
  GameModuleInstallTestCalls(&module);
  ASSERT_GE(LoadGameDLL("anarchy", 1), 0);
  MarkCheatInput();
  Press(KEY_ESC);
  EXPECT_EQ(GameInterfaceRequest, 0);
  EXPECT_TRUE(CheatsSawNothing());
  Press(KEY_F1);
  EXPECT_EQ(GameInterfaceRequest, GIR_HELP);
  EXPECT_EQ(module_keys, 2);
  GameInterfaceRequest = 0;
  FreeGameDLL();
  GameModuleInstallTestCalls(nullptr);
  GameModeFlags = 1;

  Game_interface_open = true;
  Press(KEY_ESC);
  EXPECT_EQ(GameInterfaceRequest, 0);
  Game_interface_open = false;
  while (ddio_PopKey()) {
  }
  Dedicated_server = true;
  Press(KEY_ESC);
  EXPECT_EQ(GameInterfaceRequest, 0);
  Dedicated_server = false;
  while (ddio_PopKey()) {
  }
}

}  // namespace

// The game sequencer as a table of states and inputs against the calls made and the next state; the
// choice of the next level; the game-interface requests served with a scripted UI; the detail
// objects a level start removes; the page-in marks and what the level end frees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/frame_time.h"
#include "common/game_detail.h"
#include "game/game_frame.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/game_requests.h"
#include "game/game_sequencer.h"
#include "game/level_flow.h"
#include "game/level_progress.h"
#include "game/mission.h"
#include "game/page_in.h"
#include "menus/menus.h"
#include "multiplayer/multi_level.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "tables/ship.h"
#include "player/player_death.h"
#include "platform/args.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "files/cfile.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "savegame/gamesave.h"
#include "common/dedicated.h"
#include "sound/music.h"
#include "sound/tests/music_test_support.h"
#include "tests/support/console_tap.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/level_setup.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "ui/ui_system.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/small_views.h"
#include "view/view_objects.h"
#include "world/room.h"

namespace {

std::vector<std::string> g_calls;
// The music is seen through what it does: it comes on when a theme starts and goes off when it ends.
bool g_music_on = false;
void note_music() {
  if (KSMusicIsOn() == g_music_on) return;
  g_music_on = !g_music_on;
  g_calls.push_back(g_music_on ? "music start" : "music end");
}
void add(const std::string& what) {
  note_music();
  g_calls.push_back(what);
}

// Scripted answers of the fakes.
bool g_load_state_ok = false;
bool g_demo_ok = false;
bool g_level_info_ok = false;
int g_level_choice = -1;

class Sequencer : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_FATAL;
    Dedicated_server = true;  // nothing is drawn and no screen mode is set
    g_calls.clear();
    g_load_state_ok = g_demo_ok = g_level_info_ok = false;
    g_level_choice = -1;
    GameModeFlags = 1;
    FunctionMode = 1;
    SequencerState = 0;
    Last_sequencer_state = 0;
    GameInterfaceRequest = 0;
    Netgame = netgame_info{};
    Player_num = 0;
    Players[0].flags = 0;
    Level_running = false;
    Next_level = -1;
    Warp_target_level = -1;
    Training_continue = false;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    InitMission();
    static const demo_control_calls demo{[](const char* name) { add(std::string("demo ") + name); },
                                         [](const char*) {
                                           add("demo playback");
                                           return g_demo_ok;
                                         }};
    DemoControlInstallTestCalls(&demo);
    static const multi_level_calls multi{nullptr, nullptr, nullptr, [](const char* name) { add(name); },
                                         [] {
                                           add("poll level info");
                                           return g_level_info_ok;
                                         }};
    MultiLevelInstallTestCalls(&multi);
    static const menus_calls menus{nullptr, [](const char* name) { add(name); },
                                   [](int) {
                                     add("level select");
                                     return g_level_choice;
                                   }};
    MenusInstallTestCalls(&menus);
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    g_music_on = false;
  }
  void TearDown() override {
    FreeAllRooms();
    DemoControlInstallTestCalls(nullptr);
    MultiLevelInstallTestCalls(nullptr);
    MenusInstallTestCalls(nullptr);
    KSMusicEnd();
    cf_ClearSearchPaths();
    ResetArgs();
    ResetMission();
    Dedicated_server = false;
    GameModeFlags = 0;
    Netgame = netgame_info{};
    Game_paused = 0;
    SequencerState = 0;
    Last_sequencer_state = 0;
    Log_threshold = KS_LOG_WARNING;
  }
  // A mission script of n levels read from memory; level i's file is "l<i>.ksl" (none exist).
  void Mission(int n, const std::string& extra = "") {
    ResetMission();
    std::string text = "NUMLEVELS " + std::to_string(n) + "\n";
    for (int i = 1; i <= n; i++) text += "LEVEL " + std::to_string(i) + "\nMINE l" + std::to_string(i) + ".ksl\n";
    text += extra;
    CFILE* f = cf_OpenMemory(text.data(), static_cast<int>(text.size()), "t.msn");
    f->flags |= CF_TEXT;
    ASSERT_TRUE(ReadMissionScript(f, "t.msn", nullptr));
    cf_Close(f);
  }

  ks_test::TempDir dir_{"ks-sequencer"};
  ks_test::FakeStringTable strings_{900};
};

// One pass per row: the state and the inputs, the calls made, the next state and mode.
TEST_F(Sequencer, EachStateMakesItsCallsAndGoesOn) {
  struct row {
    const char* name;
    int state;
    int game_mode;
    bool load_ok, demo_ok;
    int level_before;
    std::vector<std::string> calls;
    int next_state;
    int function_mode;
    int level_after;
  };
  const std::vector<row> rows = {
      {"new game keeps the chosen level", 1, 1, false, false, 2, {}, 3, 1, 2},
      {"next level", 2, 1, false, false, 1, {}, 3, 1, 2},
      {"next after the last level ends the mission", 2, 1, false, false, 3, {}, 3, 5, 3},
      // The table runs as a dedicated server, which quits where a player returns to the menu.
      {"a level that cannot load ends a server", 3, 1, false, false, 1, {}, 3, 6, 1},
      {"a client without level information leaves",
       3,
       4,
       false,
       false,
       1,
       {"flush", "poll level info", "leave"},
       3,
       6,
       1},
      {"playing serves a pending request", 4, 1, false, false, 1, {"options"}, 4, 1, 1},
      // No file at the load path: the real reader fails and the menu follows (saved games that
      // load are played on in savegame/'s tests).
      {"a saved game that fails returns to the menu", 5, 1, false, false, 1, {"music end"}, 5, 5, 1},
      {"no saved game in a network game", 5, 4, false, false, 1, {}, 4, 1, 1},
      {"won", 6, 1, false, false, 1, {"results won"}, 2, 1, 1},
      {"restart", 7, 1, false, false, 2, {"results lost"}, 3, 1, 2},
      {"warp", 8, 1, false, false, 3, {}, 3, 1, 1},
      {"demo playback", 9, 1, false, true, 1, {"demo playback"}, 4, 1, 1},
      {"a demo that does not start returns to the menu", 9, 1, false, false, 1, {"demo playback"}, 9, 5, 1},
      {"other states are stepped over", 12, 1, false, false, 1, {}, 12, 1, 1},
  };
  for (const row& r : rows) {
    Mission(3);
    ASSERT_TRUE(SetCurrentLevel(r.level_before));
    // The music plays, so a pass that ends it is seen.
    ASSERT_TRUE(ks_test::StartCountingMusic(dir_));
    g_music_on = true;
    g_calls.clear();
    GameModeFlags = r.game_mode;
    Netgame.local_role = LR_CLIENT;
    FunctionMode = 1;
    g_load_state_ok = r.load_ok;
    Savegame_load_path[0] = 0;
    g_demo_ok = r.demo_ok;
    Warp_target_level = 1;
    GameInterfaceRequest = r.state == 4 ? GIR_OPTIONS : 0;
    SequencerState = r.state;
    Current_pilot.mission_data.clear();
    {
      ks_test::OutputCapture quiet;
      // A network game that is left waits for its connections on the test clock.
      static int64_t now_ns = 1000LL * 1000000000LL;
      static const timer_test_clock clock{[] { return now_ns; }, [](int ms) { now_ns += ms * 1000000LL; }};
      if (r.game_mode == 4) timer_InstallTestClock(&clock);
      GameSequencerPass();
      timer_InstallTestClock(nullptr);
    }
    note_music();
    EXPECT_EQ(g_calls, r.calls) << r.name;
    // Every level end records the mission in the pilot.
    EXPECT_EQ(Current_pilot.num_missions_flown(), r.state >= 6 && r.state <= 8 ? 1 : 0) << r.name;
    EXPECT_EQ(SequencerState, r.next_state) << r.name;
    EXPECT_EQ(FunctionMode, r.function_mode) << r.name;
    EXPECT_EQ(Current_mission.cur_level, r.level_after) << r.name;
    EXPECT_EQ(Last_sequencer_state, r.state) << r.name;
    EXPECT_EQ(GameInterfaceRequest, 0) << r.name;
  }
}

// A level that ends while a demo plays (the recording stopped with the level) ends the demo there:
// the end dialog, or straight into the next round of a loop, and the main menu next, which starts
// the demo again; the mission never goes on to its next level.
TEST_F(Sequencer, ALevelEndingDuringPlaybackEndsTheDemo) {
  struct row {
    const char* name;
    int state;
    bool loop;
    bool file_ended;  // the file's end came in the level's last frame and asked for the end
    std::vector<std::string> calls;
  };
  const std::vector<row> rows = {
      {"won", 6, false, false, {"results won", "demo abort keep", "demo end dialog"}},
      {"won in a loop", 6, true, false, {"results won", "demo abort keep"}},
      {"won as the file ended", 6, false, true, {"results won", "demo end dialog"}},
      {"won as the file ended, in a loop", 6, true, true, {"results won"}},
      {"lost and restarted", 7, false, false, {"results lost", "demo abort keep", "demo end dialog"}},
      {"warped", 8, false, false, {"demo abort keep", "demo end dialog"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Mission(3);
    ASSERT_TRUE(SetCurrentLevel(1));
    g_calls.clear();
    FunctionMode = 1;
    Warp_target_level = 2;
    SequencerState = r.state;
    DemoState = r.file_ended ? DS_NONE : DS_PLAYING;
    // The file's end left the path kept, and set again for a loop's next round.
    const std::string played = dir_.file("played.dem");
    DemoPath = r.file_ended && !r.loop ? "" : played;
    LastDemoPath = r.file_ended ? played : "";
    Demo_loop = r.loop;
    GameInterfaceRequest = !r.file_ended ? 0 : r.loop ? GIR_DEMO_REPLAY : GIR_DEMO_END;
    GameSequencerPass();
    EXPECT_EQ(g_calls, r.calls);
    EXPECT_EQ(DemoState, DS_NONE);
    EXPECT_EQ(FunctionMode, 5) << "back to the main menu";
    EXPECT_EQ(LastDemoPath, std::filesystem::path(played));
    // A loop keeps the path for the menu to start the demo again; the dialog's own answer sets
    // it when chosen.
    EXPECT_EQ(DemoPath.empty(), !r.loop);
    EXPECT_EQ(GameInterfaceRequest, 0);
  }
  Demo_loop = false;
  DemoPath.clear();
  LastDemoPath.clear();
}

// "-doonelevel" quits after the won level's end; a loop that ends cleans up and leaves the menus'
// game-mode flags.
TEST_F(Sequencer, DoOneLevelAndTheLoopsEnd) {
  Mission(2);
  SetCurrentLevel(1);
  GatherArgs("x -doonelevel");
  SequencerState = 6;
  GameSequencerPass();
  EXPECT_EQ(FunctionMode, 6);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"results won"}));
  FunctionMode = 7;  // demo playback runs as a game
  SequencerState = 9;
  g_calls.clear();
  GameSequencer();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"demo playback"}));
  EXPECT_EQ(FunctionMode, 5);
  EXPECT_EQ(GameModeFlags, 0);
}

// The level that follows: the server's choice, the branch, the end of the mission, the secret
// level and the next one; numbers outside the mission end it.
TEST_F(Sequencer, TheNextLevel) {
  struct row {
    const char* name;
    std::string extra;  // script lines added to level 3's record
    int branch_after;   // a branch target written into level 3's record after reading (0: none)
    int game_mode;
    int server_choice;
    bool secret_taken;
    int level;
    int next;
    int function_mode;
  };
  const std::vector<row> rows = {
      {"next", "", 0, 1, -1, false, 2, 3, 1},
      {"the server's choice", "", 0, 4, 5, false, 2, 5, 1},
      {"the server's choice out of range", "", 0, 4, 9, false, 2, 2, 5},
      {"branch", "BRANCH 1\n", 0, 1, -1, false, 3, 1, 1},
      {"branch out of range", "BRANCH 1\n", 8, 1, -1, false, 3, 3, 5},
      {"the end of a single-player mission", "", 0, 1, -1, false, 5, 5, 5},
      {"a network mission starts again", "", 0, 4, -1, false, 5, 1, 1},
      {"a final level", "ENDMISSION\n", 0, 1, -1, false, 3, 3, 5},
      {"secret exit taken", "SECRET 5\n", 0, 1, -1, true, 3, 5, 1},
      {"secret exit not taken", "SECRET 5\n", 0, 1, -1, false, 3, 4, 1},
  };
  // The secret level's message stays up for a second of the frame clock.
  static int slept_ms;
  void (*const sleep)(int) = Frame_clock_sleep_ms;
  Frame_clock_sleep_ms = [](int ms) { slept_ms += ms; };
  for (const row& r : rows) {
    slept_ms = 0;
    ResetMission();
    std::string text = "NUMLEVELS 5\n";
    for (int i = 1; i <= 5; i++) {
      text += "LEVEL " + std::to_string(i) + "\nMINE l" + std::to_string(i) + ".ksl\n";
      if (i == 3) text += r.extra;
    }
    CFILE* f = cf_OpenMemory(text.data(), static_cast<int>(text.size()), "t.msn");
    f->flags |= CF_TEXT;
    ASSERT_TRUE(ReadMissionScript(f, "t.msn", nullptr)) << r.name;
    cf_Close(f);
    if (r.branch_after) Current_mission.levels[2].branch = static_cast<uint8_t>(r.branch_after);
    GameModeFlags = r.game_mode;
    Next_level = r.server_choice;
    Current_mission.game_state_flags = r.secret_taken ? MISSION_SECRET_EXIT_TAKEN : 0;
    FunctionMode = 1;
    SetCurrentLevel(r.level);
    {
      ks_test::OutputCapture quiet;
      SetNextLevel();
    }
    EXPECT_EQ(Current_mission.cur_level, r.next) << r.name;
    EXPECT_EQ(Current_level, &Current_mission.levels[Current_mission.cur_level - 1]) << r.name;
    EXPECT_EQ(FunctionMode, r.function_mode) << r.name;
    EXPECT_EQ(Next_level, -1) << r.name;
    if (r.secret_taken) {
      EXPECT_EQ(Current_mission.game_state_flags & MISSION_SECRET_EXIT_TAKEN, 0u) << r.name;
    }
    EXPECT_EQ(slept_ms, r.secret_taken ? 1000 : 0) << r.name;
  }
  Frame_clock_sleep_ms = sleep;
}

// Requests with a scripted UI: what each one opens and the warp. The requests that ask through a
// message box (pause, leaving, the training mission's choice) are answered by keys on the real
// boxes in gl/requests_box_test.cpp.
TEST_F(Sequencer, RequestsAreServedBetweenFrames) {
  struct row {
    const char* name;
    int request;
    int game_mode;
    const char* mission;
    bool training_continue;
    int level_choice;
    std::vector<std::string> calls;
    int function_mode;
    bool training_after;
    int state_after;
  };
  const std::vector<row> rows = {
      {"options", GIR_OPTIONS, 1, "t.msn", false, -1, {"options"}, 1, false, 4},
      {"help", GIR_HELP, 1, "t.msn", false, -1, {"help"}, 1, false, 4},
      {"pause in a network game", GIR_PAUSE, 4, "t.msn", false, -1, {}, 1, false, 4},
      {"TelCom", GIR_TELCOM, 1, "t.msn", false, -1, {}, 1, false, 4},
      {"demo recording", GIR_DEMO_RECORD, 1, "t.msn", false, -1, {"demo toggle recording"}, 1, false, 4},
      {"demo end", GIR_DEMO_END, 1, "t.msn", false, -1, {"demo end dialog"}, 5, false, 4},
      {"demo replay", GIR_DEMO_REPLAY, 1, "t.msn", false, -1, {}, 5, false, 4},
      {"warp cancelled", GIR_LEVEL_WARP, 1, "t.msn", false, -1, {"level select"}, 1, false, 4},
      {"warp", GIR_LEVEL_WARP, 1, "t.msn", false, 2, {"level select"}, 1, false, 8},
      {"out of range", 17, 1, "t.msn", false, -1, {}, 1, false, 4},
  };
  for (const row& r : rows) {
    Mission(3);
    mem_Free(Current_mission.filename);
    Current_mission.filename = static_cast<char*>(mem_Alloc(32));
    snprintf(Current_mission.filename, 32, "%s", r.mission);
    g_calls.clear();
    GameModeFlags = r.game_mode;
    Training_continue = r.training_continue;
    g_level_choice = r.level_choice;
    FunctionMode = 1;
    SequencerState = 4;
    Clear_screen = 0;
    GameInterfaceRequest = r.request;
    ProcessGameInterfaceRequest();
    EXPECT_EQ(g_calls, r.calls) << r.name;
    EXPECT_EQ(FunctionMode, r.function_mode) << r.name;
    EXPECT_EQ(Training_continue, r.training_after) << r.name;
    EXPECT_EQ(SequencerState, r.state_after) << r.name;
    EXPECT_EQ(GameInterfaceRequest, 0) << r.name;
    EXPECT_EQ(Clear_screen, 4) << r.name;
    EXPECT_EQ(Game_paused, 0) << r.name;
    EXPECT_EQ(UI_window_alpha, 192) << r.name;
    EXPECT_EQ(GetUICallback(), nullptr) << r.name;
  }
  // Leaving while dead ends the death first; no request does nothing at all.
  g_calls.clear();
  Clear_screen = 0;
  ProcessGameInterfaceRequest();
  EXPECT_EQ(Clear_screen, 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Warp_target_level, 2);
}

// The level start's detail objects: with complexity 1 the second and fourth of four flagged ones go,
// at 0 and in any network game all four, at 2 in a single-player game none; unflagged ones stay.
TEST_F(Sequencer, DetailObjectsByComplexity) {
  ks_test::StartLevelWorld();
  InitObjectInfoTable();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  const int detail = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  const int plain = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  ASSERT_GE(detail, 0);
  ASSERT_GE(plain, 0);
  Object_info[detail].flags |= 0x2000;
  struct row {
    int game_mode;
    int complexity;
    std::vector<bool> left;  // the four flagged objects
  };
  const std::vector<row> rows = {{1, 1, {true, false, true, false}},
                                 {1, 0, {false, false, false, false}},
                                 {1, 2, {true, true, true, true}},
                                 {4, 2, {false, false, false, false}},
                                 {4, 1, {false, false, false, false}}};
  for (const row& r : rows) {
    InitObjects();
    std::vector<int> flagged;
    for (int i = 0; i < 4; i++) {
      vector pos{5.0f + i, 5, 5};
      flagged.push_back(ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(detail), 0, &pos));
      if (i == 1) ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(plain), 0, &pos);
    }
    vector pos{1, 1, 1};
    const int viewer = ObjCreate(OBJ_VIEWER, 0, 0, &pos);
    GameModeFlags = r.game_mode;
    Netgame.local_role = LR_SERVER;
    Detail_settings.object_complexity = static_cast<uint8_t>(r.complexity);
    {
      ks_test::OutputCapture quiet;
      StartLevel();
    }
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(Objects[flagged[i]].type == OBJ_CLUTTER, r.left[i]) << r.game_mode << " " << r.complexity << " " << i;
    EXPECT_EQ(Objects[viewer].type, OBJ_NONE);  // viewers are cleared
    int plain_left = 0;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_CLUTTER && Objects[i].id == plain) plain_left++;
    EXPECT_EQ(plain_left, 1);
    EXPECT_TRUE(Level_running);
    EndLevelCleanup();
    EXPECT_FALSE(Level_running);
  }
}

// Page-in marks the textures the rooms show (not on a dedicated server) and the level end frees
// exactly those, counting them.
TEST_F(Sequencer, PageInMarksWhatTheLevelEndFrees) {
  ks_test::StartLevelWorld();
  bm_InitBitmaps();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  const int shown = AllocateTextureSlot();
  const int unused = AllocateTextureSlot();
  ASSERT_GT(shown, 0);
  ASSERT_GT(unused, 0);
  for (int t : {shown, unused}) Textures[t].image = bm_AllocBitmap(4, 4, 0);
  for (int f = 0; f < Room_table[0].num_faces; f++) Room_table[0].faces[f].texture = static_cast<int16_t>(shown);
  Textures[shown].flags |= 0x4;  // drawn with alpha
  GameBitmaps[Textures[shown].image].flags |= 0x80;

  PageInLevelData();  // a dedicated server pages in nothing
  EXPECT_EQ(Textures_to_free[shown], 0);
  EXPECT_EQ(FreePagedInData().textures, 0);

  Dedicated_server = false;
  PageInLevelData();
  EXPECT_EQ(Textures_to_free[shown], 1);
  EXPECT_EQ(Textures_to_free[unused], 0);
  EXPECT_EQ(GameBitmaps[Textures[shown].image].flags & 0x80, 0);  // alpha: not opaque
  const page_in_counts freed = FreePagedInData();
  EXPECT_EQ(freed.textures, 1);
  EXPECT_EQ(freed.models, 0);
  EXPECT_EQ(freed.sounds, 0);  // no sound system runs
  EXPECT_EQ(Textures_to_free[shown], 0);
  EXPECT_NE(GameBitmaps[Textures[unused].image].pixels, nullptr);
  Dedicated_server = true;
}

// The level start's steps in their order, seen through the loading screen (the lines the dedicated
// server prints for it), the music, the cockpit and the small views; the clean-up's in theirs; the
// clean-up does nothing twice.
TEST_F(Sequencer, StartAndCleanUpInTheirOrder) {
  ks_test::StartLevelWorld();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  Mission(1);
  SetCurrentLevel(1);
  static std::string printed;
  printed.clear();
  // The level's theme is its file's stem with ".bmf".
  dir_.write("l1.bmf", std::string("[theme file]\n"));
  Game_time = 50;
  std::string end_of_start;
  {
    ks_test::ConsoleTap tap;
    // The level load brought the screen up before the start.
    LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
    Current_pilot.saved_hud_mode = 2;
    StartLevel();
    // The screen's lines, then the music that came on (the level start prints nothing after the
    // screen but its closing line end).
    const std::string text = tap.take();
    printed += text;
    for (const std::string& line : ks_test::ConsoleLines(text))
      if (g_calls.empty() || g_calls.back() != "screen " + line) g_calls.push_back("screen " + line);
    note_music();
    end_of_start = text.substr(text.rfind('%') + 1);
  }
  // Paging (the mission has no name), then "prepare" with both bars full, before the rest. A new
  // pilot flies in the cockpit HUD mode, but the ship names no cockpit.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"screen E571  level 1 0%", "screen E571  level 1 100%", "music start"}));
  EXPECT_FALSE(IsCockpitLoaded());
  // The console gets whole lines, never a line rewritten in place.
  EXPECT_EQ(printed.find('\b'), std::string::npos);
  EXPECT_EQ(end_of_start, "\n");
  EXPECT_FALSE(GetLoadingScreen().active);
  EXPECT_TRUE(Level_running);
  EXPECT_EQ(Game_time, 0);
  g_calls.clear();
  {
    ks_test::OutputCapture quiet;
    EndLevelCleanup();
    EndLevelCleanup();
  }
  note_music();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"demo abort keep", "music end"}));
  EXPECT_FALSE(Level_running);
}

}  // namespace

// The level start resets the local ship (full shields and energy); the level end forgets a death
// camera that still stands.
TEST_F(Sequencer, LevelStartResetsTheShipAndTheEndDropsTheDeathCamera) {
  ks_test::StartLevelWorld();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  InitObjects();
  InitShips();
  ASSERT_EQ(AllocShip(), 0);
  vector pos{5, 5, 5};
  const int ship = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
  ASSERT_GE(ship, 0);
  Players[Player_num].objnum = ship;
  Players[Player_num].ship_index = 0;
  Players[Player_num].energy = 12;
  Objects[ship].shields = 7;
  GameModeFlags = 1;
  {
    ks_test::OutputCapture quiet;
    StartLevel();
  }
  EXPECT_FLOAT_EQ(Players[Player_num].energy, 100);
  ASSERT_EQ(Objects[ship].type, OBJ_PLAYER);
  EXPECT_FLOAT_EQ(Objects[ship].shields, 100);

  Player_death_info[Player_num].camera = 0x12345;  // a camera that no longer names a live object
  EndLevelCleanup();
  EXPECT_EQ(Player_death_info[Player_num].camera, OBJECT_HANDLE_NONE);
  EXPECT_FALSE(Level_running);
}

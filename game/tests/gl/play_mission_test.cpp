// Playing a mission in-process: the least main menu starts a new game of a small mission built with
// the archive writer and the level builder; the sequencer loads, starts, plays, wins, restarts,
// warps and ends levels, swaps the halves of the built-in mission and returns to the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/cinematic.h"
#include "game/debug_graph.h"
#include "game/game_calls.h"
#include "platform/game_globals.h"
#include "game/game_frame.h"
#include "game/game_main.h"
#include "common/game_mode.h"
#include "game/game_requests.h"
#include "game/game_sequencer.h"
#include "common/game_time.h"
#include "game/level_flow.h"
#include "game/level_progress.h"
#include "game/mission.h"
#include "menus/menus.h"
#include "platform/args.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "sound/music.h"
#include "sound/music_seq.h"
#include "sound/tests/music_test_support.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/tempdir.h"
#include "world/level_file.h"

namespace {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// What the test does in the frames of the level being played: after `frames` frames of level
// `level`, it writes `state` into SequencerState (or, for 0, FunctionMode 5: back to the menu).
struct frame_script {
  int level;
  int frames;
  int state;
};
std::vector<frame_script>& Script() {
  static std::vector<frame_script> script;
  return script;
}
int g_frames_this_level = 0;

// The music marks the levels: each level file comes with its theme, which comes on when the level
// starts and has run no music frame at the level's first frame; it is off once the level ended.
bool g_music_on = false;
void NoteMusic() {
  if (g_music_on && !KSMusicIsOn()) {
    Calls().push_back("end");
    g_music_on = false;
    KSMusicInit(true);
    KSMusicSetVolume(1.0f);
  }
  if (KSMusicIsOn() && !Music_seq.Current()) {
    if (g_music_on) Calls().push_back("end");
    g_music_on = true;
    g_frames_this_level = 0;
    Calls().push_back("start " + std::to_string(Current_mission.cur_level) + " " +
                      (Current_mission.filename ? Current_mission.filename : ""));
  }
}

void OnFrame() {
  NoteMusic();
  g_frames_this_level++;
  for (const frame_script& s : Script()) {
    if (s.level != Current_mission.cur_level || s.frames != g_frames_this_level) continue;
    if (s.state == 0)
      FunctionMode = 5;
    else if (s.state == 8)
      Warp_target_level = 1, SetSequencerState(8);
    else
      SetSequencerState(s.state);
  }
}

// The main menu as a player uses it here: the first entry starts a new game of the mission
// "-mission" names at its first level; entered again, it quits.
bool g_menu_game_started = false;
bool OneGameMenu() {
  if (g_menu_game_started) return true;
  g_menu_game_started = true;
  Level_restored = false;
  if (!LoadMission(GetArgValue(FindArg("-mission")))) return true;
  Current_mission.cur_level = 1;
  GameModeFlags = 1;
  FunctionMode = 1;
  return false;
}

class PlayMission : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_FATAL;
    Dedicated_server = false;
    GameModeFlags = 0;
    FunctionMode = 5;
    Calls().clear();
    Script().clear();
    g_frames_this_level = 0;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    ks_test::StartLevelWorld();
    InitMission();
    static const cinematic_calls cine{OnFrame, nullptr};
    CinematicInstallTestCalls(&cine);
    g_music_on = false;
    g_menu_game_started = false;
    static const menus_calls menus{OneGameMenu,
                                   [](const char* name) {
                                     NoteMusic();
                                     Calls().push_back(name);
                                   },
                                   nullptr};
    MenusInstallTestCalls(&menus);
  }
  void TearDown() override {
    ResetArgs();
    ResetMission();
    CinematicInstallTestCalls(nullptr);
    KSMusicEnd();
    MenusInstallTestCalls(nullptr);
    LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
    // The frames played made the frame's graphs once per process: the next game's frames make
    // them again.
    DebugGraph_FreeAll();
    ResetGameFrameState();
    // The base directory named the test's own, which goes with it: a later InitMission would make
    // its missions folder there again.
    Base_directory[0] = 0;
    Dedicated_server = false;
    GameModeFlags = 0;
    Log_threshold = KS_LOG_WARNING;
  }

  // A mission archive in the missions directory holding its script and one level file per level.
  void WriteMission(const std::string& archive, const std::string& script_name, const std::string& script,
                    const std::vector<std::string>& levels) {
    std::vector<ks_test::HogFile> files{ks_test::hog_text(script_name, script)};
    for (const std::string& level : levels) {
      files.push_back(ks_test::hog_text(level.substr(0, level.rfind('.')) + ".bmf", ks_test::CountingTheme()));
      ASSERT_TRUE(ks_test::LevelBuilder(LEVEL_FILE_VERSION).Save(dir_.file(level)));
      std::ifstream in(dir_.file(level), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      files.push_back(ks_test::hog_text(level, bytes));
      std::remove(dir_.file(level).c_str());
    }
    const std::vector<uint8_t> bytes = ks_test::hog2_bytes(std::move(files));
    std::ofstream(std::string(Missions_directory) + "/" + archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The program's loop from the main menu: the menu's record starts one game of the mission named
  // by "-mission" and quits when entered again.
  void PlayFromMenu(const std::string& options) {
    ResetArgs();
    GatherArgs(options.c_str());
    FunctionMode = 5;
    RunFunctionModeLoop();
  }

  ks_test::TempDir dir_{"ks-play"};
};

const char kThreeLevels[] = "NAME Three\nNUMLEVELS 3\nLEVEL 1\nMINE a.ksl\nLEVEL 2\nMINE b.ksl\nLEVEL 3\nMINE c.ksl\n";

// New game, a few frames, won, next level, last level won, back to the menu, which then quits.
TEST_F(PlayMission, AMissionIsPlayedFromItsFirstLevelToItsEnd) {
  WriteMission("three.mnk", "three.msn", kThreeLevels, {"a.ksl", "b.ksl", "c.ksl"});
  Script() = {{1, 3, 6}, {2, 2, 6}, {3, 4, 6}};
  PlayFromMenu("x -mission three.mnk");
  NoteMusic();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start 1 three.mnk", "results won", "end", "start 2 three.mnk",
                                               "results won", "end", "start 3 three.mnk", "results won", "end"}));
  // The pilot's record of the mission: levels 1 and 2 completed, the last one finishes it.
  const int record = Current_pilot.find_mission_data("Three");
  ASSERT_NE(record, -1);
  EXPECT_EQ(Current_pilot.mission_data[record].highest_level, 2);
  EXPECT_EQ(Current_pilot.mission_data[record].finished, 1);
  EXPECT_EQ(FunctionMode, 5);
  EXPECT_EQ(GameModeFlags, 0);
  EXPECT_FALSE(Level_running);
}

// A restart ends the level as not won and loads it again; a warp shows no results and loads the
// chosen level without choosing a next level; leaving for the menu cleans the level up.
TEST_F(PlayMission, RestartWarpAndLeaving) {
  WriteMission("three.mnk", "three.msn", kThreeLevels, {"a.ksl", "b.ksl", "c.ksl"});
  // Level 1 is restarted after 2 frames and won after 2 more; level 2 warps back to level 1, which
  // is then left for the menu.
  static int level1_plays;
  level1_plays = 0;
  static const cinematic_calls cine{[] {
                                      NoteMusic();
                                      g_frames_this_level++;
                                      if (g_frames_this_level != 2) return;
                                      if (Current_mission.cur_level == 1) {
                                        level1_plays++;
                                        if (level1_plays == 1)
                                          SetSequencerState(7);
                                        else if (level1_plays == 2)
                                          SetSequencerState(6);
                                        else
                                          FunctionMode = 5;
                                      } else if (Current_mission.cur_level == 2) {
                                        Warp_target_level = 1;
                                        SetSequencerState(8);
                                      }
                                    },
                                    nullptr};
  CinematicInstallTestCalls(&cine);
  PlayFromMenu("x -mission three.mnk");
  NoteMusic();
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"start 1 three.mnk", "results lost", "end", "start 1 three.mnk", "results won",
                                      "end", "start 2 three.mnk", "end", "start 1 three.mnk", "end"}));
  EXPECT_FALSE(Level_running);
}

// "-doonelevel" quits the program after the first won level, still running its end.
TEST_F(PlayMission, DoOneLevelQuitsAfterTheFirstWonLevel) {
  WriteMission("three.mnk", "three.msn", kThreeLevels, {"a.ksl", "b.ksl", "c.ksl"});
  Script() = {{1, 1, 6}};
  PlayFromMenu("x -mission three.mnk -doonelevel");
  NoteMusic();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start 1 three.mnk", "results won", "end"}));
  EXPECT_EQ(FunctionMode, 6);
}

// The built-in mission: level 5 is played from "ks_2.mnk", and warping back to level 3 opens
// "ks.mnk" again. "ks_2.mnk" reads the script "ks.msn".
TEST_F(PlayMission, TheBuiltInMissionSwapsItsHalves) {
  const std::string script =
      "NAME Built in\nNUMLEVELS 5\nLEVEL 1\nMINE l1.ksl\nLEVEL 2\nMINE l2.ksl\nLEVEL 3\nMINE l3.ksl\nLEVEL 4\n"
      "MINE l4.ksl\nLEVEL 5\nMINE l5.ksl\n";
  WriteMission("ks.mnk", "ks.msn", script, {"l1.ksl", "l2.ksl", "l3.ksl", "l4.ksl"});
  WriteMission("ks_2.mnk", "ks.msn", script, {"l5.ksl"});
  ASSERT_TRUE(LoadMission("ks.mnk"));
  GameModeFlags = 1;
  Current_mission.cur_level = 4;
  FunctionMode = 1;
  SequencerState = 1;
  static const cinematic_calls cine{[] {
                                      NoteMusic();
                                      if (Current_mission.cur_level == 4) SetSequencerState(6);
                                      if (Current_mission.cur_level == 5) {
                                        Warp_target_level = 3;
                                        SetSequencerState(8);
                                      }
                                      if (Current_mission.cur_level == 3) FunctionMode = 5;
                                    },
                                    nullptr};
  CinematicInstallTestCalls(&cine);
  GameSequencer();
  NoteMusic();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start 4 ks.mnk", "results won", "end", "start 5 ks_2.mnk", "end",
                                               "start 3 ks.mnk", "end"}));
}

// A level file that cannot be read: the error, and back to the menu; a missing second half of
// the built-in mission sends the player to the menu after the load attempt. The loading screen
// comes down again without a report of reading or paging (both bars stay as a finished load left
// them).
TEST_F(PlayMission, LevelsThatCannotBeLoadedReturnToTheMenu) {
  WriteMission("broken.mnk", "broken.msn", "NUMLEVELS 1\nLEVEL 1\nMINE gone.ksl\n", {});
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  LoadLevelProgress(LOAD_PROGRESS_PREPARE, 1, nullptr);
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  PlayFromMenu("x -mission broken.mnk");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(FunctionMode, 5);
  EXPECT_FALSE(Level_running);
  EXPECT_FALSE(GetLoadingScreen().active);
  EXPECT_EQ(GetLoadingScreen().bar_a, 1.0f);
  EXPECT_EQ(GetLoadingScreen().bar_b, 1.0f);
}

}  // namespace

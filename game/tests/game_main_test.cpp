// The game main's order of work, read from the names its debug log gives each step as it runs for
// real: both start-up halves in child processes of this program (a client's red progress bars over
// the recording GL fake, a server's printed texts, ShutdownKS and RestartKS before the start-up
// has finished, the models' glow); the whole program in runs of the built game in a least base
// directory (the intro, the loop, the leave path, the version keys, a file error escaping the
// game); in-process the function-mode loop with play and its clean-up, a game module that does not
// load, and ShutdownKS and RestartKS, the menu's and the load's answers coming from their seam
// records. And the option readers, the data archives, the temporary directory and, in a process of
// its own, the string table's language choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "game/frame_time.h"
#include "platform/game_globals.h"
#include "game/game_main.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "menus/menus.h"
#include "menus/pilot_menu.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_objects.h"
#include "net/networking.h"
#include "objects/fireball.h"
#include "platform/appdatabase.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/polymodel_draw.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "services/server.h"
#include "tests/support/base_dir.h"
#include "tests/support/console_tap.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

namespace {

using Steps = std::vector<std::string>;

// What a console showed, in order: the name of each step from the game main's debug records, and
// "> line" for each line that is not a log record (a dedicated server's progress texts, the bars
// the client child notes). Other log records are left out.
Steps ShownSteps(const std::string& console) {
  static const std::regex record(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+ *\[\d+\] \[(\w+)@\d+\] (.*)$)");
  Steps out;
  for (const std::string& line : ks_test::ConsoleLines(console)) {
    std::smatch m;
    if (!std::regex_match(line, m, record))
      out.push_back("> " + line);
    else if (m[1] == "LogMainStep")
      out.push_back(m[2]);
  }
  return out;
}

// The steps without the progress screens.
Steps Calls(const Steps& steps) {
  Steps out;
  for (const std::string& s : steps)
    if (s.rfind("> ", 0) != 0) out.push_back(s);
  return out;
}

Steps Then(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Steps Without(Steps steps, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) std::erase(steps, g);
  return steps;
}

std::string Lines(const Steps& steps) {
  std::string out;
  for (const std::string& s : steps) out += s + "\n";
  return out;
}

const Steps kCoreSteps = {
    "> Initializing I/O system.",
    "> Initializing DDIO systems.",
    "ddio_Init",
    "> Reading settings.",
    "LoadGameSettings",
    "> Setting up temp directory.",
    "SetupTempDirectory",
    "DeleteTempFiles",
    "mng_InitTableFiles",
    "> Checking for HOG files.",
    "MountDataArchives",
    "> Initializing debug graph.",
    "> Initializing DARAVU.",
    "Daravu_InitModuleLoader",
    "Daravu_ExtractScriptsFromHog",
    "InitStringTable",
    "> Initializing GFX",
    "bm_InitBitmaps",
    "InitTextures",
    "> Loading fonts.",
    "InitGameFonts",
    "InitObjectInfoTable",
    "ResetVClipTable",
    "InitRooms",
    "InitLightmapEntryPool",
    "InitFaceExtras",
    "InitDynamicLighting",
    "InitMission",
    "InitShips",
    "fvi_InstallWorldQueries",
    "InitMatcens",
    "angle_InitTables",
    "game_srand",
    "ClearSoundTables",
    "AllocTerrainTables",
    "InitPolyModels",
    "ResetDoorTable",
    "InitGamefiles",
    "nw_InitNetworking",
    "nw_InitSockets",
    "gspy_Init",
    "InitSoundLib",
    "InitMovieLayer",
};

// The progress texts come from the least base directory's string table.
const Steps kGameSteps = {
    "Cinematic_Init",
    "> Loading tables...",
    "mng_LoadAllPages",
    "> Initializing game...",
    "Current_pilot.clean",
    "InitObjectSystem",
    "InitVisEffects",
    "InitFireballs",
    "> Initializing game... 0.10",
    "InitTriggers",
    "InitVoices",
    "KSMusicInit on",
    "ReadAmbientData",
    "TelComInit",
    "InitFrameTime",
    "ForceInit",
    "start the UI",
    "InitControls",
    "InitPlayers",
    "marker.bof",
    "> Initializing game... 1.00",
    "PPic_InitDatabase",
    "LoadControlBindingNames",
};

// The progress screens of steps as one side shows them: a dedicated server prints every text (not
// its share); a client whose fonts are loaded draws a red bar for each text that carries a share
// (the texts are drawn in the game's fonts and not read back here).
Steps Shown(const Steps& steps, bool dedicated) {
  static const std::regex with_share("> (.*) ([0-9]\\.[0-9][0-9])");
  Steps out;
  for (const std::string& s : steps) {
    std::smatch m;
    const bool shared = std::regex_match(s, m, with_share);
    if (s.rfind("> ", 0) != 0)
      out.push_back(s);
    else if (dedicated)
      out.push_back(shared ? "> " + m[1].str() : s);
    else if (shared)
      out.push_back("> bar " + m[2].str());
  }
  return out;
}

// The client child's note of a red bar drawn over the recording GL fake (a 640-pixel wide screen):
// "bar <share>" on standard output, between the step records around it.
void NoteBar(const ks_test::drawn_polygon& p) {
  if (p.flat_color != 0xFF0000 || p.vertices.empty()) return;
  float left = p.vertices[0].x, right = left;
  for (const rend_vertex& v : p.vertices) {
    left = std::min(left, v.x);
    right = std::max(right, v.x);
  }
  printf("bar %.2f\n", static_cast<double>((right - left) / 640.0f));
  fflush(stdout);
}

// The child's run of both start-up halves in a least base directory, as a client over the recording
// GL fake or as a dedicated server; ShutdownKS and RestartKS before them. Writes to standard error
// what the console showed before the start-up ("before:" and its steps), then "core:", "game:" and
// their steps, "glow <ok>" (a client) and the function mode and game-mode flags left; ends the
// process.
[[noreturn]] void RunHalves(bool dedicated) {
  {
    ks_test::TempDir base;
    ks_test::write_minimal_base_dir(base.path());
    vkKSLnxApp app(dedicated ? APPFLAG_CONSOLE : APPFLAG_INTERACTIVE | APPFLAG_NOSHAREDMEM);
    vkKSLnxDatabase db;
    ResetArgs();
    GatherArgs(
        ((dedicated ? "-dedicated" : "") + std::string(" -setdir ") + base.path() + " -tempdir " + base.file("temp"))
            .c_str());
    Dedicated_server = dedicated;
    // The server's configuration is not what this run looks at: it counts as loaded.
    static const server_calls loaded{[] { return true; }, nullptr};
    if (dedicated) ServerInstallTestCalls(&loaded);
    std::optional<ks_test::GlFake> gl;
    if (!dedicated) {
      gl.emplace();
      ks_test::ResetDrawingState(640, 480);
      OpenGL_state.initted = 1;
      ks_test::InstallPolygonCapture(NoteBar);
    }
    Log_threshold = KS_LOG_DEBUG;
    std::string out;
    {
      ks_test::ConsoleTap tap;
      ShutdownKS();
      RestartKS();
      out += "before:\n" + Lines(ShownSteps(tap.take()));
      InitCoreSystems();
      out += "core:\n" + Lines(ShownSteps(tap.take()));
      InitGameSystems();
      out += "game:\n" + Lines(ShownSteps(tap.take()));
    }
    Log_threshold = KS_LOG_NONE;
    // The models' engine glow is the thrust ball's image.
    if (!dedicated) {
      const bool glow = Model_glow_bitmap == Fireballs[FB_THRUST_BALL].image && Model_glow_bitmap > 0;
      out += std::string("glow ") + (glow ? "ok" : "wrong") + "\n";
    }
    out += "mode " + std::to_string(FunctionMode) + " flags " + std::to_string(GameModeFlags) + "\n";
    // A network game hosted later starts from a new game's settings.
    out += "netgame " + std::to_string(Netgame.packets_per_second) + " pps, " + std::to_string(Netgame.max_players) +
           " players, respawn " + std::to_string(Netgame.respawn_time) + "\n";
    fprintf(stderr, "%s", out.c_str());
    fflush(stderr);
  }
  _exit(0);
}

// Each side in a process of its own: the string table loads once per process.
TEST(GameMainStartUp, BothHalvesInOrderWithTheirProgressScreens) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The table load draws a bar of its own before each of the least table's three pages.
  Steps game = Shown(kGameSteps, false);
  game.insert(std::find(game.begin(), game.end(), "mng_LoadAllPages") + 1, {"> bar 0.00", "> bar 0.33", "> bar 0.67"});
  EXPECT_EXIT(RunHalves(false), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("before:\ncore:\n" + Lines(Shown(kCoreSteps, false)) + "game:\n" + Lines(game) +
                                   "glow ok\nmode 5 flags 0\nnetgame 10 pps, 8 players, respawn 60\n"));
  // A server prints its texts, has no lightmaps, reads its configuration and plays a network game.
  game = Shown(kGameSteps, true);
  game.insert(game.end() - 1, "InitDedicatedServer");
  EXPECT_EXIT(
      RunHalves(true), ::testing::ExitedWithCode(0),
      ::testing::HasSubstr("before:\ncore:\n" + Lines(Shown(Without(kCoreSteps, {"InitLightmapEntryPool"}), true)) +
                           "game:\n" + Lines(game) + "mode 5 flags 36\nnetgame 10 pps, 8 players, respawn 60\n"));
}

// Runs of the built game in a least base directory, its log at debug level.
class GameProgram : public ::testing::Test {
 protected:
  void SetUp() override { ks_test::write_minimal_base_dir(dir_.path()); }
  // A run that a player closes at the main menu (a server plays instead).
  ks_test::ProcessResult Run(const std::vector<std::string>& args, bool dedicated = false) {
    ks_test::ProcessOptions o;
    o.cwd = dir_.path();
    o.env = ks_test::offscreen_game_env(dir_.path());
    std::vector<std::string> all = {"-loglevel", "debug"};
    all.insert(all.end(), args.begin(), args.end());
    if (!dedicated) ks_test::LeaveAtMainMenu(dir_.path(), &all, &o);
    return ks_test::run_process(KS_GAME_BINARY, all, o);
  }
  ks_test::TempDir dir_;
};

const Steps kLeave = {"KillSoundLib",  "empty the inventories", "FreeMultiDLL",
                      "CloseControls", "CloseStockDialogs",     "SetScreenMode 0"};
const Steps kPlayCleanUp = {"mng_FreeAddonTables", "ResetMission", "FreeGameDLL", "CloseHUD", "ui_RemoveAllWindows"};

Steps Play(int state) { return Then({"InitHUD", "GameSequencer " + std::to_string(state)}, kPlayCleanUp); }

// The whole program: both halves with the intro between them, the main menu (closed there) or a
// server's play with the leave path and the settings' save; the version keys in the settings.
TEST_F(GameProgram, IntroLoopAndLeavePath) {
  struct Case {
    std::vector<std::string> args;
    bool dedicated;
    Steps intro;
    Steps core, game;
  } cases[] = {
      {{},
       false,
       {"SetScreenMode 3", "dolby1.mv8", "intro.mve", "SetScreenMode 2", "IntroScreen"},
       Calls(kCoreSteps),
       Calls(kGameSteps)},
      {{"-nointro", "-nonetwork", "-nomusic"},
       false,
       {"SetScreenMode 3", "SetScreenMode 2", "IntroScreen"},
       Calls(Without(kCoreSteps, {"nw_InitNetworking", "nw_InitSockets"})),
       Calls(kGameSteps)},
      {{"-dedicated"}, true, {}, Shown(Without(kCoreSteps, {"InitLightmapEntryPool"}), true), Shown(kGameSteps, true)},
  };
  std::replace(cases[1].game.begin(), cases[1].game.end(), std::string("KSMusicInit on"),
               std::string("KSMusicInit off"));
  cases[2].game.insert(cases[2].game.end() - 1, "InitDedicatedServer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dedicated ? "server" : (c.args.empty() ? "client" : "client -nointro"));
    const ks_test::ProcessResult r = Run(c.args, c.dedicated);
    if (c.dedicated) {
      // "-dedicated" without a configuration file: both halves run, then the server cannot start
      // and the program ends with the fatal error (a server's play: services/tests/dedicated_play_test.cpp).
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("Cannot load Dedicated Server config file."), std::string::npos) << r.out << r.err;
      const Steps steps = ShownSteps(r.out);
      // The start-up stops at InitDedicatedServer, which prints text 512 (no file named).
      Steps started = Then(c.core, c.game);
      started.back() = "> String 512";
      ASSERT_GE(steps.size(), started.size()) << Lines(steps);
      EXPECT_EQ(Lines(Steps(steps.begin(), steps.begin() + static_cast<long>(started.size()))), Lines(started));
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Steps steps = ShownSteps(r.out);
    if (!c.dedicated) steps = Calls(steps);
    // A server's loop plays at once; without a mission its level does not load, it closes its game
    // (text 146 on its console) and quits. Its controls are up, so they stop with the game.
    const Steps loop =
        c.dedicated ? Then(Then({"InitHUD", "GameSequencer 1", "> String 146"}, kPlayCleanUp), {"SuspendControls"})
                    : Steps{"MainMenu"};
    Steps expected = Then(Then(Then(c.core, c.intro), c.game), loop);
    // A client's window is closed at the main menu (the stop path); a server leaves by the leave
    // path, saving its pilot and settings.
    if (c.dedicated) {
      expected = Then(expected, kLeave);
      expected.push_back("SaveCurrentPilotAtExit");
      expected.push_back("SaveGameSettings");
    }
    EXPECT_EQ(Lines(steps), Lines(expected));
    if (c.args.empty()) {
      // The base directory has neither start-up movie: each is told once, as information.
      for (const std::string movie : {"dolby1.mv8", "intro.mve"}) {
        int told = 0;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
          if (line.find(movie) == std::string::npos) continue;
          EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
          EXPECT_EQ(line.find("WARN"), std::string::npos) << line;
          if (line.find("INFO") != std::string::npos && line.find("No start-up movie") != std::string::npos) told++;
        }
        EXPECT_EQ(told, 1) << movie << "\n" << r.out;
      }
    }
  }
  ks_test::ScopedEnv data_home("XDG_DATA_HOME", dir_.file("share"));
  vkKSLnxDatabase db;
  int32_t major = 0, minor = -1, build = -1;
  ASSERT_TRUE(Database->lookup_record("Version"));
  EXPECT_TRUE(Database->read("Major", &major, 4));
  EXPECT_TRUE(Database->read("Minor", &minor, 4));
  EXPECT_TRUE(Database->read("Build", &build, 4));
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 6);
  EXPECT_EQ(build, 0);
}

// A file error that escapes the game is told with the table's file-error texts, or their built-in
// words when the table lacks them, and names the file although it is closed by then.
TEST(FileErrorText, NamesTheFileWithTheTablesWordsOrBuiltInOnes) {
  ks_test::TempDir dir{"ks-file-error"};
  dir.write("named.txt", "x");
  cfile_error* raised = nullptr;
  CFILE* f = cf_Open(dir.file("named.txt"), "rt");
  ASSERT_NE(f, nullptr);
  try {
    cf_ThrowError(CFE_READING, f, "Input/output error");
  } catch (cfile_error* e) {
    raised = e;
  }
  cf_Close(f);
  ASSERT_NE(raised, nullptr);
  EXPECT_EQ(FileErrorText(raised), "Error reading file " + dir.file("named.txt") + ": Input/output error");
  cfile_error writing{CFE_WRITING, "No space left on device", nullptr, "save.dat"};
  EXPECT_EQ(FileErrorText(&writing), "Error writing file save.dat: No space left on device");
  EXPECT_EQ(FileErrorText(nullptr), "Error writing file (unknown): ");
}

// The loop and play in-process: the menu answers from its record, play runs the sequencer, which
// without a mission goes back to the menu (a client) or quits (a server).
class GameMainLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    Dedicated_server = false;
    FunctionMode = 0;
    GameModeFlags = 0;
    Game_module_name[0] = 0;
    Menu_answers().clear();
    static const menus_calls menus{[] {
                                     if (Menu_answers().empty()) return true;
                                     const bool quit = Menu_answers().front();
                                     Menu_answers().pop_front();
                                     return quit;
                                   },
                                   nullptr, nullptr};
    MenusInstallTestCalls(&menus);
  }
  void TearDown() override {
    MenusInstallTestCalls(nullptr);
    GameModuleInstallTestCalls(nullptr);
    ResetArgs();
    Dedicated_server = false;
    FunctionMode = 0;
    GameModeFlags = 0;
    Game_paused = 0;
    // The sequencer ran: a later game frame would take its last state for a level start.
    SequencerState = 0;
    Last_sequencer_state = 0;
    Game_module_name[0] = 0;
  }
  // MainMenu's answers in turn; "quit" once they run out.
  static std::deque<bool>& Menu_answers() {
    static std::deque<bool> answers;
    return answers;
  }
  // The steps run runs, read from the debug log (standard output is taken only while it runs, so
  // that failures print).
  template <class F>
  static Steps StepsOf(F&& run) {
    std::string console;
    Log_threshold = KS_LOG_DEBUG;
    {
      ks_test::ConsoleTap tap;
      run();
      console = tap.take();
    }
    Log_threshold = KS_LOG_WARNING;
    return Calls(ShownSteps(console));
  }
};

TEST_F(GameMainLoop, FunctionModeLoop) {
  struct Case {
    const char* label;
    bool dedicated;
    int mode;
    std::deque<bool> menu;
    Steps steps;
  } cases[] = {
      {"menu shown again until quit", false, 5, {false, false, true}, {"MainMenu", "MainMenu", "MainMenu"}},
      {"credits return to the menu", false, 9, {}, {"Credits_Display", "MainMenu"}},
      {"new game", false, 1, {}, Then(Play(1), {"MainMenu"})},
      {"saved game", false, 2, {}, Then(Play(5), {"MainMenu"})},
      {"demo", false, 7, {}, Then(Play(9), {"MainMenu"})},
      {"quit", false, 6, {}, {}},
      {"a server plays instead of the menu", true, 5, {}, Play(1)},
      {"a server plays instead of a demo", true, 7, {}, Play(1)},
      {"a server plays instead of the credits", true, 9, {}, Play(1)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Menu_answers() = c.menu;
    Dedicated_server = c.dedicated;
    FunctionMode = c.mode;
    EXPECT_EQ(StepsOf(RunFunctionModeLoop), Then(c.steps, kLeave));
    EXPECT_TRUE(Menu_answers().empty());
  }
}

TEST_F(GameMainLoop, GameModuleThatDoesNotLoad) {
  const Steps failed = Then({"InitHUD", "LoadGameDLL"}, kPlayCleanUp);
  struct Case {
    const char* label;
    bool dedicated;
    bool loads;
    int flags;
    Steps steps;
    int flags_after;
  } cases[] = {
      {"client, network game", false, false, 4, Then(failed, {"MainMenu"}), 1},
      {"client, single player", false, false, 1, Then(failed, {"MainMenu"}), 1},
      // A server would try again without end: it quits.
      {"server", true, false, 0x24, failed, 1},
      // The game is played (its level does not load without a mission) and ends as a game does.
      {"module loads", false, true, 4,
       Then(Then({"InitHUD", "LoadGameDLL", "GameSequencer 1"}, kPlayCleanUp), {"MainMenu"}), 0},
  };
  // The network client that plays has no server: it is told at once that no level information
  // comes (the real wait would give up only after a minute).
  static const multi_level_calls no_server{nullptr, nullptr, nullptr, nullptr, [] { return false; }};
  MultiLevelInstallTestCalls(&no_server);
  // Leaving the network game waits for its connections on the test clock.
  static int64_t now_ns = 1000LL * 1000000000LL;
  static const timer_test_clock clock{[] { return now_ns; }, [](int ms) { now_ns += ms * 1000000LL; }};
  timer_InstallTestClock(&clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    static bool loads;
    loads = c.loads;
    static const game_module_calls module{
        nullptr, [](const char* name, int) { return loads && std::string(name) == "anarchy" ? 1 : 0; }};
    GameModuleInstallTestCalls(&module);
    snprintf(Game_module_name, sizeof Game_module_name, "%s", "anarchy");
    Dedicated_server = c.dedicated;
    GameModeFlags = c.flags;
    for (netplayer& p : NetPlayers) p.flags = NPF_CONNECTED;
    FunctionMode = 1;
    EXPECT_EQ(StepsOf(RunFunctionModeLoop), Then(c.steps, kLeave));
    EXPECT_EQ(GameModeFlags, c.flags_after);
    // A failed load in a network game leaves no network player connected.
    if (!c.loads) {
      const bool disconnect = c.flags & 0x24;
      for (const netplayer& p : NetPlayers) EXPECT_EQ(p.flags, disconnect ? 0u : static_cast<uint32_t>(NPF_CONNECTED));
    }
  }
  for (netplayer& p : NetPlayers) p.flags = 0;
  MultiLevelInstallTestCalls(nullptr);
  timer_InstallTestClock(nullptr);
}

void NoFrame() {}

// The pair in-process after start-up has been marked finished; as a dedicated server, whose screen
// mode steps open no window in this program.
TEST_F(GameMainLoop, ShutdownAndRestartInPairs) {
  struct Case {
    const char* label;
    int mode, flags;
    uint8_t paused;
    bool controls_active;
    Steps shutdown, restart;
  } cases[] = {
      {"menu",
       5,
       0,
       0,
       false,
       {"ForceShutdown", "KSMusicPause", "PauseSounds", "StoreControlConfig", "CloseControls", "SetScreenMode 0",
        "ddio_Close"},
       {"ddio_Init", "ddio_FlushKeyboard", "SetScreenMode 2", "InitControls", "ApplyControlConfig", "ResumeSounds",
        "KSMusicResume", "ForceRestart"}},
      {"single-player game",
       1,
       1,
       0,
       true,
       {"ForceShutdown", "PauseGame", "StoreControlConfig", "CloseControls", "SetScreenMode 0", "ddio_Close"},
       {"ddio_Init", "ddio_FlushKeyboard", "SetScreenMode 2", "InitControls", "ApplyControlConfig", "ResumeGame",
        "ResumeControls", "ForceRestart"}},
      {"paused single-player game",
       1,
       1,
       1,
       false,
       {"ForceShutdown", "KSMusicPause", "StoreControlConfig", "CloseControls", "SetScreenMode 0", "ddio_Close"},
       {"ddio_Init", "ddio_FlushKeyboard", "SetScreenMode 2", "InitControls", "ApplyControlConfig", "KSMusicResume",
        "ForceRestart"}},
      {"network game",
       1,
       4,
       0,
       true,
       {"ForceShutdown", "StoreControlConfig", "CloseControls", "SetScreenMode 0", "ddio_Close"},
       {"ddio_Init", "ddio_FlushKeyboard", "SetScreenMode 2", "InitControls", "ApplyControlConfig", "ResumeControls",
        "ForceRestart"}},
  };
  vkKSLnxApp app(APPFLAG_CONSOLE);
  Dedicated_server = true;
  MarkSystemsInitialised();
  const int kept_mode = Screen_mode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FunctionMode = c.mode;
    GameModeFlags = c.flags;
    Game_paused = c.paused;
    Controls_active = c.controls_active;
    Screen_mode = 2;
    ui_ShowCursor();
    SetUICallback(NoFrame);
    EXPECT_EQ(StepsOf(ShutdownKS), c.shutdown);
    // What happens while suspended does not survive the restart.
    Controls_active = false;
    ui_HideCursor();
    SetUICallback(nullptr);
    Screen_mode = 0;
    EXPECT_EQ(StepsOf(RestartKS), c.restart);
    EXPECT_TRUE(ui_IsCursorVisible());
    EXPECT_EQ(GetUICallback(), &NoFrame);
  }
  // The controls and the device layer the last restart brought up go down with the test's
  // application.
  CloseControls();
  ddio_Close();
  Screen_mode = kept_mode;
  Controls_active = false;
  ui_HideCursor();
  SetUICallback(nullptr);
}

TEST(StartUpOptions, FrameCapAndPorts) {
  Log_threshold = KS_LOG_ERROR;
  struct Case {
    const char* args;
    int frame_cap_ms;
    uint16_t game_port, tracker_port;
  } cases[] = {
      {"", 16, 2092, 0},
      {"-framecap 60", 16, 2092, 0},
      {"-framecap 30", 33, 2092, 0},
      {"-framecap 144", 6, 2092, 0},
      {"-framecap 0", 16, 2092, 0},
      {"-framecap -5", 16, 2092, 0},
      {"-framecap fast", 16, 2092, 0},
      {"-framecap", 16, 2092, 0},
      {"-framecap 0.5", 1000, 2092, 0},
      {"-framecap 0.0000001", 1000, 2092, 0},
      {"+host 3000 -useport 4000", 16, 3000, 0},
      {"-useport 4000", 16, 4000, 0},
      {"-useport 65535 -tqrport 1", 16, 65535, 1},
      {"-useport 0", 16, 2092, 0},
      {"-useport 65536", 16, 2092, 0},
      {"-useport 30.5", 16, 2092, 0},
      {"+host -tqrport 70000", 16, 2092, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ResetArgs();
    GatherArgs(c.args);
    Game_port = 2092;
    Tracker_port = 0;
    Frame_cap_ms = 0;
    ReadTuningOptions();
    ReadPortOptions();
    EXPECT_EQ(Frame_cap_ms, c.frame_cap_ms);
    EXPECT_EQ(Game_port, c.game_port);
    EXPECT_EQ(Tracker_port, c.tracker_port);
  }
  ResetArgs();
  GatherArgs("-mlooksens 2 -mousesens 1.5 -nomultibmp");
  ReadTuningOptions();
  EXPECT_FLOAT_EQ(Mouselook_sensitivity, 2 * 182.04444885253906f);
  EXPECT_FLOAT_EQ(Mouse_sensitivity, 1.5f);
  EXPECT_FALSE(Use_multi_bitmaps);
  Use_multi_bitmaps = true;
  Frame_cap_ms = 16;
  Game_port = 2092;
  ResetArgs();
  Log_threshold = KS_LOG_WARNING;
}

// The text of "who.txt" in the newest mounted archive that holds it; "" when none does.
std::string NewestWho() {
  cfile_guard f{open_file_in_lib("who.txt")};
  if (!f) return "";
  std::string text(static_cast<size_t>(std::max(0, cf_GetLength(f.get()))), '\0');
  if (!text.empty()) cf_ReadBytes(text.data(), static_cast<int>(text.size()), f.get());
  return text;
}

TEST(DataArchives, MountOrderAndExpansion) {
  struct Case {
    std::vector<std::string> present;  // archives in the base directory
    const char* args;
    bool expansion;
    std::string newest;  // who answers "who.txt"
  } cases[] = {
      {{}, "", false, ""},
      {{"ks"}, "", false, "ks"},
      {{"ks", "extra"}, "", true, "extra"},  // extra.hog stands in for both extra1 and zand
      {{"ks", "extra1", "extra"}, "", true, "extra"},
      {{"ks", "extra1"}, "", false, "extra1"},
      {{"ks", "extra", "zand"}, "", true, "zand"},
      {{"ks", "zand", "extra13"}, "", true, "extra13"},
      {{"ks", "zand", "extra13", "ks-win"}, "", true, "ks-win"},
      {{"ks", "extra13"}, "-mission /elsewhere/Pirates.msn", false, "pirates"},
  };
  Log_threshold = KS_LOG_ERROR;
  char kept_base[BASE_DIRECTORY_SIZE];
  snprintf(kept_base, sizeof kept_base, "%s", Base_directory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + std::string(" ") + std::to_string(c.present.size()));
    ks_test::TempDir dir;
    for (const std::string& name : c.present)
      dir.write(name + ".hog", ks_test::hog2_bytes({ks_test::hog_text("who.txt", name)}));
    dir.write("missions/Pirates.mnk", ks_test::hog2_bytes({ks_test::hog_text("who.txt", "pirates")}));
    snprintf(Base_directory, sizeof Base_directory, "%s", dir.path().c_str());
    ResetArgs();
    GatherArgs(c.args);
    MountDataArchives();
    EXPECT_EQ(Expansion_present(), c.expansion);
    EXPECT_TRUE(Pilot_expansion_mounted && Pilot_expansion_mounted() == c.expansion) << "the ship dialog asks";
    EXPECT_EQ(NewestWho(), c.newest);
    for (int handle = 1; handle < 1000; handle++) cf_UnmountLibrary(handle);
  }
  ResetArgs();
  snprintf(Base_directory, sizeof Base_directory, "%s", kept_base);
  Log_threshold = KS_LOG_WARNING;
}

TEST(TempDirectory, SetUpLockedAndCleaned) {
  Log_threshold = KS_LOG_ERROR;
  ks_test::TempDir dir;
  char kept_base[BASE_DIRECTORY_SIZE];
  snprintf(kept_base, sizeof kept_base, "%s", Base_directory);
  snprintf(Base_directory, sizeof Base_directory, "%s", dir.path().c_str());
  const std::string temp = dir.file("a/b/cache");
  ResetArgs();
  GatherArgs(("-tempdir " + temp).c_str());
  SetupTempDirectory();
  EXPECT_EQ(Temp_directory.string(), temp);
  // Made with its parents, locked by this process, and the test file gone.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(temp)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".lock"});
  EXPECT_EQ(ks_test::read_file(temp + "/.lock").substr(0, 4), "LOCK");
  EXPECT_EQ(std::filesystem::current_path().string(), dir.path());

  for (const char* name : {"kst0123456789.tmp", "ksmX.tmp", "kso-.tmp", "ksc1.tmp", "ksi22.tmp", "kss3.tmp", "ksq1.tmp",
                           "kst.tmp", "KST1.tmp", "kst1.tmpx", "other.txt"})
    dir.write(std::string("a/b/cache/") + name, std::string("x"));
  DeleteTempFiles();
  names.clear();
  for (const auto& e : std::filesystem::directory_iterator(temp)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "KST1.tmp", "ksq1.tmp", "kst.tmp", "kst1.tmpx", "other.txt"}));

  // A directory that is gone is walked without complaint.
  Temp_directory = dir.file("gone");
  DeleteTempFiles();

  EXPECT_TRUE(ddio_ReleaseLockFile(temp));
  Temp_directory.clear();
  ResetArgs();
  snprintf(Base_directory, sizeof Base_directory, "%s", kept_base);
  Log_threshold = KS_LOG_WARNING;
}

// The string table is read once per process, so each case runs in a process of its own.
TEST(StringTable, ConfiguredLanguageAndItsFallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ks_test::TempDir dir;
  dir.write("ks.str", std::string("!=!First\n!=!Second\n!=!Third\n"));
  ks_test::ScopedEnv data_home("XDG_DATA_HOME", dir.file("share"));
  struct Case {
    int configured;
    int language;
  } cases[] = {{2, 2}, {0, 0}, {4, 4}, {7, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EXIT(
        {
          Log_threshold = KS_LOG_NONE;
          vkKSLnxDatabase db;
          db.write("LanguageType", c.configured);
          cf_AddSearchPath(dir.path());
          InitStringTable();
          // The file has no entries of the configured language: language 0's are read, and the
          // configured language is current again afterwards.
          const bool ok =
              GetLanguage() == c.language && String_table_count == 3 && std::string(GetTableString(1)) == "Second";
          // A second call only reads the language again.
          db.write("LanguageType", 3);
          InitStringTable();
          exit(ok && GetLanguage() == 3 && String_table_count == 3 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace

// The game main's order of work, checked with every step recorded in place of running it: both
// start-up halves (with the progress texts and shares between the steps), the intro choices, the
// function-mode loop with play and its clean-up, the leave path, a game module that does not load,
// ShutdownKS and RestartKS; and, for real, the string table's language choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "game/frame_time.h"
#include "game/game_globals.h"
#include "game/game_main.h"
#include "game/game_mode.h"
#include "game/init_message.h"
#include "multiplayer/multi_objects.h"
#include "net/networking.h"
#include "objects/fireball.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/polymodel_draw.h"
#include "render/renderer.h"
#include "services/dedicated.h"
#include "services/server.h"
#include "tests/support/console_tap.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

namespace {

using Steps = std::vector<std::string>;

// What the recorder saw and what it answers.
struct Recording {
  Steps steps;
  std::deque<bool> menu_answers;     // MainMenu's answers in turn; "quit" once they run out
  int mode_after_play = 6;           // FunctionMode the recorded sequencer leaves behind
  std::vector<std::string> failing;  // steps that answer false
};
Recording* g_rec = nullptr;

// While a test watches the start-up's progress screens: the console a dedicated server prints
// them to, and the red bars a client draws over the recording GL fake (a 640-pixel wide screen).
ks_test::ConsoleTap* g_console = nullptr;
bool g_watch_bars = false;
size_t g_polygons_seen = 0;

// Notes the progress screens shown since the step before: "> text" for each line a dedicated
// server printed, "> bar <share>" for each red bar drawn.
void NoteProgressScreens() {
  if (g_console)
    for (const std::string& line : ks_test::ConsoleLines(g_console->take())) g_rec->steps.push_back("> " + line);
  if (!g_watch_bars) return;
  for (; g_polygons_seen < ks_test::Captured_polygons.size(); g_polygons_seen++) {
    const ks_test::drawn_polygon& p = ks_test::Captured_polygons[g_polygons_seen];
    if (p.flat_color != 0xFF0000 || p.vertices.empty()) continue;
    float left = p.vertices[0].x, right = left;
    for (const rend_vertex& v : p.vertices) {
      left = std::min(left, v.x);
      right = std::max(right, v.x);
    }
    char share[16];
    snprintf(share, sizeof share, "%.2f", static_cast<double>((right - left) / 640.0f));
    g_rec->steps.push_back(std::string("> bar ") + share);
  }
}

bool Record(const char* name) {
  const std::string step = name;
  NoteProgressScreens();
  if (step == "GameSequencer") {
    g_rec->steps.push_back("GameSequencer " + std::to_string(SequencerState));
    FunctionMode = g_rec->mode_after_play;
    return true;
  }
  g_rec->steps.push_back(step);
  if (step == "MainMenu") {
    if (g_rec->menu_answers.empty()) return true;
    const bool quit = g_rec->menu_answers.front();
    g_rec->menu_answers.pop_front();
    return quit;
  }
  for (const std::string& f : g_rec->failing)
    if (f == step) return false;
  return true;
}

class GameMain : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_ERROR;
    g_rec = &rec_;
    GameMainSetStepRecorder(Record);
    ResetGameMainState();
    ResetInitMessageState();
    Dedicated_server = false;
    FunctionMode = 0;
    GameModeFlags = 0;
    Game_module_name[0] = 0;
  }
  void TearDown() override {
    GameMainSetStepRecorder(nullptr);
    ResetGameMainState();
    ResetInitMessageState();
    ResetArgs();
    Dedicated_server = false;
    FunctionMode = 0;
    GameModeFlags = 0;
    Game_paused = 0;
    Game_module_name[0] = 0;
    g_rec = nullptr;
    Log_threshold = KS_LOG_WARNING;
  }
  static void Args(const char* line) {
    ResetArgs();
    GatherArgs(line);
  }
  // The recorded steps without the progress texts.
  Steps Calls() const {
    Steps out;
    for (const std::string& s : rec_.steps)
      if (s.rfind("> ", 0) != 0) out.push_back(s);
    return out;
  }
  Recording rec_;
};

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

// The string table is not loaded here, so its texts read as the missing-string text.
const std::string kMissing = "!!ERROR MISSING STRING!!";
// clang-format off
const Steps kGameSteps = {
    "Cinematic_Init",
    "> " + kMissing,
    "mng_LoadAllPages",
    "> " + kMissing,
    "Current_pilot.clean",
    "InitObjectSystem",
    "InitVisEffects",
    "InitFireballs",
    "> " + kMissing + " 0.10",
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
    "> " + kMissing + " 1.00",
    "PPic_InitDatabase",
    "LoadControlBindingNames",
};
// clang-format on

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

Steps Without(Steps steps, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) std::erase(steps, g);
  return steps;
}

TEST_F(GameMain, StartUpHalvesRunTheirStepsInOrder) {
  struct Case {
    const char* label;
    bool dedicated;
    const char* args;
    Steps core, game;
  } cases[] = {
      {"client", false, "", kCoreSteps, kGameSteps},
      {"without network or music", false, "-nonetwork -nomusic",
       Without(kCoreSteps, {"nw_InitNetworking", "nw_InitSockets"}), kGameSteps},
      {"server", true, "-dedicated", Without(kCoreSteps, {"InitLightmapEntryPool"}), kGameSteps},
  };
  std::replace(cases[1].game.begin(), cases[1].game.end(), std::string("KSMusicInit on"),
               std::string("KSMusicInit off"));
  cases[2].game.insert(cases[2].game.end() - 1, "InitDedicatedServer");
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    rec_.steps.clear();
    Dedicated_server = c.dedicated;
    Args(c.args);
    // A server's texts are read from its console; a client's bars from the fake GL, its fonts
    // taken as loaded.
    std::optional<ks_test::ConsoleTap> console;
    std::optional<ks_test::GlFake> gl;
    if (c.dedicated) {
      console.emplace();
      g_console = &*console;
    } else {
      gl.emplace();
      ks_test::ResetDrawingState(640, 480);
      OpenGL_state.initted = 1;
      ks_test::InstallPolygonCapture();
      g_polygons_seen = 0;
      g_watch_bars = true;
      SetInitMessageScreenReady();
    }
    InitCoreSystems();
    NoteProgressScreens();
    EXPECT_EQ(rec_.steps, Shown(c.core, c.dedicated));
    rec_.steps.clear();
    GameModeFlags = 0;
    InitGameSystems();
    NoteProgressScreens();
    EXPECT_EQ(rec_.steps, Shown(c.game, c.dedicated));
    EXPECT_EQ(FunctionMode, 5);
    EXPECT_EQ(GameModeFlags, c.dedicated ? 0x24 : 0);
    g_console = nullptr;
    g_watch_bars = false;
    if (gl) ks_test::ReleaseDrawingState();
    ResetInitMessageState();
  }
}

TEST_F(GameMain, ModelGlowIsTheThrustBallImage) {
  const int16_t kept = Fireballs[FB_THRUST_BALL].image;
  Fireballs[FB_THRUST_BALL].image = 42;
  Model_glow_bitmap = 0;
  InitGameSystems();
  EXPECT_EQ(Model_glow_bitmap, 42);
  Fireballs[FB_THRUST_BALL].image = kept;
}

// Kestrun3 needs the settings database for its version keys.
class GameMainWhole : public GameMain {
 protected:
  void SetUp() override {
    GameMain::SetUp();
    data_home_.emplace("XDG_DATA_HOME", data_.path());
    db_ = std::make_unique<vkKSLnxDatabase>();
  }
  void TearDown() override {
    db_.reset();
    data_home_.reset();
    GameMain::TearDown();
  }
  // The steps between the last start-up step of the first half and the second half.
  Steps IntroSteps() const {
    Steps calls = Calls(), out;
    bool in = false;
    for (const std::string& s : calls) {
      if (s == "Cinematic_Init") break;
      if (in) out.push_back(s);
      if (s == "InitMovieLayer") in = true;
    }
    return out;
  }
  // The steps after the last main menu or play.
  Steps LeaveSteps() const {
    Steps calls = Calls();
    size_t i = calls.size();
    while (i > 0 && calls[i - 1] != "MainMenu" && calls[i - 1].rfind("GameSequencer", 0) != 0 &&
           calls[i - 1] != "ui_RemoveAllWindows")
      i--;
    return Steps(calls.begin() + static_cast<long>(i), calls.end());
  }
  ks_test::TempDir data_;
  std::optional<ks_test::ScopedEnv> data_home_;
  std::unique_ptr<vkKSLnxDatabase> db_;
};

TEST_F(GameMainWhole, IntroAndLeavePath) {
  const Steps leave = {"KillSoundLib",  "empty the inventories", "FreeMultiDLL",
                       "CloseControls", "SetScreenMode 0",       "SaveGameSettings"};
  struct Case {
    const char* args;
    bool dedicated;
    Steps intro;
  } cases[] = {
      {"", false, {"SetScreenMode 3", "dolby1.mv8", "intro.mve", "SetScreenMode 2", "IntroScreen"}},
      {"-nointro", false, {"SetScreenMode 3", "SetScreenMode 2", "IntroScreen"}},
      {"-dedicated", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    rec_.steps.clear();
    Args(c.args);
    Dedicated_server = c.dedicated;
    Kestrun3();
    EXPECT_EQ(IntroSteps(), c.intro);
    EXPECT_EQ(LeaveSteps(), leave);
    EXPECT_EQ(Program_version.kind, 2);
    EXPECT_EQ(Program_version.major, 1);
    EXPECT_EQ(Program_version.minor, 6);
    EXPECT_EQ(Program_version.build, 0);
    ResetGameMainState();
    ResetInitMessageState();
  }
  int32_t major = 0, minor = -1, build = -1;
  ASSERT_TRUE(Database->lookup_record("Version"));
  EXPECT_TRUE(Database->read("Major", &major, 4));
  EXPECT_TRUE(Database->read("Minor", &minor, 4));
  EXPECT_TRUE(Database->read("Build", &build, 4));
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 6);
  EXPECT_EQ(build, 0);
}

TEST_F(GameMainWhole, FileErrorEscapingTheGameIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The string table is not loaded, so its format text does not hold three "%s": the built-in one
  // is used. The file is closed by the time the error arrives, so its name is not read.
  EXPECT_EXIT(
      {
        GameMainSetStepRecorder([](const char* name) {
          static cfile_error error{CFE_READING, "short read", nullptr};
          if (std::string(name) == "InitTextures") throw &error;
          return true;
        });
        Kestrun3();
      },
      ::testing::ExitedWithCode(1), "Error !!ERROR MISSING STRING!! file \\(unknown\\): short read");
}

TEST_F(GameMain, FunctionModeLoop) {
  const Steps clean_up = {"mng_FreeAddonTables", "ResetMission", "FreeGameDLL", "CloseHUD", "ui_RemoveAllWindows"};
  auto play = [&](int state) {
    Steps s = {"InitHUD", "GameSequencer " + std::to_string(state)};
    s.insert(s.end(), clean_up.begin(), clean_up.end());
    return s;
  };
  auto then = [](Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Steps leave = {"KillSoundLib", "empty the inventories", "FreeMultiDLL", "CloseControls", "SetScreenMode 0"};
  struct Case {
    const char* label;
    bool dedicated;
    int mode;
    std::deque<bool> menu;
    int after_play;
    Steps steps;
  } cases[] = {
      {"menu shown again until quit", false, 5, {false, false, true}, 6, {"MainMenu", "MainMenu", "MainMenu"}},
      {"credits return to the menu", false, 9, {}, 6, {"Credits_Display", "MainMenu"}},
      {"new game", false, 1, {}, 5, then(play(1), {"MainMenu"})},
      {"saved game", false, 2, {}, 6, play(5)},
      {"demo", false, 7, {}, 6, play(9)},
      {"quit", false, 6, {}, 6, {}},
      {"a server plays instead of the menu", true, 5, {}, 6, play(1)},
      {"a server plays instead of a demo", true, 7, {}, 6, play(1)},
      {"a server plays instead of the credits", true, 9, {}, 6, play(1)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    rec_.steps.clear();
    rec_.menu_answers = c.menu;
    rec_.mode_after_play = c.after_play;
    Dedicated_server = c.dedicated;
    FunctionMode = c.mode;
    RunFunctionModeLoop();
    EXPECT_EQ(Calls(), then(c.steps, leave));
  }
}

TEST_F(GameMain, GameModuleThatDoesNotLoad) {
  struct Case {
    const char* label;
    bool dedicated;
    bool loads;
    int flags;
    Steps steps;
    int flags_after;
  } cases[] = {
      {"client, network game",
       false,
       false,
       4,
       {"InitHUD", "LoadGameDLL", "mng_FreeAddonTables", "ResetMission", "FreeGameDLL", "CloseHUD",
        "ui_RemoveAllWindows", "MainMenu"},
       1},
      {"client, single player",
       false,
       false,
       1,
       {"InitHUD", "LoadGameDLL", "mng_FreeAddonTables", "ResetMission", "FreeGameDLL", "CloseHUD",
        "ui_RemoveAllWindows", "MainMenu"},
       1},
      // A server would try again without end: it quits.
      {"server",
       true,
       false,
       0x24,
       {"InitHUD", "LoadGameDLL", "mng_FreeAddonTables", "ResetMission", "FreeGameDLL", "CloseHUD",
        "ui_RemoveAllWindows"},
       1},
      {"module loads",
       false,
       true,
       4,
       {"InitHUD", "LoadGameDLL", "GameSequencer 1", "mng_FreeAddonTables", "ResetMission", "FreeGameDLL", "CloseHUD",
        "ui_RemoveAllWindows"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rec_.steps.clear();
    rec_.failing = c.loads ? std::vector<std::string>{} : std::vector<std::string>{"LoadGameDLL"};
    snprintf(Game_module_name, sizeof Game_module_name, "%s", "anarchy");
    Dedicated_server = c.dedicated;
    GameModeFlags = c.flags;
    for (netplayer& p : NetPlayers) p.flags = NPF_CONNECTED;
    FunctionMode = 1;
    RunFunctionModeLoop();
    Steps expected = c.steps;
    for (const char* s : {"KillSoundLib", "empty the inventories", "FreeMultiDLL", "CloseControls", "SetScreenMode 0"})
      expected.push_back(s);
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(GameModeFlags, c.flags_after);
    // A failed load in a network game leaves no network player connected.
    const bool disconnect = !c.loads && (c.flags & 0x24);
    for (const netplayer& p : NetPlayers) EXPECT_EQ(p.flags, disconnect ? 0u : NPF_CONNECTED);
  }
  for (netplayer& p : NetPlayers) p.flags = 0;
}

void NoFrame() {}

TEST_F(GameMain, ShutdownAndRestartInPairs) {
  // Nothing before start-up has finished.
  ShutdownKS();
  RestartKS();
  EXPECT_TRUE(rec_.steps.empty());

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
    rec_.steps.clear();
    ShutdownKS();
    EXPECT_EQ(Calls(), c.shutdown);
    // What happens while suspended does not survive the restart.
    Controls_active = false;
    ui_HideCursor();
    SetUICallback(nullptr);
    Screen_mode = 0;
    rec_.steps.clear();
    RestartKS();
    EXPECT_EQ(Calls(), c.restart);
    EXPECT_TRUE(ui_IsCursorVisible());
    EXPECT_EQ(GetUICallback(), &NoFrame);
  }
  Screen_mode = kept_mode;
  ui_HideCursor();
  SetUICallback(nullptr);
}

TEST_F(GameMain, FrameCapAndPortOptions) {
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
    Args(c.args);
    Game_port = 2092;
    Tracker_port = 0;
    Frame_cap_ms = 0;
    ReadTuningOptions();
    ReadPortOptions();
    EXPECT_EQ(Frame_cap_ms, c.frame_cap_ms);
    EXPECT_EQ(Game_port, c.game_port);
    EXPECT_EQ(Tracker_port, c.tracker_port);
  }
  Args("-mlooksens 2 -mousesens 1.5 -nomultibmp");
  ReadTuningOptions();
  EXPECT_FLOAT_EQ(Mouselook_sensitivity, 2 * 182.04444885253906f);
  EXPECT_FLOAT_EQ(Mouse_sensitivity, 1.5f);
  EXPECT_FALSE(Use_multi_bitmaps);
  Use_multi_bitmaps = true;
  Frame_cap_ms = 16;
  Game_port = 2092;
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

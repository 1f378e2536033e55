// The main menu on the offscreen renderer, driven by key scripts: its entries and where they stand,
// the version text, what each result does, quitting asked first, a stuck abort flag; the
// command-line connection requests as a table; the training chain; the mission list of a missions
// folder and its dialog; the level box's inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "game/game_calls.h"
#include "menus/main_menu_local.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "menus/tests/gl/controls_fixture.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/mem.h"
#include "services/connection_module.h"
#include "services/server.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/skin_builder.h"
#include "view/screen_mode.h"

namespace {

using ks_test::UiScript;

class MainMenuTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    // A still background of one colour (no movie in this base directory).
    ks_test::SkinFace art{"mainmenu.bgf", 640, 480, 0x8000 | (4 << 10) | (8 << 5) | 12};
    dir_.write("mainmenu.bgf", ks_test::SkinImage(art));
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    saved_fonts_menu_[0] = game_font_table[MENU_FONT];
    saved_fonts_menu_[1] = game_font_table[BRIEFING_FONT];
    game_font_table[MENU_FONT] = game_font_table[BRIEFING_FONT] = font_;
    saved_base_ = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    snprintf(Missions_directory, sizeof Missions_directory, "%s/missions", dir_.path().c_str());
    saved_pilot_ = Current_pilot;
    Current_pilot = pilot{};
    Current_pilot.filename = "Aaa.plt";
    Current_pilot.name = "Aaa";
    unsetenv("KS_NO_MESSAGEBOX");
    Screen_mode = SM_MENU;
    Program_version.kind = 2;
    FunctionMode = 5;
    Training_continue = false;
    MainMenuResetRunState();
    ResetArgs();
    GatherArgs("x");
  }
  void TearDown() override {
    MenusInstallTestCalls(nullptr);
    ResetArgs();
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    mem_FreeingDisabled = false;
    Training_continue = false;
    Current_pilot = saved_pilot_;
    Socket_bound = saved_socket_bound_;
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    game_font_table[MENU_FONT] = saved_fonts_menu_[0];
    game_font_table[BRIEFING_FONT] = saved_fonts_menu_[1];
    UI_abort_flag = 0;
    ControlsScreenTest::TearDown();
  }
  // Runs MainMenu under the script; its answer. The menu clears the abort flag an exhausted script
  // sets, so a script that went wrong ends it late with Escape and C, and fails the test.
  bool run(UiScript& script) {
    script.Call(330, [] { ADD_FAILURE() << "the script did not end the menu"; });
    script.Key(332, SDLK_ESCAPE);
    script.Key(336, SDLK_ESCAPE);
    script.Key(340, SDLK_c);
    bool quit = false;
    WithScript(script, [&] { quit = MainMenu(); });
    UI_abort_flag = 0;
    return quit;
  }

  // A mission archive in the missions folder holding one script.
  void WriteMission(const std::string& file, const std::string& script, const std::string& text) {
    dir_.write("missions/" + file, ks_test::hog2_bytes({ks_test::hog_text(script, text)}));
  }
  // The folder the mission-list tests share: three single-player missions (one archive named in
  // mixed case) among files that must stay out of the list.
  void WriteMissionFolder() {
    WriteMission("alpha.mnk", "alpha.msn", "NAME Zulu Run\nAUTHOR Someone\nSINGLE yes\nNUMLEVELS 2\n");
    WriteMission("bravo.mnk", "bravo.msn", "NAME Alpha Strike\nNUMLEVELS 1\n");
    WriteMission("CANYON.Mnk", "CANYON.msn", "NAME Canyon\n");
    // Multiplayer only, and a script without a name.
    WriteMission("arena.mnk", "arena.msn", "NAME Arena\nSINGLE no\nMULTI yes\n");
    WriteMission("noname.mnk", "noname.msn", "AUTHOR Someone\n");
    // The main mission's continuation, in either case: whole single-player missions, left out by
    // their names alone.
    WriteMission("ks_2.mnk", "ks.msn", "NAME Second Half\n");
    WriteMission("KS_2.MNK", "ks.msn", "NAME Second Half\n");
    // Missions under other extensions, a damaged archive, a folder and a text file.
    WriteMission("delta.hog", "delta.msn", "NAME Delta\n");
    WriteMission("echo.mnk.bak", "echo.mnk.msn", "NAME Echo\n");
    dir_.write("missions/broken.mnk", std::string("HOG2 cut short"));
    dir_.write("missions/folder.mnk/folder.msn", std::string("NAME Folder\n"));
    dir_.write("missions/readme.txt", std::string("NAME Readme\n"));
  }
  // The listed missions: file name to mission name.
  static const std::map<std::string, std::string>& ListedMissions() {
    static const std::map<std::string, std::string> listed{
        {"alpha.mnk", "Zulu Run"}, {"bravo.mnk", "Alpha Strike"}, {"CANYON.Mnk", "Canyon"}};
    return listed;
  }
  // A pilot who has flown the training gets the mission list from NewGameMenu.
  static void GiveTrainingRecord() {
    pilot_mission_data record;
    snprintf(record.mission_name, sizeof record.mission_name, "%s", TRAINING_MISSION_NAME);
    Current_pilot.add_mission_data(&record);
  }

  ks_test::TempDir dir_{"ks-main-menu"};
  std::string saved_base_;
  pilot saved_pilot_;
  // The command-line tests set it as they need; another test of the program may have bound the
  // game's socket for the rest of the run.
  bool saved_socket_bound_ = Socket_bound;
  int saved_fonts_menu_[2] = {0, 0};
};

// The eight entries in order, each at x 384 and y 175 + 20 n, drawn over the still art; the
// version text at the lower right; 11 items are refused.
TEST_F(MainMenuTest, EntriesStandInOrderOverTheArtWithTheVersionText) {
  UiScript script;
  std::vector<std::pair<int, int>> placed;
  std::vector<int> ids;
  script.Call(3, [&] {
    mmInterface* m = MainMenuWindow();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ItemCount(), 8);
    for (int i = 0; i < m->ItemCount(); i++) {
      placed.emplace_back(m->Item(i)->X(), m->Item(i)->Y());
      ids.push_back(m->Item(i)->GetID());
    }
    EXPECT_TRUE(m->AddItem(1, 0, "ninth", 0));
    EXPECT_TRUE(m->AddItem(2, 0, "tenth", 0));
    EXPECT_FALSE(m->AddItem(3, 0, "eleventh", 0)) << "no more than ten";
    EXPECT_EQ(m->ItemCount(), 10);
    EXPECT_TRUE(MenuStillArtInUse);
  });
  script.Capture(5, "menu");
  script.Key(7, SDLK_c);
  run(script);
  EXPECT_EQ(ids, (std::vector<int>{10, 14, 15, 12, 13, 11, 16, 255}));
  ASSERT_EQ(placed.size(), 8u);
  for (size_t i = 0; i < placed.size(); i++) {
    EXPECT_EQ(placed[i].first, 384) << i;
    EXPECT_EQ(placed[i].second, 175 + 20 * static_cast<int>(i)) << i;
  }
  const screen_image* shot = script.Captured("menu");
  ASSERT_NE(shot, nullptr);
  const uint32_t art = ks_test::CapturedPixel(*shot, 20, 20);
  // Each entry's text in white over the art, and the version text in red.
  for (int i = 0; i < 8; i++) {
    bool text = false;
    for (int dx = 0; dx < 16 && !text; dx++)
      for (int dy = 0; dy < 10 && !text; dy++) text = ks_test::CapturedPixel(*shot, 384 + dx, 175 + 20 * i + dy) != art;
    EXPECT_TRUE(text) << "entry " << i;
  }
  bool red = false;
  for (int dx = 0; dx < 40 && !red; dx++)
    for (int dy = 0; dy < 10 && !red; dy++) {
      const uint32_t p = ks_test::CapturedPixel(*shot, 640 - 164 + dx, 480 - 29 + dy);
      red = (p >> 16) > ((p >> 8) & 0xFF) + 60;
    }
  EXPECT_TRUE(red) << "the version text";
  if (const char* dir = getenv("KS_GALLERY_DIR"))
    screen_image_SavePNG(shot, (std::string(dir) + "/main-menu.png").c_str());
}

// Q then N stays in the menu; Q then Y quits (freeing disabled from then on). Escape and a stuck
// abort flag change nothing: C afterwards still reaches the credits.
TEST_F(MainMenuTest, QuitAsksFirstAndEscapeOrAStuckAbortFlagKeepTheMenu) {
  {
    UiScript script;
    script.Key(3, SDLK_q);
    script.Key(8, SDLK_n);
    script.Key(12, SDLK_ESCAPE);
    script.Abort(14);
    script.Key(18, SDLK_q);
    script.Key(23, SDLK_y);
    EXPECT_TRUE(run(script));
    EXPECT_TRUE(mem_FreeingDisabled);
    mem_FreeingDisabled = false;
  }
  {
    UiScript script;
    script.Abort(3);
    script.Key(6, SDLK_c);
    EXPECT_FALSE(run(script));
    EXPECT_EQ(FunctionMode, 9);
  }
}

// The results: credits, multiplayer with no connection module (its box, then back in the menu),
// demo cancelled. Entering a game through a module: menus/tests/gl/multi_menu_test.cpp.
TEST_F(MainMenuTest, EachEntryCarriesOutItsResult) {
  UiScript script;
  script.Key(3, SDLK_m);
  script.Key(8, SDLK_RETURN);   // "no connection module" box
  script.Key(13, SDLK_d);       // the demo chooser...
  script.Key(19, SDLK_ESCAPE);  // ...left without a demo: back in the menu
  script.Key(25, SDLK_c);
  EXPECT_FALSE(run(script));
  EXPECT_EQ(FunctionMode, 9);
}

// The training chain set at entry: the main mission starts without the menu; here it is missing,
// so the load failure is shown and the flag is left clear.
TEST_F(MainMenuTest, TheTrainingChainStartsTheMainMissionWithoutTheMenu) {
  Training_continue = true;
  UiScript script;
  script.Key(4, SDLK_RETURN);   // the mission layer's error
  script.Key(10, SDLK_RETURN);  // the load failure's box
  script.Key(16, SDLK_c);       // then the menu
  EXPECT_FALSE(run(script));
  EXPECT_FALSE(Training_continue);
  EXPECT_EQ(FunctionMode, 9);
}

// The requests of the command line, looked at once per run. No connection module is installed here,
// so none connects; where a request goes shows in the address the loader it reached copied.
TEST_F(MainMenuTest, CommandLineRequests) {
  const std::string long_host(99, 'h');
  struct Case {
    const char* name;
    std::string line;
    bool sockets;
    const char* host;
    const char* port;
  } cases[] = {
      {"url ip", "x -url kestrun3://ip/10.0.0.5:2092", true, "10.0.0.5:2092", ""},
      {"url without sockets goes to -directip", "x -url kestrun3://ip/10.0.0.5:2092 -directip 1.2.3.4:5", false,
       "1.2.3.4", "5"},
      {"url of another kind", "x -url kestrun3://zz/1.2.3.4", true, "", ""},
      {"connect without tracking", "x +connect 1.2.3.4:99", false, "1.2.3.4", "99"},
      {"connect direct", "x +connect 1.2.3.4:99 +cl_tqrtrack 0 -directip 5.6.7.8:1", false, "5.6.7.8", "1"},
      {"connect tracked", "x +connect 1.2.3.4:99 +cl_tqrtrack 1 -tqr 9.9.9.9:7", false, "9.9.9.9", "7"},
      {"a long host is cut", "x +connect " + long_host, false, nullptr, ""},
      {"tqr", "x -tqr 10.1.1.1:3", false, "10.1.1.1", "3"},
      {"heat", "x -heat 10.2.2.2:4", false, "10.2.2.2", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainMenuResetRunState();
    ResetArgs();
    GatherArgs(c.line.c_str());
    Socket_bound = c.sockets;
    Connect_address[0] = Connect_port[0] = 0;
    EXPECT_FALSE(ProcessCommandLine());
    if (c.host)
      EXPECT_STREQ(Connect_address, c.host);
    else
      EXPECT_EQ(std::string(Connect_address), long_host.substr(0, CONNECT_ADDRESS_LEN - 1));
    EXPECT_STREQ(Connect_port, c.port);
    EXPECT_EQ(GetUICallback(), DefaultUICallback);
    // Never again in this run.
    Connect_address[0] = 0;
    EXPECT_FALSE(ProcessCommandLine());
    EXPECT_STREQ(Connect_address, "");
  }
  Socket_bound = false;
}

// A link of kind "ip" loads the connection module "Direct TCP~IP" (the loader's test module here)
// and asks it to connect; the module starts no game, so the menu goes on.
TEST_F(MainMenuTest, AnIpLinkLoadsTheDirectConnectionModule) {
  const std::string module = ks_test::read_file(std::string(KS_BINARY_DIR) + "/modules/ks_conn_module_full.so");
  ASSERT_FALSE(module.empty());
  dir_.write("online/Direct TCP~IP.ksc", module);
  chmod(dir_.file("online/Direct TCP~IP.ksc").c_str(), 0700);
  ResetArgs();
  GatherArgs("x -url kestrun3://ip/10.0.0.5:2092");
  Socket_bound = true;
  EXPECT_FALSE(ProcessCommandLine());
  Socket_bound = false;
  EXPECT_TRUE(MultiDLLLoaded());
  EXPECT_STREQ(Connect_address, "10.0.0.5:2092");
  EXPECT_STREQ(Connect_port, "");
  EXPECT_EQ(Multi_game_ready, 0);
  FreeMultiDLL();
}

// The missions folder's single-player archives are counted and listed, whatever the case of their
// extension; multiplayer-only and nameless missions, "ks_2.mnk", other extensions, damaged archives
// and folders are not. A smaller capacity stores the first missions of the same walk and writes
// nothing beyond it.
TEST_F(MainMenuTest, TheMissionListHoldsTheFoldersSinglePlayerMissions) {
  WriteMissionFolder();
  // The continuation would be listed but for its name.
  MissionFileInfo sequel{};
  ASSERT_TRUE(GetMissionInfo("KS_2.MNK", &sequel));
  EXPECT_STREQ(sequel.name, "Second Half");
  EXPECT_EQ(sequel.single, 1);

  const int count = count_missions(Missions_directory);
  ShowWaitBar(false);
  ASSERT_EQ(count, 3);

  std::vector<std::string> walk;  // the full list's file names, in walk order
  for (int capacity : {3, 2, 1, 0}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    // Guard entries past the capacity: a store beyond it shows as a changed guard.
    char guard = 0;
    std::vector<char*> files(static_cast<size_t>(capacity) + 2, &guard);
    newuiListBox box;
    box.Create(nullptr, 100, 0, 0, 352, 256, 0);
    const int stored = FillMissionList(files.data(), capacity, &box, Missions_directory);
    ShowWaitBar(false);
    EXPECT_EQ(stored, capacity);
    ASSERT_EQ(box.GetNumItems(), stored);
    for (int i = 0; i < stored; i++) {
      ASSERT_NE(files[static_cast<size_t>(i)], &guard) << i;
      const std::string file = files[static_cast<size_t>(i)];
      // Each row is the name of the mission stored at the same insertion index.
      char row[64];
      ASSERT_TRUE(box.GetItem(i, row, sizeof row)) << i;
      const auto listed = ListedMissions().find(file);
      ASSERT_NE(listed, ListedMissions().end()) << file;
      EXPECT_EQ(listed->second, row) << file;
      if (capacity == 3)
        walk.push_back(file);
      else
        EXPECT_EQ(file, walk[static_cast<size_t>(i)]) << "the first missions of the walk";
    }
    for (size_t i = static_cast<size_t>(stored); i < files.size(); i++) EXPECT_EQ(files[i], &guard) << i;
    if (capacity == 3) EXPECT_EQ(std::set<std::string>(walk.begin(), walk.end()).size(), 3u) << "each once";
    for (int i = 0; i < stored; i++) free(files[static_cast<size_t>(i)]);
    box.Destroy();
  }

  // A folder that does not exist holds no missions.
  const std::string missing = dir_.file("no-such-folder");
  EXPECT_EQ(count_missions(missing.c_str()), 0);
  char* none[2] = {nullptr, nullptr};
  EXPECT_EQ(FillMissionList(none, 1, nullptr, missing.c_str()), 0);
  EXPECT_EQ(none[0], nullptr);
}

// The dialog shows the listed missions and appends the main mission as text 755 when the folder
// lacks it (in any case); an empty folder gives message 339 instead of a list.
TEST_F(MainMenuTest, TheMissionListDialogOffersTheMainMissionWhenTheFolderLacksIt) {
  GiveTrainingRecord();
  WriteMissionFolder();
  struct Case {
    const char* name;
    const char* main_file;          // the main mission put into the folder, or null
    std::vector<std::string> rows;  // sorted
  } cases[] = {
      {"without the main mission", nullptr, {"Alpha Strike", "Canyon", "E755", "Zulu Run"}},
      {"with it", "Ks.MNK", {"Alpha Strike", "Canyon", "Main", "Zulu Run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.main_file) WriteMission(c.main_file, "Ks.msn", "NAME Main\n");
    std::vector<std::string> rows;
    UiScript script;
    script.Call(4, [&] {
      auto* box = dynamic_cast<newuiListBox*>(find(100));
      ASSERT_NE(box, nullptr) << "the mission list";
      for (int i = 0; i < box->GetNumItems(); i++) {
        char row[64];
        ASSERT_TRUE(box->GetItem(i, row, sizeof row));
        rows.push_back(row);
      }
    });
    click(script, 6, UI_ID_CANCEL);
    bool started = true;
    WithScript(script, [&] { started = NewGameMenu(); });
    EXPECT_FALSE(started);
    EXPECT_EQ(FunctionMode, 5);
    // The rows in insertion order: the walk's missions, and the appended entry last.
    ASSERT_EQ(rows.size(), c.rows.size());
    if (!c.main_file) EXPECT_EQ(rows.back(), "E755");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows);
  }

  // No single-player mission: the message box, then no list.
  snprintf(Missions_directory, sizeof Missions_directory, "%s", dir_.file("empty").c_str());
  UiScript script;
  script.Call(3, [&] {
    ASSERT_NE(ui_GetTopWindow(), nullptr) << "the message box";
    EXPECT_EQ(find(100), nullptr) << "no list";
  });
  script.Key(4, SDLK_RETURN);
  bool started = true;
  WithScript(script, [&] { started = NewGameMenu(); });
  EXPECT_FALSE(started);
}

// The level box: 0, 5 (above 4) and letters give the error box and keep it; 2 is taken.
TEST_F(MainMenuTest, TheLevelBoxTakesOnlyALevelInRange) {
  UiScript script;
  int pass = 4;
  for (const char* typed : {"0", "5", "ab"}) {
    script.Key(pass, SDLK_BACKSPACE);
    script.Type(pass + 2, typed);
    script.Key(pass + 6, SDLK_RETURN);
    script.Key(pass + 12, SDLK_RETURN);  // the error box
    pass += 18;
  }
  script.Key(pass, SDLK_BACKSPACE);
  script.Key(pass + 1, SDLK_BACKSPACE);
  script.Type(pass + 3, "2");
  script.Key(pass + 6, SDLK_RETURN);
  int level = 0;
  WithScript(script, [&] { level = ShowLevelSelectDialog(4); });
  EXPECT_EQ(level, 2);
  // Cancel gives -1.
  UiScript cancel;
  click(cancel, 4, UI_ID_CANCEL);
  WithScript(cancel, [&] { level = ShowLevelSelectDialog(4); });
  EXPECT_EQ(level, -1);
}

}  // namespace

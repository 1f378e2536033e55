// The main menu on the offscreen renderer, driven by key scripts: its entries and where they stand,
// the version text, what each result does, quitting asked first, a stuck abort flag; the
// command-line connection requests as a table; the training chain; the level box's inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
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

  ks_test::TempDir dir_{"ks-main-menu"};
  std::string saved_base_;
  pilot saved_pilot_;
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
  script.Key(8, SDLK_RETURN);  // "no connection module" box
  script.Key(13, SDLK_d);      // no demo chosen: back in the menu
  script.Key(17, SDLK_c);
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

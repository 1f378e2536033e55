// The dedicated server's variables, its configuration file, the console line and the idle check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "platform/args.h"
#include "platform/console.h"
#include "services/game_module.h"
#include "multiplayer/multi_objects.h"
#include "player/player.h"
#include "platform/timer.h"
#include "services/connection_module.h"
#include "services/dedicated.h"
#include "services/server.h"
#include "services/tests/module_fixture.h"
#include "tests/support/console_tap.h"

namespace {

using services_test::ModuleWorld;

// Fake time in nanoseconds. The timer hook takes a plain function, so the value test_now() returns
// has to live at namespace scope, where a test can move it by hand.
int64_t g_now_ns = 0;
int64_t test_now() { return g_now_ns; }

// Each test starts as a dedicated server with a blank Netgame and empty player slots. The flags,
// arguments, time-out, slots, function mode and clock are put back in TearDown; a hook not named
// there has to be removed by the test that installs it.
class DedicatedServer : public ModuleWorld {
 protected:
  void SetUp() override {
    ModuleWorld::SetUp();
    Dedicated_server = true;
    Netgame = netgame_info{};
    // No player is connected but those a test connects ("Say" names its targets by slot).
    for (netplayer& p : NetPlayers) p = netplayer{};
    // Tests put the function mode at 1 and the idle test drives it to 6, so the value found here
    // is kept for TearDown to restore.
    saved_mode_ = GetFunctionMode();
  }
  void TearDown() override {
    FreeMultiDLL();
    ResetArgs();
    Dedicated_server = false;
    Dedicated_timeout = 0;
    for (netplayer& p : NetPlayers) p = netplayer{};
    SetFunctionMode(saved_mode_);
    // The installed clock reads g_now_ns, which stands still unless a test moves it, so it must
    // not stay in place for later tests.
    timer_InstallTestClock(nullptr);
    ModuleWorld::TearDown();
  }
  // What one call printed.
  template <typename F>
  std::string printed(F f) {
    // The tap has to exist before f runs and be read before it goes out of scope; only what f
    // prints in between is returned.
    ks_test::ConsoleTap tap;
    f();
    return tap.take();
  }
  int saved_mode_ = 0;
};

TEST_F(DedicatedServer, VariablesClampAndSetTheirFlags) {
  // One assignment. from_file tells the two sources apart: true stands for the configuration file,
  // false for the console, and some variables are accepted from only one of them.
  struct Step {
    const char* name;
    const char* value;
    bool from_file;
  };
  // Steps run in order and holds is asked once, after the last. A case about clearing or refusing
  // therefore sets a value first: TimeLimit 20 raises the flag, then "timelimit" 0 must lower it,
  // which also shows that the case of a name does not matter.
  const struct {
    const char* what;
    std::vector<Step> steps;
    bool (*holds)();
  } cases[] = {
      {"PPS is clamped to 40", {{"PPS", "100", true}}, [] { return Netgame.packets_per_second == 40; }},
      {"TimeLimit is clamped and sets its flag",
       {{"TimeLimit", "20000", true}},
       [] { return Netgame.time_limit == 10000 && (Netgame.flags & NGF_TIME_LIMIT); }},
      {"TimeLimit 0 clears the flag",
       {{"TimeLimit", "20", true}, {"timelimit", "0", true}},
       [] { return Netgame.time_limit == 0 && !(Netgame.flags & NGF_TIME_LIMIT); }},
      {"KillGoal abc reads as 0",
       {{"KillGoal", "5", true}, {"KillGoal", "abc", true}},
       [] { return Netgame.kill_goal == 0 && !(Netgame.flags & NGF_KILL_GOAL); }},
      {"MaxPlayers 1 stores 2", {{"MaxPlayers", "1", true}}, [] { return Netgame.max_players == 2; }},
      {"SetDifficulty 9 stores 4", {{"SetDifficulty", "9", true}}, [] { return Netgame.difficulty == 4; }},
      {"Peer2Peer then Permissable",
       {{"Peer2Peer", "1", true}, {"Permissable", "1", true}},
       [] { return (Netgame.flags & NGF_PERMISSABLE) && !(Netgame.flags & NGF_PEER_TO_PEER); }},
      {"Permissable then Peer2Peer",
       {{"Permissable", "1", true}, {"Peer2Peer", "1", true}},
       [] { return !(Netgame.flags & NGF_PERMISSABLE) && (Netgame.flags & NGF_PEER_TO_PEER); }},
      {"a 40-character GameName keeps 31",
       {{"GameName", "0123456789012345678901234567890123456789", true}},
       [] { return std::string(Netgame.name) == "0123456789012345678901234567890"; }},
      {"PPS from the console changes nothing",
       {{"PPS", "20", true}, {"PPS", "30", false}},
       [] { return Netgame.packets_per_second == 20; }},
      {"SetLevel before the start picks the starting level",
       {{"SetLevel", "3", true}},
       [] { return Dedicated_start_level == 3; }},
      {"SetLevel 0 does nothing",
       {{"SetLevel", "2", true}, {"SetLevel", "0", false}},
       [] { return Dedicated_start_level == 2; }},
      {"a name not in the table does nothing",
       {{"NoSuchVariable", "1", true}},
       [] { return Netgame.flags == 0 && Netgame.packets_per_second == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only Netgame is blanked between cases. Dedicated_start_level carries over, so the SetLevel 0
    // case first stores its own 2 and does not depend on the 3 left by the case before it.
    Netgame = netgame_info{};
    for (const Step& s : c.steps) SetDedicatedVariable(s.name, s.value, s.from_file);
    EXPECT_TRUE(c.holds());
  }
}

TEST_F(DedicatedServer, SourcesAreCheckedAndPasswordsNeverShown) {
  // Set directly rather than through SetDedicatedVariable, so the refused console value 5 has a
  // known 40 to be compared with.
  Netgame.packets_per_second = 40;
  const std::string console_pps = printed([] { SetDedicatedVariable("PPS", "5", false); });
  EXPECT_NE(console_pps.find("PPS cannot be set from the console"), std::string::npos) << console_pps;
  EXPECT_EQ(Netgame.packets_per_second, 40);

  NetPlayers[0].join_state = JOIN_PLAYING;
  // Mode 1 is a known starting point: the check below can tell a refused Quit from one that
  // changed the mode.
  SetFunctionMode(1);
  const std::string file_quit = printed([] { SetDedicatedVariable("Quit", "", true); });
  EXPECT_NE(file_quit.find("Quit cannot be set in the configuration file"), std::string::npos) << file_quit;
  EXPECT_EQ(GetFunctionMode(), 1) << "a Quit in the file does not quit";

  // One password comes from each source. The output must still name the variable while leaving out
  // its value, and the stored strings are compared as well, so a refused assignment could not pass
  // for a hidden one.
  const std::string secret = printed([] {
    SetDedicatedVariable("ConsolePassword", "hunter2", false);
    SetDedicatedVariable("TQRPassword", "swordfish", true);
  });
  EXPECT_EQ(secret.find("hunter2"), std::string::npos) << secret;
  EXPECT_EQ(secret.find("swordfish"), std::string::npos) << secret;
  EXPECT_NE(secret.find("ConsolePassword"), std::string::npos) << secret;
  EXPECT_STREQ(Dedicated_console_password, "hunter2");
  EXPECT_STREQ(Tracker_password, "swordfish");

  // Control bytes from a file or a console are shown escaped, never sent to the terminal.
  const std::string control = printed([] { SetDedicatedVariable("GameName", "a\x1b[2Jb", true); });
  EXPECT_EQ(control.find('\x1b'), std::string::npos);
  // The hex escape in the input ends at '[', so the name holds one ESC byte. The doubled backslash
  // here looks for the four visible characters \x1b in its place.
  EXPECT_NE(control.find("a\\x1b[2Jb"), std::string::npos) << control;
}

// The name ends at the first blank, '=' or ':', and the value loses its outer blanks but keeps
// inner ones. A line that starts with a blank or tab yields an empty name and puts everything else
// in the value, so "  SetLevel = 1  " gives "" and "SetLevel = 1".
TEST_F(DedicatedServer, ConsoleLinesSplitIntoNameAndValue) {
  const struct {
    const char* line;
    const char* name;
    const char* value;
  } cases[] = {
      {"Say hi there", "Say", "hi there"},
      {"  SetLevel = 1  ", "", "SetLevel = 1"},
      {"SetLevel=1", "SetLevel", "1"},
      {"SetLevel:  2 ", "SetLevel", "2"},
      {"Quit", "Quit", ""},
      {"\tEndLevel", "", "EndLevel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    char name[256], value[256];
    // The result is positive even when the name comes out empty; the empty line below is the case
    // that returns 0.
    EXPECT_GT(SplitDedicatedCommand(c.line, name, value), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(value, c.value);
  }
  char name[256], value[256];
  EXPECT_EQ(SplitDedicatedCommand("", name, value), 0);
  // A line longer than 255 characters is cut, never overrun.
  const std::string long_line = "Say " + std::string(400, 'x');
  SplitDedicatedCommand(long_line.c_str(), name, value);
  // 255 characters are kept in all. "Say " takes 4 of them, which leaves 251 of the 400 x's for
  // the value.
  EXPECT_EQ(strlen(value), 251u);
}

TEST_F(DedicatedServer, IdleServerQuitsAfterWholeMinutesBeyondTheTimeOut) {
  // Static because the clock stays installed until TearDown, which runs after the locals of this
  // body are gone.
  static const timer_test_clock clock{test_now, nullptr};
  timer_InstallTestClock(&clock);
  g_now_ns = 0;
  Dedicated_timeout = 2;
  Last_network_activity = 0;
  NetPlayers[0].join_state = JOIN_PLAYING;
  SetFunctionMode(1);
  // Moves the clock to the given second, runs one server frame and returns the mode that frame
  // left behind. A mode still at 1 means the server goes on; 6 means it quit.
  auto at = [](double seconds) {
    g_now_ns = static_cast<int64_t>(seconds * 1e9);
    DoDedicatedServerFrame();
    return GetFunctionMode();
  };
  EXPECT_EQ(at(60), 1);
  // 179.5 seconds idle is 2 whole minutes, and 2 is not greater than the time-out of 2.
  EXPECT_EQ(at(179.5), 1) << "two whole minutes do not exceed a time-out of two";
  // A packet moves the count on.
  Last_network_activity = 170;
  // Counted from 0 this would be 3 whole minutes and a quit; counted from the packet at second 170
  // it is only 10 seconds.
  EXPECT_EQ(at(180), 1);
  EXPECT_EQ(at(170 + 179), 1);
  // 180 seconds after the packet makes 3 whole minutes, the first count above 2. One second
  // earlier it was still 2.
  EXPECT_EQ(at(170 + 180), 6) << "three whole minutes quit";
}

// The remote output hook is a lambda without captures, so what it receives is kept in these
// globals.
std::string g_remote;
int g_remote_length = 0;

TEST_F(DedicatedServer, MessagesGoToRemoteConsolesWithCrLfAndNoNul) {
  Dedicated_remote_output = [](const char* text, int length) {
    // Copies exactly the number of bytes announced instead of stopping at a NUL, so a terminator
    // wrongly counted in the length would be found by the search for '\0' below.
    g_remote.assign(text, static_cast<size_t>(length));
    g_remote_length = length;
  };
  const std::string local = printed([] { PrintDedicatedMessage("one\ntwo %d\n", 2); });
  // The local console keeps bare line feeds; only the remote copy has each one turned into CR LF.
  EXPECT_EQ(local, "one\ntwo 2\n");
  EXPECT_EQ(g_remote, "one\r\ntwo 2\r\n");
  // A long text is cut to 768 characters here and to 299 for the remote copy.
  const std::string long_text(1000, 'x');
  const std::string cut = printed([&] { PrintDedicatedMessage("%s", long_text.c_str()); });
  EXPECT_EQ(cut.size(), 768u);
  EXPECT_EQ(g_remote_length, 299);
  EXPECT_EQ(g_remote.find('\0'), std::string::npos);
  Dedicated_server = false;
  // Cleared because the 299 from the long text would otherwise hide whether the last call reached
  // the hook.
  g_remote_length = 0;
  PrintDedicatedMessage("not a server");
  EXPECT_EQ(g_remote_length, 0);
  // TearDown does not reset this hook, so it is removed here.
  Dedicated_remote_output = nullptr;
}

// One chat text as it left the server, with the colour that was in force when it was sent.
struct SaySent {
  int target;
  std::string text;
  uint32_t color;
};
std::vector<SaySent> g_said;
uint32_t g_said_color = 0;

TEST_F(DedicatedServer, SayGoesToItsTargetInTheServersColour) {
  static const multi_object_calls watch = [] {
    multi_object_calls c{};
    c.chat = [](const char* what, int target, const char* text) {
      // Other kinds of chat call are ignored, so the count of two checked later covers "hud
      // message" texts alone.
      if (std::string(what) == "hud message") g_said.push_back({target, text, g_said_color});
    };
    // The colour is handed over just before the text.
    c.chat_color = [](uint32_t color) { g_said_color = color; };
    return c;
  }();
  MultiObjectsInstallTestCalls(&watch);
  snprintf(Players[0].callsign, sizeof Players[0].callsign, "%s", "Host");
  snprintf(Players[2].callsign, sizeof Players[2].callsign, "%s", "Bravo");
  // Slot 2 must count as connected for "2:" to find a target. Slot 7 is left empty and is refused
  // below.
  NetPlayers[2].flags = NPF_CONNECTED;
  g_said.clear();
  // Without a prefix the text goes to target -1, everyone; "2: to two" goes to slot 2 with the
  // prefix removed. The third call comes from the file and must send nothing.
  const std::string out = printed([] {
    SetDedicatedVariable("Say", "hi all", false);
    SetDedicatedVariable("say", "2: to two", false);
    SetDedicatedVariable("Say", "file", true);  // console only
  });
  // A target nobody is refused with its reason, and nothing goes out.
  const struct {
    const char* value;
    const char* reason;
  } refused[] = {{"Nobody: x", "Say: no player is called Nobody; nothing was sent."},
                 {"7: x", "Say: no player is in slot 7; nothing was sent."}};
  for (const auto& r : refused) {
    const std::string said = printed([&] { SetDedicatedVariable("Say", r.value, false); });
    EXPECT_NE(said.find(r.reason), std::string::npos) << said;
  }
  // The hooks come out before the ASSERT, which leaves the function when it fails and would skip
  // any cleanup placed after it.
  MultiObjectsInstallTestCalls(nullptr);
  NetPlayers[2].flags = 0;
  // Two sends in all: the Say from the file and both refused targets added none. The checks below
  // index both entries, so a wrong count has to stop the test here.
  ASSERT_EQ(g_said.size(), 2u) << out;
  EXPECT_EQ(g_said[0].target, -1);
  EXPECT_NE(g_said[0].text.find("Host"), std::string::npos) << g_said[0].text;
  EXPECT_NE(g_said[0].text.find("hi all"), std::string::npos) << g_said[0].text;
  EXPECT_EQ(g_said[1].target, 2);
  EXPECT_NE(g_said[1].text.find("to two"), std::string::npos) << g_said[1].text;
  EXPECT_EQ(g_said[1].text.find("2:"), std::string::npos) << g_said[1].text;
  for (const SaySent& said : g_said) EXPECT_EQ(said.color, 0x0080FFu);
  EXPECT_EQ(out.find("Setting Say"), std::string::npos) << "Say prints no setting line";
}

// A level the mission does not have is refused with its reason: nothing is set, no level ends.
TEST_F(DedicatedServer, SetLevelPastTheMissionsLevelsIsRefused) {
  NetPlayers[0].join_state = JOIN_PLAYING;
  // The mission's level count is shared state, so it is saved here and put back at the end.
  const int levels = Current_mission.num_levels;
  Current_mission.num_levels = 1;
  snprintf(Netgame.mission, sizeof Netgame.mission, "%s", "arena.mnk");
  // A value no accepted level would leave, so that any change made by the refused call shows.
  Next_level = -1;
  const std::string out = printed([] { SetDedicatedVariable("SetLevel", "9", false); });
  EXPECT_NE(out.find("SetLevel 9: the mission arena.mnk has 1 level; nothing was changed."), std::string::npos) << out;
  EXPECT_EQ(out.find("Setting SetLevel"), std::string::npos) << out;
  EXPECT_EQ(Next_level, -1);
  Current_mission.num_levels = levels;
  NetPlayers[0].join_state = 0;
}

std::string g_module_text;
int g_module_event = 0;

TEST_F(DedicatedServer, DollarLinesGoWholeToTheGameModule) {
  static const game_module_calls module{[](int event, dllinfo* info) {
    g_module_event = event;
    // The text pointer may be null, and building a std::string from null is undefined.
    g_module_text = info->text ? info->text : "";
  }};
  GameModuleInstallTestCalls(&module);
  ASSERT_EQ(LoadGameDLL("Test", 2), 1);
  console_DriverIndex = CONSOLE_LINE;
  console_IsOpen = console_Drivers[CONSOLE_LINE].open();
  const std::string typed = "$kick PPS:3\nPPS 9\n";
  const std::string out = printed([&] {
    // The first 12 bytes of typed are "$kick PPS:3" and its line feed. They arrive as 5 and 7
    // bytes, so the console has to hold "$kick" until the line is complete.
    console_LineFeedBytes(typed.data(), 5);
    console_LineFeedBytes(typed.data() + 5, 7);  // the rest of the line arrives later
    DoDedicatedServerFrame();
  });
  EXPECT_EQ(g_module_event, 1555);
  // The module gets the line without its line feed and unsplit, although it contains the blank and
  // ':' that would end a variable's name.
  EXPECT_EQ(g_module_text, "$kick PPS:3");
  EXPECT_EQ(out.find("Unknown variable"), std::string::npos) << out;
  // Cleared so that the event of the first line is not taken for one caused by the second.
  g_module_event = 0;
  const std::string second = printed([&] {
    // The remaining 6 bytes, "PPS 9" and a line feed, take the ordinary path through the variable
    // table and are refused there as a console setting.
    console_LineFeedBytes(typed.data() + 12, static_cast<int>(typed.size()) - 12);
    DoDedicatedServerFrame();
  });
  EXPECT_EQ(g_module_event, 0) << "a variable's line is not the module's";
  EXPECT_NE(second.find("PPS cannot be set from the console"), std::string::npos) << second;
  console_Drivers[CONSOLE_LINE].close();
  console_IsOpen = false;
  FreeGameDLL();
  GameModuleInstallTestCalls(nullptr);
}

class DedicatedConfig : public DedicatedServer {
 protected:
  // Makes the given file the argument of -dedicated. The old arguments are dropped first, since
  // this runs once per case and each has its own path.
  void args_for(const std::string& file) {
    const std::string line = "kestrun3 -dedicated " + file;
    ResetArgs();
    GatherArgs(line.c_str(), line.c_str());
  }
};

TEST_F(DedicatedConfig, BadFilesAndMissionsFailWithTheirTexts) {
  install("ks_conn_module_full", "online/Direct TCP~IP.ksc");
  const struct {
    const char* what;
    const char* text;  // the file, or null for none
    const char* expected;
  } cases[] = {
      {"missing file", nullptr, "Cannot read the server configuration file"},
      {"header in other case", "[Server Config File]\nPPS 20\n", "Cannot read the server configuration file"},
      {"header and a blank", "[server config file] \nPPS 20\n", "Cannot read the server configuration file"},
      {"unknown mission", "[server config file]\nMissionName nosuch.mnk\nPPS 20, KillGoal 3\n",
       "The mission nosuch.mnk could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With no text nothing is written and the path names a file that does not exist.
    const std::string path = c.text ? base_.write("server.cfg", std::string(c.text)) : base_.file("absent.cfg");
    args_for(path);
    Multi_game_ready = 1;  // the test module answers nothing to the host call
    // Starts as true so that the false expected below can only come from the call.
    bool ok = true;
    const std::string out = printed([&] { ok = InitDedicatedServer(); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    // Only the unknown mission case has a valid header, so only there are the pairs read. "PPS 20,
    // KillGoal 3" must have taken effect even though the start then fails on the mission.
    if (c.text && strstr(c.text, "MissionName")) {
      EXPECT_EQ(Netgame.packets_per_second, 20) << "the file was applied before the start";
      EXPECT_EQ(Netgame.kill_goal, 3u) << "several pairs may share a line";
    }
  }
  ResetArgs();
  GatherArgs("kestrun3", "kestrun3");
  // Without a -dedicated argument there is no file to read, and the call returns false.
  EXPECT_FALSE(InitDedicatedServer());
}

}  // namespace

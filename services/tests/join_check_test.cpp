// The join check's rules without a screen: the options window's confirm step, the settings file
// name, the start level, the walk of a player-list answer, the names a peer may give for files,
// game modules' download addresses, the time texts, and a server's silence about a mission whose
// archive holds "clang.wav".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/netgame.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "game/game_calls.h"
#include "menus/menus.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_packets.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "services/mission_download.h"
#include "services/multi_dialogs.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

class JoinRules : public ::testing::Test {
 protected:
  void SetUp() override {
    Netgame = netgame_info{};
    for (netplayer& p : NetPlayers) p = netplayer{};
  }
  // ResetArgs matters because a test here feeds a command line through GatherArgs, and its base
  // URL would otherwise carry over into later tests.
  void TearDown() override {
    Netgame = netgame_info{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    ResetArgs();
  }
};

// Typed texts are clamped, not rejected: respawn to 15..300, players to at most 32, both limits to
// at most 10000. A limit's flag is set only when the stored limit is in force, so a kill goal of 1
// becomes 0 with its flag off, while 2 is kept.
TEST_F(JoinRules, ConfirmingTheOptionsBringsEveryValueIntoRange) {
  struct option_case {
    const char* what;
    // The texts are, in order, time limit, kill goal, players, packet rate and respawn time; the
    // number after them is the difficulty.
    multi_option_texts typed;
    bool all;
    uint32_t time_limit, kill_goal, flags, respawn, players;
    // The packet rate keeps only its low eight bits before the minimum of 2 applies: 300 becomes
    // 300 - 256 = 44, and 256 becomes 0, which is raised to 2.
    uint8_t pps;
  } cases[] = {
      {"respawn below", {"0", "0", "8", "10", "5", 2}, true, 0, 0, 0, 15, 8, 10},
      {"respawn above", {"0", "0", "8", "10", "900", 2}, true, 0, 0, 0, 300, 8, 10},
      {"players above", {"0", "0", "40", "10", "60", 2}, true, 0, 0, 0, 60, 32, 10},
      {"players zero", {"0", "0", "0", "10", "60", 2}, true, 0, 0, 0, 60, 0, 10},
      {"players negative", {"0", "0", "-3", "10", "60", 2}, true, 0, 0, 0, 60, static_cast<uint32_t>(-3), 10},
      {"limits above",
       {"20000", "20000", "8", "10", "60", 2},
       true,
       10000,
       10000,
       NGF_TIME_LIMIT | NGF_KILL_GOAL,
       60,
       8,
       10},
      {"kill goal of one is off", {"0", "1", "8", "10", "60", 2}, true, 0, 0, 0, 60, 8, 10},
      {"kill goal of two is on", {"5", "2", "8", "10", "60", 2}, true, 5, 2, NGF_TIME_LIMIT | NGF_KILL_GOAL, 60, 8, 10},
      {"packet rate low bits", {"0", "0", "8", "300", "60", 2}, true, 0, 0, 0, 60, 8, 44},
      {"packet rate zero", {"0", "0", "8", "256", "60", 2}, true, 0, 0, 0, 60, 8, 2},
      {"not numbers", {"soon", "x", "y", "z", "w", 2}, true, 0, 0, 0, 15, 0, 2},
      {"without all options", {"0", "0", "40", "10", "60", 4}, false, 0, 0, 0, 60, 7, 10},
  };
  for (const option_case& c : cases) {
    Netgame = netgame_info{};
    // Both limit flags start set, so the cases with zero limits prove that storing clears them and
    // does not merely leave them unset.
    Netgame.flags = NGF_TIME_LIMIT | NGF_KILL_GOAL | NGF_MOUSELOOK;
    // 7 is a marker no case types: the case without all options types 40 and must still find 7
    // here, showing that the player count is then not stored.
    Netgame.max_players = 7;
    MultiStoreGameOptions(c.typed, c.all);
    EXPECT_EQ(Netgame.time_limit, c.time_limit) << c.what;
    EXPECT_EQ(Netgame.kill_goal, c.kill_goal) << c.what;
    EXPECT_EQ(Netgame.flags, c.flags | NGF_MOUSELOOK) << c.what;  // other bits are left alone
    EXPECT_EQ(Netgame.respawn_time, c.respawn) << c.what;
    EXPECT_EQ(Netgame.max_players, c.players) << c.what;
    EXPECT_EQ(Netgame.packets_per_second, c.pps) << c.what;
    EXPECT_EQ(Netgame.difficulty, c.typed.difficulty) << c.what;
  }
}

// The extension is replaced whatever it was, and "MPS" is rewritten in lower case. A dot in a
// folder name, as in "/s.d/duel", does not count as the start of an extension.
TEST_F(JoinRules, SettingsFilesAlwaysEndInMps) {
  EXPECT_EQ(MultiSettingsFileName("/s/duel"), "/s/duel.mps");
  EXPECT_EQ(MultiSettingsFileName("/s/duel.txt"), "/s/duel.mps");
  EXPECT_EQ(MultiSettingsFileName("/s/duel.MPS"), "/s/duel.mps");
  EXPECT_EQ(MultiSettingsFileName("/s.d/duel"), "/s.d/duel.mps");
}

TEST_F(JoinRules, StartLevelAsksOnlyForLongerMissions) {
  static int asked = 0, answer = 0;
  static const menus_calls calls{nullptr, nullptr, [](int max) {
                                   asked = max;
                                   return answer;
                                 }};
  MenusInstallTestCalls(&calls);
  const tMission saved = Current_mission;
  // With one level nobody is asked, the result is 1 and cur_level keeps its 5. With four, the menu
  // gets 4 as its maximum; an answer of 3 is returned and stored, while -1 or 0 gives -1 and sets
  // cur_level to 1.
  struct level_case {
    int levels, answer, result, current, asked;
  } cases[] = {{1, 3, 1, 5, 0}, {4, 3, 3, 3, 4}, {4, -1, -1, 1, 4}, {4, 0, -1, 1, 4}};
  for (const level_case& c : cases) {
    Current_mission.num_levels = c.levels;
    Current_mission.cur_level = 5;
    asked = 0;
    answer = c.answer;
    EXPECT_EQ(MultiChooseStartLevel(), c.result) << c.levels << " " << c.answer;
    EXPECT_EQ(Current_mission.cur_level, c.current);
    EXPECT_EQ(asked, c.asked);
  }
  Current_mission = saved;
  MenusInstallTestCalls(nullptr);
}

TEST_F(JoinRules, PlayerListWalkStaysInsideTheAnswer) {
  auto walk = [](const std::string& bytes) {
    // Exactly the answer's bytes on the heap, so a read past them is caught.
    std::unique_ptr<char[]> buffer(new char[bytes.size()]);
    memcpy(buffer.get(), bytes.data(), bytes.size());
    return MultiPlayerListNames(buffer.get(), bytes.size());
  };
  using names = std::vector<std::string>;
  // An empty name ends the list, so "junk" after the double zero is not reported. The lengths are
  // passed explicitly because a string built from the literal alone would stop at its first zero.
  EXPECT_EQ(walk(std::string("ann\0bob\0\0junk\0", 14)), (names{"ann", "bob"}));
  EXPECT_EQ(walk(std::string("\0ann\0", 5)), names{});
  EXPECT_EQ(walk(std::string(641, 'A')), names{});                                 // one name without its zero
  EXPECT_EQ(walk(std::string("ann\0", 4) + std::string(637, 'B')), names{"ann"});  // the last one cut off
  EXPECT_EQ(walk(std::string("ann\0bob\0", 8)), (names{"ann", "bob"}));            // the end of the answer ends it
  std::string many;
  // 40 names are offered but at most 32 are taken, p0 to p31.
  for (int i = 0; i < 40; i++) many += "p" + std::to_string(i) + '\0';
  const names listed = walk(many);
  ASSERT_EQ(listed.size(), 32u);
  EXPECT_EQ(listed.back(), "p31");
  EXPECT_EQ(MultiPlayerListNames(nullptr, 10), names{});
}

TEST_F(JoinRules, OnlyBareNamesFromOutside) {
  // The two sides of the length limit: 259 characters are accepted, 260 are refused.
  const std::string long_name(259, 'a'), too_long(260, 'a');
  struct name_case {
    std::string name;
    bool bare;
  } cases[] = {{"pit.mnk", true},    {"Pit Stop.MNK", true}, {long_name, true},  {too_long, false},
               {"", false},          {"../pit.mnk", false},  {"a/b.mnk", false}, {"a\\b.mnk", false},
               {"c:pit.mnk", false}, {"..", false},          {"a..b", false},    {".hidden", false},
               {"a\x01.mnk", false}, {"tab\t.mnk", false},   {"del\x7f", false}};
  for (const name_case& c : cases) EXPECT_EQ(msn_IsBareFileName(c.name.c_str()), c.bare) << c.name;
  EXPECT_FALSE(msn_IsBareFileName(nullptr));

  char out[64];
  // Only the part after the last slash is joined to the folder. If that part is empty or not a
  // bare name, the output becomes an empty string, which callers must treat as a refusal.
  msn_URLToLocalPath(out, sizeof out, "/m", "http://a.example/files/pit.zip");
  EXPECT_STREQ(out, "/m/pit.zip");
  msn_URLToLocalPath(out, sizeof out, "/m", "pit.zip");
  EXPECT_STREQ(out, "/m/pit.zip");
  msn_URLToLocalPath(out, sizeof out, "/m", "http://a.example/..");
  EXPECT_STREQ(out, "");
  msn_URLToLocalPath(out, sizeof out, "/m", "http://a.example/dir/");
  EXPECT_STREQ(out, "");
  msn_URLToLocalPath(out, 8, "/m", "http://a.example/long-name.zip");  // never cut into another name
  EXPECT_STREQ(out, "");
}

TEST_F(JoinRules, GameModuleAddressesAndPresence) {
  char url[KSM_URL_SIZE];
  // The module name is lower-cased and its spaces become underscores before it is appended to the
  // base URL. A base URL from the command line ends up in lower case as well.
  msn_ModuleURL(url, sizeof url, "Capture The Flag.KSM");
  EXPECT_EQ(std::string(url), std::string(KSM_DEFAULT_BASE_URL) + "capture_the_flag.ksm");
  GatherArgs("kestrun3 -ksmbaseurl http://Mirror.example/Mods/", "kestrun3 -ksmbaseurl http://Mirror.example/Mods/");
  msn_ModuleURL(url, sizeof url, "Capture The Flag.KSM");
  EXPECT_STREQ(url, "http://mirror.example/mods/capture_the_flag.ksm");
  char small[12];
  msn_ModuleURL(small, sizeof small, "Capture The Flag.KSM");
  // A URL that does not fit is cut and still terminated: 11 characters and the zero in a buffer of
  // 12.
  EXPECT_EQ(strlen(small), sizeof small - 1);

  ks_test::TempDir dir("ks-join-rules");
  // Copied into a string because the next line overwrites the global buffer itself.
  const std::string saved = Base_directory;
  snprintf(Base_directory, sizeof Base_directory, "%s", dir.path().c_str());
  dir.write("Netgames/anarchy.ksm", "x");
  EXPECT_EQ(CheckGetKSM("anarchy.ksm"), 1);
  EXPECT_EQ(CheckGetKSM("Capture The Flag.ksm"), 0);
  EXPECT_EQ(CheckGetKSM(""), 0);
  EXPECT_EQ(CheckGetKSM(nullptr), 0);
  snprintf(Base_directory, sizeof Base_directory, "%s", saved.c_str());
}

TEST_F(JoinRules, SecondsAsTextLeaveOutZeroParts) {
  ks_test::FakeStringTable strings;
  strings.Set(424, "%dh");
  strings.Set(425, "%dm");
  strings.Set(426, "%ds");
  EXPECT_STREQ(msn_SecondsToText(0), "");
  EXPECT_STREQ(msn_SecondsToText(59), "59s");
  EXPECT_STREQ(msn_SecondsToText(60), " 1m");
  // 7205 seconds are 2 hours, 0 minutes and 5 seconds, so the minutes drop out entirely. Hours and
  // minutes bring a leading space, seconds do not.
  EXPECT_STREQ(msn_SecondsToText(3600 * 2 + 5), " 2h5s");
  EXPECT_STREQ(msn_SecondsToText(3600 + 61), " 1h 1m1s");
  // A table text that is not a number format is not used as one.
  strings.Set(426, "%s seconds");
  // The number still appears in place of "%s". Handing the integer 7 to printf under that format
  // would make it read the number as a pointer.
  EXPECT_STREQ(msn_SecondsToText(7), "7 seconds");
}

TEST_F(JoinRules, AServerKeepsSilentAboutAMissionHoldingClang) {
  struct sent_datagram {
    network_address to;
    std::vector<uint8_t> bytes;
  };
  static std::vector<sent_datagram> sent;
  sent.clear();
  static const multi_transport_calls transport{[](const network_address* to, int, const uint8_t* data, int len, bool) {
                                                 // The bytes are copied, so the record does not
                                                 // depend on the sender's buffer after the call
                                                 // returns.
                                                 sent.push_back({*to, std::vector<uint8_t>(data, data + len)});
                                               },
                                               [](const char*) {}};
  MultiInstallTestTransport(&transport);
  MultiInstallJoinHandlers();
  ks_test::TempDir dir("ks-clang");
  const tMission saved = Current_mission;
  Netgame.local_role = LR_SERVER;
  snprintf(Netgame.mission, sizeof Netgame.mission, "pit.mnk");
  network_address asker{};
  asker.address = 0x0200007F;
  asker.port = 7000;
  const uint8_t request[3] = {MP_MISSION_INFO_REQUEST, 3, 0};
  // The plain archive is the control: it must draw exactly one answer, which shows that the
  // silence in the second round comes from the added file and not from a request that is ignored
  // anyway.
  for (bool clang : {false, true}) {
    // Without this reset, the limit on answers could silence the second round by itself and the
    // test would pass for the wrong reason.
    MultiResetAnswerLimit();
    sent.clear();
    std::vector<ks_test::HogFile> files{{"pit.mis", {'N', 'A', 'M', 'E'}}};
    // Stored in upper case, so the check also has to find the name without regard to case.
    if (clang) files.emplace_back("CLANG.WAV", std::vector<uint8_t>{'R', 'I', 'F', 'F'});
    const std::string archive = dir.write(clang ? "clang.mnk" : "plain.mnk", ks_test::hog2_bytes(files));
    Current_mission.hog = cf_MountLibrary(archive);
    ASSERT_GT(Current_mission.hog, 0);
    MultiProcessBigData(request, sizeof request, &asker, -1);
    EXPECT_EQ(sent.size(), clang ? 0u : 1u) << clang;
    // Unmounted in each round, so that the next one has only its own archive in place.
    cf_UnmountLibrary(Current_mission.hog);
  }
  // Current_mission.hog still holds the handle of an archive that is no longer mounted; restoring
  // the saved mission removes it.
  Current_mission = saved;
  MultiInstallTestTransport(nullptr);
}

}  // namespace

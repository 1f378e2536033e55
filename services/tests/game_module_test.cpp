// The game-module loader against real libraries built in modules/: loose and archived modules,
// the team count and requirements read from a module's information, the exports and the refusal,
// the events with the shared record, and the guards on where native code may come from.
#include <sys/resource.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "files/cfile.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "services/game_module.h"
#include "services/tests/module_fixture.h"

namespace {

namespace fs = std::filesystem;
using services_test::ModuleWorld;
using services_test::temp_copies;
using services_test::tgm_record;

class GameModules : public ModuleWorld {
 protected:
  void TearDown() override {
    FreeGameDLL();
    GameModuleInstallTestCalls(nullptr);
    Netgame.flags = 0;
    ModuleWorld::TearDown();
  }
  // A loose copy of the complete module as netgames/NAME.ksm, its information set.
  tgm_record* module_with(const std::string& name, const game_module_info& info) {
    const std::string path = install("ks_game_module_full", "netgames/" + name + ".ksm");
    tgm_record* rec = game_record(path);
    auto set = reinterpret_cast<void (*)(const game_module_info*)>(dlsym(opened_.back(), "TestGameModuleSetInfo"));
    EXPECT_NE(set, nullptr);
    if (set) set(&info);
    return rec;
  }
  static game_module_info info_of(uint32_t flags, int maximum, int preferred, const char* requirements = "") {
    game_module_info info{};
    info.flags = flags;
    info.maximum_teams = maximum;
    info.preferred_teams = preferred;
    snprintf(info.requirements, sizeof info.requirements, "%s", requirements);
    return info;
  }
};

TEST(GameModuleRecords, LayoutsModulesRely) {
  struct Field {
    const char* name;
    size_t offset, expected;
  };
  const Field fields[] = {
      {"subject_handle", offsetof(dllinfo, subject_handle), 0},
      {"other_handle", offsetof(dllinfo, other_handle), 4},
      {"data", offsetof(dllinfo, data), 8},
      {"text", offsetof(dllinfo, text), 16},
      {"key", offsetof(dllinfo, key), 24},
      {"result", offsetof(dllinfo, result), 28},
      {"float_value", offsetof(dllinfo, float_value), 32},
      {"int_value", offsetof(dllinfo, int_value), 40},
      {"hit_point", offsetof(dllinfo, hit_point), 48},
      {"hit_normal", offsetof(dllinfo, hit_normal), 60},
      {"hit_speed", offsetof(dllinfo, hit_speed), 72},
      {"hit_dot", offsetof(dllinfo, hit_dot), 76},
      {"hit_room", offsetof(dllinfo, hit_room), 80},
      {"hit_face", offsetof(dllinfo, hit_face), 84},
      {"new_room", offsetof(dllinfo, new_room), 88},
      {"old_room", offsetof(dllinfo, old_room), 92},
      {"info.flags", offsetof(game_module_info, flags), 0},
      {"maximum", offsetof(game_module_info, maximum_teams), 4},
      {"preferred", offsetof(game_module_info, preferred_teams), 8},
      {"requirements", offsetof(game_module_info, requirements), 44},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
  EXPECT_EQ(sizeof(dllinfo), 96u);
  EXPECT_EQ(sizeof(game_module_info), 428u);
}

TEST(GameModuleRecords, TeamCountRule) {
  struct Case {
    uint32_t flags;
    int maximum, preferred, teams;
    bool team_game;
  };
  const Case cases[] = {
      {0, 4, 4, 1, false},                                     // counts not valid
      {GMI_TEAMS_VALID, 3, 0, 2, true},                        // no preference: 2
      {GMI_TEAMS_VALID | GMI_PREFERRED_VALID, 8, 6, 4, true},  // both capped at 4
      {GMI_TEAMS_VALID | GMI_PREFERRED_VALID, 3, 0, 1, true},  // a preference of 0 is 1 team
      {GMI_TEAMS_VALID | GMI_PREFERRED_VALID, 4, 3, 3, true},
      {GMI_TEAMS_VALID | GMI_PREFERRED_VALID, 4, -1, 2, true},  // a negative preference is ignored
      {GMI_TEAMS_VALID | GMI_PREFERRED_VALID, 1, 3, 1, false},  // a maximum of 1 always wins
      {GMI_TEAMS_VALID, -5, 0, 1, false},
      {GMI_PREFERRED_VALID, 4, 3, 1, false},  // the preference alone means nothing
  };
  for (const Case& c : cases) {
    game_module_info info{};
    info.flags = c.flags, info.maximum_teams = c.maximum, info.preferred_teams = c.preferred;
    bool team_game = !c.team_game;
    EXPECT_EQ(GameModuleTeams(info, &team_game), c.teams) << c.flags << " " << c.maximum << " " << c.preferred;
    EXPECT_EQ(team_game, c.team_game) << c.flags << " " << c.maximum << " " << c.preferred;
  }
}

// LoadGameDLL with teams -1 reads the module's information, and DLLGameInit receives the count.
TEST_F(GameModules, TeamCountFromTheModulesInformation) {
  struct Case {
    uint32_t flags;
    int maximum, preferred, teams;
  } cases[] = {{0, 0, 0, 1}, {1, 3, 0, 2}, {3, 8, 6, 4}, {3, 3, 0, 1}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "teams" + std::to_string(n++);
    tgm_record* rec = module_with(name, info_of(c.flags, c.maximum, c.preferred));
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(LoadGameDLL(name.c_str(), -1), 1) << name;
    EXPECT_EQ(rec->teams, c.teams) << name;
    EXPECT_EQ(rec->init_calls, 1);
  }
  tgm_record* given = module_with("given", info_of(3, 8, 6));
  ASSERT_EQ(LoadGameDLL("given.ksm", 3), 1) << "an extension of the name is replaced";
  EXPECT_EQ(given->teams, 3) << "a count given is used as it is";
}

// Before a server starts: the mission's keywords against the module's requirements, and the team
// count from the module's range and the mission's goals. A dedicated server prints its refusals and
// falls back to the module's preferred count; with one count possible no dialog opens. (Messages
// show in the log here: the box of a headless test, a dedicated server's console line.)
TEST_F(GameModules, CheckMissionForScriptMatchesMissionAndModule) {
  const std::string plain = base_.write("plain.msn", "NAME Plain\nKEYWORDS ctf\n");
  const std::string three = base_.write("three.msn", "NAME Three\nKEYWORDS GOALS3,ctf\n");
  module_with("anarchy", info_of(0, 0, 0, ""));
  module_with("hoard", info_of(0, 0, 0, "hoard"));
  module_with("teams", info_of(GMI_TEAMS_VALID, 4, 0, "GOALPERTEAM"));
  module_with("quad", info_of(GMI_TEAMS_VALID | GMI_PREFERRED_VALID, 4, 4, "GOALPERTEAM"));
  const bool dedicated = Dedicated_server;
  struct Case {
    const char* what;
    bool dedicated;
    const std::string& mission;
    const char* module;
    int requested, teams;
    const char* printed;
  } cases[] = {
      // One team, whatever the mission offers (a mission without team goals counts 32).
      {"no teams", false, plain, "anarchy", 0, 1, ""},
      {"no teams, dedicated", true, plain, "anarchy", 5, 1, ""},
      {"no module", false, plain, "missing", 0, -1, ""},
      {"missing keyword", false, plain, "hoard", 0, -1, "hoard: This mission cannot be played"},
      {"missing keyword, dedicated", true, plain, "hoard", 0, -1, "This mission cannot be played"},
      // 2 to 4 teams against a mission of three goals: 2..3.
      {"team count taken", true, three, "teams", 3, 3, ""},
      {"team count refused", true, three, "teams", 4, 2, "playing with 2."},
      {"more teams than goals", true, three, "quad", 4, -1, ""},
      {"more teams than goals, interactive", false, three, "quad", 4, -1, ""},
  };
  for (const Case& c : cases) {
    Dedicated_server = c.dedicated;
    testing::internal::CaptureStdout();
    const int teams = CheckMissionForScript(c.mission.c_str(), c.module, c.requested);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(teams, c.teams) << c.what;
    if (c.printed[0]) EXPECT_NE(out.find(c.printed), std::string::npos) << c.what << ": " << out;
  }
  Dedicated_server = dedicated;
}

TEST_F(GameModules, EventsReachTheModuleWithTheSharedRecord) {
  const std::string path = install("ks_game_module_full", "netgames/Arena.ksm");
  tgm_record* rec = game_record(path);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(LoadGameDLL("Arena", 2), 1);
  EXPECT_TRUE(GameModuleLoaded());
  EXPECT_EQ(rec->init_calls, 1);
  EXPECT_EQ(rec->teams, 2);

  DLLInfo = dllinfo{};
  DLLInfo.subject_handle = 12;
  DLLInfo.other_handle = -1;
  DLLInfo.float_value = 7.5f;
  DLLInfo.result = 99;
  CallGameDLL(GME_OBJECT_DAMAGED, &DLLInfo);
  // The next event names only the key; the other fields keep what the last event left.
  DLLInfo.key = 0x1e;
  rec->answer_event = GME_KEY;
  rec->answer = 1;
  CallGameDLL(GME_KEY, &DLLInfo);
  EXPECT_EQ(DLLInfo.result, 1) << "the raiser reads the module's answer";
  CallGameDLL(GME_JOIN_REQUEST, &DLLInfo);
  EXPECT_EQ(DLLInfo.result, 0) << "an untouched answer is 0: the join is accepted";
  CallGameDLL(GME_FRAME, nullptr);

  ASSERT_EQ(rec->events, 3);
  EXPECT_EQ(rec->event[0], GME_OBJECT_DAMAGED);
  EXPECT_EQ(rec->info[0].subject_handle, 12);
  EXPECT_FLOAT_EQ(rec->info[0].float_value, 7.5f);
  EXPECT_EQ(rec->info[0].result, 0) << "the result is cleared before the call";
  EXPECT_EQ(rec->event[1], GME_KEY);
  EXPECT_EQ(rec->info[1].key, 0x1e);
  EXPECT_EQ(rec->info[1].subject_handle, 12);
  EXPECT_EQ(rec->info[2].result, 0) << "the previous answer is cleared too";

  FreeGameDLL();
  EXPECT_FALSE(GameModuleLoaded());
  EXPECT_EQ(rec->close_calls, 1);
  CallGameDLL(GME_FRAME, &DLLInfo);
  EXPECT_EQ(rec->events, 3) << "no module: no event";
  FreeGameDLL();
  EXPECT_EQ(rec->close_calls, 1) << "freeing twice closes once";

  // A new load replaces the current module, which is closed first.
  ASSERT_EQ(LoadGameDLL("Arena", 1), 1);
  const std::string other = install("ks_game_module_full", "netgames/Other.ksm");
  tgm_record* other_rec = game_record(other);
  ASSERT_EQ(LoadGameDLL("Other", 1), 1);
  EXPECT_EQ(rec->close_calls, 2);
  EXPECT_EQ(rec->init_calls, 2);
  EXPECT_EQ(other_rec->init_calls, 1);
}

TEST_F(GameModules, MissingExportOrRefusalLeavesNoModule) {
  struct Case {
    const char* module;
    const char* message;
    int init_calls, close_calls;
  } cases[] = {
      // DLLGameInit never ran, so the module is not asked to close.
      {"ks_game_module_nocall", "Couldn't get a handle to the dll function DLLGameCall!", 0, 0},
      {"ks_game_module_refuses", "DLLGameInit returned false, couldn't init DLL", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const std::string path = install(c.module, std::string("netgames/") + c.module + ".ksm");
    tgm_record* rec = game_record(path);
    ASSERT_NE(rec, nullptr);
    ks_test::ConsoleTap tap;
    EXPECT_EQ(LoadGameDLL(c.module, 2), 0);
    const std::string printed = tap.take();
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    EXPECT_FALSE(GameModuleLoaded());
    EXPECT_EQ(rec->init_calls, c.init_calls);
    EXPECT_EQ(rec->close_calls, c.close_calls);
  }
}

TEST_F(GameModules, RequirementsAreCutAtTheLastWholeEntry) {
  // 31 entries of nine characters and a comma: 310 characters, the 30th comma at 299.
  std::string long_list;
  for (int i = 0; i < 31; i++) long_list += (i ? "," : "") + std::string("keyword") + char('a' + i % 26) + "x";
  ASSERT_EQ(long_list.size(), 309u);
  long_list += "z";
  struct Case {
    std::string text;
    std::string kept;
    int count;
  } cases[] = {
      {long_list, long_list.substr(0, long_list.rfind(',', 298)), 29},
      {"", "", 1},
      {"capture,hoard", "capture,hoard", 2},
      {std::string(299, 'k'), std::string(299, 'k'), 1},  // fits exactly
      {std::string(300, 'k'), "", 1},                     // too long with no comma: nothing kept
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "req" + std::to_string(n++);
    module_with(name, info_of(0, 0, 0, c.text.c_str()));
    char buffer[GAME_REQUIREMENTS_BUFFER];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetDLLRequirements(name.c_str(), buffer), c.count) << name;
    EXPECT_EQ(std::string(buffer), c.kept) << name;
  }
  // A text the module did not terminate is read to the end of its field only.
  game_module_info full = info_of(0, 0, 0);
  memset(full.requirements, 'a', sizeof full.requirements);
  full.requirements[10] = ',';
  module_with("unterminated", full);
  char buffer[GAME_REQUIREMENTS_BUFFER];
  ks_test::ConsoleTap tap;
  EXPECT_EQ(GetDLLRequirements("unterminated", buffer), 1);
  EXPECT_STREQ(buffer, "aaaaaaaaaa");
  EXPECT_NE(tap.take().find("Too small of a buffer to fill in all requirements!...need 385"), std::string::npos);

  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetDLLRequirements("absent", buffer), -1);
  EXPECT_EQ(buffer[0], '#') << "the buffer is untouched";
  EXPECT_NE(tap.take().find("Unable to get absent's requirements"), std::string::npos);
}

// A ".ksm" archive: the library is copied out of it into the per-user temporary directory, loaded
// from there, and the copy and the mount go with the module.
TEST_F(GameModules, ArchivedModuleRunsFromATemporaryCopy) {
  const std::string ksm = archive("ks_game_module_full", "netgames/Hoard.ksm", "Hoard.so",
                                  {ks_test::hog_text("hoard.txt", "the module's own data")});
  const size_t copies_before = temp_copies("ksm").size();
  game_module_library lib;
  ASSERT_TRUE(InitGameModule("Hoard", &lib));
  ASSERT_FALSE(lib.temp_copy.empty());
  EXPECT_EQ(lib.temp_copy.filename().string().rfind("ksm", 0), 0u) << lib.temp_copy;
  EXPECT_TRUE(fs::exists(lib.temp_copy));
  EXPECT_NE(lib.archive, 0);
  EXPECT_EQ(cf_Exists("hoard.txt"), 2) << "the archive stays mounted while the module is loaded";
  EXPECT_NE(module_GetSymbol(&lib.library, "TestGameModuleRecord", 255), nullptr);
  const fs::path copy = lib.temp_copy;
  const int archive_handle = lib.archive;
  CloseGameModule(&lib);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(cf_GetLibraryPath(archive_handle).empty()) << "closing unmounts the archive";
  EXPECT_EQ(lib.library.handle, nullptr);
  EXPECT_EQ(temp_copies("ksm").size(), copies_before);

  // The play path does the same and leaves nothing behind either.
  ASSERT_EQ(LoadGameDLL("hoard", 2), 1);
  EXPECT_EQ(temp_copies("ksm").size(), copies_before + 1);
  FreeGameDLL();
  EXPECT_EQ(temp_copies("ksm").size(), copies_before);

  // A plain library under the ".ksm" name is loaded in place; closing it deletes nothing.
  const std::string plain = install("ks_game_module_full", "netgames/Plain.ksm");
  ASSERT_TRUE(InitGameModule("Plain", &lib));
  EXPECT_TRUE(lib.temp_copy.empty());
  EXPECT_EQ(lib.archive, 0);
  CloseGameModule(&lib);
  EXPECT_TRUE(fs::exists(plain));
}

// An archive lacking the library is not made up for by another archive's library of that name.
TEST_F(GameModules, LibraryIsCopiedOnlyFromItsOwnArchive) {
  mount(archive("ks_game_module_full", "custom/downloaded.hog", "Hoard.so"));
  archive("ks_game_module_full", "netgames/Hoard.ksm", "", {ks_test::hog_text("hoard.txt", "no library")});
  const size_t copies_before = temp_copies("ksm").size();
  ks_test::ConsoleTap tap;
  game_module_library lib;
  EXPECT_FALSE(InitGameModule("Hoard", &lib));
  EXPECT_NE(tap.take().find("DLL copy failed!"), std::string::npos);
  EXPECT_EQ(LoadGameDLL("Hoard", 1), 0);
  EXPECT_EQ(temp_copies("ksm").size(), copies_before);
  EXPECT_EQ(cf_Exists("hoard.txt"), 0) << "a failed load unmounts the archive again";
}

// Damaged module files are refused with the loader's message and leave no copy or mount behind.
TEST_F(GameModules, DamagedModuleFilesAreRefused) {
  const std::vector<uint8_t> cut_archive = [] {
    std::vector<uint8_t> bytes = ks_test::hog2_bytes({ks_test::hog_text("Cut.so", "x")});
    bytes.resize(20);
    return bytes;
  }();
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b'};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Empty", {}},
      {"Text", text},
      {"Cut", cut_archive},
      // The archive is sound, the library in it is not: the copy is made, refused and deleted.
      {"Fake", ks_test::hog2_bytes({ks_test::hog_text("Fake.so",
                                                      "\x7f"
                                                      "ELF but nothing more")})},
  };
  const size_t copies_before = temp_copies("ksm").size();
  for (const Case& c : cases) {
    base_.write(std::string("netgames/") + c.name + ".ksm", c.bytes);
    ks_test::ConsoleTap tap;
    EXPECT_EQ(LoadGameDLL(c.name, 2), 0) << c.name;
    EXPECT_NE(tap.take().find(std::string("You are missing the DLL ") + c.name + "!"), std::string::npos) << c.name;
    EXPECT_FALSE(GameModuleLoaded());
    EXPECT_EQ(temp_copies("ksm").size(), copies_before) << c.name;
  }
}

TEST_F(GameModules, NamesThatLeaveTheFolderAreRefused) {
  // "netgames/../x.ksm" would be this library.
  install("ks_game_module_full", "x.ksm");
  install("ks_game_module_full", "netgames/ok.ksm");
  const char* names[] = {"../x", "..", "sub/x", "sub\\x", "c:x", "..\\x", ""};
  for (const char* name : names) {
    ks_test::ConsoleTap tap;
    EXPECT_EQ(LoadGameDLL(name, 1), 0) << name;
    EXPECT_NE(tap.take().find(std::string("You are missing the DLL ") + name + "!"), std::string::npos) << name;
    game_module_info info;
    EXPECT_FALSE(GetDLLGameInfo(name, &info)) << name;
  }
  EXPECT_EQ(LoadGameDLL(nullptr, 1), 0);
  EXPECT_EQ(LoadGameDLL("OK", 1), 1) << "a name is found without regard to case";
}

// Every load mounts the archive; asking for information over and over must not use up descriptors.
TEST_F(GameModules, InformationAskedThousandsOfTimesUnderALowDescriptorLimit) {
  archive("ks_game_module_full", "netgames/Menu.ksm", "Menu.so");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Quiet: a loader out of descriptors would log every failure.
  Log_threshold = KS_LOG_NONE;
  int calls = 0;
  for (game_module_info info; calls < 2000 && GetDLLGameInfo("Menu", &info);) calls++;
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(calls, 2000) << "the first failed call";
}

TEST_F(GameModules, FatalErrorAsksToLeave) {
  Netgame.flags = NGF_TIME_LIMIT;
  ks_test::ConsoleTap tap;
  DLLFatalError(nullptr);
  DLLFatalError("scores lost");
  const std::string printed = tap.take();
  EXPECT_NE(printed.find("DLL Fatal Error: <No Reason Given>"), std::string::npos);
  EXPECT_NE(printed.find("DLL Fatal Error: scores lost"), std::string::npos);
  EXPECT_EQ(Netgame.flags, static_cast<uint32_t>(NGF_TIME_LIMIT | NGF_LEAVE_REQUESTED));
}

// The in-process stand-in the other folders' tests raise their events into.
TEST_F(GameModules, InProcessStandInForTests) {
  static std::vector<int> raised;
  raised.clear();
  static const game_module_calls recorder{[](int event, dllinfo* info) {
                                            raised.push_back(event);
                                            info->result = 7;
                                          },
                                          [](const char* name, int) { return std::string(name) == "refused" ? 0 : 1; }};
  dllinfo info{};
  CallGameDLL(GME_FRAME, &info);
  GameModuleInstallTestCalls(&recorder);
  EXPECT_EQ(LoadGameDLL("refused", 1), 0);
  EXPECT_FALSE(GameModuleLoaded());
  EXPECT_EQ(LoadGameDLL("../anarchy", 1), 0) << "the name is checked as for a library";
  ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
  info.result = 5;
  CallGameDLL(GME_FRAME, &info);
  CallGameDLL(GME_FRAME, nullptr);
  EXPECT_EQ(raised, std::vector<int>{GME_FRAME});
  EXPECT_EQ(info.result, 7);
  GameModuleInstallTestCalls(nullptr);
  info.result = 5;
  CallGameDLL(GME_FRAME, &info);
  EXPECT_EQ(info.result, 0) << "the loaded stand-in still clears the result";
  FreeGameDLL();
  EXPECT_FALSE(GameModuleLoaded());
}

}  // namespace

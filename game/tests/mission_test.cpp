// Missions: the mission script reader (errors with their lines, descriptions, URLs, level flags),
// mission archives with their scripts and voice archives, mission headers and keywords, level
// loading behind the loading screen, the dedicated server's progress lines and the level-script
// steps around a level.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "game/level_goals.h"
#include "game/level_progress.h"
#include "game/mission.h"
#include "game/mission_info.h"
#include "platform/args.h"
#include "platform/log.h"
#include "savegame/load_counter.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "multiplayer/multi_level.h"
#include "common/netgame.h"
#include "player/player.h"
#include "tables/ship.h"
#include "net/networking.h"
#include "common/dedicated.h"
#include "telcom/telcom.h"
#include "telcom/telcom_state.h"
#include "sound/movie.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/udp_peer.h"
#include "world/level_file.h"

namespace {

class Missions : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_FATAL;
    Dedicated_server = false;
    GameModeFlags = 0;
    Netgame = netgame_info{};
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    InitMission();
  }
  void TearDown() override {
    ResetMission();
    MultiLevelInstallTestCalls(nullptr);
    CloseNetworking();
    Game_port = 2092;
    LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
    Dedicated_server = false;
    GameModeFlags = 0;
    Netgame = netgame_info{};
    Log_threshold = KS_LOG_WARNING;
  }
  // Reads a script from memory as LoadMission reads it from a file.
  bool Read(const std::string& text, mission_script_error* error = nullptr) {
    ResetMission();
    CFILE* f = cf_OpenMemory(text.data(), static_cast<int>(text.size()), "test.msn");
    f->flags |= CF_TEXT;
    const bool read = ReadMissionScript(f, "test.msn", error);
    cf_Close(f);
    return read;
  }
  std::string WriteScript(const std::string& name, const std::string& text) {
    std::ofstream(dir_.file(name), std::ios::binary) << text;
    return dir_.file(name);
  }
  void WriteArchive(const std::string& path, std::vector<ks_test::HogFile> files) {
    const std::vector<uint8_t> bytes = ks_test::hog2_bytes(std::move(files));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  ks_test::TempDir dir_{"ks-mission"};
  ks_test::FakeStringTable strings_{800};
};

TEST_F(Missions, ScriptErrorsAreReportedWithTheirLine) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"LEVEL 1\nNUMLEVELS 2\n", "E785\nline 1."},
      {"NUMLEVELS 3\nLEVEL 1\nLEVEL 2\nLEVEL 3\nLEVEL 2\n", "E784\nline 5."},
      {"NUMLEVELS 0\n", "E785\nline 1."},
      {"NUMLEVELS -2\n", "E785\nline 1."},
      {"NUMLEVELS many\n", "E785\nline 1."},
      {"NUMLEVELS 2\nNUMLEVELS 3\n", "E785\nline 2."},
      {"NUMLEVELS 99999999999\n", "E785\nline 1."},
      {"NUMLEVELS 2\nLEVEL 3\n", "E785\nline 2."},
      {"NUMLEVELS 2\nLEVEL 0\n", "E785\nline 2."},
      {"NUMLEVELS 2\nLEVEL 1\nBRANCH 0\n", "E785\nline 3."},
      {"NUMLEVELS 2\nLEVEL 1\nBRANCH 3\n", "E785\nline 3."},
      {"NUMLEVELS 2\nLEVEL 1\nTRAINER\n", "E782\nline 3."},
      {"NUMLEVELS 2\nLEVEL 1\nURL http://x\n", "E783\nline 3."},
      {"NUMLEVELS 2\nLEVEL 1\nEMAIL a@b\n", "E783\nline 3."},
      {"NUMLEVELS 2\nLEVEL 1\nSHIP Pyro\n", "E783\nline 3."},
      {"NUMLEVELS 2\nLEVEL 1\nNUMLEVELS 2\n", "E783\nline 3."},
      {"MINE a.ksl\n", "E783\nline 1."},
      {"SCORE 10\n", "E783\nline 1."},
      {"PROGRESS p.bgf\n", "E783\nline 1."},
      {"INTROMOVIE m.mve\n", "E783\nline 1."},
      {"INTRODEFAULT m.mve\n", "E783\nline 1."},
      {"ENDMOVIE m.mve\n", "E783\nline 1."},
      {"SECRET 2\n", "E783\nline 1."},
      {"BRIEFING b.brf\n", "E783\nline 1."},
      {"BRANCH 1\n", "E783\nline 1."},
      {"ENDMISSION\n", "E783\nline 1."},
      {"NAME x\n\n\nFROB 1\n", "Unknown keyword FROB\nline 4."},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 v\n", "Unknown keyword ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\nline 1."},
      {"NAME OK\r\nfrob\r\n", "Unknown keyword frob\nline 2."},
      // File names from scripts become paths: they must be bare names.
      {"NUMLEVELS 1\nLEVEL 1\nMINE ../../x.ksl\n", "The file name ../../x.ksl must be a bare name.\nline 3."},
      {"NUMLEVELS 1\nLEVEL 1\nBRIEFING sub/b.brf\n", "The file name sub/b.brf must be a bare name.\nline 3."},
      {"NUMLEVELS 1\nLEVEL 1\nPROGRESS c:p.bgf\n", "The file name c:p.bgf must be a bare name.\nline 3."},
      {"NUMLEVELS 1\nLEVEL 1\nINTROMOVIE a\\b.mve\n", "The file name a\\b.mve must be a bare name.\nline 3."},
      {"HOG /etc/passwd\n", "The file name /etc/passwd must be a bare name.\nline 1."},
      {"NUMLEVELS 1\nLEVEL 1\nENDMOVIE ..\n", "The file name .. must be a bare name.\nline 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    mission_script_error error{};
    EXPECT_FALSE(Read(c.script, &error));
    EXPECT_STREQ(error.text, c.message);
    // The partly built levels are gone; the record never holds a count without its array.
    EXPECT_EQ(Current_mission.levels, nullptr);
    EXPECT_EQ(Current_mission.num_levels, 0);
  }
}

TEST_F(Missions, ScriptFillsTheMissionAndItsLevels) {
  ASSERT_TRUE(
      Read("NAME  A very long mission name that does not fit\n"
           "AUTHOR\tSomeone\n"
           "DESCRIPTION Part one\n"
           "   \n"
           "DESCRIPTION and two\n"
           "MULTI No\n"
           "SINGLE maybe\n"
           "TRAINER\n"
           "EMAIL me@example.org\n"
           "HOG extra.hog\n"
           "KEYWORDS a,b\n"
           "URL http://one\nURL http://two\nURL 3\nURL 4\nURL 5\nURL six\n"
           "NUMLEVELS 3\n"
           "LEVEL 1\n"
           "MINE level1.ksl\nINTROMOVIE in.mve\nENDMOVIE out.mve\nBRIEFING b1.brf\nSECRET 300\nBRANCH 3\n"
           "SCORE 1000\nPROGRESS p1.bgf\nHOG lvl.hog\n"
           "LEVEL 3\n"
           "INTRODEFAULT d.mve\nMINE level3.ksl\nENDMISSION\n"));
  const tMission& m = Current_mission;
  EXPECT_STREQ(m.name, "A very long mission name that d");
  EXPECT_STREQ(m.author, "Someone");
  EXPECT_STREQ(m.desc, "Part one\nand two");
  EXPECT_EQ(m.multiplayable, 0);
  EXPECT_EQ(m.singleplayable, 1);
  EXPECT_EQ(m.training_mission, 1);
  EXPECT_STREQ(m.email, "me@example.org");
  EXPECT_STREQ(m.hogname, "extra.hog");
  EXPECT_STREQ(m.msn_urls[0], "http://one");
  EXPECT_STREQ(m.msn_urls[4], "5");  // a sixth URL is ignored
  EXPECT_STREQ(m.msn_file, "test.msn");
  EXPECT_STREQ(m.filename, "test.msn");
  EXPECT_EQ(m.num_levels, 3);
  EXPECT_EQ(m.cur_level, 1);
  ASSERT_NE(m.levels, nullptr);
  const MissionLevel& one = m.levels[0];
  EXPECT_EQ(one.flags, LVLFLAG_STARTMOVIE | LVLFLAG_ENDMOVIE | LVLFLAG_BRIEFING | LVLFLAG_SPAWNSECRET | LVLFLAG_BRANCH |
                           LVLFLAG_SCORE | LVLFLAG_SPECIALHOG);
  EXPECT_STREQ(one.filename, "level1.ksl");
  EXPECT_STREQ(one.moviename, "in.mve");
  EXPECT_STREQ(one.endmovie, "out.mve");
  EXPECT_STREQ(one.briefname, "b1.brf");
  EXPECT_STREQ(one.score, "1000");
  EXPECT_STREQ(one.progress, "p1.bgf");
  EXPECT_STREQ(one.hog, "lvl.hog");
  EXPECT_EQ(one.branch, 3);
  EXPECT_EQ(one.secret_level, static_cast<uint8_t>(300));  // stored as given, checked where it is used
  EXPECT_EQ(m.levels[1].flags, 0u);
  EXPECT_EQ(m.levels[1].filename, nullptr);
  EXPECT_EQ(m.levels[2].flags, LVLFLAG_STARTMOVIE | LVLFLAG_FINAL);
  EXPECT_STREQ(m.levels[2].moviename, "d.mve");
}

TEST_F(Missions, ScriptEdgeCases) {
  // No NUMLEVELS: a mission without levels.
  ASSERT_TRUE(Read("NAME Empty\n"));
  EXPECT_EQ(Current_mission.num_levels, -1);
  EXPECT_EQ(Current_mission.levels, nullptr);
  // MULTI: any case of "no" clears, anything else keeps.
  for (const char* value : {"no", "NO", "nO"}) {
    ASSERT_TRUE(Read(std::string("MULTI ") + value + "\n"));
    EXPECT_EQ(Current_mission.multiplayable, 0) << value;
  }
  for (const char* value : {"yes", "", "nope"}) {
    ASSERT_TRUE(Read(std::string("MULTI ") + value + "\n"));
    EXPECT_EQ(Current_mission.multiplayable, 1) << value;
  }
  // A description that outgrows its field is cut and the next field keeps its text.
  std::string long_script = "AUTHOR Kept\nEMAIL kept@x\n";
  for (int i = 0; i < 5; i++) long_script += "DESCRIPTION " + std::string(60, static_cast<char>('a' + i)) + "\n  \n";
  ASSERT_TRUE(Read(long_script));
  EXPECT_EQ(strlen(Current_mission.desc), 127u);
  EXPECT_STREQ(Current_mission.email, "kept@x");
  EXPECT_STREQ(Current_mission.author, "Kept");
  // A value is cut to 95 characters, a line to 127 (the rest of the line is dropped).
  ASSERT_TRUE(Read("NUMLEVELS 1\nLEVEL 1\nMINE " + std::string(120, 'm') + "\nNAME " + std::string(200, 'n') + "\n"));
  EXPECT_EQ(strlen(Current_mission.levels[0].filename), 95u);
  // A repeated text replaces the earlier one.
  ASSERT_TRUE(Read("NUMLEVELS 1\nLEVEL 1\nMINE a.ksl\nMINE b.ksl\n"));
  EXPECT_STREQ(Current_mission.levels[0].filename, "b.ksl");
  // ResetMission leaves the permission bytes to the next load and zeroes the rest.
  ResetMission();
  EXPECT_EQ(Current_mission.levels, nullptr);
  EXPECT_EQ(Current_mission.name[0], 0);
  EXPECT_EQ(Current_mission.msn_urls[0][0], 0);
}

TEST_F(Missions, DamagedScriptsNeverLeaveAHalfBuiltMission) {
  const std::string valid =
      "NAME Seed\nDESCRIPTION one\n \nURL u\nNUMLEVELS 3\nLEVEL 1\nMINE a.ksl\nBRANCH 3\nSECRET 2\n"
      "LEVEL 2\nINTROMOVIE m.mve\nPROGRESS p.bgf\nLEVEL 3\nENDMISSION\nBRIEFING b.brf\n";
  std::mt19937 rng(43);
  const char alphabet[] = "\n\r\t 0123456789-LEVELNUMSMINE/.:\\\xff";
  for (int i = 0; i < 400; i++) {
    std::string text = valid;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < edits; k++) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.insert(at, std::string(1 + rng() % 200, alphabet[rng() % (sizeof alphabet - 1)])); break;
      }
      if (text.empty()) text = "\n";
    }
    mission_script_error error{};
    const bool read = Read(text, &error);
    SCOPED_TRACE(text);
    if (read) {
      ASSERT_TRUE(Current_mission.num_levels == -1 || Current_mission.levels != nullptr);
      ASSERT_LE(strlen(Current_mission.desc), 127u);
    } else {
      ASSERT_EQ(Current_mission.levels, nullptr);
      ASSERT_GT(strlen(error.text), 0u);
    }
  }
}

TEST_F(Missions, ArchivesMountWithTheirScriptsAndVoices) {
  // Loading and releasing a mission each empty the scripts' shared memory.
  ASSERT_GT(Daravu_OMMS_Malloc(4, 1, "mission"), 0);
  // Script modules are copied into the private temporary directory.
  const std::filesystem::path temp = std::filesystem::path(dir_.path()) / "tmp";
  std::filesystem::create_directory(temp);
  std::filesystem::permissions(temp, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  Temp_directory = temp;
  // "ks_2.mnk" holds the script "ks.msn" and a script module, and brings "ksvoice2.hog".
  WriteArchive(std::string(Missions_directory) + "/ks_2.mnk",
               {ks_test::hog_text("ks.msn", "NAME Second\nNUMLEVELS 1\nLEVEL 1\nMINE two.ksl\n"),
                ks_test::hog_text("two.ksl", "x"), ks_test::hog_text("two.so", "module")});
  WriteArchive(std::string(Missions_directory) + "/ksvoice2.hog", {ks_test::hog_text("voice2.osf", "v")});
  Load_count = 7;
  ASSERT_TRUE(LoadMission("ks_2.mnk"));
  EXPECT_EQ(Load_count, 0);
  EXPECT_STREQ(Current_mission.name, "Second");
  EXPECT_STREQ(Current_mission.filename, "ks_2.mnk");
  EXPECT_NE(Current_mission.hog, 0);
  EXPECT_EQ(cf_Exists("two.ksl"), 2);
  EXPECT_EQ(cf_Exists("voice2.osf"), 2);
  EXPECT_EQ(Daravu_OMMS_Find(1, "mission"), -1);
  const std::filesystem::path copy = Daravu_ExtractedCopy("two");
  EXPECT_EQ(copy.parent_path(), temp);
  EXPECT_EQ(ks_test::read_file(copy.string()), "module");
  ASSERT_GT(Daravu_OMMS_Malloc(4, 1, "mission"), 0);
  ResetMission();
  EXPECT_EQ(Daravu_OMMS_Find(1, "mission"), -1);
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(Daravu_ExtractedCopy("two").empty());
  Daravu_ClearExtractedScripts(false);
  Temp_directory.clear();
  EXPECT_EQ(cf_Exists("two.ksl"), 0);
  EXPECT_EQ(cf_Exists("voice2.osf"), 0);
  EXPECT_EQ(Current_mission.hog, 0);

  // Script names of archives.
  char name[64];
  for (const auto& [path, script] : std::vector<std::pair<const char*, const char*>>{{"ks_2.mnk", "ks.msn"},
                                                                                     {"KS_2.MNK", "ks.msn"},
                                                                                     {"/x/y/mine.mnk", "mine.msn"},
                                                                                     {"c:\\m\\win.mnk", "win.msn"},
                                                                                     {"other", "other.msn"}}) {
    GetMissionScriptName(path, name, sizeof name);
    EXPECT_STREQ(name, script) << path;
  }
  EXPECT_TRUE(IsMissionFile("a.MnK"));
  EXPECT_FALSE(IsMissionFile("a.msn"));
  EXPECT_FALSE(IsMissionFile("mnk"));
}

TEST_F(Missions, LoadFailuresReportOnceAndKeepNothingLoaded) {
  // A missing archive, an archive without its script, a broken script: false, nothing loaded.
  WriteArchive(std::string(Missions_directory) + "/noscript.mnk", {ks_test::hog_text("other.txt", "x")});
  WriteArchive(std::string(Missions_directory) + "/bad.mnk", {ks_test::hog_text("bad.msn", "NUMLEVELS 1\nLEVEL 2\n")});
  Dedicated_server = true;  // errors go to the console instead of a box
  for (const auto& [name, message] :
       std::vector<std::pair<std::string, std::string>>{{"missing.mnk", "E134: E781\nline 0.\n"},
                                                        {"noscript.mnk", "E134: E567\nline 0.\n"},
                                                        {"bad.mnk", "E134: E785\nline 2.\n"},
                                                        {dir_.file("absent.msn"), "E134: E567\nline 0.\n"}}) {
    ks_test::OutputCapture out;
    EXPECT_FALSE(LoadMission(name.c_str())) << name;
    EXPECT_EQ(out.text(), message) << name;
    EXPECT_EQ(Current_mission.levels, nullptr);
  }
  // A plain script by path loads.
  EXPECT_TRUE(LoadMission(WriteScript("plain.msn", "NAME Plain\n").c_str()));
  EXPECT_STREQ(Current_mission.name, "Plain");
}

TEST_F(Missions, MissionHeadersAreReadWithoutLoading) {
  const std::string path = WriteScript("info.msn",
                                       "NAME Header\nAUTHOR Me\nDESCRIPTION one\n\t\nDESCRIPTION two\nSINGLE no\n"
                                       "TRAINER\nNUMLEVELS 4\nKEYWORDS goals3,ctf\nUNKNOWN ignored\nLEVEL 1\n"
                                       "KEYWORDS late\nNAME Late\n");
  MissionFileInfo info{};
  ASSERT_TRUE(GetMissionInfo(path.c_str(), &info));
  EXPECT_STREQ(info.name, "Header");
  EXPECT_STREQ(info.author, "Me");
  EXPECT_STREQ(info.description, "one\ntwo");
  EXPECT_EQ(info.single, 0);
  EXPECT_EQ(info.multi, 1);
  EXPECT_EQ(info.training, 1);
  EXPECT_EQ(info.n_levels, 4);
  EXPECT_STREQ(info.keywords, "goals3,ctf");  // the line after LEVEL is never read
  EXPECT_STREQ(GetMissionName(path.c_str()), "Header");
  EXPECT_EQ(IsSinglePlayerMission(path.c_str()), 0);
  EXPECT_EQ(IsMultiplayerMission(path.c_str()), 1);
  EXPECT_STREQ(GetMissionName(dir_.file("none.msn").c_str()), "");
  EXPECT_EQ(IsMultiplayerMission(dir_.file("none.msn").c_str()), 0);
  // From an archive, which is unmounted afterwards.
  WriteArchive(std::string(Missions_directory) + "/packed.mnk", {ks_test::hog_text("packed.msn", "NAME Packed\n")});
  EXPECT_STREQ(GetMissionName("packed.mnk"), "Packed");
  EXPECT_EQ(cf_Exists("packed.msn"), 0);
  EXPECT_STREQ(GetMissionName("absent.mnk"), "");
}

TEST_F(Missions, KeywordsAgainstWhatAGameModuleRequires) {
  const std::string four = WriteScript("four.msn", "KEYWORDS goals4,ctf\n");
  const std::string one = WriteScript("one.msn", "KEYWORDS GOALS1,ctf\n");
  const std::string many =
      WriteScript("many.msn", "KEYWORDS k1,k2,k3,k4,k5,k6,k7,k8,k9,k10,k11,k12,k13,k14,k15,k16,k17\n");
  const std::string longword = WriteScript("long.msn", "KEYWORDS averyveryverylongkeyword\n");
  const struct {
    const std::string& path;
    const char* required;
    int result;
  } cases[] = {
      {four, "GOALPERTEAM,MINGOALS2", 4},
      {one, "GOALPERTEAM,MINGOALS2", -1},
      {four, "ctf,MINGOALS2", 32},
      {four, "ctf,MINGOALS5", -1},
      {four, "CTF", 32},
      {four, "hoard", -1},
      {four, "", 32},
      {many, "k16", 32},
      {many, "k17", -1},                  // the mission's list keeps 16 keywords
      {longword, "averyveryverylo", 32},  // both lists keep 15 characters
      {longword, "averyveryverylongkeyword", 32},
      {four, "GOALPERTEAM", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(MissionGetKeywords(c.path.c_str(), c.required), c.result) << c.required;
  EXPECT_EQ(MissionGetKeywords(dir_.file("none.msn").c_str(), "ctf"), -1);
}

TEST_F(Missions, LevelsLoadBehindTheLoadingScreen) {
  ks_test::StartLevelWorld();
  // A load that stopped at the start of its reading leaves the first bar empty.
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  LoadLevelProgress(LOAD_PROGRESS_READING, 0, nullptr);
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  ASSERT_FALSE(GetLoadingScreen().active);
  ASSERT_EQ(GetLoadingScreen().bar_a, 0.0f);
  ASSERT_TRUE(ks_test::LevelBuilder(LEVEL_FILE_VERSION).Save(dir_.file("one.ksl")));
  cf_AddSearchPath(dir_.path());
  ASSERT_TRUE(
      LoadMission(WriteScript("levels.msn", "NUMLEVELS 2\nLEVEL 1\nMINE one.ksl\nLEVEL 2\nMINE gone.ksl\n").c_str()));
  EXPECT_TRUE(LoadMissionLevel(1));
  // The screen came up before the reading: the reader's reports filled its first bar.
  EXPECT_TRUE(GetLoadingScreen().active);  // the level start ends it
  EXPECT_EQ(GetLoadingScreen().bar_a, 1.0f);
  Dedicated_server = true;
  {
    ks_test::OutputCapture out;
    EXPECT_FALSE(LoadMissionLevel(2));
    // After the level reader's own line: the error; the loading screen ends without a line of its own.
    const std::string text = out.text();
    const std::string tail = "E134: Unable to load level gone.ksl.\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  EXPECT_FALSE(GetLoadingScreen().active);
  // A level the mission does not have, or no mission at all: the message still names what failed.
  const struct {
    int level;
    bool reset;
    const char* tail;
  } missing[] = {
      {3, false, "E134: Unable to load level 3 of levels.msn.\n"},
      {0, false, "E134: Unable to load level 0 of levels.msn.\n"},
      {1, true, "E134: Unable to load level (no mission is loaded).\n"},
  };
  for (const auto& c : missing) {
    if (c.reset) ResetMission();
    ks_test::OutputCapture out;
    EXPECT_FALSE(LoadMissionLevel(c.level));
    const std::string text = out.text();
    EXPECT_TRUE(text.ends_with(c.tail)) << c.level << ": " << text;
  }
  cf_ClearSearchPaths();
}

TEST_F(Missions, TheDedicatedServerPrintsProgressLines) {
  ASSERT_TRUE(Read("NAME Srv\n"));
  Dedicated_server = true;
  // Each line first keeps the transport working (its pump hands a datagram sent before every
  // report to the channel 5 callback, "r"); every report of a network game sends a heartbeat.
  static std::string upkeep;
  upkeep.clear();
  Game_port = 0;
  nw_InitSockets();
  nw_RegisterCallback([](uint8_t*, uint32_t, network_address*) { upkeep += "r"; }, 5);
  network_address game{};
  nw_GetMyAddress(&game);
  ks_test::UdpPeer peer;
  auto report = [&](int step, float fraction, const char* tag) {
    const uint8_t datagram[] = {5};
    peer.send_to(game.port, datagram, 1);
    LoadLevelProgress(step, fraction, tag);
  };
  const multi_level_calls multi{[] { upkeep += "h"; }, nullptr, nullptr, nullptr, nullptr};
  MultiLevelInstallTestCalls(&multi);
  GameModeFlags = 0x24;
  ks_test::OutputCapture out;
  report(LOAD_PROGRESS_READING, 0.5f, nullptr);  // before step 1: nothing
  report(LOAD_PROGRESS_START, 0, nullptr);
  report(LOAD_PROGRESS_READING, 0.5f, nullptr);
  report(LOAD_PROGRESS_PAGING, 2.0f, "ROOM");
  report(LOAD_PROGRESS_PREPARE, 0, nullptr);
  report(LOAD_PROGRESS_DONE, 0, nullptr);
  // The string table's progress format takes no text and no number here, so the built-in one is
  // used. Each is a whole line; the full bar is printed once.
  EXPECT_EQ(out.text(), "E97 Srv level 1 50%\nE571 Srv level 1 100%\n");
  // The first line's pump reads the datagrams of the three reports so far.
  EXPECT_EQ(upkeep, "hhhrrrhrhrh");
  // Outside a network game no heartbeat goes out. (The last report's datagram still waits.)
  nw_DoReceiveCallbacks();
  upkeep.clear();
  GameModeFlags = 1;
  ks_test::OutputCapture quiet;
  report(LOAD_PROGRESS_START, 0, nullptr);
  report(LOAD_PROGRESS_READING, 0.5f, nullptr);
  EXPECT_EQ(upkeep, "rr");
}

TEST_F(Missions, TheDedicatedServerPrintsMessageScreens) {
  Dedicated_server = true;
  ks_test::OutputCapture out;
  ShowMessageScreen("One %s", "Two", true);  // texts are data, never formats
  ShowMessageScreen("Solo", nullptr, false);
  EXPECT_EQ(out.text(), "One %s\nTwo\nSolo\n");
}

TEST_F(Missions, StepsAroundALevel) {
  // The movie is looked for in the base directory's "movies" folder; none is there.
  InitMovieLayer();
  {
    Log_threshold = KS_LOG_ERROR;
    ks_test::OutputCapture out;
    DoMissionMovie("intro.mve");
    DoMissionMovie("");
    const std::string text = out.text();
    Log_threshold = KS_LOG_FATAL;
    EXPECT_NE(text.find("MOVIE: Unable to open " + std::string(Base_directory) + "/movies/intro.mve"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Movie error"), text.rfind("Movie error")) << "one movie was tried: " << text;
  }

  static std::vector<std::string> calls;
  calls.clear();
  // The level's module is a loose "first.so" in the base directory; it writes what reaches it.
  std::filesystem::copy_file(std::string(KS_BINARY_DIR) + "/modules/ks_probe_level.so",
                             std::string(Base_directory) + "/first.so");
  const std::string trace = dir_.file("trace.txt");
  setenv("KS_PROBE_TRACE", trace.c_str(), 1);
  const auto events = [&trace] {
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("event ", 0) == 0) lines.push_back(line);
    std::remove(trace.c_str());
    return lines;
  };
  Daravu_InitModuleLoader();
  ASSERT_TRUE(Read("NUMLEVELS 1\nLEVEL 1\nMINE first.ksl\n"));
  Current_level = &Current_mission.levels[0];
  GameModeFlags = 1;
  LoadLevelScript();
  FreeLevelScript();
  // The level script gets its start (to the level script, script 0, receiver -1); the level's end
  // goes to no script: the module is released first.
  EXPECT_EQ(events(), (std::vector<std::string>{"event level 0 #1 104 me=ffffffff a=0 b=0"}));
  EXPECT_EQ(Daravu_FindLoadedModule("first"), -1);
  // A network client loads no module and leaves the level events to the server.
  GameModeFlags = 4;
  LoadLevelScript();
  EXPECT_TRUE(events().empty());
  unsetenv("KS_PROBE_TRACE");
  EXPECT_EQ(Daravu_FindLoadedModule("first"), -1);
  // The network start takes the first level.
  Current_level = nullptr;
  Current_mission.cur_level = 5;
  StartNetgameMission();
  EXPECT_EQ(Current_level, &Current_mission.levels[0]);
  EXPECT_EQ(Current_mission.cur_level, 1);
  // No briefing and at most one ship: no terminal, true. With a briefing the terminal starts on
  // it, and the answer is the inverse of the terminal's (one without its console art is never
  // aborted).
  TelCom_state.mode = TCS_MAIN_MENU;
  EXPECT_TRUE(ShowLevelBriefing());
  EXPECT_EQ(TelCom_state.mode, TCS_MAIN_MENU);
  ASSERT_TRUE(Read("NUMLEVELS 1\nLEVEL 1\nBRIEFING one.brf\n"));
  Current_level = &Current_mission.levels[0];
  EXPECT_TRUE(ShowLevelBriefing());
  EXPECT_EQ(TelCom_state.mode, TCS_BRIEFING);
  Current_level = nullptr;
}

}  // namespace

// The level's ".str" file names its goals three entries at a time: name, first and second further
// text. Entries past the goal count are ignored; a missing entry keeps the text the goal had.
TEST_F(Missions, LevelTextNamesTheGoalsThreeEntriesAtATime) {
  Level_goals.RemoveAllGoals();
  for (int i = 0; i < 3; i++) ASSERT_EQ(Level_goals.NewGoal(), i);
  ASSERT_TRUE(Level_goals.GoalSetText2(2, "kept"));
  std::string text;
  for (const char* entry :
       {"Reach the exit", "Find it", "Beyond the door", "Cool the reactor", "Vent it", "Quickly", "Leave"})
    text += std::string("!=!") + entry + "\n!/!\n";
  WriteScript("level1.str", text);

  LoadLevelText(dir_.file("level1.ksl").c_str());
  struct Want {
    const char* name;
    const char* text1;
    const char* text2;
  } want[] = {{"Reach the exit", "Find it", "Beyond the door"},
              {"Cool the reactor", "Vent it", "Quickly"},
              {"Leave", "", "kept"}};
  for (int i = 0; i < 3; i++) {
    char name[64], text1[256], text2[64];
    Level_goals.GoalName(i, name, sizeof name);
    Level_goals.GoalGetText1(i, text1);
    Level_goals.GoalGetText2(i, text2, sizeof text2);
    EXPECT_STREQ(name, want[i].name) << "goal " << i;
    EXPECT_STREQ(text1, want[i].text1) << "goal " << i;
    EXPECT_STREQ(text2, want[i].text2) << "goal " << i;
  }

  // A level without a string file leaves the goals as they are.
  LoadLevelText(dir_.file("level2.ksl").c_str());
  char name[64];
  Level_goals.GoalName(0, name, sizeof name);
  EXPECT_STREQ(name, "Reach the exit");
  Level_goals.RemoveAllGoals();
}

// "SHIP" makes the named ship the only one every player may fly; a name of no used ship changes
// nothing. The briefing then offers the ship choice only when the local player may fly two ships.
TEST_F(Missions, ShipMakesTheNamedShipEveryonesOnlyChoice) {
  Ships[3].used = 1;
  snprintf(Ships[3].name, sizeof Ships[3].name, "Zede-DI");
  Ships[5].used = 1;
  snprintf(Ships[5].name, sizeof Ships[5].name, "Tanker");
  for (player& p : Players) p.ship_permissions = 1u << 3 | 1u << 5;
  ASSERT_TRUE(Read("NUMLEVELS 1\nSHIP Nobody\nLEVEL 1\n"));
  for (const player& p : Players) EXPECT_EQ(p.ship_permissions, 1u << 3 | 1u << 5);
  Current_level = &Current_mission.levels[0];
  TelCom_state.mode = TCS_MAIN_MENU;
  EXPECT_TRUE(ShowLevelBriefing()) << "two ships to choose from: the terminal runs";
  EXPECT_EQ(TelCom_state.mode, TCS_BRIEFING);

  ASSERT_TRUE(Read("NUMLEVELS 1\nSHIP tanker\nLEVEL 1\n"));
  for (const player& p : Players) EXPECT_EQ(p.ship_permissions, 1u << 5);
  Current_level = &Current_mission.levels[0];
  TelCom_state.mode = TCS_MAIN_MENU;
  EXPECT_TRUE(ShowLevelBriefing()) << "one ship and no briefing: no terminal";
  EXPECT_EQ(TelCom_state.mode, TCS_MAIN_MENU);

  Current_level = nullptr;
  for (player& p : Players) p.ship_permissions = 0;
  Ships[3] = Ships[5] = ship{};
}

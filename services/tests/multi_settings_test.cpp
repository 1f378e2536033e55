// Multiplayer settings files: the writer's exact lines, the reader's keys and limits, and a save
// that fails part way.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

#include "common/netgame.h"
#include "multiplayer/multi_packets.h"
#include "objects/object.h"
#include "platform/log.h"
#include "player/player.h"
#include "services/dedicated.h"
#include "services/multi_settings.h"
#include "services/tests/module_tables.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/console_tap.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

// Checks the multiplayer settings reader and writer against the global tables they work on:
// Netgame, Object_info, Ships and the players' ship permissions. The fixture rebuilds those
// globals for each test with a small known set of kinds and ships, and load() sends a text through
// a temporary file into MultiLoadSettings. From there the tests go from exact output and a round
// trip, through single lines and refused files, to a save that runs out of room, and end with the
// two other ways in: a dedicated server variable and a slot of the connection modules' table.
class MultiSettings : public ::testing::Test {
 protected:
  // The order matters to the tests' masks: Hawk, Heavy Lancer and Wasp take ship numbers 0, 1 and
  // 2, so 0x7 allows all three, 0x5 bans Heavy Lancer and 0x3 bans Wasp. Netgame is cleared before
  // the defaults go in, so nothing from an earlier case survives.
  void SetUp() override {
    InitObjectInfoTable();
    InitShips();
    add_kind(OBJ_POWERUP, "Shield Orb");
    add_kind(OBJ_POWERUP, "Rapid Fire");
    add_kind(OBJ_ROBOT, "Sentry");
    add_ship("Hawk");
    add_ship("Heavy Lancer");
    add_ship("Wasp");
    for (player& p : Players) p.ship_permissions = 0x7;
    Netgame = netgame_info{};
    MultiSetDefaultNetgame();
  }
  // These tables are globals shared with whatever test runs next in the process, so they are left
  // initialised and empty of the fixture's entries.
  void TearDown() override {
    FreeAllObjectInfo();
    InitObjectInfoTable();
    InitShips();
    for (player& p : Players) p.ship_permissions = 0;
    Netgame = netgame_info{};
  }
  static int add_kind(int type, const char* name) {
    const int id = AllocObjectInfo(type, false, false, false);
    snprintf(Object_info[id].name, sizeof Object_info[id].name, "%s", name);
    return id;
  }
  static int add_ship(const char* name) {
    const int s = AllocShip();
    snprintf(Ships[s].name, sizeof Ships[s].name, "%s", name);
    return s;
  }
  // Loads the text as a file of its own.
  int load(const std::string& text) { return MultiLoadSettings(dir_.write("game.mps", text)); }

  ks_test::TempDir dir_{"ks-mps"};
};

TEST_F(MultiSettings, TheDefaultNetgameWritesItsLinesInTableOrder) {
  snprintf(Netgame.name, sizeof Netgame.name, "%s", "Friday Night");
  Netgame.flags |= NGF_PERMISSABLE | NGF_MOUSELOOK | NGF_KILL_GOAL;
  Netgame.kill_goal = 25;
  Object_info[FindObjectInfoByName("Rapid Fire")].allowed = 0;
  Object_info[FindObjectInfoByName("Sentry")].allowed = 0;  // not a powerup: never written
  // Only player 0 loses bit 1 (0x7 becomes 0x5); the other players may still fly the ship, yet the
  // file must have its SHIPBAN line.
  Players[0].ship_permissions &= ~(1u << FindShipName("Heavy Lancer"));
  const std::string path = dir_.file("friday.mps");
  ASSERT_EQ(MultiWriteSettings(path), 1);
  EXPECT_EQ(ks_test::read_file(path),
            "NAME\tFriday Night\r\n"
            "MISSION\tfury.mnk\r\n"
            "SCRIPT\tAnarchy.ksm\r\n"
            "PPS\t10\r\n"
            "PEERPEER\tFALSE\r\n"
            "PERMISSABLE\tTRUE\r\n"
            "RANDOMIZERESPAWN\tTRUE\r\n"
            "ROTVEL\tFALSE\r\n"
            "USESMOOTHING\tFALSE\r\n"
            "BRIGHTPLAYERS\tFALSE\r\n"
            "MAXPLAYERS\t8\r\n"
            "RESPAWNTIME\t60\r\n"
            "KILLGOAL\t25\r\n"
            "TIMELIMIT\t0\r\n"
            "ACCWEAP\tFALSE\r\n"
            "MLOOK\tTRUE\r\n"
            "DIFFICULTY\t2\r\n"
            "OBJBAN\tRapid Fire\r\n"
            "SHIPBAN\tHeavy Lancer\r\n");

  // Read back into a fresh netgame with no bans, the file gives every field and both bans again.
  const netgame_info written = Netgame;
  // Cleared to zeros and not to the defaults, so a field the file failed to carry would show up as
  // a difference below.
  Netgame = netgame_info{};
  for (object_info& kind : Object_info) kind.allowed = 1;
  for (player& p : Players) p.ship_permissions = 0x7;
  ASSERT_EQ(MultiLoadSettings(path), 1);
  EXPECT_STREQ(Netgame.name, written.name);
  EXPECT_STREQ(Netgame.mission, written.mission);
  EXPECT_STREQ(Netgame.module_name, written.module_name);
  EXPECT_EQ(Netgame.packets_per_second, written.packets_per_second);
  // The flags start from zero here, so each set bit has to come back from a line. NGF_KILL_GOAL
  // has no TRUE or FALSE line of its own; it returns through the nonzero KILLGOAL.
  EXPECT_EQ(Netgame.flags, written.flags);
  EXPECT_EQ(Netgame.kill_goal, written.kill_goal);
  EXPECT_EQ(Netgame.max_players, written.max_players);
  EXPECT_EQ(Netgame.respawn_time, written.respawn_time);
  EXPECT_EQ(Netgame.difficulty, written.difficulty);
  EXPECT_EQ(Object_info[FindObjectInfoByName("Rapid Fire")].allowed, 0);
  EXPECT_EQ(Object_info[FindObjectInfoByName("Shield Orb")].allowed, 1);
  // The ban was taken from player 0 alone, but loading applies it to every player.
  for (const player& p : Players) EXPECT_EQ(p.ship_permissions, 0x5u);
}

// Numbers for PPS and DIFFICULTY wrap at 256 before their limits apply: PPS 300 gives 300 - 256 =
// 44, while 256 gives 0, which is raised to 2; DIFFICULTY 260 gives 4, but 5 is out of range and
// gives 0. A flag is set by "true" in either case, and "1" or "yes" reads as false. An empty line
// ends the reading, so the RESPAWNTIME after one leaves the default 60.
TEST_F(MultiSettings, LinesReadAsTheirKeysSay) {
  // The table below keeps only a pointer into this string, so it must outlive the loop. Of the 300
  // x's, 193 fit in the line's 198 characters after "NAME" and the tab, and the name field then
  // keeps 31.
  static const std::string long_name = "NAME\t" + std::string(300, 'x') + "\nMAXPLAYERS\t4\n";
  const struct {
    const char* text;
    // A plain function pointer is enough because the lambdas capture nothing and look only at
    // globals.
    bool (*holds)();
  } cases[] = {
      {"name\tMy   Game\n", [] { return std::string(Netgame.name) == "My Game"; }},
      {"NAME   My \t Game  \n", [] { return std::string(Netgame.name) == "My Game"; }},
      {"NAME\t0123456789012345678901234567890123456789\n",
       [] { return std::string(Netgame.name) == "0123456789012345678901234567890"; }},
      {"PEERPEER\tTrue\n", [] { return (Netgame.flags & NGF_PEER_TO_PEER) != 0; }},
      {"PEERPEER\tTrue\nPEERPEER\t1\n", [] { return (Netgame.flags & NGF_PEER_TO_PEER) == 0; }},
      {"mlook\tyes\n", [] { return (Netgame.flags & NGF_MOUSELOOK) == 0; }},
      {"PPS\t300\n", [] { return Netgame.packets_per_second == 44; }},
      {"PPS\t256\n", [] { return Netgame.packets_per_second == 2; }},
      {"PPS\t0\n", [] { return Netgame.packets_per_second == 2; }},
      {"PPS\tfast\n", [] { return Netgame.packets_per_second == 2; }},
      {"DIFFICULTY\t5\n", [] { return Netgame.difficulty == 0; }},
      {"DIFFICULTY\t260\n", [] { return Netgame.difficulty == 4; }},
      {"KILLGOAL\t7\nKILLGOAL\t0\n", [] { return Netgame.kill_goal == 0 && !(Netgame.flags & NGF_KILL_GOAL); }},
      {"TIMELIMIT\t20\n", [] { return Netgame.time_limit == 20 && (Netgame.flags & NGF_TIME_LIMIT); }},
      {"MAXPLAYERS\n", [] { return Netgame.max_players == 8; }},
      {"MAXPLAYERS\t12\n\nRESPAWNTIME\t5\n", [] { return Netgame.max_players == 12 && Netgame.respawn_time == 60; }},
      {"OBJBAN\tshield   orb\nOBJBAN\tNo Such Thing\n",
       [] { return Object_info[FindObjectInfoByName("Shield Orb")].allowed == 0; }},
      {"SHIPBAN\twasp\nSHIPBAN\tNone\n",
       [] {
         // Wasp is ship 2, so its ban turns 0x7 into 0x3 for each player; "None" matches no ship
         // and changes nothing.
         for (const player& p : Players)
           if (p.ship_permissions != 0x3) return false;
         return true;
       }},
      // Characters past the 198th of a line are dropped, and the next line still reads.
      {long_name.c_str(), [] { return std::string(Netgame.name) == std::string(31, 'x') && Netgame.max_players == 4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The framework runs SetUp once per test, not once per case, so it is called again here to
    // undo the previous case's bans and values.
    SetUp();
    ASSERT_EQ(load(c.text), 1);
    EXPECT_TRUE(c.holds());
  }
}

TEST_F(MultiSettings, UnknownKeysAreLoggedAndMissingFilesRefused) {
  const int saved = Log_threshold;
  Log_threshold = KS_LOG_WARNING;
  ks_test::ConsoleTap tap;
  EXPECT_EQ(load("BOGUS\tvalue\nMAXPLAYERS\nMAXPLAYERS\t3\n"), 1);
  const std::string logged = tap.take();
  Log_threshold = saved;
  EXPECT_NE(logged.find("Unknown line in multiplayer config file BOGUS\tvalue"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("MAXPLAYERS"), std::string::npos) << "a key without a value is skipped silently";
  // The 3 comes from the last line, which shows that neither the unknown key nor the key without a
  // value stops the reading.
  EXPECT_EQ(Netgame.max_players, 3u);

  EXPECT_EQ(MultiLoadSettings(dir_.file("absent.mps")), 0);
  EXPECT_EQ(MultiWriteSettings(dir_.file("no-such-folder/x.mps")), 0);
  EXPECT_FALSE(ks_test::file_exists(dir_.file("no-such-folder/x.mps")));
}

// A file system with room for the old file only: the save fails, the user is told, and the old
// file is what it was. Runs in a child, which mounts a 4 KiB tmpfs in a mount namespace of its own
// (or, where it may not mount, caps its file size as a full disk would).
TEST_F(MultiSettings, ASaveOntoAFullFileSystemShowsTheBoxAndKeepsTheOldFile) {
  const std::string mount_point = dir_.file("full");
  std::filesystem::create_directories(mount_point);
  // The mount, the size limit and the changed globals stay in the child. Its checks return
  // numbered codes because a failed expectation there would not reach the parent's test result.
  const int result = ks_test::run_forked([&] {
    Log_threshold = KS_LOG_NONE;
    // The steps depend on each other: making the tree private keeps the tmpfs from spreading to
    // the parent's namespace, so the tmpfs is mounted only when both earlier calls worked.
    const bool mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=4k") == 0;
    const std::string path = mount_point + "/game.mps";
    const std::string old_text = "NAME\tOld Game\r\n";
    {
      FILE* f = fopen(path.c_str(), "wb");
      if (!f) return 10;
      fwrite(old_text.data(), 1, old_text.size(), f);
      fclose(f);
    }
    if (!mounted) {
      // By default SIGXFSZ kills a process that writes past its limit; ignored, the write fails
      // with an error the writer can report. The limit comes after the old file is written, whose
      // 15 bytes would fit in the 100 anyway.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{100, 100};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Forty bans add 1030 bytes of OBJBAN lines (10 of 25 bytes and 30 of 26), far past the
    // 100-byte limit. On the tmpfs the old file already holds the single 4 KiB page.
    for (int i = 0; i < 40; i++)
      Object_info[add_kind(OBJ_POWERUP, ("Powerup number " + std::to_string(i)).c_str())].allowed = 0;
    testing::internal::CaptureStderr();
    const bool saved = MultiWriteSettingsOrTell(path);
    const std::string err = testing::internal::GetCapturedStderr();
    if (saved) return 11;
    if (err.find("The multiplayer settings file " + path + " could not be saved") == std::string::npos) return 12;
    if (ks_test::read_file(path) != old_text) return 13;
    for (const auto& e : std::filesystem::directory_iterator(mount_point))
      if (e.path().filename() != "game.mps") return 14;
    return 0;
  });
  EXPECT_EQ(result, 0) << "10 setup, 11 reported saved, 12 no box, 13 old file changed, 14 temporary left";
}

TEST_F(MultiSettings, TheDedicatedServersVariableLoadsAFile) {
  const std::string good = dir_.write("server.mps", std::string("NAME\tFrom The File\nKILLGOAL\t9\n"));
  Dedicated_server = true;
  ks_test::ConsoleTap tap;
  SetDedicatedVariable("MultiSettingsFile", good.c_str(), true);
  const std::string loaded = tap.take();
  SetDedicatedVariable("MultiSettingsFile", dir_.file("absent.mps").c_str(), true);
  const std::string refused = tap.take();
  Dedicated_server = false;
  EXPECT_NE(loaded.find("Loaded the multiplayer settings file"), std::string::npos) << loaded;
  EXPECT_STREQ(Netgame.name, "From The File");
  EXPECT_EQ(Netgame.kill_goal, 9u);
  EXPECT_NE(refused.find("could not be loaded"), std::string::npos) << refused;

  // Connection modules load one through their table, with C texts and no exception.
  services_test::Tables tables;
  // The table holds untyped pointers, so the slot has to be cast to its exact signature before the
  // call. This local name hides the fixture's load().
  const auto load = reinterpret_cast<int (*)(const char*)>(tables.multi[99]);
  ASSERT_NE(load, nullptr);
  // The variable above already left 9 here, so it is zeroed to prove that the next load sets it.
  Netgame.kill_goal = 0;
  EXPECT_EQ(load(good.c_str()), 1);
  EXPECT_EQ(Netgame.kill_goal, 9u);
  EXPECT_EQ(load(dir_.file("absent.mps").c_str()), 0);
  EXPECT_EQ(load(nullptr), 0);
}

}  // namespace

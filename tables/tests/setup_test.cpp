// Start-up set-up of the table files: table names, the local paths and the directories created,
// the search paths added, and the track locks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/game_globals.h"
#include "platform/args.h"
#include "tables/manage.h"
#include "tables/tests/tables_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using Records = std::vector<std::string>;

// Gives each test an empty base directory of its own and no search paths, so that a directory or a
// findable file can be put down to the set-up under test.
class SetupTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Must follow the base class's set-up, which may have added paths. A path left over could make
    // the cf_Exists checks pass without the ones that mng_InitTableFiles adds.
    cf_ClearSearchPaths();
    base_ = dir_.file("base");
    std::filesystem::create_directory(base_);
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", base_.c_str());
  }
  void TearDown() override {
    // The arguments and the date switch are globals; left set, "-oldmethod" would reach the tests
    // that run after this one.
    ResetArgs();
    mng_compare_dates = false;
    TablesTest::TearDown();
  }
  std::string base_;
};

TEST_F(SetupTest, LocalSetUpNamesTablesAndMakesTheCustomDirectories) {
  // A wrong name put in beforehand, to show that the set-up overwrites it.
  snprintf(mng_table_filename, sizeof mng_table_filename, "elsewhere.gam");
  LogCapture log;
  EXPECT_EQ(mng_InitTableFiles(), 1);
  EXPECT_EQ(log.records(),
            (Records{"INFO Network is down...", "INFO Local dir: " + base_, "DEBUG table filename = Table.gam"}));
  EXPECT_STREQ(mng_table_filename, "Table.gam");
  // Without network tables the local names carry no directory; with them they are full paths under
  // data/tables, as NetworkTablesCreateTheLocalTableOnce shows.
  EXPECT_STREQ(mng_local_table_filename, "Table.loc");
  EXPECT_STREQ(mng_local_temp_table_filename, "Tablr.loc");
  EXPECT_FALSE(mng_network_tables);
  EXPECT_FALSE(mng_compare_dates);
  EXPECT_EQ(std::string(mng_local_dir), base_);
  // The paths under data are filled in even though those directories are not created in this mode.
  EXPECT_EQ(std::string(mng_local.tables), base_ + "/data/tables");
  EXPECT_EQ(std::string(mng_local.levels), base_ + "/data/levels");
  EXPECT_EQ(std::string(mng_local.custom_sounds), base_ + "/custom/sounds");
  EXPECT_EQ(std::string(mng_local.custom_graphics), base_ + "/custom/graphics");

  for (const char* sub : {"custom", "custom/graphics", "custom/sounds", "custom/settings"})
    EXPECT_TRUE(std::filesystem::is_directory(base_ + "/" + sub)) << sub;
  EXPECT_FALSE(std::filesystem::exists(base_ + "/data")) << "without network tables no data tree is made";
  EXPECT_FALSE(std::filesystem::exists(base_ + "/Table.loc")) << "no table file is created";

  // The base directory and the custom directories are searched.
  dir_.write("base/Table.gam", std::string("x"));
  // Written after the set-up has run: the paths are searched at each lookup, so later files are
  // found as well.
  dir_.write("base/custom/sounds/taunt.wav", std::string("x"));
  dir_.write("base/custom/graphics/logo.bgf", std::string("x"));
  for (const char* name : {"Table.gam", "taunt.wav", "logo.bgf"}) EXPECT_EQ(cf_Exists(name), 1) << name;
}

TEST_F(SetupTest, SetUpClearsTheTrackLocksAndReadsTheDateSwitch) {
  mng_AllocTrackLock("old", PAGETYPE_SOUND);
  // Has to come before mng_InitTableFiles, which reads the switch into mng_compare_dates.
  GatherArgs("-oldmethod");
  mng_InitTableFiles();
  EXPECT_TRUE(mng_compare_dates);
  EXPECT_EQ(mng_FindTrackLock("old", PAGETYPE_SOUND), -1);
  // The slot itself is free again, which a failed lookup by name would not prove.
  EXPECT_EQ(mng_track_locks[0].used, 0);
}

TEST_F(SetupTest, NetworkTablesCreateTheLocalTableOnce) {
  // Set by hand and followed by the single steps, since mng_InitTableFiles leaves it false in the
  // local set-up. The directories have to be made before mng_CheckToCreateLocalTables can write
  // into data/tables.
  mng_network_tables = true;
  mng_InitLocalTables();
  mng_InitLocalDirectories();
  EXPECT_EQ(std::string(mng_local_table_filename), base_ + "/data/tables/Table.loc");
  EXPECT_EQ(std::string(mng_local_temp_table_filename), base_ + "/data/tables/Tablr.loc");
  for (const char* sub : {"tables", "graphics", "sounds", "rooms", "levels", "models", "briefings", "scripts", "misc",
                          "art", "music", "voice"})
    EXPECT_TRUE(std::filesystem::is_directory(base_ + "/data/" + sub)) << sub;
  mng_CheckToCreateLocalTables();
  // The length 5 is needed: built from the literal alone, the string would end at its first zero
  // byte and be empty.
  EXPECT_EQ(ks_test::read_file(mng_local_table_filename), std::string("\x00\x04\x00\x00\x00", 5));
  // Other contents in place of the new table show that a second call does not write over an
  // existing file.
  dir_.write("base/data/tables/Table.loc", std::string("kept"));
  mng_CheckToCreateLocalTables();
  EXPECT_EQ(ks_test::read_file(mng_local_table_filename), "kept");
}

TEST_F(SetupTest, TrackLocks) {
  LogCapture log;
  EXPECT_EQ(mng_AllocTrackLock("Laser", PAGETYPE_WEAPON), 0);
  // The same name as another kind is a lock of its own. Locks are keyed by name, without regard to
  // case, and page type.
  EXPECT_EQ(mng_AllocTrackLock("laser", PAGETYPE_SOUND), 1);
  EXPECT_EQ(mng_AllocTrackLock(std::string(50, 'L').c_str(), PAGETYPE_DOOR), 2);
  EXPECT_EQ(mng_FindTrackLock("LASER", PAGETYPE_WEAPON), 0);
  EXPECT_EQ(mng_FindTrackLock("LASER", PAGETYPE_SOUND), 1);
  EXPECT_EQ(mng_FindTrackLock("Laser", PAGETYPE_DOOR), -1) << "a name asked for as another kind";
  // The 50 characters were cut to 34 when stored, so the name is found by those 34.
  EXPECT_EQ(mng_FindTrackLock(std::string(34, 'L').c_str(), PAGETYPE_DOOR), 2);
  mng_FreeTrackLock(0);
  // Indexes below 0 and at MAX_TRACKLOCKS are ignored; the log at the end shows one freed lock,
  // "Laser".
  mng_FreeTrackLock(-1);
  mng_FreeTrackLock(MAX_TRACKLOCKS);
  EXPECT_EQ(mng_FindTrackLock("Laser", PAGETYPE_WEAPON), -1);
  // Slots 1 and 2 are still taken, so the first free one is 0.
  EXPECT_EQ(mng_AllocTrackLock("Flare", PAGETYPE_WEAPON), 0) << "a freed lock is taken again";
  EXPECT_EQ(log.records(), (Records{"DEBUG Tracklock Laser allocated.", "DEBUG Tracklock laser allocated.",
                                    "DEBUG Tracklock " + std::string(34, 'L') + " allocated.",
                                    "DEBUG Tracklock Laser freed.", "DEBUG Tracklock Flare allocated."}));
}

TEST_F(SetupTest, TheTrackLocksHoldFiveThousandPages) {
  // In this style the child process runs the test again from its start instead of going on from a
  // fork, so all the steps before EXPECT_EXIT are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Keeps the debug record of each of the thousands of allocations out of the log.
  Log_threshold = KS_LOG_INFO;
  // SetUp cleared the search paths, and "Table.loc" is looked up by its bare name.
  ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
  ks_test::TableBuilder table;
  // Names p0 to p4999. Each local page takes one lock in file order, so p4999 ends up in the last
  // slot, 4999.
  for (int i = 0; i < MAX_TRACKLOCKS; i++) table.gamefile(ks_test::numbered_name("p", i), "misc");
  write("Table.loc", table);
  EXPECT_EQ(mng_LoadLocalPages(), 1);
  EXPECT_EQ(mng_FindTrackLock("p4999", PAGETYPE_GAMEFILE), 4999);
  // Empties the pages and the locks, so that the second load starts from nothing and fails at page
  // 5001, not at the first one.
  InitGamefiles();
  mng_InitTrackLocks();
  table.gamefile("one more", "misc");
  write("Table.loc", table);
  EXPECT_EXIT(mng_LoadLocalPages(), ::testing::ExitedWithCode(1), "Couldn't get a free tracklock!");
}

}  // namespace

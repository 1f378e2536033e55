// Game paths: taking, freeing and resetting paths, and finding them by name.
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "tests/support/output_capture.h"
#include "world/game_path.h"

namespace {

using ks_test::OutputCapture;

// Each test starts and ends with an empty path table, because Game_paths and Num_game_paths are
// globals that outlive a single test. SetUp saves the log threshold before the first reset, and
// TearDown puts it back after the last one, so a test may change it freely. The tests take and
// free records by number, then check the lookup by name, the count and the log lines.
class GamePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Log_threshold;
    ResetGamePaths();
  }
  void TearDown() override {
    ResetGamePaths();
    Log_threshold = saved_;
  }
  int saved_ = 0;
};

TEST_F(GamePaths, FoundByNameWithoutRegardToCaseSkippingUnusedRecords) {
  ASSERT_TRUE(AllocGamePath(0, "Patrol", 0));
  ASSERT_TRUE(AllocGamePath(2, "CamFlyby", 3));
  // Differs from record 2 only in case. The search gives the lowest used match, so 2 answers until
  // it is freed below and then 3 does.
  ASSERT_TRUE(AllocGamePath(3, "camflyby", 0));
  EXPECT_EQ(Num_game_paths, 3);
  EXPECT_EQ(Game_paths[2].flags, 3);
  EXPECT_NE(Game_paths[2].nodes, nullptr);
  EXPECT_EQ(FindGamePathByName("CAMFLYBY"), 2);
  EXPECT_EQ(FindGamePathByName("patrol"), 0);
  EXPECT_EQ(FindGamePathByName("Nothing"), -1);
  EXPECT_EQ(FindGamePathByName(nullptr), -1);

  FreeGamePath(2);  // the record keeps its name but is not used
  EXPECT_EQ(FindGamePathByName("CamFlyby"), 3);
  EXPECT_EQ(Num_game_paths, 2);

  // Names are cut to 34 characters; taken or bad numbers are refused.
  std::string long_name(50, 'x');
  // The last valid number, while MAX_GAME_PATHS itself is refused below.
  ASSERT_TRUE(AllocGamePath(MAX_GAME_PATHS - 1, long_name.c_str(), 0));
  EXPECT_EQ(std::string(Game_paths[MAX_GAME_PATHS - 1].name), std::string(34, 'x'));
  EXPECT_FALSE(AllocGamePath(0, "again", 0));
  EXPECT_FALSE(AllocGamePath(-1, "bad", 0));
  EXPECT_FALSE(AllocGamePath(MAX_GAME_PATHS, "bad", 0));
}

TEST_F(GamePaths, FreeingLogsOnlyForPathsInUseAndResetEmptiesTheTable) {
  // At debug level an empty capture means that nothing was logged, not that a line was filtered
  // out.
  Log_threshold = KS_LOG_DEBUG;
  ASSERT_TRUE(AllocGamePath(5, "a", 0));
  {
    OutputCapture out;
    // Number 4 is in range but free, the next two are out of range. None may log or change the
    // count.
    FreeGamePath(4);
    FreeGamePath(-3);
    FreeGamePath(MAX_GAME_PATHS);
    EXPECT_EQ(out.text(), "");
  }
  EXPECT_EQ(Num_game_paths, 1);
  {
    OutputCapture out;
    FreeGamePath(5);
    EXPECT_NE(out.text().find("Path 5 lost some"), std::string::npos);
  }
  EXPECT_EQ(Game_paths[5].nodes, nullptr);
  EXPECT_EQ(Num_game_paths, 0);

  ASSERT_TRUE(AllocGamePath(7, "b", 0));
  ASSERT_TRUE(AllocGamePath(9, "c", 0));
  OutputCapture out;
  ResetGamePaths();
  std::string text = out.text();
  EXPECT_NE(text.find("Path 7 lost some"), std::string::npos);
  EXPECT_NE(text.find("Path 9 lost some"), std::string::npos);
  EXPECT_EQ(Num_game_paths, 0);
  for (const game_path& p : Game_paths) {
    EXPECT_EQ(p.used, 0);
    EXPECT_EQ(p.num_nodes, 0);
  }
}

}  // namespace

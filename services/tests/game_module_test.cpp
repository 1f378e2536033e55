// The game module's stand-in loader and event raiser: a module is loaded only through the loader,
// and events reach a module (here the test's recorder) only while one is loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/game_module.h"

namespace {

std::vector<int> g_raised;
void Record(int event, dllinfo* info) {
  g_raised.push_back(event);
  info->result = 7;
}
const game_module_calls kRecorder{Record};

class GameModule : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeGameDLL();
    g_raised.clear();
  }
  void TearDown() override {
    GameModuleInstallTestCalls(nullptr);
    FreeGameDLL();
  }
};

TEST_F(GameModule, LoaderDecidesWhetherAModuleIsLoaded) {
  struct Case {
    const char* name;
    int teams;
    int result;
  };
  const Case cases[] = {{"anarchy", -1, 1}, {"ctf", 2, 1}, {"", 1, 0}, {nullptr, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Each load frees what was loaded before, so a failed load leaves none.
    ASSERT_EQ(LoadGameDLL("previous", -1), 1);
    EXPECT_EQ(LoadGameDLL(c.name, c.teams), c.result);
    EXPECT_EQ(GameModuleLoaded(), c.result == 1);
  }
  ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
  FreeGameDLL();
  EXPECT_FALSE(GameModuleLoaded());
  FreeGameDLL();
  EXPECT_FALSE(GameModuleLoaded()) << "freeing with none loaded is harmless";
}

TEST_F(GameModule, ATestRecorderNeitherLoadsAModuleNorHearsEventsWithoutOne) {
  GameModuleInstallTestCalls(&kRecorder);
  EXPECT_FALSE(GameModuleLoaded());
  dllinfo info{};
  info.result = 5;
  CallGameDLL(EVT_GAMEOBJDESTROYED, &info);
  EXPECT_TRUE(g_raised.empty());
  EXPECT_EQ(info.result, 5) << "nothing raised: the record is untouched";

  ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
  CallGameDLL(EVT_GAMEOBJDESTROYED, &info);
  CallGameDLL(EVT_GAMEOBJCHANGESEG, nullptr);
  EXPECT_EQ(g_raised, std::vector<int>{EVT_GAMEOBJDESTROYED});
  EXPECT_EQ(info.result, 7);

  GameModuleInstallTestCalls(nullptr);
  info.result = 5;
  CallGameDLL(EVT_GAMEOBJDESTROYED, &info);
  EXPECT_EQ(info.result, 0) << "a loaded module's event clears the result before the call";
  EXPECT_EQ(g_raised.size(), 1u);
}

}  // namespace

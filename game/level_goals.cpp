// The level goals: the stand-in that the world and object code report events to.
#include "game/level_goals.h"

LevelGoals Level_goals;

namespace {

level_goal_calls g_test_calls{};

}  // namespace

void LevelGoalsInstallTestCalls(const level_goal_calls* calls) { g_test_calls = calls ? *calls : level_goal_calls{}; }

void LevelGoals::Inform(int item_type, int condition, int handle) {
  if (g_test_calls.inform) g_test_calls.inform(item_type, condition, handle);
}

// The stand-in level has no goals, so every index is out of range.
int LevelGoals::GoalCount() { return 0; }
bool LevelGoals::GoalSetName(int, const char*) { return false; }
bool LevelGoals::GoalSetText1(int, const char*) { return false; }
bool LevelGoals::GoalSetText2(int, const char*) { return false; }
bool LevelGoals::GoalSetText3(int, const char*) { return false; }

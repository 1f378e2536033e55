// The level goals: the stand-in that the world and object code report events to.
#include "game/level_goals.h"

LevelGoals Level_goals;
void (*Level_goals_observer)(int item_type, int condition, int handle) = nullptr;

void LevelGoals::Inform(int item_type, int condition, int handle) {
  if (Level_goals_observer) Level_goals_observer(item_type, condition, handle);
}

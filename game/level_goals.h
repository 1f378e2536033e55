// The level goals as far as the world and object code tells them of events. Until the goals are
// built, Inform records nothing; tests record it through LevelGoalsInstallTestCalls.
#pragma once

#include <cstdint>

// Item types of a goal item.
constexpr int LIT_ROOM = 1;
constexpr int LIT_OBJECT = 2;
constexpr int LIT_TRIGGER = 3;
// Conditions an event meets.
constexpr int LIT_COND_TRIGGER_FIRED = 0x100;
constexpr int LIT_COND_ROOM_ENTERED = 0x200;
constexpr int LIT_COND_OBJECT_GONE = 0x400;

class LevelGoals {
 public:
  // An event met a condition for an item: a room number, object handle or trigger number.
  void Inform(int item_type, int condition, int handle);
  // Number of goals of the level.
  int GoalCount();
  // Sets a goal's name and its further texts (heap copies); false for an index out of range.
  bool GoalSetName(int goal, const char* name);
  bool GoalSetText1(int goal, const char* text);
  bool GoalSetText2(int goal, const char* text);
  bool GoalSetText3(int goal, const char* text);
};

// The level's goals.
extern LevelGoals Level_goals;

// Inform as a record, for tests.
struct level_goal_calls {
  void (*inform)(int item_type, int condition, int handle);
};
// Tests only: Inform goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void LevelGoalsInstallTestCalls(const level_goal_calls* calls);

// The level goals as far as the world and object code tells them of events. Until the goals are
// built, Inform records nothing; a test may install an observer (Level_goals_observer).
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
};

// The level's goals.
extern LevelGoals Level_goals;

// What a test installs to watch Inform (null: nothing).
extern void (*Level_goals_observer)(int item_type, int condition, int handle);

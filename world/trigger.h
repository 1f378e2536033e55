// Triggers: faces of rooms that fire an event of the level script when an object of an allowed
// kind hits them (or flies through them, for portal faces). A fixed table of 100 that the level
// file fills; scripts and multiplayer-safe calls switch them on and off. The game fires them
// (CheckTrigger, game/game_calls.h).
#pragma once

#include <cstdint>

constexpr int MAX_TRIGGERS = 100;  // records of Triggers
constexpr int TRIG_NAME_LEN = 20;  // name field, terminating zero included

// Trigger flags (trigger::flags).
constexpr uint16_t TF_PORTAL_NUMBER = 0x1;  // old level files: face holds a portal number
constexpr uint16_t TF_DISABLED = 0x2;       // does not fire
constexpr uint16_t TF_DEAD = 0x4;           // a one-shot trigger that has fired
constexpr uint16_t TF_ONESHOT = 0x8;        // fires once
constexpr uint16_t TF_INFORM_GOALS = 0x10;  // firing tells the level goals

// Activator bits (trigger::activators): which kinds of object fire a trigger.
constexpr uint16_t AT_PLAYER = 0x1;         // player ships
constexpr uint16_t AT_PLAYER_WEAPON = 0x2;  // weapons whose topmost parent is a player ship
constexpr uint16_t AT_ROBOT = 0x4;          // robots and buildings
constexpr uint16_t AT_ROBOT_WEAPON = 0x8;   // weapons whose topmost parent is a robot or building
constexpr uint16_t AT_CLUTTER = 0x10;       // clutter

// One trigger.
struct trigger {
  char name[TRIG_NAME_LEN];  // designer's name (empty in old level files)
  int32_t room;              // room of the face, -1 none
  int32_t face;              // face number in that room, -1 none
  uint16_t flags;            // TF_ bits
  uint16_t activators;       // AT_ bits
  int32_t script_module;     // the trigger's script id in the level module, -1 none
  void* script_instance;     // the trigger's script instance in the level module, null none
};

// The table; entries 0 .. Num_triggers - 1 are the level's.
extern trigger Triggers[MAX_TRIGGERS];
extern int32_t Num_triggers;

// Start-up: every record without room, face, flags or script; no triggers; registers
// ShutdownTriggers at exit once.
void InitTriggers();
// No triggers.
void ShutdownTriggers();
// The first trigger (table order, below Num_triggers) on that room and face, or null.
trigger* FindTriggerByRoomFace(int roomnum, int facenum);
// Clears TF_DISABLED when enabled, else sets it; a number outside 0 .. Num_triggers - 1 does
// nothing.
void TriggerSetEnabled(int trignum, bool enabled);
// True when TF_DISABLED is clear; false for a number outside 0 .. Num_triggers - 1.
bool TriggerIsEnabled(int trignum);

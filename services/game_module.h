// Events raised into the loaded game module. Until game modules can be loaded no module is ever
// loaded and CallGameDLL delivers nothing; a test may install an observer (Game_module_observer),
// which also makes the raisers see a loaded module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

// Event numbers raised by the object code.
constexpr int EVT_GAMEPLAYERCHANGESEG = 1283;
constexpr int EVT_GAMEOBJCHANGESEG = 1300;
constexpr int EVT_GAMEOBJDESTROYED = 1301;

// The one process-wide event record (96 bytes; modules read it in this layout).
struct dllinfo {
  int32_t subject_handle;  // the object the event is about, -1 none
  int32_t other_handle;    // the other object, -1 none
  void* data;
  char* text;
  int32_t key;
  int32_t result;  // the module's answer; 0 before every call
  float float_value;
  int32_t padding;
  int64_t int_value;
  vector hit_point;
  vector hit_normal;
  float hit_speed;
  float hit_dot;
  int32_t hit_room;
  int32_t hit_face;
  int32_t new_room;  // room or cell an object moved into
  int32_t old_room;  // room or cell it left
};
static_assert(sizeof(dllinfo) == 96 && offsetof(dllinfo, int_value) == 40 && offsetof(dllinfo, new_room) == 88,
              "game modules read the event record in this layout");

extern dllinfo DLLInfo;

// Whether a game module is loaded (only while a test observer is installed, so far).
bool GameModuleLoaded();
// Raises an event into the loaded module (result cleared first); nothing without a module.
void CallGameDLL(int event, dllinfo* info);

// What a test installs to see raised events (null: no module).
extern void (*Game_module_observer)(int event, dllinfo* info);

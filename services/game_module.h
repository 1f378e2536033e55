// The game module: its loader and the events raised into it. Until game modules can be loaded, the
// loader only records that a module is current (no code behind it) and CallGameDLL delivers
// nothing; tests record the raised events through GameModuleInstallTestCalls.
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

// Makes the named module the current one (a loaded one is freed first); teams -1 takes the count
// from the module. 1 on success; 0 for a null or empty name, and then no module is loaded.
int LoadGameDLL(const char* name, int teams);
// Unloads the current module, if any.
void FreeGameDLL();
// Whether a game module is loaded (between a successful LoadGameDLL and FreeGameDLL).
bool GameModuleLoaded();
// Raises an event into the loaded module (result cleared first); nothing without a module.
void CallGameDLL(int event, dllinfo* info);

// CallGameDLL and the load's answer as a record, for tests.
struct game_module_calls {
  void (*call)(int event, dllinfo* info);
  // When not null: the answer of LoadGameDLL for a non-empty name (0: the module did not load).
  int (*load)(const char* name, int teams) = nullptr;
};
// Tests only: events raised while a module is loaded go to the record's call (copied) when it is
// not null, after the result is cleared, and loads answer through its load when that is not null.
// A null record puts the stand-in back. The program never installs one.
void GameModuleInstallTestCalls(const game_module_calls* calls);

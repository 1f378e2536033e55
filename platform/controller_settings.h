// Controller settings (".ctl" files): what the keywords of one settings file do to one joystick
// slot (which axes it has, its dead zone, a sensitivity modifier per axis). The files themselves
// are read above this layer; the reader feeds each keyword here, file by file.
#pragma once

#include "platform/controller.h"

// The first line of every settings file.
constexpr const char* CTL_HEADER = "[controller settings]";

// The keyword index 0 .. 8 of "name", "axis", "deadzone", "sensmodx" .. "sensmodv" (exact,
// case-sensitive); -1 for anything else.
int ctl_LookupKeyword(const char* keyword);

// One settings file being applied to one joystick slot.
struct ctl_settings_file {
  controller_slot* slot = nullptr;  // the slot the keywords change
  const char* name = "";            // the device name a "name" keyword must match
  bool matched = false;             // a matching "name" came
};

// Starts applying a file to slot of the controller for the joystick of that device name (null
// reads as the empty name). False, with nothing to apply, for a null controller or a bad slot.
bool ctl_BeginSettingsFile(ctl_settings_file* file, sdlgameController* controller, int slot, const char* name);
// Applies one keyword (its ctl_LookupKeyword index; any other code is passed over) with its
// value. False when the file ends there: a "name" of another device, an "axis" or "deadzone"
// before the matching "name", or a bad axis sign; what was applied before stays.
bool ctl_ApplySettingsKeyword(ctl_settings_file* file, int code, const char* value);

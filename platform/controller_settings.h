// Controller settings files (".ctl"): text files in the base directory that adjust how one model
// of joystick is read (which axes it has, its dead zone, a sensitivity modifier per axis). Each
// joystick the controller finds is offered every such file; a file applies when its "name" matches.
#pragma once

class sdlgameController;

// The keyword index 0 .. 8 of "name", "axis", "deadzone", "sensmodx" .. "sensmodv" (exact,
// case-sensitive); -1 for anything else.
int ctl_LookupKeyword(const char* keyword);
// Applies one settings file to slot of the controller for the joystick of that device name. A
// missing or unreadable file, a first line other than "[controller settings]", a "name" of
// another device and a bad axis sign end the file quietly; what was applied before stays.
void ctl_ApplySettingsFile(const char* path, sdlgameController* controller, int slot, const char* name);
// Applies every regular file of the base directory whose name ends in ".ctl", in listing order.
void ctl_ApplyAllSettingsFiles(sdlgameController* controller, int slot, const char* name);

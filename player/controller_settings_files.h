// Controller settings files (".ctl"): text files in the base directory that adjust how one model
// of joystick is read. The controls layer reads them with the keyword-file reader and applies
// their keywords by the controller's settings rules (platform/controller_settings.h); the
// controller asks for them through the game link each time it finds a joystick.
#pragma once

class sdlgameController;

// Applies one settings file to slot of the controller for the joystick of that device name. A
// missing or unreadable file, a first line other than "[controller settings]", a "name" of
// another device and a bad axis sign end the file quietly; what was applied before stays.
void ctl_ApplySettingsFile(const char* path, sdlgameController* controller, int slot, const char* name);
// Applies every regular file of the base directory whose name ends in ".ctl", in listing order.
void ctl_ApplyAllSettingsFiles(sdlgameController* controller, int slot, const char* name);

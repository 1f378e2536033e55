// The game's settings: read from the settings database at start-up (defaults, then the stored
// keys, the detail preset and the command-line options) and written back when the game ends and
// when the window is closed. Settings that no subsystem keeps as its own state are held in the
// record of common/settings.h, where the tiers below the game read them.
#pragma once

#include "common/settings.h"

// Sets every setting to its default, reads each stored key of the settings database over it
// (when there is one), applies the stored detail preset (1 when none) and the options "-vsync",
// "-Width", "-Height", "-nomotionblur" and "-nosparkles". A float key that is not a finite number,
// a resolution index outside the table (which becomes 1) and a sound count below 1 keep or take
// the default; the force-feedback gain is at most 100 and the object complexity at most 2.
void LoadGameSettings();
// Writes the settings back to the settings database (nothing without one). An empty default pilot
// name is written as " ".
void SaveGameSettings();

// The live game settings record; see settings.h.
#include "common/settings.h"

game_settings Game_settings;

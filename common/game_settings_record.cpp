// The settings record; see game_settings_record.h. Its defaults are the record's member
// initialisers; game/game_settings.cpp reads and writes it.
#include "common/game_settings_record.h"

game_settings Game_settings;

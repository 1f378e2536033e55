// Storage for the program's mode word and the game-mode flags (see game_mode.h).
#include "game/game_mode.h"

int32_t FunctionMode = 0;
int32_t GameModeFlags = 0;

// Storage for the game's clock and frame counters (see game_time.h).
#include "common/game_time.h"

float Game_time = 0.0f;
float Frametime = 0.1f;
int32_t Frame_count = 0;

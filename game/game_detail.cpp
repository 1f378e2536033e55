// Detail switches read by lower layers; see game_detail.h.
#include "game/game_detail.h"

uint8_t Procedural_detail = 0;

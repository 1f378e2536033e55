// Game-flow state that the renderer reads; see game_render.h.
#include "common/game_render.h"

int Preferred_renderer = 2;
uint8_t Texture_override = 0;

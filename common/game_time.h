// The game's clock and frame counters, owned by the game flow and read by lower layers
// (animated textures, procedural textures, model rotators, sound, physics).
#pragma once

#include <cstdint>

// The game's clock in seconds: 0 when a level starts, advanced by Frametime at the end of every
// unpaused game frame, replaced by the stored value when a saved game loads or a demo plays.
extern float Game_time;
// Length of the last frame in seconds (0.1 when play begins).
extern float Frametime;
// Number of rendered frames, increased by one after each frame is drawn.
extern int32_t Frame_count;

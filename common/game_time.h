// The game's clock and frame counters, owned by the game flow and read by lower layers
// (animated textures, procedural textures, model rotators, sound, physics).
#pragma once

#include <cstdint>

// The game's clock in seconds: 0 when a level starts, advanced by Frametime at the end of every
// unpaused game frame, replaced by the stored value when a saved game loads or a demo plays.
extern float Game_time;
// The clock never reaches 2^24 s (194 days): long before, a frame's time no longer moves it, and
// code that takes whole seconds or hundredths of it as an int relies on it staying below. A time
// from outside (a saved game, a demo, the server's answer) is taken only when it is valid.
constexpr float GAME_TIME_LIMIT = 16777216.0f;
inline bool GameTimeValid(float t) { return t >= 0.0f && t < GAME_TIME_LIMIT; }
// Length of the last frame in seconds (0.1 when play begins).
extern float Frametime;
// Number of rendered frames, increased by one after each frame is drawn.
extern int32_t Frame_count;

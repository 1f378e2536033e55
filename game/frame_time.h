// The frame clock and pause: frame times measured in whole milliseconds of the steady clock with
// paused spans taken out, the frame-rate cap, and pausing the game's sounds, music and clock together.
#pragma once

#include <cstdint>

// Game_paused, PauseFrameTime, ResumeFrameTime and GetFrameRate, which the view calls, are declared
// in game/game_calls.h.
#include "game/game_calls.h"

// The minimum frame interval in milliseconds that the frame-rate cap holds each frame to (16).
extern int32_t Frame_cap_ms;
// Demo_read_time and Frame_stats, which demo playback sets and resets, are declared in
// game/game_calls.h.

// Restarts the frame clock: the next measurement counts from now and every open pause is dropped.
void InitFrameTime();
// The longest step the game takes in one frame, in seconds. A longer frame (a stall, a machine
// too slow for the level, the window dragged) is held to it: the game runs slower for that frame
// instead of moving ships and shots through walls in one step.
constexpr float MAX_FRAME_TIME = 0.25f;

// Measures Frametime: whole milliseconds since the last measurement (0 when the clock went
// back), in seconds, held to MAX_FRAME_TIME. While the clock is paused it does nothing.
void CalcFrameTime();
// The frame-rate cap: sleeps until Frame_cap_ms have passed since the last measurement.
void CapFrameRate();
// Pauses the game: sets Game_paused, pauses the music and all sounds and the frame clock.
void PauseGame();
// Resumes the game: restarts the frame clock, clears Game_paused, resumes sounds and music.
void ResumeGame();

// The clock the frame clock reads (milliseconds since program start; timer_GetMilliseconds) and
// the sleep of the cap (timer_SleepMs). Tests point them at their own clock and put them back.
extern int64_t (*Frame_clock_now_ms)();
extern void (*Frame_clock_sleep_ms)(int ms);

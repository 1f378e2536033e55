// The frame clock over the steady clock, and pausing the game.
#include "game/frame_time.h"

#include "common/game_time.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"

int32_t Frame_cap_ms = 16;
uint8_t Game_paused = 0;
float Demo_read_time = 0.0f;
frame_statistics Frame_stats;
int64_t (*Frame_clock_now_ms)() = timer_GetMilliseconds;
void (*Frame_clock_sleep_ms)(int ms) = timer_SleepMs;

namespace {

// Milliseconds since program start at the last measurement; while the clock is paused, the
// milliseconds of the current frame that had passed when the pause began.
int64_t g_last_frame_mark = 0;
// Open PauseFrameTime calls.
int32_t g_pause_depth = 0;

}  // namespace

void InitFrameTime() {
  if (g_pause_depth != 0) LOG_DEBUG("Timer paused in InitFrameTime()");
  g_last_frame_mark = Frame_clock_now_ms();
  g_pause_depth = 0;
}

void CalcFrameTime() {
  if (g_pause_depth != 0) return;
  const int64_t now = Frame_clock_now_ms();
  const float elapsed = now < g_last_frame_mark ? 0.0f : static_cast<float>(now - g_last_frame_mark) / 1000.0f;
  g_last_frame_mark = now;

  // The statistics keep what the clock measured; the game steps at most MAX_FRAME_TIME.
  const float measured = elapsed - Demo_read_time;
  if (elapsed < Frame_stats.fastest) {
    LOG_DEBUG("This was the fastest frame yet!");
    Frame_stats.fastest = measured;
  } else if (elapsed > Frame_stats.slowest) {
    LOG_DEBUG("This was the slowest frame yet!");
    Frame_stats.slowest = measured;
  }
  Frame_stats.count++;
  Frame_stats.sum += measured;
  Frametime = elapsed > MAX_FRAME_TIME ? MAX_FRAME_TIME : elapsed;
}

void PauseFrameTime() {
  if (g_pause_depth > 0) {
    g_pause_depth++;
    return;
  }
  const int64_t elapsed = Frame_clock_now_ms() - g_last_frame_mark;
  g_last_frame_mark = elapsed < 0 ? 0 : elapsed;
  g_pause_depth = 1;
}

void ResumeFrameTime() {
  if (g_pause_depth == 0) return;
  // The mark moves forward by the paused span, so that span stays out of the next frame time.
  if (--g_pause_depth == 0) g_last_frame_mark = Frame_clock_now_ms() - g_last_frame_mark;
}

void CapFrameRate() {
  const int64_t now = Frame_clock_now_ms();
  if (now - g_last_frame_mark < Frame_cap_ms)
    Frame_clock_sleep_ms(static_cast<int>(g_last_frame_mark + Frame_cap_ms - now));
}

void PauseGame() {
  LOG_INFO("Game paused.");
  Game_paused = 1;
  KSMusicPause();
  Sound_system.PauseSounds(false);
  PauseFrameTime();
}

void ResumeGame() {
  ResumeFrameTime();
  Game_paused = 0;
  Sound_system.ResumeSounds();
  KSMusicResume();
  LOG_INFO("Game resumed.");
}

float GetFrameRate() {
  const float frame_time = Frametime == 0.0f ? 0.1f : Frametime;
  return 1.0f / frame_time;
}

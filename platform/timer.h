// The game's clock: elapsed time since timer_Init on the steady (monotonic) clock, and sleeping.
// Every call may come from any thread.
#pragma once

#include <cstdint>

// Takes the current steady-clock time as the start point. Before it runs, readings count from the
// clock's own zero.
void timer_Init();
// Seconds since the start point; the nanosecond difference is converted to float first.
float timer_GetSeconds();
// Whole milliseconds since the start point.
int64_t timer_GetMilliseconds();
// Whole microseconds since the start point.
int64_t timer_GetMicroseconds();
// Blocks until the steady clock reaches now + ms; 0 or less returns at once.
void timer_SleepMs(int ms);

// A clock a test puts in place of the steady clock for the whole process: now_ns answers "now" in
// nanoseconds since the start point for every reading above, and sleep_ms (when not null) takes
// the place of timer_SleepMs. Tests only, installed while no other thread reads the timer; null
// puts the steady clock back.
struct timer_test_clock {
  int64_t (*now_ns)();
  void (*sleep_ms)(int ms);
};
void timer_InstallTestClock(const timer_test_clock* clock);

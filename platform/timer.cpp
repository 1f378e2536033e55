// Timer over CLOCK_MONOTONIC, or over the clock a test installed.
#include "platform/timer.h"

#include <cerrno>
#include <ctime>

namespace {

int64_t g_timer_start_ns = 0;
timer_test_clock g_test_clock{};

// Combines both timespec fields in 64-bit arithmetic, so 2 s and 5 ns become 2000000005.
inline int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// An installed test clock already answers relative to the start point, so g_timer_start_ns is
// subtracted only from the steady clock.
inline int64_t elapsed_ns() {
  if (g_test_clock.now_ns) [[unlikely]]
    return g_test_clock.now_ns();
  return now_ns() - g_timer_start_ns;
}

}  // namespace

// Copies the struct, so the caller's may go away afterwards; null clears both hooks together.
void timer_InstallTestClock(const timer_test_clock* clock) { g_test_clock = clock ? *clock : timer_test_clock{}; }

void timer_Init() { g_timer_start_ns = now_ns(); }

float timer_GetSeconds() { return static_cast<float>(elapsed_ns()) / 1000000000.0f; }

int64_t timer_GetMilliseconds() { return elapsed_ns() / 1000000; }

int64_t timer_GetMicroseconds() { return elapsed_ns() / 1000; }

void timer_SleepMs(int ms) {
  if (g_test_clock.sleep_ms) {
    g_test_clock.sleep_ms(ms);
    return;
  }
  if (ms <= 0) return;
  // An absolute deadline: an early wake-up (a signal) sleeps again for what is left.
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Both parts are below one second, so a single carry is enough: 0.7 s plus 1500 ms gives 1 s and
  // 1.2e9 ns, stored as 2 s and 0.2e9 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec++;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// Frame pacing: 600 frames of a trivial body held to Frame_cap_ms by the frame-rate cap, with the
// median and 99th-percentile frame period and how far timer_SleepMs oversleeps; beside it the
// same frames paced by sleeping to absolute deadlines, the best a sleeping loop can do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "game/frame_time.h"
#include "common/game_time.h"
#include "platform/timer.h"

namespace {

constexpr int kFrames = 600;

// Shared by both benchmarks: timed_sleep adds one entry per sleep, the deadline loop one per
// frame. Each clears it at the start of an iteration, so report sees only its own run.
std::vector<double> g_overshoot_us;

// timer_SleepMs, timed.
void timed_sleep(int ms) {
  const int64_t start = timer_GetMicroseconds();
  timer_SleepMs(ms);
  // Microseconds beyond the request: a 5 ms sleep that took 5,300 us records 300.
  g_overshoot_us.push_back(static_cast<double>(timer_GetMicroseconds() - start - ms * 1000LL));
}

// Nearest rank on a sorted copy, so the caller's order survives. For 600 values, p = 0.99 gives
// 593.01 + 0.5, cut to index 593. An empty list, as when no sleep was made, gives 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void trivial_body(int frame) {
  int sum = 0;
  for (int i = 0; i < 1000; i++) sum += i ^ frame;
  benchmark::DoNotOptimize(sum);
}

void report(benchmark::State& state, const std::vector<double>& periods_us) {
  state.counters["cap_ms"] = Frame_cap_ms;
  state.counters["median_period_ms"] = percentile(periods_us, 0.5) / 1000.0;
  state.counters["p99_period_ms"] = percentile(periods_us, 0.99) / 1000.0;
  state.counters["median_overshoot_ms"] = percentile(g_overshoot_us, 0.5) / 1000.0;
  state.counters["p99_overshoot_ms"] = percentile(g_overshoot_us, 0.99) / 1000.0;
  state.counters["sleeps"] = static_cast<double>(g_overshoot_us.size());
}

void BM_FramePacingCapped(benchmark::State& state) {
  timer_Init();
  Frame_cap_ms = 16;
  // The frame clock sleeps through this hook, which must be put back after the loop or later
  // sleeps would still be recorded.
  Frame_clock_sleep_ms = timed_sleep;
  std::vector<double> periods_us;
  for (auto _ : state) {
    g_overshoot_us.clear();
    periods_us.clear();
    InitFrameTime();
    // Read after InitFrameTime, so the first period leaves out its cost.
    int64_t last = timer_GetMicroseconds();
    for (int f = 0; f < kFrames; f++) {
      trivial_body(f);
      CapFrameRate();
      CalcFrameTime();
      Game_time += Frametime;
      const int64_t now = timer_GetMicroseconds();
      periods_us.push_back(static_cast<double>(now - last));
      last = now;
    }
  }
  Frame_clock_sleep_ms = timer_SleepMs;
  report(state, periods_us);
}
// One iteration is already 600 frames of 16 ms, about 9.6 s.
BENCHMARK(BM_FramePacingCapped)->Iterations(1)->Unit(benchmark::kMillisecond);

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Absolute deadlines every Frame_cap_ms: no drift from rounding to whole milliseconds.
void BM_FramePacingDeadlineBaseline(benchmark::State& state) {
  // Set here too, since a filter can run this benchmark alone.
  Frame_cap_ms = 16;
  std::vector<double> periods_us;
  for (auto _ : state) {
    g_overshoot_us.clear();
    periods_us.clear();
    int64_t target = monotonic_ns();
    int64_t last = target;
    for (int f = 0; f < kFrames; f++) {
      trivial_body(f);
      // Steps from the previous deadline, not from the wake-up time, so a late wake shortens the
      // next wait instead of shifting all later frames.
      target += Frame_cap_ms * 1000000LL;
      const struct timespec deadline = {static_cast<time_t>(target / 1000000000LL),
                                        static_cast<long>(target % 1000000000LL)};
      // Returns at once if the deadline has already passed.
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
      const int64_t now = monotonic_ns();
      g_overshoot_us.push_back(static_cast<double>(now - target) / 1000.0);
      periods_us.push_back(static_cast<double>(now - last) / 1000.0);
      last = now;
    }
  }
  report(state, periods_us);
}
BENCHMARK(BM_FramePacingDeadlineBaseline)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

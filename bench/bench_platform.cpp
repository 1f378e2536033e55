// Platform hot paths: reading the timer against a bare clock read, and a log call below the
// threshold against a call that does nothing.
#include <benchmark/benchmark.h>

#include <ctime>

#include "platform/log.h"
#include "platform/timer.h"

namespace {

void BM_TimerGetSeconds(benchmark::State& state) {
  timer_Init();
  for (auto _ : state) benchmark::DoNotOptimize(timer_GetSeconds());
}
BENCHMARK(BM_TimerGetSeconds);

void BM_ClockGettimeBaseline(benchmark::State& state) {
  struct timespec ts;
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &ts);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_ClockGettimeBaseline);

__attribute__((noinline)) void empty_function(int v) { benchmark::DoNotOptimize(v); }

void BM_LogBelowThreshold(benchmark::State& state) {
  Log_threshold = KS_LOG_INFO;
  int i = 0;
  for (auto _ : state) {
    LOG_DEBUG("frame %d at %f", i, 1.5);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_LogBelowThreshold);

void BM_EmptyFunctionBaseline(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    empty_function(i);
    benchmark::DoNotOptimize(++i);
  }
}
BENCHMARK(BM_EmptyFunctionBaseline);

}  // namespace

BENCHMARK_MAIN();

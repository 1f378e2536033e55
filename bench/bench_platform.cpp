// Platform hot paths: reading the timer against a bare clock read, a log call below the threshold
// against a call that does nothing, and a huge settings file read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <unistd.h>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/timer.h"

namespace {

void BM_TimerGetSeconds(benchmark::State& state) {
  timer_Init();
  for (auto _ : state) benchmark::DoNotOptimize(timer_GetSeconds());
}
BENCHMARK(BM_TimerGetSeconds);

// A damaged settings file of a hundred thousand keys read: linear in the keys (a search of the keys
// read so far for each new one took tens of seconds).
void BM_ImportHugeSettingsFile(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100000; i++) text += "[K" + std::to_string(i) + "]\n\"v\"=dword:1\n";
  char path[] = "/tmp/ks-bench-registry-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("cannot write the settings file");
    return;
  }
  close(fd);
  for (auto _ : state) {
    CRegistry reg(path);
    benchmark::DoNotOptimize(reg.Import());
  }
  std::remove(path);
}
BENCHMARK(BM_ImportHugeSettingsFile)->Unit(benchmark::kMillisecond);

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

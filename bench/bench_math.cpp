// Math benchmarks, each beside its baseline in the same run: table sine and cosine against sinf and
// cosf, the approximate vector length against the exact one, and MD5 over a 64 MiB buffer against
// md5sum reading the same bytes from a file.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/md5.h"
#include "platform/vecmat.h"

extern char** environ;

namespace {

constexpr size_t kCount = 4096;  // inputs per pass, small enough to stay in the first-level cache
constexpr size_t kMd5Bytes = size_t(64) << 20;

struct Inputs {
  std::vector<angle> angles;
  std::vector<float> radians;  // the same angles for the math library
  std::vector<vector> vectors;
  Inputs() {
    angle_InitTables();
    game_srand(1234);
    for (size_t i = 0; i < kCount; i++) {
      angle a = static_cast<angle>(game_rand() * 2 + (game_rand() & 1));
      angles.push_back(a);
      radians.push_back(static_cast<float>(a * (2 * M_PI / 65536)));
      vector v;
      vm_RandomVector(&v);
      vectors.push_back(v);
    }
  }
};

const Inputs& inputs() {
  static Inputs in;
  return in;
}

// Results go to an array rather than into a running sum, so that a chain of additions does not
// hide the cost of the call being measured.
template <typename F, typename T>
void run_over(benchmark::State& state, const std::vector<T>& data, F f) {
  static float out[kCount];
  for (auto _ : state) {
    for (size_t i = 0; i < data.size(); i++) out[i] = f(data[i]);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_angle_Sin(benchmark::State& s) {
  run_over(s, inputs().angles, [](angle a) { return angle_Sin(a); });
}
void BM_sinf(benchmark::State& s) {
  run_over(s, inputs().radians, [](float r) { return sinf(r); });
}
void BM_angle_Cos(benchmark::State& s) {
  run_over(s, inputs().angles, [](angle a) { return angle_Cos(a); });
}
void BM_cosf(benchmark::State& s) {
  run_over(s, inputs().radians, [](float r) { return cosf(r); });
}
void BM_vm_LengthApprox(benchmark::State& s) {
  run_over(s, inputs().vectors, [](const vector& v) { return vm_LengthApprox(&v); });
}
void BM_vm_Length(benchmark::State& s) {
  run_over(s, inputs().vectors, [](const vector& v) { return vm_Length(&v); });
}
BENCHMARK(BM_angle_Sin);
BENCHMARK(BM_sinf);
BENCHMARK(BM_angle_Cos);
BENCHMARK(BM_cosf);
BENCHMARK(BM_vm_LengthApprox);
BENCHMARK(BM_vm_Length);

// The 64 MiB buffer, and the same bytes in a private temporary file for md5sum.
struct Md5Data {
  std::vector<uint8_t> bytes;
  std::string file;
  Md5Data() : bytes(kMd5Bytes) {
    uint32_t seed = 99;
    for (uint8_t& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-bench-md5-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    if (done == bytes.size())
      file = pattern;
    else
      unlink(pattern.c_str());
  }
  ~Md5Data() {
    if (!file.empty()) unlink(file.c_str());
  }
};

Md5Data& md5_data() {
  static Md5Data d;
  return d;
}

std::string hex(const std::array<uint8_t, 16>& d) {
  char out[33];
  for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

// Runs md5sum on a file without a shell; returns its first output word, "" on failure, and the
// child's CPU time (user and system, seconds) in *cpu_seconds.
std::string run_md5sum(const std::string& file, double* cpu_seconds) {
  *cpu_seconds = 0;
  int pipefd[2];
  if (pipe(pipefd) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  char* argv[] = {const_cast<char*>("md5sum"), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (rc == 0 && (n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  rusage usage{};
  if (rc != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  *cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return out.substr(0, out.find(' '));
}

void BM_MD5_64MiB(benchmark::State& state) {
  const Md5Data& d = md5_data();
  std::string digest;
  for (auto _ : state) {
    MD5 ctx;
    ctx.update(d.bytes.data(), d.bytes.size());
    digest = hex(ctx.digest());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes.size()));
  state.SetLabel(digest);
}

void BM_md5sum_64MiB_file(benchmark::State& state) {
  const Md5Data& d = md5_data();
  if (d.file.empty()) {
    state.SkipWithError("could not write the temporary file");
    return;
  }
  std::string digest;
  for (auto _ : state) {
    // The child's own CPU time: its wall time on a loaded machine would count the waits for a core
    // and the process start.
    double cpu = 0;
    digest = run_md5sum(d.file, &cpu);
    if (digest.empty()) {
      state.SkipWithError("md5sum failed");
      return;
    }
    state.SetIterationTime(cpu);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.bytes.size()));
  state.SetLabel(digest);
}

// Both report CPU time: ours in the CPU column, md5sum's (its child's user and system time) as the
// manual time.
BENCHMARK(BM_MD5_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md5sum_64MiB_file)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

// The replay program of a fuzz target: feeds every file of the given corpus directories (and
// files) through the target's LLVMFuzzerTestOneInput once, in name order, the way libFuzzer would
// replay them. The normal test suite runs it under the sanitizers, so a crash, a sanitizer report,
// an input that takes too long or an allocation larger than an input can justify fails the test.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target's set-up before its first input, as libFuzzer calls it (outside the time of any input);
// most targets have none.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Under AddressSanitizer: an allocation above 64 MiB is reported as an error and ends the run. No
// seed or reproducer is large enough to justify one; a reader that allocates from an unchecked
// count is caught even when the machine could give it the memory.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64:allocator_may_return_null=0"; }

namespace {

namespace fs = std::filesystem;

// Longest time one input may take (under the sanitizers, on a loaded machine).
constexpr double MAX_SECONDS_PER_INPUT = 5.0;

void collect(const fs::path& p, std::vector<fs::path>& out) {
  if (fs::is_directory(p)) {
    for (const auto& e : fs::recursive_directory_iterator(p))
      if (e.is_regular_file()) out.push_back(e.path());
  } else {
    out.push_back(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; i++) {
    if (!fs::exists(argv[i])) {
      fprintf(stderr, "replay: %s does not exist\n", argv[i]);
      return 2;
    }
    collect(argv[i], inputs);
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    fprintf(stderr, "replay: no inputs (give the corpus directory)\n");
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int slow = 0;
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    printf("replay: %s (%zu bytes)\n", p.c_str(), data.size());
    fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(data.data(), data.size());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > MAX_SECONDS_PER_INPUT) {
      fprintf(stderr, "replay: %s took %.1f s (more than %.0f s)\n", p.c_str(), seconds, MAX_SECONDS_PER_INPUT);
      slow++;
    }
  }
  printf("replay: %zu inputs, %d too slow\n", inputs.size(), slow);
  return slow ? 1 : 0;
}

// Fuzz target of the argument gathering: the input as one command line (both forms of the
// one-string gatherer) and, split at its NUL bytes, as an argument vector; then the lookups.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/args.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

uint64_t ask() {
  uint64_t sum = 0;
  for (const char* option : {"-windowed", "--dedicated", "+host", "-", "", "-launched"})
    sum += static_cast<uint64_t>(FindArg(option)) + static_cast<uint64_t>(FindArgChar(option, 'x'));
  for (int i = -1; i <= TotalArgs; i++) {
    if (const char* a = GetArg(i)) sum += strlen(a);
    sum += strlen(GetArgValue(i));
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line = ks_fuzz::as_text(data, size);
  uint64_t sum = 0;

  ResetArgs();
  GatherArgs(line.c_str());
  GatherArgs(line.c_str());  // a second line appends to the first
  sum += ask();

  ResetArgs();
  std::string upper = line;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  GatherArgs(upper.c_str(), line.c_str());
  sum += ask();

  ResetArgs();
  std::vector<std::string> parts;
  for (size_t start = 0; start <= line.size() && parts.size() < 64;) {
    size_t end = line.find('\0', start);
    if (end == std::string::npos) end = line.size();
    parts.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& p : parts) argv.push_back(p.data());
  argv.push_back(nullptr);
  GatherArgs(argv.data());
  sum += ask();

  ResetArgs();
  ks_fuzz::keep(sum);
  return 0;
}

// Fuzz target of the settings-file reader (the registry behind the settings database): imports the
// input, asks for a few keys and values, and checks that what it writes back reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::string read_back(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    fclose(f);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = ks_fuzz::write_input("in.reg", data, size);
  CRegistry reg(path.c_str());
  if (!reg.Import()) return 0;
  uint64_t sum = 0;
  for (const char* key : {"Version", "Kestrun3", "k"}) {
    if (!reg.LookupKey(key)) continue;
    for (const char* value : {"Major", "name", "a"}) {
      int n = reg.GetDataSize(value);
      std::string buffer(static_cast<size_t>(n) + 1, '\0');
      if (reg.LookupRecord(value, buffer.data())) sum += static_cast<uint64_t>(n);
    }
  }

  // What the writer writes, the reader reads back as it stands: a second round changes nothing.
  reg.Export();
  std::string written = read_back(path);
  CRegistry again(path.c_str());
  again.Import();
  again.Export();
  if (read_back(path) != written) abort();
  ks_fuzz::keep(sum);
  return 0;
}

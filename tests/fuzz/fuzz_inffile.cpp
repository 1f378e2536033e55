// Fuzz target of the keyword-file reader: every line of the input tokenised into keywords and
// values, with '#' definitions and their uses, once without a header and once with one.
#include <cstdint>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "files/inffile.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

int lookup(const char* keyword) {
  static const char* const known[] = {"speed", "color", "name", "volume", "key"};
  for (int i = 0; i < 5; i++)
    if (strcmp(keyword, known[i]) == 0) return i;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = ks_fuzz::write_input("in.inf", data, size);
  uint64_t sum = 0;
  for (const char* header : {static_cast<const char*>(nullptr), "[settings]"}) {
    InfFile inf;
    try {
      if (!inf.Open(path.c_str(), header, lookup)) continue;
      while (inf.GetLine()) {
        // A line of 255 characters holds fewer than 256 keywords: the bound only guards the loop.
        for (int i = 0; i < 256; i++) {
          char value[INFFILE_VALUELEN];
          int code = inf.ParseKeyword(value);
          if (code == INFFILE_EMPTY) break;
          sum += static_cast<uint64_t>(code) + strlen(value);
        }
      }
    } catch (cfile_error*) {
      // A read error raised by the file layer is an answer, not a fault.
    }
    inf.CloseFile();
  }
  ks_fuzz::keep(sum);
  return 0;
}

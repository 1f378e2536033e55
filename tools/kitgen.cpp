// kitgen --out <directory>: writes the sample-mission kit (see tools/kit.h) into directory,
// creating it when missing. The same bytes on every run.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/kit.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --out <directory>\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "kitgen";
  std::string out;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc && argv[i + 1][0]) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "kitgen: unknown argument '%s'\n", argv[i]);
      return Usage(program);
    }
  }
  if (out.empty()) return Usage(program);
  try {
    ks_kit::WriteKit(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kitgen: %s\n", e.what());
    return 1;
  }
  return 0;
}

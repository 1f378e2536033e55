// kitgen --out <directory> [--modules <file>...]: writes the sample-mission kit (see tools/kit.h)
// into directory, creating it when missing, with the given module files packed into its module
// archive. The same bytes on every run for the same modules.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/kit.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s --out <directory> [--modules <file>...]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "kitgen";
  std::string out;
  std::vector<std::string> modules;
  bool in_modules = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc && argv[i + 1][0]) {
      out = argv[++i];
      in_modules = false;
    } else if (std::strcmp(argv[i], "--modules") == 0) {
      in_modules = true;
    } else if (in_modules && argv[i][0] && argv[i][0] != '-') {
      modules.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "kitgen: unknown argument '%s'\n", argv[i]);
      return Usage(program);
    }
  }
  if (out.empty()) return Usage(program);
  try {
    ks_kit::WriteKit(out, modules);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kitgen: %s\n", e.what());
    return 1;
  }
  return 0;
}

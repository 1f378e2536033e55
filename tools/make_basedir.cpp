// ks_make_basedir <directory>: writes the least base directory the game starts in (see
// tests/support/base_dir.h) into directory, creating it when missing.
#include <cstdio>
#include <exception>

#include "tests/support/base_dir.h"

int main(int argc, char** argv) {
  if (argc != 2 || !argv[1][0]) {
    std::fprintf(stderr, "usage: %s <directory>\n", argc > 0 ? argv[0] : "ks_make_basedir");
    return 2;
  }
  try {
    ks_test::write_minimal_base_dir(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ks_make_basedir: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The one libFuzzer program of the fuzz targets (KS_FUZZ). Each target's LLVMFuzzerTestOneInput
// and LLVMFuzzerInitialize are compiled under names of their own (ks_fuzz_one_<reader>,
// ks_fuzz_init_<reader>); the build links them all into this program once and reaches it through
// a link per target, targets/fuzz_<reader>, whose name chooses the target. So scripts/fuzz and the replay
// tests run fuzz_<reader> as if it were a program of its own, and the build pays one link instead
// of one a target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// fuzz_targets.h (written by the build) holds one KS_FUZZ_TARGET(<reader>) line a target.
#define KS_FUZZ_TARGET(reader)                                           \
  extern "C" int ks_fuzz_one_##reader(const uint8_t* data, size_t size); \
  extern "C" __attribute__((weak)) int ks_fuzz_init_##reader(int* argc, char*** argv);
#include "fuzz_targets.h"
#undef KS_FUZZ_TARGET

namespace {

struct fuzz_target {
  const char* reader;
  int (*one)(const uint8_t* data, size_t size);
  int (*init)(int* argc, char*** argv);  // null for a target without set-up
};

const fuzz_target kTargets[] = {
#define KS_FUZZ_TARGET(reader) {#reader, ks_fuzz_one_##reader, ks_fuzz_init_##reader},
#include "fuzz_targets.h"
#undef KS_FUZZ_TARGET
};

const fuzz_target* g_target = nullptr;

// The target the program's name names: the last path element, less "fuzz_".
const fuzz_target* target_named(const char* argv0) {
  const char* name = argv0 ? std::strrchr(argv0, '/') : nullptr;
  name = name ? name + 1 : (argv0 ? argv0 : "");
  if (std::strncmp(name, "fuzz_", 5) == 0) name += 5;
  for (const fuzz_target& t : kTargets)
    if (std::strcmp(t.reader, name) == 0) return &t;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_target = target_named(argc && *argc > 0 && argv && *argv ? (*argv)[0] : nullptr);
  if (!g_target) {
    std::fprintf(stderr, "%s: no fuzz target of that name (run it as fuzz_<reader>)\n",
                 argc && *argc > 0 && argv && *argv ? (*argv)[0] : "ks_fuzz_program");
    std::exit(2);
  }
  return g_target->init ? g_target->init(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_target->one(data, size); }

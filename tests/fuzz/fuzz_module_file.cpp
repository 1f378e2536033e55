// Fuzz target of the check a script module's file passes before the dynamic loader sees it: the
// header check on the bytes, and the whole-file check on them written as a loose and as an
// extracted file. Only the checks run; nothing is loaded.
#include <cstdint>
#include <string>

#include "scripting/script_modules.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t sum = Daravu_CheckModuleHeader(data, size).size();
  const std::string path = ks_fuzz::write_input("in.so", data, size);
  sum += Daravu_CheckModuleFile(path, true).size();
  sum += Daravu_CheckModuleFile(path, false).size();
  ks_fuzz::keep(sum);
  return 0;
}

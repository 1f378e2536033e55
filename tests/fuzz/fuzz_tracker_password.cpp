// Fuzz target of the tracker password's stored form (a value of the settings file, which anyone
// able to write that file controls): decodes it under a fixed key and checks that whatever passes
// is a password that fits its buffer, and that a password stored again reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/connection_module.h"
#include "services/services_local.h"

namespace {

const uint8_t kKey[services_local::TRACKER_KEY_BYTES] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                         12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                         23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string stored(reinterpret_cast<const char*>(data), size);
  std::string plain = "untouched";
  const int form = services_local::UnprotectWithKey(stored, kKey, &plain);
  if (form < 0) {
    if (plain != "untouched") abort();
    return 0;
  }
  if (form == 1 && (plain.size() >= TRACKER_PASSWORD_LEN || plain.find('\0') != std::string::npos)) abort();
  if (form == 0 && plain != stored) abort();
  if (form == 1) {
    std::string again;
    if (services_local::UnprotectWithKey(services_local::ProtectWithKey(plain, kKey), kKey, &again) != 1 ||
        again != plain)
      abort();
  }
  return 0;
}

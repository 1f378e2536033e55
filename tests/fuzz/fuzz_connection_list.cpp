// Fuzz target of the multiplayer menu's listing step: each input line is the path of a module file
// as the folder walk hands it over (any bytes a file name may hold). The shown names hold no '~',
// and a tracker's module, whenever one was listed, stands first.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/multi_menu.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = ks_fuzz::as_text(data, size);
  std::vector<std::string> names;
  bool tracker = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string path = "/base/online/" + text.substr(start, end - start);
    AddConnectionModuleName(&names, path.c_str());
    tracker = tracker || strcasecmp(names.front().c_str(), TRACKER_LIST_NAME) == 0;
    start = end + 1;
  }
  for (const std::string& n : names)
    if (n.find('~') != std::string::npos) abort();
  if (tracker && strcasecmp(names.front().c_str(), TRACKER_LIST_NAME) != 0) abort();
  ks_fuzz::keep(names.size());
  return 0;
}

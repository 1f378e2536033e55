// Fuzz target of the dedicated server's configuration file and console lines: the input read as a
// configuration file (every variable it names set from the file), then each of its lines split and
// set as the operator's console would.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/netgame.h"
#include "services/dedicated.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ks_fuzz::write_input("server.cfg", data, size);
  Netgame = netgame_info{};
  NetPlayers[0].join_state = JOIN_NONE;
  uint64_t sum = ReadDedicatedConfigFile(path.c_str()) ? 1 : 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    char name[256], value[256];
    if (!SplitDedicatedCommand(line.c_str(), name, value) || !name[0]) continue;
    if (GetDedicatedVariableIndex(name) >= 0) SetDedicatedVariable(name, value, false);
    sum += strlen(name) + strlen(value);
  }
  sum += Netgame.flags + Netgame.packets_per_second + Netgame.max_players + strlen(Netgame.name);
  ks_fuzz::keep(sum);
  return 0;
}

// Fuzz target of the command-line connection shortcuts: the input as one command line, then the
// tracker, direct and third-service shortcuts over a base directory without connection modules.
// The host and port must stay terminated inside their buffers and no module may load.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "services/connection_module.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_NONE;
  snprintf(Base_directory, sizeof Base_directory, "%s", ks_fuzz::work_dir().c_str());
  std::string line = ks_fuzz::as_text(data, size);
  ResetArgs();
  GatherArgs(line.c_str(), line.c_str());
  int ready = LoadTrackerConnectionFromArgs() + LoadDirectIPConnectionFromArgs() + LoadThirdServiceConnectionFromArgs();
  if (ready != 0 || MultiDLLLoaded()) abort();
  if (!memchr(Connect_address, 0, sizeof Connect_address) || !memchr(Connect_port, 0, sizeof Connect_port)) abort();
  ks_fuzz::keep(strlen(Connect_address) + strlen(Connect_port));
  ResetArgs();
  Base_directory[0] = '\0';
  return 0;
}

// Fuzz target of the command-line connection requests: the input as one command line (links,
// "+connect", "-heat" with their values), read by the main menu's request handling with the socket
// layer counted as up and no connection module to load. The host and port texts must stay
// terminated within their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menus/main_menu_local.h"
#include "menus/menus.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/log.h"
#include "services/connection_module.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_NONE;
  std::string line = ks_fuzz::as_text(data, size);
  ResetArgs();
  GatherArgs(line.c_str());
  MainMenuResetRunState();
  Socket_bound = true;
  Connect_address[0] = Connect_port[0] = 0;
  ProcessCommandLine();
  if (!memchr(Connect_address, 0, sizeof Connect_address) || !memchr(Connect_port, 0, sizeof Connect_port)) abort();
  ks_fuzz::keep(strlen(Connect_address) + strlen(Connect_port));
  Socket_bound = false;
  ResetArgs();
  return 0;
}

// Fuzz target of the start-up's option values: the input as one command line, then the frame cap,
// the mouse sensitivities and the ports read from it. The frame interval must stay within 0 to
// 1000 ms and a port that was set must be one from 1 to 65535.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/frame_time.h"
#include "game/game_main.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/log.h"
#include "services/server.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_NONE;
  std::string line = ks_fuzz::as_text(data, size);
  ResetArgs();
  GatherArgs(line.c_str());
  Game_port = 2092;
  Tracker_port = 0;
  ReadTuningOptions();
  ReadPortOptions();
  if (Frame_cap_ms < 0 || Frame_cap_ms > 1000) abort();
  if (Game_port == 0) abort();
  ks_fuzz::keep(static_cast<uint64_t>(Frame_cap_ms) + Game_port + Tracker_port +
                static_cast<uint64_t>(Mouse_sensitivity != 0) + static_cast<uint64_t>(Mouselook_sensitivity != 0));
  ResetArgs();
  return 0;
}

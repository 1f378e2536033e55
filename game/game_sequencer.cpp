// The sequencer's stand-in: no game can be played yet, so play ends the program.
#include "game/game_sequencer.h"

#include "game/game_mode.h"
#include "platform/log.h"

namespace {

sequencer_calls g_test_calls{};

}  // namespace

void SequencerInstallTestCalls(const sequencer_calls* calls) { g_test_calls = calls ? *calls : sequencer_calls{}; }

void GameSequencer() {
  if (g_test_calls.run) {
    g_test_calls.run();
    return;
  }
  LOG_INFO("GameSequencer: no game can be played yet; leaving.");
  FunctionMode = 6;
}

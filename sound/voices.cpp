// The voice system's stand-in: no voice is ever queued, so there is nothing to set up or stop.
#include "sound/voices.h"

namespace {

voice_calls g_test_calls{};

}  // namespace

void VoicesInstallTestCalls(const voice_calls* calls) { g_test_calls = calls ? *calls : voice_calls{}; }

bool InitVoices() {
  if (g_test_calls.init) g_test_calls.init();
  return true;
}

void UpdateVoices() {
  if (g_test_calls.update) g_test_calls.update();
}

void CloseVoices() {
  if (g_test_calls.close) g_test_calls.close();
}

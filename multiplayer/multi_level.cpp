// Level-load messages of the protocol: stand-ins that send nothing until the protocol is built.
#include "multiplayer/multi_level.h"

namespace {

multi_level_calls g_test_calls{};

}  // namespace

void MultiLevelInstallTestCalls(const multi_level_calls* calls) { g_test_calls = calls ? *calls : multi_level_calls{}; }

void MultiSendHeartbeat() {
  if (g_test_calls.heartbeat) g_test_calls.heartbeat();
}

void MultiDoServerFrame() {
  if (g_test_calls.server_frame) g_test_calls.server_frame();
}

void MultiDoClientFrame() {
  if (g_test_calls.client_frame) g_test_calls.client_frame();
}

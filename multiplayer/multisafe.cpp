// The multisafe call and the reliable send to one player: the stand-in until the protocol is built.
#include "multiplayer/multisafe.h"

namespace {

multisafe_calls g_test_calls{};

}  // namespace

void MultisafeInstallTestCalls(const multisafe_calls* calls) { g_test_calls = calls ? *calls : multisafe_calls{}; }

void msafe_CallFunction(uint8_t id, const msafe_struct* params) {
  if (g_test_calls.call_function) g_test_calls.call_function(id, params);
}

void MultiSendReliableToPlayer(int slot, const uint8_t* data, int length, bool urgent) {
  if (g_test_calls.send_reliable) g_test_calls.send_reliable(slot, data, length, urgent);
}

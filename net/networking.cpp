// The transport's upkeep calls: stand-ins until the transport is built.
#include "net/networking.h"

namespace {

networking_calls g_test_calls{};

}  // namespace

void NetworkingInstallTestCalls(const networking_calls* calls) { g_test_calls = calls ? *calls : networking_calls{}; }

void nw_DoReceiveCallbacks() {
  if (g_test_calls.receive) g_test_calls.receive();
}

void nw_ReliableResend() {
  if (g_test_calls.resend) g_test_calls.resend();
}

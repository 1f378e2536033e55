// The transport's start-up and upkeep calls: stand-ins until the transport is built.
#include "net/networking.h"

namespace {

networking_calls g_test_calls{};

}  // namespace

uint16_t Game_port = 2092;

void nw_InitNetworking() {}

void nw_InitSockets() {}

void NetworkingInstallTestCalls(const networking_calls* calls) { g_test_calls = calls ? *calls : networking_calls{}; }

void nw_DoReceiveCallbacks() {
  if (g_test_calls.receive) g_test_calls.receive();
}

void nw_ReliableResend() {
  if (g_test_calls.resend) g_test_calls.resend();
}

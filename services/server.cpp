// The server services' shared state: the query's hosting state and the tests' record (the query
// itself: services/server_query.cpp).
#include "services/server.h"

#include "platform/timer.h"
#include "services/services_local.h"

namespace {

server_calls g_test_calls{};

}  // namespace

uint16_t Tracker_port = 0;
int Dedicated_timeout = 0;
float Last_network_activity = 0;
bool Gspy_hosting = false;
float Gspy_last_heartbeat = 0;

void ServerInstallTestCalls(const server_calls* calls) { g_test_calls = calls ? *calls : server_calls{}; }

namespace services_local {
bool (*ServerTestInitDedicated())() { return g_test_calls.init_dedicated; }
void (*ServerTestGspyFrame())() { return g_test_calls.gspy_frame; }
}  // namespace services_local

void gspy_StartGame() {
  Gspy_hosting = true;
  // Five minutes in the past: the next query frame sends the heartbeats at once.
  Gspy_last_heartbeat = timer_GetSeconds() - 300.0f;
  services_local::GspyOpenForHosting();
}

void gspy_EndGame() { Gspy_hosting = false; }

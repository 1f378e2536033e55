// The particle spewers' stand-ins: no spewer exists yet.
#include "objects/spew.h"

spewer Spew_table[MAX_SPEWERS];
int32_t Spew_count;

int32_t SpewCreate(spew_request* /*request*/) { return -1; }

void SpewClear(int32_t /*handle*/, uint8_t /*force*/) {}

namespace {

spew_calls g_test_calls{};

}  // namespace

void SpewInstallTestCalls(const spew_calls* calls) { g_test_calls = calls ? *calls : spew_calls{}; }

void SpewInit() {
  if (g_test_calls.init) g_test_calls.init();
}

void SpewEmitAll() {
  if (g_test_calls.emit_all) g_test_calls.emit_all();
}

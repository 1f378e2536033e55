// The particle spewers' stand-ins: no spewer exists yet.
#include "objects/spew.h"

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

// The cockpit's stand-ins: no ship has a cockpit yet.
#include "view/cockpit.h"

namespace {

cockpit_calls g_test_calls{};

void Call(const char* name) {
  if (g_test_calls.call) g_test_calls.call(name);
}

}  // namespace

void CockpitInstallTestCalls(const cockpit_calls* calls) { g_test_calls = calls ? *calls : cockpit_calls{}; }

void InitCockpit(int) { Call("init"); }

void OpenCockpit() { Call("open"); }

void FreeCockpit() { Call("free"); }

void ResizeCockpit() { Call("resize"); }

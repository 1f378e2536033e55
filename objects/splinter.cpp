// The splinters' drawing stand-in: nothing is drawn yet.
#include "objects/splinter.h"

namespace {

splinter_calls g_test_calls{};

}  // namespace

void SplinterInstallTestCalls(const splinter_calls* calls) { g_test_calls = calls ? *calls : splinter_calls{}; }

void DrawSplinterObject(object* obj) {
  if (g_test_calls.draw) g_test_calls.draw(obj);
}

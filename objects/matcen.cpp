// The matcen table's stand-ins: there is no table yet, so there is nothing to clear, free or run.
#include "objects/matcen.h"

namespace {

matcen_calls g_test_calls{};

}  // namespace

void MatcenInstallTestCalls(const matcen_calls* calls) { g_test_calls = calls ? *calls : matcen_calls{}; }

void InitMatcens() {}

void DestroyAllMatcens() {}

void DoAllMatcenFrames() {
  if (g_test_calls.do_frames) g_test_calls.do_frames();
}

void RenderAllMatcens() {
  if (g_test_calls.render) g_test_calls.render();
}

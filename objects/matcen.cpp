// The matcen table's stand-ins: the table exists but nothing fills it yet, so there is nothing to
// clear, free or run, and a matcen record cannot be read or written.
#include "objects/matcen.h"

matcen* Matcens[MAX_MATCENS];
int Num_matcens;

bool matcen::LoadData(CFILE* /*file*/) { return false; }

bool matcen::SaveData(CFILE* /*file*/) { return false; }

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
